// The window driver: a real client process under a private X server, driven
// through xdotool as a player drives it (focus, keys, typing, clicks, relative
// mouse). An action waits for the effect it is for, as a condition on the
// screen with a deadline, and fails the test when the effect does not come;
// checks poll the screen for what they expect. Screenshots in the build
// directory's tests/screens are the very frames that were checked.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_xserver.h"
#include "screenshot.h"

// The whole screen of an X display, read directly (empty when unreachable).
Screenshot grab_screen(const std::string& display);

// What an action is for, as the screen shows it: a condition on the frame
// grabbed before the action and one grabbed since, with words for the failure
// message ("the Save dialog is open").
struct Effect
{
    std::string what;
    std::function<bool(const Screenshot& before, const Screenshot& now)> seen;
};

// A condition on the frame alone.
inline Effect shows(const std::string& what, const std::function<bool(const Screenshot&)>& cond)
{
    return {what, [cond](const Screenshot&, const Screenshot& now) { return now.width > 0 && cond(now); }};
}

// Button centres in window pixels (y down) of the 800 x 600 window.
const int button_x = 400;
const int official_y = 600 - 320;
const int local_y = 600 - 255;
const int editor_y = 600 - 190;

// The editors' input dialog, 500 x 200 in the buttons' dark red, centred in
// the 1024 x 768 window, its text box across the middle.
inline bool editor_dialog_open(const Screenshot& shot)
{
    if (shot.width != 1024 || shot.height != 768)
        return false;
    for (int x : {266, 758}) {
        const unsigned char* p = shot.pixel(x, 384);
        if (std::abs(p[0] - 120) > 6 || std::abs(p[1] - 30) > 6 || std::abs(p[2] - 30) > 6)
            return false;
    }
    return true;
}

// A one-line text box of the editors (a panel box or the input dialog's), in
// window pixels with y down; right and bottom lie just outside it.
struct TextBox
{
    std::string name;
    int left, top, right, bottom;
    bool labelled; // a one-word label at the box's left, before the value
};

// A panel box from the editor's own layout: lower-left corner and size with
// y up in the 1024 x 768 window, the width without a number box's arrows.
inline TextBox panel_box(const std::string& name, int x, int y, int w, int h, bool labelled = true)
{
    return {name, x, 768 - (y + h), x + w, 768 - y, labelled};
}

// The text box across the middle of the editors' input dialog.
inline const TextBox editor_dialog_box {"the dialog's box", 270, 332, 754, 418, false};

// A box being edited is drawn white; otherwise it is a little darker, and
// darker still while the pointer's hover pulses it.
inline bool box_editing(const Screenshot& shot, const TextBox& box)
{
    if (shot.width != 1024 || shot.height != 768)
        return false;
    const unsigned char* p = shot.pixel(box.left + 2, box.top + 1);
    return p[0] + p[1] + p[2] >= 680;
}

// The value's ink in a box: how much darker than the box's own ground its
// pixels are, summed in whole pixels. Anti-aliased edges count by their
// share, so the sum stays the same when the centred text moves by part of
// a pixel. Left out: the label (the columns up to its first gap of 8 clear
// columns) and the blinking caret, a bar that starts three rows under the
// box's top, where no glyph of the value reaches (they start two rows lower).
inline double box_value_ink(const Screenshot& shot, const TextBox& box)
{
    if (shot.width != 1024 || shot.height != 768)
        return 0.0;
    const unsigned char* g = shot.pixel(box.left + 2, box.top + 1);
    const double ground = std::max({g[0], g[1], g[2]});
    auto coverage = [&](int x, int y) {
        const unsigned char* p = shot.pixel(x, y);
        double v = std::max({p[0], p[1], p[2]});
        return v < ground ? (ground - v) / ground : 0.0;
    };
    double ink = 0.0;
    bool in_label = box.labelled, label_seen = false;
    int clear = 0;
    for (int x = box.left + 1; x < box.right - 1; ++x) {
        if (in_label) {
            // The label stands higher in the box than the value.
            double column = 0.0;
            for (int y = box.top + 1; y < box.bottom - 1; ++y)
                column += coverage(x, y);
            label_seen = label_seen || column > 0.05;
            clear = column > 0.05 ? 0 : clear + 1;
            in_label = !label_seen || clear < 8;
            continue;
        }
        if (coverage(x, box.top + 3) > 0.05)
            continue; // the caret
        for (int y = box.top + 5; y < box.bottom - 1; ++y)
            ink += coverage(x, y);
    }
    return ink;
}

// What typing, keys and clicks do to a box.
inline Effect box_being_edited(const TextBox& box)
{
    return shows(box.name + " being edited", [box](const Screenshot& s) { return box_editing(s, box); });
}
inline Effect box_emptied(const TextBox& box)
{
    return shows(box.name + " emptied and being edited",
        [box](const Screenshot& s) { return box_editing(s, box) && box_value_ink(s, box) < 1.0; });
}
inline Effect box_left(const TextBox& box)
{
    return shows(box.name + " no longer edited", [box](const Screenshot& s) { return !box_editing(s, box); });
}

// Share of the pixels in the top band of the game's 800 x 600 window (left of
// the map timer) that are bluer than they are green: sky rather than ground.
inline float sky_share(const Screenshot& shot)
{
    int sky = 0, all = 0;
    for (int y = 0; y < 120 && y < shot.height; y++) {
        for (int x = 0; x < 640 && x < shot.width; x++) {
            const unsigned char* p = shot.pixel(x, y);
            sky += p[2] > p[1] + 4 ? 1 : 0;
            all++;
        }
    }
    return all > 0 ? float(sky) / float(all) : 0.0f;
}

// The game's score panels over the whole screen: both dark, below their
// lists of names and above the team prompts.
inline bool score_panels_shown(const Screenshot& s)
{
    if (s.width < 800 || s.height < 600)
        return false;
    for (int x : {60, 360, 440, 740}) {
        for (int y : {300, 420, 520}) {
            const unsigned char* p = s.pixel(x, y);
            if (p[0] > 60 || p[1] > 60 || p[2] > 60)
                return false;
        }
    }
    return true;
}

// Light pixels (the game display's white text, smoothed at its edges) in the
// window pixels x0..x1, y0..y1 (y down).
inline int text_pixels(const Screenshot& shot, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = std::max(0, y0); y <= std::min(shot.height - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(shot.width - 1, x1); ++x) {
            const unsigned char* p = shot.pixel(x, y);
            count += p[0] > 180 && p[1] > 180 && p[2] > 180 ? 1 : 0;
        }
    }
    return count;
}

// More text in that box than before the action: at least more pixels.
inline Effect more_text(const std::string& what, int x0, int y0, int x1, int y1, int more)
{
    return {what, [=](const Screenshot& before, const Screenshot& now) {
                return now.width > 0
                    && text_pixels(now, x0, y0, x1, y1) >= text_pixels(before, x0, y0, x1, y1) + more;
            }};
}

// The game joined with the player's own character: the map timer at the top
// right, dark with light digits. The server sends the time last in the join,
// after the player's own spawn, so a game that shows it has its player and
// takes the keys that need one (the team keys, say).
inline bool map_timer_shown(const Screenshot& shot)
{
    if (shot.width < 800 || shot.height < 600)
        return false;
    for (int x : {684, 776}) {
        const unsigned char* p = shot.pixel(x, 30);
        if (p[0] > 90 || p[1] > 90 || p[2] > 90)
            return false;
    }
    return text_pixels(shot, 700, 22, 760, 38) > 10;
}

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

    ~Client()
    {
        if (own_child(pid))
            step("stopping the client");
        stop(pid);
        check_log();
    }

    // env: further "NAME=value" settings of the client's environment.
    bool start(const std::string& cwd, const std::vector<std::string>& args = {},
        const std::vector<std::string>& env = {})
    {
        // A test with several clients names each one's log before starting it.
        if (log.empty())
            log = working_directory() + "/client_process_" + std::to_string(getpid()) + ".log";
        check_log(); // a client started before on this log
        if (!x.start(working_directory() + "/client_process_xvfb_" + std::to_string(getpid()) + ".log"))
            return false;
        pid = launch_client(x, cwd, log, args, env, &window);
        log_unchecked = true;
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
        check_log();
        return false;
    }

    // Whether the last xdotool command succeeded.
    bool xdotool_ok = false;

    // Runs xdotool on this display with the arguments as they are, each one
    // word however it is spelt (no shell reads them); returns its standard
    // output.
    std::string xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> words = {"xdotool"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // Made before the fork: the child of a process with threads only
        // execs.
        std::string display = "DISPLAY=" + x.display;
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "DISPLAY=", 8) != 0)
                envp.push_back(*e);
        }
        envp.push_back(display.data());
        envp.push_back(nullptr);
        xdotool_ok = false;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return "";
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t parent = getpid();
        pid_t child = fork();
        if (child == 0) {
            die_with_parent(parent);
            dup2(fds[1], 1);
            if (null >= 0)
                dup2(null, 2);
            execvpe("xdotool", argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        if (null >= 0)
            close(null);
        std::string out;
        char buffer[256];
        ssize_t n = 0;
        while (child > 0 && (n = read(fds[0], buffer, sizeof buffer)) != 0) {
            if (n > 0)
                out.append(buffer, std::size_t(n));
            else if (errno != EINTR)
                break;
        }
        close(fds[0]);
        int status = 0;
        xdotool_ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
            && WEXITSTATUS(status) == 0;
        return out;
    }

    // Runs xdotool on this display with arguments that a shell splits (ids,
    // key names, numbers); returns its standard output.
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

    // The frame the last wait or action checked.
    Screenshot seen;

    // Polls the screen until cond holds for a frame, at most seconds; the
    // frame last checked goes to seen. The caller checks the result.
    bool wait_for_screen(const std::function<bool(const Screenshot&)>& cond, double seconds, int step_ms = 50)
    {
        note("up to " + seconds_text(seconds) + " for the screen the test waits for");
        return poll_until(
            [&] {
                seen = grab();
                return seen.width > 0 && cond(seen);
            },
            seconds, step_ms);
    }

    // Does an action (named for the message) and waits up to seconds for the
    // effect it is for, so that the next step meets the screen the player
    // would see. When xdotool fails or the effect does not come, the test
    // fails here, with the last frame kept as <test>_timeout.png, and the
    // result is false: the caller stops (ASSERT_TRUE).
    [[nodiscard]] bool act(const std::string& action, const std::function<bool()>& run, const Effect& effect,
        double seconds = 20.0)
    {
        note(action + "; up to " + seconds_text(seconds) + " for " + effect.what);
        Quiet quiet_inside(quiet);
        Screenshot before = grab();
        if (!run()) {
            ADD_FAILURE() << action << ": xdotool could not do it on display " << x.display;
            return false;
        }
        if (poll_until(
                [&] {
                    seen = grab();
                    return effect.seen(before, seen);
                },
                seconds, 30))
            return true;
        const std::string name = failure_picture_name();
        save(name, seen);
        ADD_FAILURE() << action << ": waited " << seconds << " s for " << effect.what
                      << ", which did not come (last frame: tests/screens/" << name << ".png; client "
                      << (running() ? "running" : "ended") << ")";
        return false;
    }

    // There is no window manager: the window gets the keyboard and the
    // pointer grab only when given the focus.
    void focus() { xdotool("windowfocus --sync " + window); }

    // A key pressed until release(): held for movement while the test
    // watches for what it does.
    void press(const std::string& key)
    {
        note("key " + key + " down");
        focus();
        xdotool("keydown " + key);
    }
    void release(const std::string& key)
    {
        note("key " + key + " up");
        xdotool("keyup " + key);
    }

    // A key held for a given time, where the holding is what is tested.
    void hold(const std::string& key, double seconds)
    {
        note("key " + key + " held for " + seconds_text(seconds));
        Quiet quiet_inside(quiet);
        press(key);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        release(key);
    }

    // A short press, as a player taps a key. The test's X server repeats no
    // key within a tap, however long a busy machine makes it, so no
    // character repeats into a text box.
    void tap(const std::string& key)
    {
        note("tap " + key);
        Quiet quiet_inside(quiet);
        hold(key, 0.15);
    }

    // Keys one after another as xdotool names them ("BackSpace Return"),
    // delay_ms apart (0: each press and release back to back). The actions
    // below return whether xdotool carried them out.
    bool keys(const std::string& names, int delay_ms = 60)
    {
        note("keys " + names);
        focus();
        xdotool("key --delay " + std::to_string(delay_ms) + " " + names);
        return xdotool_ok;
    }

    bool type(const std::string& text, int delay_ms = 60)
    {
        note("typing '" + printable(text) + "'");
        focus();
        xdotool(std::vector<std::string> {"type", "--delay", std::to_string(delay_ms), "--", text});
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
        note("mouse moved by (" + std::to_string(dx) + ", " + std::to_string(dy) + ")");
        focus();
        xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy));
    }

    void button_down(int button)
    {
        note("mouse button " + std::to_string(button) + " down");
        focus();
        xdotool("mousedown " + std::to_string(button));
    }
    void button_up(int button)
    {
        note("mouse button " + std::to_string(button) + " up");
        xdotool("mouseup " + std::to_string(button));
    }

    // A left click where the pointer is.
    void click()
    {
        note("click");
        focus();
        xdotool("click 1");
    }

    // A left click at a point of the window that waits for the effect it is
    // for, which the caller names: a button's hover pulse or a caret's blink
    // is drawn near the point too, so a change there says nothing about the
    // click. The pointer rests there first so that the button under it sees
    // the hover: up to 0.4 s for the point to be drawn differently (a button
    // lights up; where nothing answers the pointer, the click goes ahead).
    [[nodiscard]] bool click(int wx, int wy, const Effect& effect, double seconds = 20.0)
    {
        const std::string where = "click at (" + std::to_string(wx) + ", " + std::to_string(wy) + ")";
        note(where + "; up to " + seconds_text(seconds) + " for " + effect.what);
        Quiet quiet_inside(quiet);
        Screenshot before = grab();
        bool moved = move(wx, wy) && move(wx + 1, wy);
        poll_until([&] { return hovered_near(before, grab(), wx, wy); }, 0.4);
        return act(
            where,
            [&] {
                xdotool("click 1");
                return moved && xdotool_ok;
            },
            effect, seconds);
    }

    // Keys or typing that wait for their effect.
    [[nodiscard]] bool keys(const std::string& names, const Effect& effect, double seconds = 20.0)
    {
        return act(
            "keys " + names, [&] { return keys(names); }, effect, seconds);
    }

    // Typing as a player types: a character at a time, each waiting until it
    // is drawn, which ink (the text's ink on the screen, growing by several
    // pixels with every character) tells; a space, which draws nothing, goes
    // with the character after it. Ends when the whole text is drawn (what
    // names the place for the failure message).
    [[nodiscard]] bool type_text(
        const std::string& text, const std::string& what, const std::function<double(const Screenshot&)>& ink)
    {
        focus();
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = at + 1;
            while (end < text.size() && text[end - 1] == ' ')
                ++end;
            const std::string part = text.substr(at, end - at);
            // One step a character, named in act.
            const Effect drawn {"'" + text.substr(0, end) + "' in " + what,
                [ink](const Screenshot& before, const Screenshot& now) {
                    return now.width > 0 && ink(now) >= ink(before) + 4.0;
                }};
            auto type_part = [&] {
                xdotool(std::vector<std::string> {"type", "--", part});
                return xdotool_ok;
            };
            if (!act("typing '" + printable(part) + "' of '" + printable(text) + "'", type_part, drawn))
                return false;
            at = end;
        }
        return true;
    }
    // Typing into an editor's box.
    [[nodiscard]] bool type_into(const TextBox& box, const std::string& text)
    {
        return type_text(text, box.name, [box](const Screenshot& s) { return box_value_ink(s, box); });
    }

    // A frame kept as tests/screens/<name>.png.
    void save(const std::string& name, const Screenshot& shot)
    {
        const std::string path = screens_dir() + "/" + name + ".png";
        note("saving " + name + ".png");
        EXPECT_TRUE(save_png(shot, path)) << "could not write " << path;
    }

    // The screen now, kept as tests/screens/<name>.png: the returned frame is
    // the saved one.
    Screenshot screenshot(const std::string& name)
    {
        Screenshot shot = grab();
        save(name, shot);
        return shot;
    }

    // Waits until the menu has drawn more than a few colours (start-up of a
    // sanitizer build takes a while); the frame checked lands in name.
    Screenshot wait_for_menu(const std::string& name, std::size_t min_colours)
    {
        note("up to 60 s for the menu (" + name + ".png)");
        Quiet quiet_inside(quiet);
        poll_until(
            [&] {
                seen = grab();
                return !running() || seen.colours(800, 600) >= min_colours;
            },
            60.0, 100);
        save(name, seen);
        return seen;
    }

    // The menu on screen: its three red buttons over the detailed backdrop.
    static bool menu_shown(const Screenshot& shot)
    {
        if (shot.width != 1024)
            return false;
        for (int y : {official_y, local_y, editor_y}) {
            const unsigned char* p = shot.pixel(250, y);
            if (!(p[0] > p[1] + 40 && p[0] > p[2] + 40))
                return false;
        }
        return shot.colours(800, 600) >= 200;
    }

    // Waits until the menu is on screen; the frame checked lands in name.
    bool wait_for_menu_back(const std::string& name, double seconds)
    {
        note("up to " + seconds_text(seconds) + " for the menu back (" + name + ".png)");
        Quiet quiet_inside(quiet);
        bool shown = false;
        poll_until(
            [&] {
                seen = grab();
                shown = menu_shown(seen);
                return shown || !running();
            },
            seconds, 100);
        save(name, seen);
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

    // Escape tapped once, as a player quits from the menu or an editor; the
    // exit status, or -1. One tap is enough however slow the frames: a press
    // and release that land in one event poll still quit. The wait is long
    // for a sanitizer build's client on a busy machine, whose exit is slow.
    int quit_with_escape()
    {
        tap("Escape");
        return exit_status(60.0);
    }

    // The exit status after the client ended by itself, or -1.
    int exit_status(double seconds)
    {
        note("up to " + seconds_text(seconds) + " for the client to end");
        int status = wait_for(pid, seconds);
        if (status == -1)
            return -1;
        pid = -1;
        check_log();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // Each thing the player does or waits for is a step of the test
    // (steps.h); what an action is made of says nothing of its own.
    int quiet = 0;
    void note(const std::string& what)
    {
        if (quiet == 0)
            step(what);
    }
    struct Quiet
    {
        int& depth;
        explicit Quiet(int& d) : depth(d) { ++depth; }
        ~Quiet() { --depth; }
    };

    // A client has written to log since it was last checked.
    bool log_unchecked = false;

    // Once the client has ended, and before its log is started afresh: a
    // sanitizer report in it (an overflow, undefined behaviour) fails the
    // test. The client's leak check is off (client_environment), as it is in
    // every program that a test starts: the server keeps its world and
    // script manager to the end of the process, and the graphics driver's
    // allocations cannot be named in a suppression. A leak in the server, a
    // per-join one say, is caught by the in-process tests of the sanitizer
    // build.
    void check_log()
    {
        if (!log_unchecked || own_child(pid))
            return;
        log_unchecked = false;
        expect_no_sanitizer_report("the client process (log " + log + ")", read_file(log));
    }

    // The screen within 4 pixels of (x, y) drawn differently from before:
    // only what the pointer's hover may show, never a click's effect.
    static bool hovered_near(const Screenshot& before, const Screenshot& now, int x, int y)
    {
        if (now.width == 0)
            return false;
        if (now.width != before.width || now.height != before.height)
            return true;
        for (int y1 = std::max(0, y - 4); y1 <= std::min(now.height - 1, y + 4); ++y1) {
            for (int x1 = std::max(0, x - 4); x1 <= std::min(now.width - 1, x + 4); ++x1) {
                if (!std::equal(now.pixel(x1, y1), now.pixel(x1, y1) + 3, before.pixel(x1, y1)))
                    return true;
            }
        }
        return false;
    }

    // <test>_timeout.png, numbered after the first in one test.
    std::string failure_picture_name()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string base
            = test != nullptr ? std::string(test->test_suite_name()) + "_" + test->name() : "client";
        base += "_timeout";
        std::string name = base;
        for (int n = 2; std::filesystem::exists(screens_dir() + "/" + name + ".png") && n < 100; ++n)
            name = base + "_" + std::to_string(n);
        return name;
    }
};
