// Ports for the tests and benchmarks: reserved outside the ephemeral range
// where it leaves room, each held by a lock file for the life of the process.
#include "ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "network.h"

namespace {

// The ports drawn from: registered ports that no well-known service of this
// machine uses.
const int FIRST_PORT = 20000;
const int LAST_PORT = 65000;

std::mutex reserve_mutex;

// A lock file opened and locked (fd), or why not: EWOULDBLOCK when another
// process holds it, else the error of opening it.
struct Lock
{
    int fd = -1;
    int error = 0;
};

// Opens and locks the port's file without waiting. The descriptor is never
// closed by the caller: the kernel lets go of the lock when the process ends,
// however it ends. Not inherited by the programs a test starts.
Lock try_lock(int port)
{
    Lock lock;
    std::string path = port_lock_path(port);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // Readable and writable by every user whatever the umask, so that a
        // file left by one user's run never shuts out another user's. Only
        // the file's owner can do it; anyone else finds it done already.
        if (fchmod(fd, 0666) != 0) {
            // Another user's file: their run made it so when it made it.
        }
    } else {
        lock.error = errno;
        // A file of another user's older run, readable only: lockable all
        // the same, though it keeps that run's pid.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return lock;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lock.error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
        close(fd);
        return lock;
    }
    // Whose it is, for the message of a test that finds it taken.
    std::string owner = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0 && pwrite(fd, owner.data(), owner.size(), 0) < 0) {
        // Only a label; the lock is what counts.
    }
    lock.fd = fd;
    lock.error = 0;
    return lock;
}

// Why a lock file could not be opened: the error, and what stands in the way
// (another user's file, or a directory where no file can be made).
std::string open_error(int port, int error)
{
    std::string path = port_lock_path(port);
    std::string text = "cannot open the lock file " + path + ": " + std::strerror(error);
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        text += " (the file of user " + std::to_string(info.st_uid) + ", mode " + mode + ")";
    } else if (error == EACCES || error == EROFS) {
        text += " (no file can be made in /tmp)";
    }
    return text;
}

// The process named in a held lock file: "pid 123 (menu_join_test)", or what
// is known of it.
std::string holder(int port)
{
    std::string pid;
    std::ifstream(port_lock_path(port)) >> pid;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
        return "a process that left no pid in the lock file";
    std::string program;
    std::ifstream("/proc/" + pid + "/comm") >> program;
    if (program.empty())
        return "pid " + pid + ", which has ended (a process it started holds the lock on)";
    return "pid " + pid + " (" + program + ")";
}

// True when a UDP socket can bind the port on every address now: the server
// binds the wildcard address.
bool bindable(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// What a walk over candidates met, for the message when none was free.
struct Walk
{
    int held = 0;     // locked by other test processes
    int bound = 0;    // bound by programs outside the tests
    int unopened = 0; // lock file not to be opened
    int first_error = 0, first_error_port = 0;
};

// Takes the first candidate from next on that can be locked and bound, and
// keeps its lock; 0 when none.
int take_port(const std::vector<int>& candidates, size_t& next, Walk& walk)
{
    for (size_t tried = 0; tried < candidates.size(); ++tried) {
        int port = candidates[next];
        next = (next + 1) % candidates.size();
        Lock lock = try_lock(port);
        if (lock.fd >= 0) {
            if (bindable(port))
                return port; // the lock stays held
            close(lock.fd);  // taken by something outside the tests: leave it
            ++walk.bound;
        } else if (lock.error == EWOULDBLOCK) {
            ++walk.held;
        } else {
            if (walk.unopened++ == 0) {
                walk.first_error = lock.error;
                walk.first_error_port = port;
            }
        }
    }
    return 0;
}

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::string port_lock_path(int port)
{
    return "/tmp/brackenfall-port-" + std::to_string(port) + ".lock";
}

void ephemeral_range(int& low, int& high)
{
    low = 32768;
    high = 60999;
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    int a = 0, b = 0;
    if (file >> a >> b && a > 0 && b >= a && b <= 65535) {
        low = a;
        high = b;
    }
}

std::set<int> reserved_ports()
{
    std::ifstream file("/proc/sys/net/ipv4/ip_local_reserved_ports");
    std::ostringstream text;
    text << file.rdbuf();
    return port_list(text.str());
}

std::set<int> port_list(const std::string& text)
{
    std::set<int> ports;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        int first = 0, last = 0;
        char dash = 0;
        std::istringstream range(item);
        if (!(range >> first))
            continue;
        if (!(range >> dash >> last) || dash != '-')
            last = first;
        for (int port = std::max(first, 1); port <= std::min(last, 65535); ++port)
            ports.insert(port);
    }
    return ports;
}

int reserve_port()
{
    std::lock_guard<std::mutex> guard(reserve_mutex);
    int low = 0, high = 0;
    ephemeral_range(low, high);
    std::set<int> reserved = reserved_ports();
    std::vector<int> outside, inside;
    for (int port = FIRST_PORT; port <= LAST_PORT; ++port) {
        if (port == DEFAULT_SERVER_PORT || reserved.count(port) != 0)
            continue;
        (port < low || port > high ? outside : inside).push_back(port);
    }
    // Each process starts its walks at its own place, so that processes
    // starting together seldom try the same files.
    static size_t next_outside = size_t(getpid()) * 7919u;
    static size_t next_inside = size_t(getpid()) * 7919u;
    Walk walk;
    if (!outside.empty()) {
        next_outside %= outside.size();
        if (int port = take_port(outside, next_outside, walk))
            return port;
    }
    if (!inside.empty()) {
        static bool told = false;
        if (!told) {
            std::fprintf(stderr,
                "no port for tests is free outside the ephemeral range %d-%d: taking ports inside it\n", low,
                high);
            told = true;
        }
        next_inside %= inside.size();
        if (int port = take_port(inside, next_inside, walk))
            return port;
    }
    std::string why = "no free port for tests between " + std::to_string(FIRST_PORT) + " and "
        + std::to_string(LAST_PORT) + " (ephemeral range " + std::to_string(low) + "-" + std::to_string(high)
        + ", " + std::to_string(reserved.size()) + " reserved ports): " + std::to_string(walk.held)
        + " held by other test processes, " + std::to_string(walk.bound) + " bound by other programs, "
        + std::to_string(walk.unopened) + " whose lock file cannot be opened";
    if (walk.unopened > 0)
        why += " (first: " + open_error(walk.first_error_port, walk.first_error) + ")";
    std::fprintf(stderr, "%s\n", why.c_str());
    return 0;
}

bool lock_fixed_port(int port, std::string& why, double wait_seconds)
{
    static std::mutex mutex;
    static std::set<int> held;
    std::lock_guard<std::mutex> guard(mutex);
    if (held.count(port) != 0)
        return true;
    const double end = now_seconds() + wait_seconds;
    bool told = false;
    for (;;) {
        Lock lock = try_lock(port);
        if (lock.fd >= 0) {
            held.insert(port);
            return true;
        }
        if (lock.error != EWOULDBLOCK) {
            why = "port " + std::to_string(port) + ": " + open_error(port, lock.error);
            return false;
        }
        if (now_seconds() >= end) {
            char waited[32];
            std::snprintf(waited, sizeof waited, "%g", wait_seconds);
            why = "port " + std::to_string(port) + " is held by another test process, " + holder(port)
                + " (lock " + port_lock_path(port) + "), still after " + waited
                + " s; the test runner gives it to one test of a run at a time, so another run of the tests"
                  " on this machine has it (two runs of the tests on one machine at once are not supported)";
            return false;
        }
        if (!told) {
            std::fprintf(stderr, "port %d is held by another test process, %s: waiting up to %g s\n", port,
                holder(port).c_str(), wait_seconds);
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
