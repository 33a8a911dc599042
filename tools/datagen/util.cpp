// Shared helpers of the data generator: value noise and file output.
#include "datagen.h"

#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace datagen {

static uint32_t hash3(int x, int y, int z, uint32_t seed)
{
    // Casting to uint32_t lets negative coordinates hash like any others. Seed and coordinates are
    // each multiplied and xor-combined.
    uint32_t h = seed * 0x27d4eb2du ^ (uint32_t)x * 0x85ebca6bu ^ (uint32_t)y * 0xc2b2ae35u
        ^ (uint32_t)z * 0x165667b1u;
    // The shift-xor and multiply rounds spread every input bit across the result.
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

static double lattice(int x, int y, int z, uint32_t seed)
{
    // The low 24 bits are scaled into [0, 1): the largest value, 0xffffff, maps just under 1.
    return (hash3(x, y, z, seed) & 0xffffff) / (double)0x1000000;
}

static double smooth(double t)
{
    // This is smoothstep: 0 at 0 and 1 at 1, with zero slope at both ends, which hides the lattice
    // seams.
    return t * t * (3.0 - 2.0 * t);
}

static int wrap(int v, int period)
{
    // A period of zero or less means the noise does not tile.
    if (period <= 0)
        return v;
    v %= period;
    // C++ % keeps the sign of v, so wrap(-1, 4) gets -1 and returns 3.
    return v < 0 ? v + period : v;
}

double value_noise2(double x, double y, uint32_t seed, int period)
{
    // floor, not truncation, puts negative coordinates in the cell below: x = -0.3 gives x0 = -1
    // and a fraction of 0.7.
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    double fx = smooth(x - x0), fy = smooth(y - y0);
    // Wrapping lattice indices by period makes the 2D noise repeat every period units. z is fixed
    // at 0.
    auto at = [&](int i, int j) { return lattice(wrap(i, period), wrap(j, period), 0, seed); };
    // Bilinear blend: first along x on rows y0 and y0+1, then along y.
    double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
}

double value_noise3(double x, double y, double z, uint32_t seed)
{
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y), z0 = (int)std::floor(z);
    double fx = smooth(x - x0), fy = smooth(y - y0), fz = smooth(z - z0);
    double v[2];
    for (int k = 0; k < 2; k++) {
        double a = lattice(x0, y0, z0 + k, seed)
            + (lattice(x0 + 1, y0, z0 + k, seed) - lattice(x0, y0, z0 + k, seed)) * fx;
        double b = lattice(x0, y0 + 1, z0 + k, seed)
            + (lattice(x0 + 1, y0 + 1, z0 + k, seed) - lattice(x0, y0 + 1, z0 + k, seed)) * fx;
        v[k] = a + (b - a) * fy;
    }
    // Trilinear: the two bilinear slices at z0 and z0+1 are blended by fz. This version has no
    // period.
    return v[0] + (v[1] - v[0]) * fz;
}

double fractal_noise2(double x, double y, uint32_t seed, int octaves, int period)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; i++) {
        // Each octave adds 101 × i to the seed so its lattice differs. Frequency and period double
        // while amplitude halves, so every octave tiles over the same span.
        sum += amp * value_noise2(x, y, seed + i * 101, period);
        norm += amp;
        x *= 2;
        y *= 2;
        period *= 2;
        amp *= 0.5;
    }
    // Dividing by the summed amplitudes keeps the range of a single octave. For example, 3 octaves
    // sum 0.5 + 0.25 + 0.125 = 0.875.
    return sum / norm;
}

double fractal_noise3(double x, double y, double z, uint32_t seed, int octaves)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; i++) {
        sum += amp * value_noise3(x, y, z, seed + i * 101);
        norm += amp;
        x *= 2;
        y *= 2;
        z *= 2;
        amp *= 0.5;
    }
    return sum / norm;
}

bool make_dirs(const std::string& path)
{
    // i runs up to path.size() so the full path is the last prefix. Starting at 1 means a leading
    // '/' is never tested as an empty prefix.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            // An existing prefix that is not a directory cannot be descended into, so the call
            // fails.
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (mkdir(part.c_str(), 0755) != 0)
            return false;
    }
    return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::printf("Could not write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well, since buffered bytes may fail when flushed. ok is computed first
    // so fclose always runs.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::printf("Could not write %s\n", path.c_str());
    return ok;
}

} // namespace datagen
