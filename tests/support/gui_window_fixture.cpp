// Shared set-up of the window tests of the widgets and the editor camera.
#include "gui_window_fixture.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>
#include <sys/stat.h>

// The PNG writer, compiled into this file only.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdlib>

#include "private_manager.h"
#include "run.h"
#include "scene.h"
#include "timer.h"

namespace gui_test {

// Built on the first call and kept for the rest of the process.
GameManager* the_manager()
{
    // A window of its own: other tests' windows would cover it.
    static GameManager* manager = open_private_manager();
    return manager;
}

WindowInput::WindowInput(GameManager* manager) : manager(manager)
{ }

void WindowInput::move(int x, int y)
{
    // Setting a GLFW callback returns the previous one, so swapping in null and back yields the
    // installed callback. It is then called directly, with no event from the window system, and a
    // callback must already be installed.
    GLFWcursorposfun callback = glfwSetCursorPosCallback(manager->window, nullptr);
    glfwSetCursorPosCallback(manager->window, callback);
    // y counts up from the bottom: with a height of 768, y = 100 reaches the callback as 668.
    callback(manager->window, double(x), double(manager->window_height - y));
}

void WindowInput::button(int button, bool press)
{
    GLFWmousebuttonfun callback = glfwSetMouseButtonCallback(manager->window, nullptr);
    glfwSetMouseButtonCallback(manager->window, callback);
    callback(manager->window, button, press ? GLFW_PRESS : GLFW_RELEASE, 0);
}

void WindowInput::click(int x, int y)
{
    move(x, y);
    button(GLFW_MOUSE_BUTTON_LEFT, true);
    button(GLFW_MOUSE_BUTTON_LEFT, false);
}

void WindowInput::key(int key, bool press)
{
    GLFWkeyfun callback = glfwSetKeyCallback(manager->window, nullptr);
    glfwSetKeyCallback(manager->window, callback);
    callback(manager->window, key, 0, press ? GLFW_PRESS : GLFW_RELEASE, 0);
}

void WindowInput::repeat(int key)
{
    GLFWkeyfun callback = glfwSetKeyCallback(manager->window, nullptr);
    glfwSetKeyCallback(manager->window, callback);
    // Sends GLFW_REPEAT, the state of a held key, rather than a press or a release.
    callback(manager->window, key, 0, GLFW_REPEAT, 0);
}

void WindowInput::text(const std::string& text)
{
    GLFWcharfun callback = glfwSetCharCallback(manager->window, nullptr);
    glfwSetCharCallback(manager->window, callback);
    // One callback per byte, so only single-byte characters arrive as typed.
    for (char c : text)
        callback(manager->window, static_cast<unsigned int>(c));
}

void WindowInput::scroll(double dy)
{
    GLFWscrollfun callback = glfwSetScrollCallback(manager->window, nullptr);
    glfwSetScrollCallback(manager->window, callback);
    // Scrolls vertically only; the horizontal offset is 0.
    callback(manager->window, 0.0, dy);
}

void make_current(Scene* scene)
{
    GameManager* manager = the_manager();
    manager->set_scene(scene);
    // One frame follows the switch.
    manager->update();
}

// Runs frames for up to 5 s and returns as soon as both sizes match.
bool wait_for_window_size(int width, int height)
{
    GameManager* manager = the_manager();
    double end = bf_get_time() + 5.0;
    while (bf_get_time() < end) {
        manager->update();
        if (manager->window_width == width && manager->window_height == height)
            return true;
    }
    return false;
}

void Frame::read()
{
    GLint viewport[4] = {0, 0, 0, 0};
    // The size is taken from the current viewport, not from the window.
    glGetIntegerv(GL_VIEWPORT, viewport);
    width = viewport[2];
    height = viewport[3];
    // Three bytes per pixel: 1024 x 768 needs 2359296 bytes.
    rgb.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

Pixel Frame::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {-1, -1, -1};
    // Rows are stored bottom first, as glReadPixels returns them.
    const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

bool Frame::save(const std::string& name) const
{
    std::string dir = BF_SCREENS_DIR;
    // The mkdir result is ignored, so an existing folder is fine.
    mkdir(dir.c_str(), 0755);
    // PNG rows run from the top.
    std::size_t row = std::size_t(width) * 3;
    std::vector<std::uint8_t> flipped(rgb.size());
    for (int y = 0; y < height; y++)
        std::copy_n(&rgb[std::size_t(y) * row], row, &flipped[std::size_t(height - 1 - y) * row]);
    return stbi_write_png((dir + "/" + name).c_str(), width, height, 3, flipped.data(), int(row)) != 0;
}

bool near(const Pixel& p, int r, int g, int b, int tolerance)
{
    // Each channel must be within tolerance, inclusive: (102, 98, 100) is near (100, 100, 100)
    // with a tolerance of 2.
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

std::string describe(const Pixel& p)
{
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

} // namespace gui_test
