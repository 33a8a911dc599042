// Data generator: builds every model, map, image, sound and music file of the game from code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

// Small deterministic generator (xorshift64*): the data must come out byte-identical on every build.
class Rng
{
public:
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) { }
    uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // Uniform in [0, 1).
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    int below(int n) { return (int)(uniform() * n); }

private:
    uint64_t state;
};

// Smooth value noise in 2D and 3D, periodic when a period is given (for seamless tiles).
double value_noise2(double x, double y, uint32_t seed, int period = 0);
double value_noise3(double x, double y, double z, uint32_t seed);
double fractal_noise2(double x, double y, uint32_t seed, int octaves, int period = 0);
double fractal_noise3(double x, double y, double z, uint32_t seed, int octaves);

// Creates a directory and its parents; false when that fails.
bool make_dirs(const std::string& path);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Each writes its files below the runtime directory `game` (models and maps through the
// game's own virtual file system, mounted by main). All return false on a failure.
bool generate_models(const std::string& game);
bool generate_maps(const std::string& game);
bool generate_images(const std::string& game);
bool generate_sounds(const std::string& game);
bool generate_music(const std::string& game);

} // namespace datagen
