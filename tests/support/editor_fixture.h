// Shared by the editors' in-process tests: an editor scene on a real
// GameManager window at 1024 x 768, driven through the window callbacks the
// way a player drives it, and a guard that lets root's writes fail as a
// player's would.
#pragma once

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <physfs.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client_xserver.h"
#include "editor_runtime.h"
#include "run.h"
#include "screen_png.h"
#include "window_callbacks.h"

// The program's one manager, as in the client, working in a runtime directory
// of its own (ctest runs several test processes at once; the directory goes
// when the process ends), with a window on an X server of its own.
inline GameManager* open_editor_manager(const std::string& dir_prefix)
{
    static std::string dir = make_editor_runtime_dir(dir_prefix + std::to_string(getpid()));
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
    if (chdir(dir.c_str()) != 0)
        std::abort();
    use_private_display();
    PHYSFS_init(nullptr);
    return new GameManager();
}

// Keeps root's file-permission override away from this thread while it lives,
// so a read-only directory refuses writes as it would for a player.
class NoPermissionOverride
{
public:
    NoPermissionOverride()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective
            &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        active = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~NoPermissionOverride()
    {
        if (active)
            syscall(SYS_capset, &header, saved);
    }

private:
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
    bool active = false;
};

// One editor per test, made on the program's one manager and deleted after.
template<class E> class EditorWindowTest : public ::testing::Test
{
protected:
    static constexpr int WIDTH = 1024;
    static constexpr int HEIGHT = 768;

    GameManager* manager = nullptr;
    E* editor = nullptr;

    WindowCallbacks callbacks;

    // A frame of the manager's, kept under tests/screens for people to look at.
    void screenshot(const std::string& name)
    {
        manager->update();
        EXPECT_TRUE(save_screen_png(name, read_back_buffer_rgb(WIDTH, HEIGHT).data(), WIDTH, HEIGHT)) << name;
    }

    // Makes the editor current on the manager and waits for the window size
    // the editor asks for.
    void open(GameManager* m)
    {
        manager = m;
        GLFWwindow* w = manager->window;
        callbacks.read(w);

        editor = new E(manager);
        manager->set_scene(editor);
        manager->update();
        double end = glfwGetTime() + 5.0;
        while (glfwGetTime() < end && (manager->window_width != WIDTH || manager->window_height != HEIGHT))
            manager->update();
        ASSERT_EQ(manager->window_width, WIDTH);
        ASSERT_EQ(editor->last_width, WIDTH);
        ASSERT_EQ(editor->last_height, HEIGHT);
        manager->update();
    }

    void TearDown() override
    {
        if (manager == nullptr)
            return;
        manager->scene = nullptr;
        manager->next_scene = nullptr;
        delete editor;
    }

    void key(int code, bool down = true)
    {
        callbacks.key(manager->window, code, 0, down ? GLFW_PRESS : GLFW_RELEASE, 0);
    }
    void tap(int code)
    {
        key(code, true);
        key(code, false);
    }
    // A key tapped while a modifier (Shift, Control) is held.
    void tap_with(int modifier, int code)
    {
        key(modifier, true);
        tap(code);
        key(modifier, false);
    }
    void shift_tap(int code) { tap_with(GLFW_KEY_LEFT_SHIFT, code); }
    void ctrl_tap(int code) { tap_with(GLFW_KEY_LEFT_CONTROL, code); }

    // A click where the pointer is.
    void press_and_release(int button = GLFW_MOUSE_BUTTON_LEFT)
    {
        callbacks.button(manager->window, button, GLFW_PRESS, 0);
        callbacks.button(manager->window, button, GLFW_RELEASE, 0);
    }
    // Window pixels, y up as the editors count them.
    void move(float x, float y) { callbacks.cursor(manager->window, x, HEIGHT - y); }
    void click(float x, float y, int button = GLFW_MOUSE_BUTTON_LEFT)
    {
        move(x, y);
        press_and_release(button);
    }
    // The pointer put at a window pixel (y up) by the window system, which
    // reports no move for it: as when it moved while another scene was shown.
    void rest_pointer(double x, double y) { glfwSetCursorPos(manager->window, x, HEIGHT - y); }
    // Frames of the manager until that scene is current (a switch, a fade).
    bool run_until_current(FrameScene* scene)
    {
        double end = glfwGetTime() + 5.0;
        while (manager->scene != scene && glfwGetTime() < end)
            manager->update();
        return manager->scene == scene;
    }
    void type(const std::string& text)
    {
        for (char c : text)
            callbacks.character(manager->window, static_cast<unsigned char>(c));
    }
};
