// An in-process dedicated server for rule tests: a real ServerHost in a
// temporary runtime directory (the game's data and a test's own base.py),
// with scripted clients (TestClient) in the same process that record every
// message. Built with the server variant of the core.
#pragma once

#include <enet/enet.h>

#include <functional>
#include <string>
#include <vector>

#include "packet.h"
#include "server.h"
#include "testclient.h"

class InProcessServer
{
public:
    std::string dir;
    ServerHost* host = nullptr;

    // script: the text of server/base.py; empty = no base module at all.
    // files: further files (path in the runtime directory, text), written
    // before the server starts.
    explicit InProcessServer(
        const std::string& script, const std::vector<std::pair<std::string, std::string>>& files = {});
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // Services the server's network and every client for about the given
    // time, without stepping the world.
    void pump(double seconds = 0.02);
    bool pump_until(const std::function<bool()>& cond, double timeout = 3.0);
    // Steps the world as the loop would, for the given game time, in passes
    // of 1/60 s, servicing the network in between.
    void run_for(float seconds);

    // A connected client (version 41 unless given); null when it failed.
    TestClient* connect(unsigned version = 41);
    // A connected, joined client; null when it could not join or its join
    // sequence was wrong (join_fault, whose reason goes to standard error).
    TestClient* join(const std::string& name);
    // Joins a team and completes the 3 s respawn.
    void spawn(TestClient* client, int team);
    // Two joined players in play: "a" on team 1 and "b" on team 2. False when
    // either could not join or is not alive.
    bool spawn_opponents(TestClient*& ca, TestClient*& cb, Character*& a, Character*& b);
    void leave(TestClient* client);
    // The server's character of a joined client.
    Character* character(TestClient* client);
    ServerPeer* peer(TestClient* client);

    // Runs Python statements in the base module's namespace; false on error.
    bool py_exec(const std::string& code);
    // repr() of a Python expression in the base module's namespace.
    std::string py_eval(const std::string& expression);

private:
    std::string old_dir;
    std::vector<TestClient*> clients;
};
