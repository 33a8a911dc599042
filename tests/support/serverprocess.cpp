// Runs a real server process for end-to-end tests.
#include "serverprocess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "client_xserver.h"

namespace fs = std::filesystem;

static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The port the server will bind, read as the server reads it: PORT (the
// test's extra variables come last and win), else the first argument, else
// the default. A text without a number reads as 0.
static int port_to_bind(
    int port, bool port_in_env, const std::string& env, const std::vector<std::string>& args)
{
    std::istringstream vars(env);
    std::string item, last;
    while (vars >> item) {
        if (item.rfind("PORT=", 0) == 0)
            last = item;
    }
    if (!last.empty())
        return std::atoi(last.c_str() + 5);
    if (port_in_env)
        return port;
    if (!args.empty())
        return std::atoi(args[0].c_str());
    return DEFAULT_SERVER_PORT;
}

// True when the process owns a UDP socket bound to a port: its enet host.
// A socket whose bind failed stays on port 0 until it is closed.
static bool has_bound_udp_socket(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code ec;
    std::string proc = "/proc/" + std::to_string(pid);
    for (const fs::directory_entry& entry : fs::directory_iterator(proc + "/fd", ec)) {
        std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    if (inodes.empty())
        return false;
    for (const char* table : {"/net/udp", "/net/udp6"}) {
        std::istringstream lines(read_file(proc + table));
        std::string line;
        std::getline(lines, line); // the column names
        while (std::getline(lines, line)) {
            // sl local_address rem_address st queues timer retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string field[10];
            for (std::string& f : field)
                fields >> f;
            size_t colon = field[1].rfind(':');
            if (colon == std::string::npos || inodes.count(field[9]) == 0)
                continue;
            if (std::strtol(field[1].c_str() + colon + 1, nullptr, 16) != 0)
                return true;
        }
    }
    return false;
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

// Waits until the standard output of the server in dir contains the text.
static bool output_within(const std::string& dir, const std::string& text, double timeout)
{
    double end = now_seconds() + timeout;
    while (now_seconds() < end) {
        if (read_file(dir + "/stdout.txt").find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(dir + "/stdout.txt").find(text) != std::string::npos;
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
    ended();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

bool ServerProcess::start(const std::vector<std::string>& args, bool port_in_env)
{
    bool reserved = port == 0;
    if (reserved)
        port = pick_port();
    if (port == 0)
        return false;
    // Only a port that the test fixes can be in use by another program: the
    // test either wants it so (the "port in use" test) or another run of the
    // tests holds it.
    if (port_to_bind(port, port_in_env, env, args) == DEFAULT_SERVER_PORT) {
        std::string why;
        step("taking the lock of port " + std::to_string(DEFAULT_SERVER_PORT));
        if (!lock_fixed_port(DEFAULT_SERVER_PORT, why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return false;
        }
    }
    bool binds_reserved = reserved && port_to_bind(port, port_in_env, env, args) == port;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (launch(args, port_in_env))
            return true;
        // A reserved port can still be taken by a program outside the tests
        // that binds it by number, or inside the ephemeral range by any
        // socket; the next one will do.
        if (!binds_reserved || pid <= 0 || err().find("Could not initialize host") == std::string::npos)
            return false;
        std::fprintf(stderr, "port %d was taken outside the tests; the server tries another\n", port);
        stop(2.0);
        port = pick_port();
        if (port == 0)
            return false;
    }
    return false;
}

bool ServerProcess::launch(const std::vector<std::string>& args, bool port_in_env)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(BF_SERVER_EXE));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (pid <= 0)
        ended(); // the server before, whose stderr.txt is about to start afresh
    // Gone before the fork: the checks below must never read the previous
    // server's lines before the new one has opened its files afresh.
    std::error_code ec;
    fs::remove(dir + "/stdout.txt", ec);
    fs::remove(dir + "/stderr.txt", ec);
    step("starting the server on port " + std::to_string(port) + "; up to 60 s for it to bind");
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        die_with_parent(parent);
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
        // No leak check in a server that a test starts: the server keeps its
        // world and script manager to the end of the process. A leak while it
        // runs (one per join, say) is caught by the sanitizer build's
        // in-process tests. The rest of the run's options (and a test's own)
        // stay.
        const char* inherited = getenv("ASAN_OPTIONS");
        std::string options = inherited != nullptr && *inherited != '\0' ? inherited + std::string(":") : "";
        setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
        execv(BF_SERVER_EXE, argv.data());
        _exit(127);
    }
    if (pid < 0)
        return false;
    err_unchecked = true;
    // The deadlines leave a sanitizer build on a busy machine time to load;
    // a server that starts is seen at once.
    if (!output_within(dir, "Running Brackenfall on", 30.0))
        return false;
    // The line comes before the host is made: started means the socket is
    // bound, not started means the host failed or the server is gone.
    double end = now_seconds() + 30.0;
    while (now_seconds() < end) {
        if (err().find("Could not initialize host") != std::string::npos)
            return false;
        if (has_bound_udp_socket(pid))
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool ServerProcess::running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        ended();
        return false;
    }
    return true;
}

void ServerProcess::ended()
{
    pid = -1;
    if (!err_unchecked)
        return;
    err_unchecked = false;
    expect_no_sanitizer_report("the server process on port " + std::to_string(port), err());
}

// The value of a field of /proc/<pid>/status ("VmRSS:", "SigCgt:"), empty
// when the process or the field is not there.
static std::string status_field(pid_t pid, const std::string& field)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return line.substr(field.size());
    }
    return "";
}

// True when the process catches SIGINT: the server installs its handler at
// the end of its start-up, after the socket, the scripts and the map.
static bool catches_interrupt(pid_t pid)
{
    return (std::strtoull(status_field(pid, "SigCgt:").c_str(), nullptr, 16) >> (SIGINT - 1)) & 1;
}

int ServerProcess::stop(double timeout)
{
    if (pid <= 0)
        return -1;
    step("stopping the server on port " + std::to_string(port));
    int status = 0;
    // An interrupt before the handler is in ends the server as it would any
    // program, without an exit status of its own: a server still starting up
    // (slow under load in the sanitizer build) gets the start-up deadline to
    // finish first.
    double started_by = now_seconds() + 30.0;
    while (!catches_interrupt(pid) && now_seconds() < started_by) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGINT);
    double end = now_seconds() + timeout;
    while (now_seconds() < end) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ended();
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
    step("up to " + seconds_text(timeout) + " for the server to print \"" + printable(text) + "\"");
    return output_within(dir, text, timeout);
}

long ServerProcess::memory_kib() const
{
    if (pid <= 0)
        return 0;
    return std::atol(status_field(pid, "VmRSS:").c_str());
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
