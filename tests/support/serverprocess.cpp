// Runs a real server process for end-to-end tests.
#include "serverprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int free_udp_port()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

std::string make_server_runtime_dir(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    char* made = mkdtemp(pattern.data());
    std::string dir = made != nullptr ? made : "/tmp";
    // The file system layer refuses symbolic links: hard links cost nothing.
    std::error_code ec;
    fs::copy(fs::path(BF_GAME_DIR) / "data", fs::path(dir) / "data",
        fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    if (ec)
        fs::copy(fs::path(BF_GAME_DIR) / "data", fs::path(dir) / "data", fs::copy_options::recursive, ec);
    fs::create_directories(fs::path(dir) / "server" / "lib");
    return dir;
}

ServerProcess::ServerProcess(const std::string& script, const std::string& extra_env) : env(extra_env)
{
    dir = make_server_runtime_dir("bf-server-");
    std::error_code ec;
    if (script.empty()) {
        fs::copy(fs::path(BF_GAME_DIR) / "server", fs::path(dir) / "server",
            fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    } else {
        std::ofstream(fs::path(dir) / "server" / "base.py") << script;
    }
}

ServerProcess::~ServerProcess()
{
    if (pid > 0)
        stop(2.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

bool ServerProcess::start(const std::vector<std::string>& args, bool port_in_env)
{
    if (port == 0)
        port = free_udp_port();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(BF_SERVER_EXE));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
        if (!freopen(out_path.c_str(), "w", stdout) || !freopen(err_path.c_str(), "w", stderr))
            _exit(127);
        if (port_in_env)
            setenv("PORT", std::to_string(port).c_str(), 1);
        else
            unsetenv("PORT");
        std::istringstream vars(env);
        std::string item;
        while (vars >> item) {
            size_t eq = item.find('=');
            if (eq != std::string::npos)
                setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
        }
        // A sanitizer build of the server reports leaks of the embedded
        // interpreter at exit; the tests judge the server by its behaviour.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execv(BF_SERVER_EXE, argv.data());
        _exit(127);
    }
    if (pid < 0)
        return false;
    return wait_output("Running Brackenfall on", 10.0);
}

bool ServerProcess::running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        pid = -1;
        return false;
    }
    return true;
}

int ServerProcess::stop(double timeout)
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGINT);
    double end = now_seconds() + timeout;
    int status = 0;
    while (now_seconds() < end) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
}

std::string ServerProcess::out() const
{
    return read_file(dir + "/stdout.txt");
}

std::string ServerProcess::err() const
{
    return read_file(dir + "/stderr.txt");
}

bool ServerProcess::wait_output(const std::string& text, double timeout) const
{
    double end = now_seconds() + timeout;
    while (now_seconds() < end) {
        if (out().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out().find(text) != std::string::npos;
}

long ServerProcess::memory_kib() const
{
    if (pid <= 0)
        return 0;
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

double ServerProcess::cpu_seconds() const
{
    if (pid <= 0)
        return 0.0;
    // Fields 14 and 15 of /proc/<pid>/stat (user and system time in clock
    // ticks) follow the command name, which ends at the last ')'.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0.0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::atol(field.c_str());
        if (i == 15)
            system = std::atol(field.c_str());
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}
