// Saving test frames as PNG files and reading the back buffer.
#include "screen_png.h"

#include <GL/glew.h>
#include <sys/stat.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "steps.h"

std::vector<unsigned char> read_back_buffer_rgb(int width, int height)
{
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    glFinish();
    // Rows are packed with no padding, matching the vector's size: at width 5 a row is 15 bytes,
    // which the default alignment of 4 would pad to 16 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool save_screen_png(
    const std::string& name, const unsigned char* bottom_up, int width, int height, int channels)
{
    // RGB only: blending leaves a frame's alpha below 255, which a viewer
    // would show through.
    std::vector<unsigned char> rgb;
    rgb.reserve(size_t(width) * size_t(height) * 3);
    // PNG rows go top first, so the last GL row is copied first; each pixel contributes only its
    // first 3 bytes out of a channels-wide stride.
    for (int y = height - 1; y >= 0; y--) {
        const unsigned char* row = bottom_up + size_t(y) * size_t(width) * size_t(channels);
        for (int x = 0; x < width; x++)
            rgb.insert(rgb.end(), row + size_t(x) * channels, row + size_t(x) * channels + 3);
    }
    std::string dir = BF_SCREENS_DIR;
    // An existing directory makes mkdir fail harmlessly; any other failure shows up as
    // stbi_write_png returning 0.
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name + ".png";
    step("saving " + name + ".png");
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}
