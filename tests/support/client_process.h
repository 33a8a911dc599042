// The window driver: a real client process under a private X server, driven
// through xdotool as a player drives it (focus, keys, typing, clicks, relative
// mouse), waiting for what it draws rather than for fixed times, with
// screenshots in the build directory's tests/screens.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_xserver.h"
#include "screenshot.h"

// The whole screen of an X display, read directly (empty when unreachable).
Screenshot grab_screen(const std::string& display);

// Button centres in window pixels (y down) of the 800 x 600 window.
const int button_x = 400;
const int official_y = 600 - 320;
const int local_y = 600 - 255;
const int editor_y = 600 - 190;

inline std::string screens_dir()
{
    std::string dir = working_directory() + "/screens";
    std::filesystem::create_directories(dir);
    return dir;
}

// One client process with its own X server.
class Client
{
public:
    XServer x;
    pid_t pid = -1;
    std::string log;
    std::string window;

    ~Client() { stop(pid); }

    // env: further "NAME=value" settings of the client's environment.
    bool start(const std::string& cwd, const std::vector<std::string>& args = {},
        const std::vector<std::string>& env = {})
    {
        // A test with several clients names each one's log before starting it.
        if (log.empty())
            log = working_directory() + "/client_process_" + std::to_string(getpid()) + ".log";
        if (!x.start(working_directory() + "/client_process_xvfb_" + std::to_string(getpid()) + ".log"))
            return false;
        pid = launch_client(x, cwd, log, args, env, &window);
        return !window.empty();
    }

    // True while the client runs (an ended one is waited for and forgotten).
    bool running()
    {
        if (pid <= 0)
            return false;
        if (waitpid(pid, nullptr, WNOHANG) == 0)
            return true;
        pid = -1;
        return false;
    }

    // Whether the last xdotool command succeeded.
    bool xdotool_ok = false;

    // Runs xdotool on this display; returns its standard output.
    std::string xdotool(const std::string& args)
    {
        std::string command = "DISPLAY=" + x.display + " xdotool " + args + " 2>/dev/null";
        std::string out;
        xdotool_ok = false;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            out += buffer;
        xdotool_ok = pclose(pipe) == 0;
        return out;
    }

    // The screen as it is now, in memory: cheap enough to poll.
    Screenshot grab() { return grab_screen(x.display); }

    // Waits until the screen differs from before (only within radius pixels of
    // (cx, cy) when a radius is given): the client has seen an action and
    // drawn its effect. False when nothing changed within seconds.
    bool wait_for_change(const Screenshot& before, double seconds, int cx = 0, int cy = 0, int radius = -1)
    {
        return poll_until(
            [&] {
                Screenshot now = grab();
                if (now.width != before.width || now.height != before.height)
                    return true;
                if (radius < 0)
                    return now.rgb != before.rgb;
                for (int y = std::max(0, cy - radius); y <= std::min(now.height - 1, cy + radius); ++y) {
                    for (int x = std::max(0, cx - radius); x <= std::min(now.width - 1, cx + radius); ++x) {
                        if (!std::equal(now.pixel(x, y), now.pixel(x, y) + 3, before.pixel(x, y)))
                            return true;
                    }
                }
                return false;
            },
            seconds);
    }

    // Does an action and waits (up to seconds) until its effect is drawn, so
    // that the next action meets the screen the player would see; returns
    // what the action returned.
    bool act(const std::function<bool()>& action, double seconds = 1.0)
    {
        Screenshot before = grab();
        bool done = action();
        wait_for_change(before, seconds);
        return done;
    }

    // There is no window manager: the window gets the keyboard and the
    // pointer grab only when given the focus.
    void focus() { xdotool("windowfocus --sync " + window); }

    // A key pressed until release(): held for movement while the test
    // watches for what it does.
    void press(const std::string& key)
    {
        focus();
        xdotool("keydown " + key);
    }
    void release(const std::string& key) { xdotool("keyup " + key); }

    // A key held for a given time, where the holding is what is tested.
    void hold(const std::string& key, double seconds)
    {
        press(key);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        release(key);
    }

    // A short press: long enough that press and release do not fall into
    // one frame's event poll (where they cancel each other, as they do for a
    // player), well below the X server's auto-repeat delay, so that a
    // character does not repeat into a text box.
    void tap(const std::string& key) { hold(key, 0.15); }

    // Keys one after another as xdotool names them ("BackSpace Return").
    // The actions below return whether xdotool carried them out.
    bool keys(const std::string& names)
    {
        focus();
        xdotool("key --delay 60 " + names);
        return xdotool_ok;
    }

    bool type(const std::string& text, int delay_ms = 60)
    {
        focus();
        xdotool("type --delay " + std::to_string(delay_ms) + " -- '" + text + "'");
        return xdotool_ok;
    }

    bool move(int wx, int wy)
    {
        xdotool("mousemove --window " + window + " " + std::to_string(wx) + " " + std::to_string(wy));
        return xdotool_ok;
    }

    // Moves the pointer by (dx, dy) window pixels. The game captures the
    // pointer and puts it back in the middle of the window every frame, so
    // each move reaches it as one motion of that size.
    void nudge(int dx, int dy)
    {
        focus();
        xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy));
    }

    void button_down(int button)
    {
        focus();
        xdotool("mousedown " + std::to_string(button));
    }
    void button_up(int button) { xdotool("mouseup " + std::to_string(button)); }

    // A left click where the pointer is.
    void click()
    {
        focus();
        xdotool("click 1");
    }

    // A left click at a point of the window, the pointer resting there first
    // so that the button under it sees the hover: the click waits until the
    // point is drawn differently (a button lights up), or briefly where
    // nothing there answers the pointer.
    bool click(int wx, int wy)
    {
        Screenshot before = grab();
        bool moved = move(wx, wy) && move(wx + 1, wy);
        wait_for_change(before, 0.4, wx, wy, 4);
        xdotool("click 1");
        return moved && xdotool_ok;
    }

    // The screen now, kept as tests/screens/<name>.png.
    Screenshot screenshot(const std::string& name)
    {
        Screenshot shot = grab();
        std::system(("import -display " + x.display + " -window root " + screens_dir() + "/" + name + ".png")
                        .c_str());
        return shot;
    }

    // Waits until the menu has drawn more than a few colours (start-up of a
    // sanitizer build takes a while); the picture lands in name.
    Screenshot wait_for_menu(const std::string& name, std::size_t min_colours)
    {
        Screenshot shot;
        poll_until(
            [&] {
                shot = grab();
                return !running() || shot.colours(800, 600) >= min_colours;
            },
            60.0, 100);
        return screenshot(name);
    }

    // Waits until the menu is on screen: its three red buttons over the
    // detailed backdrop.
    bool wait_for_menu_back(const std::string& name, double seconds)
    {
        bool shown = false;
        poll_until(
            [&] {
                if (!running())
                    return true;
                Screenshot shot = grab();
                bool buttons = shot.width == 1024;
                for (int y : {official_y, local_y, editor_y}) {
                    if (buttons) {
                        const unsigned char* p = shot.pixel(250, y);
                        buttons = p[0] > p[1] + 40 && p[0] > p[2] + 40;
                    }
                }
                shown = buttons && shot.colours(800, 600) >= 200;
                return shown;
            },
            seconds, 100);
        screenshot(name);
        return shown;
    }

    std::string window_size()
    {
        std::string geometry = xdotool("getwindowgeometry " + window);
        std::size_t at = geometry.find("Geometry: ");
        if (at == std::string::npos)
            return "";
        std::string size = geometry.substr(at + 10);
        return size.substr(0, size.find('\n'));
    }

    // Escape, held until the client ends (a slow frame of a sanitizer build
    // may still see press and release in one poll); the exit status, or -1.
    int quit_with_escape()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            tap("Escape");
            int status = exit_status(10.0);
            if (status != -1)
                return status;
        }
        return -1;
    }

    // The exit status after the client ended by itself, or -1.
    int exit_status(double seconds)
    {
        int status = wait_for(pid, seconds);
        if (status == -1)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};
