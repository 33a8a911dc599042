// Ports for the tests and benchmarks that listen on 127.0.0.1. Every place
// that picks a port goes through here, so that no two test processes (of
// either build, or of another checkout) and no other program's unbound socket
// ever meet on one.
#pragma once

#include <string>

// A UDP port that this process alone uses until it ends: drawn from outside
// the kernel's ephemeral range (so it is never handed to a socket that binds
// port 0 or sends without binding), held by a lock file under /tmp that the
// process keeps for its whole life (so no other test process draws it), and
// bindable right now. 0 when no port is left (with a message on stderr).
int reserve_port();

// The lower and upper bound of the kernel's ephemeral range, as it is set now
// (/proc/sys/net/ipv4/ip_local_port_range); 32768 to 60999 when unreadable.
void ephemeral_range(int& low, int& high);

// Takes the lock of a fixed port (the default server port) for the rest of
// the process without waiting. The test runner orders the tests that need the
// port; a lock held anyway means another program's test is on it: false, with
// the reason in why.
bool lock_fixed_port(int port, std::string& why);

// The lock file of a port.
std::string port_lock_path(int port);
