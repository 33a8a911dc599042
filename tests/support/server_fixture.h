// An in-process dedicated server for rule tests: a real ServerHost in a
// temporary runtime directory (the game's data and a test's own base.py),
// with raw enet clients in the same process that record every message.
// Built with the server variant of the core: messages are decoded on demand
// with the packet classes' own readers.
#pragma once

#include <enet/enet.h>

#include <functional>
#include <string>
#include <vector>

#include "packet.h"
#include "server.h"

struct RawMessage
{
    int type;
    std::vector<char> bytes; // the whole message, type byte included
};

class InProcessServer;

class RawClient
{
public:
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    unsigned disconnect_data = 0;
    int player_id = -1; // from our own SpawnPacket after the join
    std::string name;
    std::vector<RawMessage> received;

    RawClient();
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void poll();
    void send(const Packet& packet);

    // Message types received from index from on, in order.
    std::vector<int> types(size_t from = 0) const;
    // Decoded copies of the messages of type T received from index from on.
    template<class T> std::vector<T> all(size_t from = 0) const
    {
        std::vector<T> out;
        for (size_t i = from; i < received.size(); ++i) {
            const RawMessage& m = received[i];
            if (m.type != PacketInfo<T>::type)
                continue;
            std::vector<char> copy(m.bytes.begin() + 1, m.bytes.end());
            DataStream stream(copy.data(), copy.size());
            T packet;
            packet.read(stream);
            out.push_back(packet);
        }
        return out;
    }
    template<class T> size_t count(size_t from = 0) const
    {
        size_t n = 0;
        for (size_t i = from; i < received.size(); ++i)
            n += received[i].type == PacketInfo<T>::type ? 1 : 0;
        return n;
    }
    // Index of the first message of type T at or after from; -1 when none.
    template<class T> long index_of(size_t from = 0) const
    {
        for (size_t i = from; i < received.size(); ++i) {
            if (received[i].type == PacketInfo<T>::type)
                return long(i);
        }
        return -1;
    }
};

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
    RawClient* connect(unsigned version = 41);
    // A connected, joined client.
    RawClient* join(const std::string& name);
    // Joins a team and completes the 3 s respawn.
    void spawn(RawClient* client, int team);
    // Two joined players in play: "a" on team 1 and "b" on team 2. False when
    // either could not join or is not alive.
    bool spawn_opponents(RawClient*& ca, RawClient*& cb, Character*& a, Character*& b);
    void leave(RawClient* client);
    // The server's character of a joined client.
    Character* character(RawClient* client);
    ServerPeer* peer(RawClient* client);

    // Runs Python statements in the base module's namespace; false on error.
    bool py_exec(const std::string& code);
    // repr() of a Python expression in the base module's namespace.
    std::string py_eval(const std::string& expression);

private:
    std::string old_dir;
    std::vector<RawClient*> clients;
};
