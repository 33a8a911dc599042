// Test helpers: child processes and private virtual X servers, so that a
// window test sees no other test's window.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "read_file.h"
#include "steps.h"

// In a child just forked from parent: the child is killed when the thread
// that forked it ends, so that a test process killed before it stops its
// programs (a time-out, a crash) leaves no server holding a port or X server
// holding a display. A parent gone before the signal was set is seen at once.
// Programs are therefore started from the test's own thread, which lives as
// long as the test does.
inline void die_with_parent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(125);
}

// Starts a program with changed environment ("NAME=value" sets, "NAME" unsets)
// in cwd, its output going to out_path. Open descriptors are inherited. The
// program ends with this process (die_with_parent).
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::string& cwd, const std::string& out_path)
{
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    die_with_parent(parent);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    for (const std::string& entry : env) {
        std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            unsetenv(entry.c_str());
        else
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
        close(out);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits up to seconds for the child; returns its wait status or -1.
inline int wait_for(pid_t pid, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Polls cond every step_ms until it holds; false when seconds pass first.
inline bool poll_until(const std::function<bool()>& cond, double seconds, int step_ms = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return true;
}

// True while pid is a child of ours that has not been waited for (running or
// ended). A pid already waited for may by now name another test's process.
inline bool own_child(pid_t pid)
{
    siginfo_t info {};
    return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

inline void stop(pid_t pid)
{
    if (!own_child(pid))
        return;
    kill(pid, SIGTERM);
    if (wait_for(pid, 10.0) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The first lines of the first sanitizer report in a program's output
// (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer), from the
// line that names it; empty when there is none.
inline std::string sanitizer_report(const std::string& output, int lines = 12)
{
    std::size_t at = std::string::npos;
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        at = std::min(at, output.find(mark));
    if (at == std::string::npos)
        return "";
    std::size_t begin = output.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::size_t end = begin;
    for (int n = 0; n < lines && end != std::string::npos && end < output.size(); ++n) {
        end = output.find('\n', end);
        if (end != std::string::npos)
            ++end;
    }
    return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Fails the running test when the output of a program it started (who names
// it) holds a sanitizer report: the support code calls it where it stops a
// program, so every test that starts one is judged by it. Outside a test (a
// benchmark) the report goes to standard error instead.
inline void expect_no_sanitizer_report(const std::string& who, const std::string& output)
{
    const std::string report = sanitizer_report(output);
    if (report.empty())
        return;
    if (testing::UnitTest::GetInstance()->current_test_info() == nullptr)
        std::fprintf(stderr, "%s reported:\n%s\n", who.c_str(), report.c_str());
    ADD_FAILURE() << who << " reported:\n" << report;
}

inline std::string working_directory()
{
    char path[4096];
    return getcwd(path, sizeof(path)) != nullptr ? std::string(path) : std::string(".");
}

// A virtual X server of one test's own, on a free display number.
struct XServer
{
    pid_t pid = -1;
    std::string display;
    std::string log_path;

    // With terminate set, the server ends by itself when its last client
    // disconnects (for a test process that keeps its window to the end).
    // Without it the display is probed before it is handed out, and a server
    // that cannot be reached is replaced: on a busy machine a display number
    // freed by another test's server can be briefly unusable.
    bool start(const std::string& log, bool terminate = false)
    {
        log_path = log;
        for (int attempt = 0; attempt < 3; ++attempt) {
            step(attempt == 0 ? "starting an X server" : "starting another X server");
            if (launch(terminate) && (terminate || reachable()))
                return true;
            stop(pid);
            pid = -1;
        }
        return false;
    }

    // A fresh server in place of this one.
    bool restart()
    {
        stop(pid);
        pid = -1;
        return start(log_path);
    }

    bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    ~XServer()
    {
        if (own_child(pid))
            step("stopping X server " + display);
        stop(pid);
    }

    // Leaves the server running, for it to end with its last client.
    void detach() { pid = -1; }

private:
    bool launch(bool terminate)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        // A probing client's disconnection must not reset the server under
        // the next client. Keys repeat only after a minute: a tap that a busy
        // machine stretches past the usual repeat delay (the release is a
        // second xdotool run) would type its character twice.
        std::vector<std::string> args
            = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                "tcp", "-br", "-ardelay", "60000", terminate ? "-terminate" : "-noreset"};
        pid = spawn(args, {}, "", log_path);
        close(fds[1]);
        std::string number;
        pollfd reader {fds[0], POLLIN, 0};
        while (poll(&reader, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        display = ":" + number;
        return !number.empty();
    }

    // True once a client can connect to the display (up to 10 s).
    bool reachable()
    {
        const std::string probe = "DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1";
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, nullptr, WNOHANG) != 0) {
                pid = -1;
                return false;
            }
            if (std::system(probe.c_str()) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// The client on that display with silent audio. At exit the window system
// unloads the GL driver, whose own allocations then show as leaks of an
// unknown module that no suppression can name, so a sanitizer build does not
// check the client process for leaks.
inline std::vector<std::string> client_environment(const std::string& display)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    return {"DISPLAY=" + display, "ALSOFT_DRIVERS=null", "ASAN_OPTIONS=" + asan_options};
}

// The id of the first window titled exactly title on display, or "".
inline std::string find_window(const std::string& display, const std::string& title)
{
    std::string command = "DISPLAY=" + display + " xdotool search --name '^" + title + "$' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out.substr(0, out.find('\n'));
}

// Starts the client (args after the program, extra "NAME=value" settings) in
// cwd on x's display, its output in log, and waits up to 60 s for its window,
// whose id goes to window. A client that could not open the display is
// started again on a fresh server, up to three times. Returns the client's
// pid: its window is up, or it ended (waitpid still tells how) and its log
// says why.
inline pid_t launch_client(XServer& x, const std::string& cwd, const std::string& log,
    const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
    std::string* window = nullptr)
{
    std::vector<std::string> argv = {BF_CLIENT_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::string> environment = client_environment(x.display);
        environment.insert(environment.end(), env.begin(), env.end());
        step("starting the client on " + x.display + "; up to 60 s for its window");
        pid = spawn(argv, environment, cwd, log);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        siginfo_t info {};
        while (std::chrono::steady_clock::now() < end) {
            info.si_pid = 0;
            waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if (info.si_pid == pid)
                break;
            std::string id = find_window(x.display, "Brackenfall");
            if (!id.empty()) {
                step("the client's window is up");
                if (window != nullptr)
                    *window = id;
                return pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        step(info.si_pid == pid ? "the client ended without a window" : "no client window in 60 s");
        if (attempt == 2 || info.si_pid != pid
            || read_file(log).find("Failed to open display") == std::string::npos)
            return pid;
        std::fprintf(stderr, "client could not open display %s (X server %s); trying a fresh one\n",
            x.display.c_str(), x.alive() ? "running" : "gone");
        waitpid(pid, nullptr, 0);
        if (!x.restart())
            return -1;
    }
    return pid;
}

// Points this process's DISPLAY at a fresh X server that ends with the
// process's last window (other tests' windows would cover ours).
inline void use_private_display()
{
    XServer server;
    if (server.start("/dev/null", true))
        setenv("DISPLAY", server.display.c_str(), 1);
    server.detach();
}
