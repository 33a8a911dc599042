// Shared set-up of the drawing tests: one GL window, a scratch working
// directory with data/ subfolders, pixel read-back and fixture files.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace drawing_test {

const int WIDTH = 256;
const int HEIGHT = 256;

// Opens the window (once per process), makes its context current and calls
// glewInit. Returns false when no display is available.
bool open_window();
// Clears to opaque black, 2D projection with one unit per pixel (origin bottom
// left), identity model-view, blending on and every other state off.
void begin_2d();
// Loads the projection and view matrices and lights the scene as the game
// does: its two lights, colour material and normalised normals.
void begin_lit(const glm::mat4& projection, const glm::mat4& view);
struct Pixel
{
    uint8_t r, g, b, a;
};

// Reads the back buffer; rows from the bottom.
std::vector<Pixel> read_pixels();
Pixel pixel_at(const std::vector<Pixel>& pixels, int x, int y);
inline bool is_black(const Pixel& p)
{
    return p.r == 0 && p.g == 0 && p.b == 0;
}
// Bounding box of the pixels that are not black; false when there are none.
bool lit_bounds(const std::vector<Pixel>& pixels, int& x0, int& y0, int& x1, int& y1);

// A scratch directory that becomes the working directory for its lifetime,
// with data/gfx, data/fonts, data/shaders and data/maps inside.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return dir; }
    void write(const std::string& relative, const std::string& content) const;

private:
    std::string dir;
    std::string old_cwd;
};

// Writes a PNG of w x h pixels with the given channel count (1 to 4).
void write_png(const std::string& path, int w, int h, int channels, const std::vector<uint8_t>& data);

// A .vox file as bytes: sizes, offsets, cells, palette, points.
struct VoxFixture
{
    int xs = 0, ys = 0, zs = 0;
    int xo = 0, yo = 0, zo = 0;
    std::vector<uint8_t> cells; // xs * ys * zs, x slowest, z fastest
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
};
std::string vox_bytes(const VoxFixture& vox);

// Mounts <scratch>/data as the virtual "data" directory.
void mount_data(const ScratchDir& scratch);
void unmount_data(const ScratchDir& scratch);

// Standard output of a call.
template<class F> std::string capture_stdout(F f)
{
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace drawing_test

#define REQUIRE_WINDOW()                                  \
    do {                                                  \
        if (!drawing_test::open_window())                 \
            GTEST_SKIP() << "no display for a GL window"; \
    } while (0)
