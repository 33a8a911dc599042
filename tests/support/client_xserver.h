// Test helpers: child processes and private virtual X servers, so that a
// window test sees no other test's window.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts a program with changed environment ("NAME=value" sets, "NAME" unsets)
// in cwd, its output going to out_path. Open descriptors are inherited.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::string& cwd, const std::string& out_path)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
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

inline void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (wait_for(pid, 10.0) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

inline std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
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

    // With terminate set, the server ends by itself when its last client
    // disconnects (for a test process that keeps its window to the end).
    // Without it the display is probed before it is handed out, and a server
    // that cannot be reached is replaced: on a busy machine a display number
    // freed by another test's server can be briefly unusable.
    bool start(const std::string& log_path, bool terminate = false)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (launch(log_path, terminate) && (terminate || reachable()))
                return true;
            stop(pid);
            pid = -1;
        }
        return false;
    }

    ~XServer() { stop(pid); }

    // Leaves the server running, for it to end with its last client.
    void detach() { pid = -1; }

private:
    bool launch(const std::string& log_path, bool terminate)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
            "1024x768x24", "-nolisten", "tcp", "-br"};
        if (terminate)
            args.push_back("-terminate");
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
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                return false;
            if (std::system(probe.c_str()) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// Points this process's DISPLAY at a fresh X server that ends with the
// process's last window (other tests' windows would cover ours).
inline void use_private_display()
{
    XServer server;
    if (server.start("/dev/null", true))
        setenv("DISPLAY", server.display.c_str(), 1);
    server.detach();
}
