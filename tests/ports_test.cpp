// The test support's ports and processes: reserved ports, the default port's
// lock across processes, the server's move to another port, programs that end
// with the test, sanitizer reports of started programs, and typing through
// xdotool.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_process.h"
#include "ports.h"
#include "serverprocess.h"

// Last: the window system's names clash with others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A UDP socket bound to the port on every address, or -1.
int bind_udp(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Runs body in a child process and returns what it returned, once the child
// has ended (programs it started do not keep the pipe open).
std::string in_child(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string out = body();
        if (write(fds[1], out.data(), out.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return out;
}

// True once the process is gone (or a zombie that only waits to be reaped).
bool gone(pid_t pid, double seconds)
{
    return poll_until(
        [&] {
            std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            size_t end = stat.rfind(')');
            return stat.empty() || (end != std::string::npos && stat.compare(end + 2, 1, "Z") == 0);
        },
        seconds);
}

TEST(ReservePort, PortsLieOutsideTheEphemeralRangeAreTheProcessOwnAndBind)
{
    int low = 0, high = 0;
    ephemeral_range(low, high);
    const bool room_outside = low > 20000 || high < 65000;
    const std::set<int> reserved = reserved_ports();
    // The lock files must be usable by every user, whatever this umask.
    mode_t old_mask = umask(077);
    std::set<int> seen;
    for (int i = 0; i < 3; ++i) {
        const int port = reserve_port();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(seen.insert(port).second) << port << " handed out twice";
        EXPECT_NE(port, DEFAULT_SERVER_PORT);
        EXPECT_EQ(reserved.count(port), 0u) << port << " is one of the kernel's reserved ports";
        if (room_outside) {
            EXPECT_TRUE(port < low || port > high)
                << port << " in the ephemeral range " << low << "-" << high;
        }
        const int fd = bind_udp(port);
        EXPECT_GE(fd, 0) << "port " << port << " does not bind";
        close(fd);
        struct stat info
        {
        };
        ASSERT_EQ(stat(port_lock_path(port).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666u) << port_lock_path(port);
        std::string owner;
        std::ifstream(port_lock_path(port)) >> owner;
        EXPECT_EQ(owner, std::to_string(getpid()));
    }
    umask(old_mask);
}

TEST(ReservePort, ReadsTheKernelsListOfReservedPorts)
{
    struct Case
    {
        std::string text;
        std::set<int> ports;
    } cases[] = {
        {"\n", {}},
        {"8080\n", {8080}},
        {"8080,20000-20002,30000\n", {8080, 20000, 20001, 20002, 30000}},
        {"65534-65535", {65534, 65535}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port_list(c.text), c.ports) << c.text;
}

// What a process other than the holder finds: the lock of a port is held by
// this test process (its pid, its program), or its lock file cannot be opened
// at all, which reads as that and not as "held".
TEST(PortLocks, AnotherProcessFindsAPortHeldOrItsLockFileUnopenable)
{
    const int port = reserve_port();
    ASSERT_NE(port, 0);
    const std::string path = port_lock_path(port);
    const std::string me = "pid " + std::to_string(getpid()) + " (" + read_file("/proc/self/comm");
    struct Case
    {
        mode_t mode;
        std::string expected; // in the child's reason
    } cases[] = {
        {0666, me.substr(0, me.size() - 1)}, // comm ends in a line end
        {0000, "Permission denied"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string result = in_child([&] {
            // The superuser passes every permission: another user's run.
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return std::string("could not become another user");
            std::string why;
            if (lock_fixed_port(port, why, 0.3))
                return std::string("locked");
            if (reserve_port() == port)
                return std::string("reserved");
            return why;
        });
        EXPECT_NE(result.find(c.expected), std::string::npos) << "mode " << c.mode << ": " << result;
        if (c.mode == 0000) {
            EXPECT_NE(result.find("mode 0000"), std::string::npos) << result;
        }
    }
    chmod(path.c_str(), 0666);
}

// The default port's lock waits for another run's test to let go of it, and
// names that test's process when it does not.
TEST(PortLocks, FixedPortLockWaitsForItsHolder)
{
    struct Case
    {
        bool let_go; // the holder ends 0.5 s into the wait
        double wait;
    } cases[] = {
        {true, 30.0},
        {false, 0.5},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t holder = fork();
        if (holder == 0) {
            int port = reserve_port();
            if (write(fds[1], &port, sizeof port) != sizeof port)
                _exit(1);
            pause();
            _exit(0);
        }
        close(fds[1]);
        int port = 0;
        ASSERT_EQ(read(fds[0], &port, sizeof port), ssize_t(sizeof port));
        close(fds[0]);
        ASSERT_NE(port, 0);
        // A file left by a run under a tighter umask, which the lock opens up.
        const std::string path = port_lock_path(port);
        chmod(path.c_str(), 0600);
        std::thread ender;
        if (c.let_go) {
            ender = std::thread([holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                kill(holder, SIGKILL);
            });
        }
        std::string why;
        const double start = now_seconds();
        const bool locked = lock_fixed_port(port, why, c.wait);
        const double waited = now_seconds() - start;
        if (c.let_go) {
            ender.join();
            EXPECT_TRUE(locked) << why;
            EXPECT_GT(waited, 0.4);
            struct stat info
            {
            };
            EXPECT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0666u) << path;
        } else {
            EXPECT_FALSE(locked);
            EXPECT_GE(waited, c.wait);
            EXPECT_NE(why.find("pid " + std::to_string(holder)), std::string::npos) << why;
            EXPECT_NE(why.find("still after 0.5 s"), std::string::npos) << why;
            kill(holder, SIGKILL);
        }
        waitpid(holder, nullptr, 0);
    }
}

// The wait for the default port ends, with its holder named, before the
// test runner's time-out can end the test that waits: every test given the
// runner's lock "port7777" has room for the whole wait and a run after it.
TEST(PortLocks, FixedPortWaitEndsWithinTheTimeOutOfEveryTestThatTakesIt)
{
    // The runner's own list of the tests, with their properties.
    const std::string command = std::string("'") + BF_CTEST_COMMAND + "' --test-dir '" + BF_BINARY_DIR
        + "' --show-only=json-v1 | python3 -c '\n"
          "import json, sys\n"
          "for test in json.load(sys.stdin)[\"tests\"]:\n"
          "    properties = {p[\"name\"]: p[\"value\"] for p in test.get(\"properties\", [])}\n"
          "    if \"port7777\" in properties.get(\"RESOURCE_LOCK\", []):\n"
          "        print(test[\"name\"], properties.get(\"TIMEOUT\", 1500))\n"
          "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        listing += buffer;
    ASSERT_EQ(pclose(pipe), 0) << command << "\n" << listing;
    std::istringstream lines(listing);
    std::string name;
    double timeout = 0.0;
    std::set<std::string> executables;
    while (lines >> name >> timeout) {
        executables.insert(name.substr(0, name.find('.')));
        EXPECT_GE(timeout, FIXED_PORT_WAIT_SECONDS + FIXED_PORT_RUN_SECONDS)
            << name << ": a time-out of " << timeout << " s, the port's wait " << FIXED_PORT_WAIT_SECONDS
            << " s and a run after it " << FIXED_PORT_RUN_SECONDS << " s";
    }
    // The server's default port test and the menu's join through the local
    // button bind it.
    EXPECT_EQ(executables, (std::set<std::string> {"test_menu_join", "test_server_e2e"})) << listing;
}

// A port reserved for the server and taken meanwhile by a program that binds
// it by number: the server cannot make its host there, and start moves it to
// the next reserved port.
TEST(ServerProcessPorts, StartMovesToAnotherPortWhenItsPortWasTaken)
{
    const int taken = reserve_port();
    ASSERT_NE(taken, 0);
    const int socket = bind_udp(taken);
    ASSERT_GE(socket, 0);
    ServerProcess server;
    int picks = 0;
    server.pick_port = [&] { return ++picks == 1 ? taken : reserve_port(); };
    ASSERT_TRUE(server.start()) << server.out() << server.err();
    EXPECT_EQ(picks, 2);
    EXPECT_NE(server.port, taken);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(), 0) << server.err();
    close(socket);
}

// The server keeps the options the run gives the sanitizer (and a test's own
// variables), with its leak check off.
TEST(ServerProcessPorts, ServerKeepsTheRunsSanitizerOptions)
{
    const char* run = std::getenv("ASAN_OPTIONS");
    const std::string kept = run != nullptr ? run : "";
    setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "check_initialization_order=1").c_str(), 1);
    ServerProcess server("", "BF_TEST_MARK=1");
    const bool started = server.start();
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
    ASSERT_TRUE(started) << server.err();
    std::string environment = "\n" + read_file("/proc/" + std::to_string(server.pid) + "/environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    EXPECT_NE(environment.find("\nASAN_OPTIONS=" + kept + (kept.empty() ? "" : ":")
                  + "check_initialization_order=1:detect_leaks=0\n"),
        std::string::npos)
        << environment;
    EXPECT_NE(environment.find("\nBF_TEST_MARK=1\n"), std::string::npos) << environment;
}

// A test process killed before it stops its programs leaves none running: a
// server would keep its port, an X server its display.
TEST(StartedPrograms, EndWithTheTestProcess)
{
    std::string dir;
    std::string pids = in_child([&] {
        // Never destroyed: the child ends with _exit, and nothing stops them.
        ServerProcess* server = new ServerProcess;
        if (!server->start())
            return std::string("no server");
        pid_t other = spawn({"sleep", "60"}, {}, "", "/dev/null");
        return std::to_string(server->pid) + " " + std::to_string(other) + " " + server->dir;
    });
    int server = 0, other = 0;
    std::istringstream(pids) >> server >> other >> dir;
    ASSERT_GT(server, 0) << pids;
    ASSERT_GT(other, 0) << pids;
    for (pid_t pid : {pid_t(server), pid_t(other)}) {
        EXPECT_TRUE(gone(pid, 10.0)) << "the program " << pid << " outlived its test process";
        kill(pid, SIGKILL);
    }
    std::error_code ec;
    if (dir.rfind("/tmp/bf-server-", 0) == 0)
        std::filesystem::remove_all(dir, ec);
}

TEST(SanitizerReports, FoundFromTheLineThatNamesThem)
{
    const std::string long_report = [] {
        std::string text = "==9==ERROR: LeakSanitizer: detected memory leaks\n";
        for (int i = 0; i < 20; ++i)
            text += "    #" + std::to_string(i) + " 0x1\n";
        return text;
    }();
    struct Case
    {
        std::string output, report;
    } cases[] = {
        {"", ""},
        {"Running Brackenfall on 7777\nRuntimeError: from a script\n", ""},
        {"up\n==12==ERROR: AddressSanitizer: heap-use-after-free\n    #0 0x1 in f\n",
            "==12==ERROR: AddressSanitizer: heap-use-after-free\n    #0 0x1 in f\n"},
        {"src/a.cpp:3:9: runtime error: signed integer overflow",
            "src/a.cpp:3:9: runtime error: signed integer overflow"},
        {long_report, long_report.substr(0, long_report.find("    #11 "))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizer_report(c.output), c.report) << c.output;
}

// The server's own standard error carries the report: a script writes one.
const char* REPORTING_SCRIPT = R"PY(
import sys
from bflib import server
sys.stderr.write("==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n    #0 0x1 in main\n")
sys.stderr.flush()

class Player(object):
    def __init__(self, capsule):
        self.character = server.Character(capsule)

class Game(object):
    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.master = False
        self.name = "reporter"
        self.max_crates = 0
        self.crate_spawn_time = 10.0
    def on_start(self):
        self.server.set_map("republic")
    def create_character(self, capsule):
        return Player(capsule)

def create_server(capsule):
    return Game(capsule)
)PY";

void run_reporting_server()
{
    ServerProcess server(REPORTING_SCRIPT);
    EXPECT_TRUE(server.start()) << server.err();
}

void run_client_with_report()
{
    Client client;
    ASSERT_TRUE(client.start(BF_GAME_DIR)) << read_file(client.log);
    stop(client.pid);
    std::ofstream(client.log, std::ios::app) << "==77==ERROR: LeakSanitizer: detected memory leaks\n";
}

TEST(SanitizerReports, FailTheTestThatStartedTheProgram)
{
    EXPECT_NONFATAL_FAILURE(run_reporting_server(), "ERROR: AddressSanitizer: heap-use-after-free");
    EXPECT_NONFATAL_FAILURE(run_client_with_report(), "ERROR: LeakSanitizer: detected memory leaks");
}

// Run as "xdotool" (a link to this test program first on PATH): writes its
// arguments, one line each, and a blank line to the file in FAKE_XDOTOOL_LOG,
// and for "type" lightens the root window of DISPLAY by 32 levels, so that
// typing has an effect on the screen.
const bool fake_xdotool = [] {
    std::string command = read_file("/proc/self/cmdline");
    command = command.substr(0, command.find('\0'));
    if (command.substr(command.rfind('/') + 1) != "xdotool")
        return false;
    std::vector<std::string> args;
    std::string all = read_file("/proc/self/cmdline");
    for (size_t at = all.find('\0') + 1; at < all.size(); at = all.find('\0', at) + 1)
        args.push_back(all.substr(at, all.find('\0', at) - at));
    std::ofstream log(std::getenv("FAKE_XDOTOOL_LOG"), std::ios::app);
    for (const std::string& arg : args)
        log << arg << "\n";
    log << "\n";
    log.close();
    if (!args.empty() && args[0] == "type") {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            _exit(1);
        Window root = DefaultRootWindow(display);
        XImage* image = XGetImage(display, root, 0, 0, 1, 1, AllPlanes, ZPixmap);
        unsigned long level = image != nullptr ? (XGetPixel(image, 0, 0) & 0xff) : 0;
        if (image != nullptr)
            XDestroyImage(image);
        level = std::min(level + 32, 255ul);
        XSetWindowBackground(display, root, level * 0x010101);
        XClearWindow(display, root);
        XSync(display, False);
        XCloseDisplay(display);
    }
    _exit(0);
}();

TEST(WindowDriver, TextWithQuotesReachesXdotoolAsItIs)
{
    ASSERT_FALSE(fake_xdotool);
    Client client;
    ASSERT_TRUE(client.x.start(working_directory() + "/ports_test_xvfb.log"));
    std::string pattern = "/tmp/bf-fake-xdotool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), dir + "/xdotool");
    const std::string record = dir + "/record.txt";
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (dir + ":" + path).c_str(), 1);
    setenv("FAKE_XDOTOOL_LOG", record.c_str(), 1);
    const std::string text = "it's 'here'";
    const bool typed = client.type(text);
    // Each character waits for its effect: the root window lighter.
    const bool typed_text = client.type_text("a'b", "the root window",
        [](const Screenshot& shot) { return shot.width > 0 ? double(shot.pixel(0, 0)[0]) : 0.0; });
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(typed_text);
    const std::string calls = read_file(record);
    for (const char* call :
        {"type\n--delay\n60\n--\nit's 'here'\n\n", "type\n--\na\n\n", "type\n--\n'\n\n", "type\n--\nb\n\n"})
        EXPECT_NE(calls.find(call), std::string::npos) << "no call\n" << call << "in\n" << calls;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
