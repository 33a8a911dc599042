// Images: PNG textures with a hot spot, loaded through the image cache.
#include "image.h"

#include <GL/glew.h>
#include <SOIL/image_helper.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "files.h"

// The one translation unit that carries the decoder; static so that it cannot
// clash with the older copy of the decoder inside SOIL.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Set only through set_image_force_power_of_two; while true, image_npot_supported reports false
// even on a driver that has the extension, so uploads take the resampling path.
static bool force_power_of_two = false;

void set_image_force_power_of_two(bool on)
{
    force_power_of_two = on;
}

// Read at each upload, so forcing affects only textures uploaded afterwards.
bool image_npot_supported()
{
    if (force_power_of_two)
        return false;
    return GLEW_ARB_texture_non_power_of_two != 0;
}

// Doubles from 1 until it reaches n: n of 0 or less gives 1, 300 gives 512 and 512 stays 512. The
// loop stops at 1 << 30, so the int never overflows.
int next_power_of_two(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// Nearest-neighbour stretch of four-channel pixels.
static void scale_nearest(const unsigned char* source, int width, int height, unsigned char* target,
    int target_width, int target_height)
{
    for (int y = 0; y < target_height; y++) {
        // The 64-bit products keep y * height from overflowing int. Stretching 3 columns to 4
        // reads source columns 0, 0, 1, 2.
        int sy = int(int64_t(y) * height / target_height);
        for (int x = 0; x < target_width; x++) {
            int sx = int(int64_t(x) * width / target_width);
            const unsigned char* from = source + (size_t(sy) * width + sx) * 4;
            unsigned char* to = target + (size_t(y) * target_width + x) * 4;
            for (int c = 0; c < 4; c++)
                to[c] = from[c];
        }
    }
}

Image::Image(const std::string& path, float hot_x, float hot_y, bool filter)
    : hot_x(hot_x), hot_y(hot_y), texture(0), pixels(nullptr), channels(0), width(0), height(0),
      filter(filter)
{
    // Requesting 4 channels makes pixels RGBA whatever the file holds; channels gets the file's
    // own count.
    pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        printf("Could not load %s\n", path.c_str());
        // With pixels null and texture 0, upload_texture does nothing and draw returns at once.
        width = height = channels = 0;
        return;
    }
    upload_texture();
}

Image::~Image()
{
    if (pixels != nullptr)
        stbi_image_free(pixels);
    if (texture != 0)
        glDeleteTextures(1, &texture);
}

// Runs at most once per image. After the upload the pixel copy is freed, but width and height keep
// the file's size even when the texture is padded.
void Image::upload_texture()
{
    if (pixels == nullptr || texture != 0)
        return;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);

    int tex_width = width;
    int tex_height = height;
    unsigned char* resampled = nullptr;
    if (!image_npot_supported()) {
        tex_width = next_power_of_two(width);
        tex_height = next_power_of_two(height);
        // A 300x200 image becomes a 512x256 texture. Because draw maps coordinates 0..1 onto width
        // by height pixels, the stretch is undone on screen.
        if (tex_width != width || tex_height != height) {
            resampled = new unsigned char[size_t(4) * tex_width * tex_height];
            // The bilinear resampler refuses a target only 1 pixel wide or
            // high; such a strip is stretched by repeating pixels instead.
            if (!up_scale_image(pixels, width, height, 4, resampled, tex_width, tex_height))
                scale_nearest(pixels, width, height, resampled, tex_width, tex_height);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tex_width, tex_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
        resampled != nullptr ? resampled : pixels);
    delete[] resampled;
    stbi_image_free(pixels);
    pixels = nullptr;

    // No mipmaps are made, so the minifying filter must not use them or the texture is incomplete.
    GLint mode = filter ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void Image::draw(
    double x, double y, double angle, double scale_x, double scale_y, bool flip, unsigned int second_texture)
{
    if (texture == 0) {
        upload_texture();
        if (texture == 0)
            return;
    }
    // Each vertex is scaled about the hot spot, then rotated (clockwise with y up, hence the
    // minus), then moved to (x, y).
    glPushMatrix();
    glTranslated(x, y, 0.0);
    glRotated(-angle, 0.0, 0.0, 1.0);
    glScaled(scale_x, scale_y, 1.0);

    if (second_texture != 0) {
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, second_texture);
    } else {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    float u0 = flip ? 1.0f : 0.0f;
    float u1 = flip ? 0.0f : 1.0f;
    float x0 = -hot_x, x1 = float(width) - hot_x;
    float y0 = -hot_y, y1 = float(height) - hot_y;
    // Corners are u, v, x, y. Pixel rows start at the top, so v = 1 (the file's last row) goes at
    // the bottom and the image stands upright with y up.
    const float corners[4][4]
        = {{u0, 1.0f, x0, y0}, {u1, 1.0f, x1, y0}, {u1, 0.0f, x1, y1}, {u0, 0.0f, x0, y1}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        if (second_texture != 0) {
            glMultiTexCoord2f(GL_TEXTURE0, c[0], c[1]);
            glMultiTexCoord2f(GL_TEXTURE1, c[0], c[1]);
        } else {
            glTexCoord2f(c[0], c[1]);
        }
        glVertex2f(c[2], c[3]);
    }
    glEnd();

    if (second_texture != 0) {
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
    }
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

// Owns its images for the whole run; never destroyed, so the images stay
// reachable until the process ends.
static std::unordered_map<std::string, Image*>& image_cache()
{
    // Never deleted, so no destructor runs at exit; 10 is only the initial bucket count.
    static auto* cache = new std::unordered_map<std::string, Image*>(10);
    return *cache;
}

Image* load_image(const std::string& name, float hot_x, float hot_y, bool filter)
{
    auto& cache = image_cache();
    // Keyed by name alone: a cached image keeps the hot spot and filter of its first load.
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    // Names also come from map files (item icons): keep them inside data/gfx.
    if (!is_safe_name(name)) {
        std::string shown = name;
        // Control characters become '?' so that a name from a map cannot put them into the log.
        for (char& c : shown) {
            if ((unsigned char)c < 32 || c == 127)
                c = '?';
        }
        printf("Refused unsafe image name: %s\n", shown.c_str());
        return nullptr;
    }
    std::string path = "data/gfx/" + name + ".png";
    struct stat st;
    // A missing file is not cached, so each later request checks the disk again. An existing file
    // that cannot be decoded is cached as an image without a texture.
    if (stat(path.c_str(), &st) != 0)
        return nullptr;
    Image* image = new Image(path, hot_x, hot_y, filter);
    cache[name] = image;
    return image;
}

Image* load_image_center(const std::string& name, bool filter)
{
    // Changes the shared cached object, so every holder of this image sees the centred hot spot; a
    // 64x32 image gets (32, 16).
    Image* image = load_image(name, 0.0f, 0.0f, filter);
    if (image != nullptr) {
        image->hot_x = float(image->width) * 0.5f;
        image->hot_y = float(image->height) * 0.5f;
    }
    return image;
}
