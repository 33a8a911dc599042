// A real client process under a private X server, driven through xdotool as a
// player drives it, with screenshots in the build directory's tests/screens.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_xserver.h"
#include "screenshot.h"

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

    // Runs xdotool on this display; returns its standard output.
    std::string xdotool(const std::string& args)
    {
        std::string command = "DISPLAY=" + x.display + " xdotool " + args + " 2>/dev/null";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            out += buffer;
        pclose(pipe);
        return out;
    }

    void move(int wx, int wy)
    {
        xdotool("mousemove --window " + window + " " + std::to_string(wx) + " " + std::to_string(wy));
    }

    // A left click at a point of the window, the pointer resting there first
    // so that the button under it sees the hover.
    void click(int wx, int wy)
    {
        move(wx, wy);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        move(wx + 1, wy);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        xdotool("click 1");
    }

    // There is no window manager to give the window the keyboard focus. The
    // key is held for a while: a press and release within one frame's event
    // poll cancel each other, as they do for a player.
    void key(const std::string& name)
    {
        xdotool("windowfocus --sync " + window);
        xdotool("keydown " + name);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        xdotool("keyup " + name);
    }

    Screenshot screenshot(const std::string& name)
    {
        const std::string ppm = working_directory() + "/client_shot_" + std::to_string(getpid()) + ".ppm";
        Screenshot shot;
        std::string capture = "import -display " + x.display + " -window root -depth 8 ppm:" + ppm;
        if (std::system(capture.c_str()) == 0)
            shot.load(ppm);
        std::system(("import -display " + x.display + " -window root " + screens_dir() + "/" + name + ".png")
                        .c_str());
        std::filesystem::remove(ppm);
        return shot;
    }

    // Waits until the menu has drawn more than a few colours (start-up of a
    // sanitizer build takes a while).
    Screenshot wait_for_menu(const std::string& name, std::size_t min_colours)
    {
        Screenshot shot;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && running()) {
            shot = screenshot(name);
            if (shot.colours(800, 600) >= min_colours)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return shot;
    }

    // Waits until the menu is on screen: its three red buttons over the
    // detailed backdrop.
    bool wait_for_menu_back(const std::string& name, double seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end && running()) {
            Screenshot shot = screenshot(name);
            bool buttons = shot.width == 1024;
            for (int y : {official_y, local_y, editor_y}) {
                if (buttons) {
                    const unsigned char* p = shot.pixel(250, y);
                    buttons = p[0] > p[1] + 40 && p[0] > p[2] + 40;
                }
            }
            if (buttons && shot.colours(800, 600) >= 200)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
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
            key("Escape");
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
