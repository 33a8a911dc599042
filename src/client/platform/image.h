// Images: PNG textures with a hot spot, loaded through the image cache.
#pragma once

#include <string>

// One texture from a PNG file. Cached images live until the process ends.
class Image
{
public:
    float hot_x;           // pixels from the left edge
    float hot_y;           // pixels from the bottom edge
    unsigned int texture;  // GL texture name, 0 until uploaded
    unsigned char* pixels; // RGBA rows from the top; null after the upload
    int channels;          // channel count of the file itself
    int width, height;     // size in the file
    bool filter;           // linear (true) or nearest (false) texture filtering

    Image(const std::string& path, float hot_x, float hot_y, bool filter);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void upload_texture();
    void draw(double x, double y, double angle = 0.0, double scale_x = 1.0, double scale_y = 1.0,
        bool flip = false, unsigned int second_texture = 0);
};

Image* load_image(const std::string& name, float hot_x = 0.0f, float hot_y = 0.0f, bool filter = false);
Image* load_image_center(const std::string& name, bool filter = false);

// Upload behaviour for drivers without textures of any size; the game asks the
// driver, tests force the resampling path.
bool image_npot_supported();
void set_image_force_power_of_two(bool on);
// Rounds a texture side up to the next power of two (1, 2, 4, ...).
int next_power_of_two(int n);
