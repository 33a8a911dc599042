// Ports for the tests and benchmarks that listen on 127.0.0.1. Every place
// that picks a port goes through here, so that no two test processes (of
// either build, of another checkout or of another user) and no other
// program's unbound socket ever meet on one.
#pragma once

#include <set>
#include <string>

// A UDP port that this process alone uses until it ends: held by a lock file
// under /tmp that the process keeps for its whole life (so no other test
// process draws it), bindable right now, never one of the kernel's reserved
// ports (ip_local_reserved_ports: another service's) nor the default server
// port. Drawn from outside the kernel's ephemeral range, so that no socket
// binding port 0 or sending unbound is handed it; where that range leaves no
// port free (some machines give it 1024-65535), from inside it, where such a
// socket may still take the port before the server binds it (ServerProcess
// then moves on to another). 0 when no port is left, with the reason on
// stderr.
int reserve_port();

// The lower and upper bound of the kernel's ephemeral range, as it is set now
// (/proc/sys/net/ipv4/ip_local_port_range); 32768 to 60999 when unreadable.
void ephemeral_range(int& low, int& high);

// The kernel's reserved ports (/proc/sys/net/ipv4/ip_local_reserved_ports);
// empty when there are none or the list is unreadable.
std::set<int> reserved_ports();
// The ports of a list in the kernel's form: ports and ranges of them, joined
// by commas ("8080,9000-9010").
std::set<int> port_list(const std::string& text);

// How long lock_fixed_port waits by default for another process to let go of
// the port: longer than the longest test that binds the default port in the
// release build (40 s on a quiet machine, 53 s at load 47; the sanitizer
// build's took 101 s at load 40, and a test waiting for that one fails with
// the holder named), and short enough that the waiting test still has
// FIXED_PORT_RUN_SECONDS for its own run within its time-out. Every test that the test runner gives the default port (the
// resource lock "port7777") has a time-out of at least the two together
// (test_ports checks it), so that a port held on past the wait fails the
// test with the holder named instead of a time-out that names nothing.
const double FIXED_PORT_WAIT_SECONDS = 75.0;
const double FIXED_PORT_RUN_SECONDS = 40.0;

// Takes the lock of a fixed port (the default server port) for the rest of
// the process. The test runner orders one run's tests that need the port; a
// lock held anyway belongs to another run of the tests on this machine, and
// is waited for up to wait_seconds. false when it stays held or cannot be
// taken at all, with the reason in why: the holder's pid and program, or the
// lock file's error.
bool lock_fixed_port(int port, std::string& why, double wait_seconds = FIXED_PORT_WAIT_SECONDS);

// The lock file of a port.
std::string port_lock_path(int port);
