// Runs a real server process for end-to-end tests: its own runtime directory
// (the game's data, the bundled or a test's own scripts), a UDP port reserved
// for the test process (ports.h), and its console output captured to files.
// The server ends with the test process however that ends; a sanitizer report
// in its standard error fails the test when the server is stopped or found
// ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "network.h"
#include "ports.h"
#include "read_file.h"

// A server binds DEFAULT_SERVER_PORT (network.h) when neither PORT nor an
// argument names a port. The tests that bind it carry the test runner's
// resource lock "port7777" (tests/*.cmake), so that the runner gives it to one
// at a time; the test command's schedule keeps the two builds' such tests
// apart. ServerProcess::start also takes its lock file (lock_fixed_port),
// which another run of the tests on the machine may hold for a while: it
// waits for it, and fails, naming the holder, when it stays held.

class ServerProcess
{
public:
    std::string dir; // the server's working directory
    int port = 0;
    pid_t pid = -1;
    // Where start takes a reserved port from: reserve_port, unless a test of
    // this helper hands it one that it has taken on purpose.
    std::function<int()> pick_port = reserve_port;

    // script: the text of server/base.py; empty = the bundled scripts.
    explicit ServerProcess(const std::string& script = "", const std::string& extra_env = "");
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server; true once it has printed its start-up line and
    // bound its socket. The port is this->port when set (a port the test
    // fixes on purpose), else one reserved for the test process; with
    // port_in_env it goes in PORT (as the tests usually run it), without,
    // PORT is unset and the arguments alone decide. A server whose port is
    // taken prints the same line, then "Could not initialize host", and runs
    // on without a network: on a reserved port (which a program binding port
    // 0, or binding it by number, may have taken since it was reserved) start
    // stops it and tries the next reserved one; on a fixed port it is false
    // (and that server keeps running until stop).
    bool start(const std::vector<std::string>& args = {}, bool port_in_env = true);
    // SIGINT once the server catches it (a server still starting up gets up to
    // 30 s to install its handler), then waits up to timeout seconds; the exit
    // status, or -1 when it had to be killed or an interrupt ended it.
    int stop(double timeout = 5.0);
    bool running();
    std::string out() const;
    std::string err() const;
    // Waits until standard output contains the text.
    bool wait_output(const std::string& text, double timeout = 5.0) const;
    // Resident memory of the process in KiB (0 when unknown).
    long memory_kib() const;
    // Processor time the process has used so far, in seconds (0 when unknown).
    double cpu_seconds() const;

private:
    std::string env;
    bool err_unchecked = false; // a server has written stderr.txt since the last check

    // The server has been waited for: forgets it, and fails the test on a
    // sanitizer report in its standard error.
    void ended();

    // One start on this->port: true when it is up with its socket bound.
    bool launch(const std::vector<std::string>& args, bool port_in_env);
};

// A fresh directory under /tmp named prefix + random letters, holding the
// game's data (hard-linked where possible) and an empty server/lib.
std::string make_server_runtime_dir(const std::string& prefix);
