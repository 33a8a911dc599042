// The client program as a player starts it: it opens a window that draws
// (screenshot taken from outside), and stops with status 1 without a display.
#include <gtest/gtest.h>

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

namespace {

// Starts a program with changed environment ("NAME=value" sets, "NAME" unsets)
// in cwd, its output going to out_path. Open descriptors are inherited.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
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
int wait_for(pid_t pid, double seconds)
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

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (wait_for(pid, 10.0) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string working_directory()
{
    char path[4096];
    return getcwd(path, sizeof(path)) != nullptr ? std::string(path) : std::string(".");
}

// A private X server, so no other test's window overlaps the screenshot.
struct XServer
{
    pid_t pid = -1;
    std::string display;

    bool start(const std::string& log_path)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", "-br"},
                    {}, "", log_path);
        close(fds[1]);
        std::string number;
        pollfd reader{fds[0], POLLIN, 0};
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

    ~XServer() { stop(pid); }
};

// A binary PPM as written by import.
struct Screenshot
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool load(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::string magic;
        int max_value = 0;
        file >> magic >> width >> height >> max_value;
        file.get();
        if (!file || magic != "P6" || max_value != 255 || width <= 0 || height <= 0)
            return false;
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        file.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        return static_cast<std::size_t>(file.gcount()) == rgb.size();
    }

    // Pixels other than the black of the bare root window.
    std::size_t drawn_pixels() const
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            if (rgb[i] != 0 || rgb[i + 1] != 0 || rgb[i + 2] != 0)
                ++count;
        }
        return count;
    }
};

TEST(ClientProcess, WindowOpensAndDraws)
{
    const std::string here = working_directory();
    const std::string log = here + "/client_process.log";
    XServer x;
    ASSERT_TRUE(x.start(here + "/client_xvfb.log")) << read_text(here + "/client_xvfb.log");

    pid_t client =
        spawn({BF_CLIENT_EXE}, {"DISPLAY=" + x.display, "ALSOFT_DRIVERS=null"}, BF_GAME_DIR, log);
    ASSERT_GT(client, 0);

    // Start-up loads every asset; give a sanitizer build time for it.
    const std::string shot = here + "/client_screenshot.ppm";
    const std::string capture =
        "import -display " + x.display + " -window root -depth 8 ppm:" + shot;
    Screenshot screen;
    std::size_t drawn = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(waitpid(client, nullptr, WNOHANG), 0)
            << "client ended early:\n" << read_text(log);
        if (std::system(capture.c_str()) == 0 && screen.load(shot)) {
            drawn = screen.drawn_pixels();
            // The 800 x 600 window covers most of that area when it draws.
            if (drawn >= 800u * 600u / 2u)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // A copy that image viewers open, next to the checked one.
    std::system(("import -display " + x.display + " -window root client_screenshot.png").c_str());
    stop(client);
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.height, 768);
    EXPECT_GE(drawn, 800u * 600u / 2u) << read_text(log);
}

TEST(ClientProcess, NoDisplayExitsWithStatusOne)
{
    const std::string log = working_directory() + "/client_nodisplay.log";
    pid_t client = spawn({BF_CLIENT_EXE}, {"DISPLAY", "WAYLAND_DISPLAY", "ALSOFT_DRIVERS=null"},
                         BF_GAME_DIR, log);
    int status = wait_for(client, 30.0);
    if (status == -1)
        stop(client);
    std::string output = read_text(log);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find("Window error ("), std::string::npos) << output;
}

} // namespace
