// Runs a real server process for end-to-end tests: its own runtime directory
// (the game's data, the bundled or a test's own scripts), a free UDP port on
// 127.0.0.1, and its console output captured to files.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "read_file.h"

// A UDP port on 127.0.0.1 that nothing is bound to right now.
int free_udp_port();

// The port a server binds when neither PORT nor an argument names one.
const int DEFAULT_SERVER_PORT = 7777;
// Takes the machine-wide lock of the default port (a file under /tmp, shared
// by every build directory and checkout) and keeps it until the test process
// ends. A test that binds the default port, or joins what listens on it, takes
// it first: two such tests never run at the same time, in any build.
// ServerProcess::start takes it for a server that binds the default port.
void lock_default_port();

class ServerProcess
{
public:
    std::string dir; // the server's working directory
    int port = 0;
    pid_t pid = -1;

    // script: the text of server/base.py; empty = the bundled scripts.
    explicit ServerProcess(const std::string& script = "", const std::string& extra_env = "");
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server; true once it has printed its start-up line and
    // bound its socket. A server whose port is taken prints the same line,
    // then "Could not initialize host", and runs on without a network: false
    // for that one (it keeps running until stop). The port is this->port when
    // set, else a free one. With port_in_env the port goes in PORT (as the
    // tests usually run it); without, PORT is unset and the arguments alone
    // decide.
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
};

// A fresh directory under /tmp named prefix + random letters, holding the
// game's data (hard-linked where possible) and an empty server/lib.
std::string make_server_runtime_dir(const std::string& prefix);
