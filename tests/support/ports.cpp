// Ports for the tests and benchmarks: reserved outside the ephemeral range,
// each held by a lock file for the life of the process.
#include "ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

// The ports drawn from: registered ports that no well-known service of this
// machine uses, minus the ephemeral range and the default server port.
const int FIRST_PORT = 20000;
const int LAST_PORT = 65000;
const int DEFAULT_PORT = 7777;

std::mutex reserve_mutex;

// Opens and locks the port's file without waiting; the open descriptor, or -1.
// Never closed by the caller: the kernel lets go of the lock when the process
// ends, however it ends. Not inherited by the programs a test starts.
int try_lock(int port)
{
    std::string path = port_lock_path(port);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); // another user's file: lockable all the same
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    // Whose it is, for the message of a test that finds it taken.
    std::string owner = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0 && write(fd, owner.data(), owner.size()) < 0) {
        // Only a label; the lock is what counts.
    }
    return fd;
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

int reserve_port()
{
    std::lock_guard<std::mutex> guard(reserve_mutex);
    int low = 0, high = 0;
    ephemeral_range(low, high);
    std::vector<int> candidates;
    for (int port = FIRST_PORT; port <= LAST_PORT; ++port) {
        if ((port < low || port > high) && port != DEFAULT_PORT)
            candidates.push_back(port);
    }
    if (candidates.empty()) {
        std::fprintf(stderr, "no port outside the ephemeral range %d-%d is left for tests\n", low, high);
        return 0;
    }
    // Each process starts its walk at its own place, so that processes
    // starting together seldom try the same files.
    static size_t next = size_t(getpid()) * 7919u % candidates.size();
    for (size_t tried = 0; tried < candidates.size(); ++tried) {
        int port = candidates[next];
        next = (next + 1) % candidates.size();
        int fd = try_lock(port);
        if (fd < 0)
            continue;
        if (bindable(port))
            return port; // the lock stays held
        close(fd);       // taken by something outside the tests: leave it
    }
    std::fprintf(stderr, "no free port outside the ephemeral range %d-%d\n", low, high);
    return 0;
}

bool lock_fixed_port(int port, std::string& why)
{
    static std::mutex mutex;
    static std::vector<int> held;
    std::lock_guard<std::mutex> guard(mutex);
    for (int h : held) {
        if (h == port)
            return true;
    }
    if (try_lock(port) >= 0) {
        held.push_back(port);
        return true;
    }
    std::string owner;
    std::ifstream(port_lock_path(port)) >> owner;
    why = "port " + std::to_string(port) + " is held by another test process"
        + (owner.empty() ? std::string() : " (pid " + owner + ")") + " (lock " + port_lock_path(port)
        + "); the test runner runs the tests of one build that need it one at a time, so another run"
          " of the tests is on this machine";
    return false;
}
