// The screen read straight from the X server, cheap enough to poll: the
// drivers wait for what the client draws instead of for a fixed time. A
// grabbed frame is written as it is, so a saved picture is the checked one.
#include "client_process.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// Last: the X11 headers define names such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

Screenshot grab_screen(const std::string& display_name)
{
    Screenshot shot;
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr)
        return shot;
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(
        display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgb.resize(std::size_t(shot.width) * shot.height * 3);
        unsigned char* out = shot.rgb.data();
        // The usual 24-bit screen keeps a pixel in four bytes, blue first:
        // read straight from the rows, which keeps a poll of the screen cheap
        // while a wait checks frame after frame.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst
            && image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
        for (int y = 0; y < shot.height; ++y) {
            const unsigned char* row = reinterpret_cast<const unsigned char*>(image->data)
                + std::size_t(y) * image->bytes_per_line;
            for (int x = 0; x < shot.width; ++x) {
                if (direct) {
                    const unsigned char* p = row + 4 * x;
                    *out++ = p[2];
                    *out++ = p[1];
                    *out++ = p[0];
                    continue;
                }
                unsigned long pixel = XGetPixel(image, x, y);
                *out++ = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
                *out++ = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
                *out++ = static_cast<unsigned char>(pixel & image->blue_mask);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return shot;
}

bool save_png(const Screenshot& shot, const std::string& path)
{
    if (shot.width <= 0 || shot.height <= 0
        || shot.rgb.size() != std::size_t(shot.width) * std::size_t(shot.height) * 3)
        return false;
    return stbi_write_png(path.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3) != 0;
}
