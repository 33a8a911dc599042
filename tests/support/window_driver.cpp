// The screen read straight from the X server, cheap enough to poll: the
// drivers wait for what the client draws instead of for a fixed time.
#include "client_process.h"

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
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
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
