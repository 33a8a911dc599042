// A stand-in master server for end-to-end tests: an enet listener on
// 127.0.0.1 that accepts connections with connect data 41 and records the
// AddServer and SetServer messages game servers send it.
#pragma once

#include <enet/enet.h>

#include <string>
#include <vector>

struct MasterMessage
{
    double time; // seconds on the test clock (test_now)
    int type;    // 0 AddServer, 1 SetServer
    std::string name;
    int port = 0;
    int reserved = 0;
    int player_count = 0;
};

class MasterListener
{
public:
    int port = 0;
    int connects = 0; // connections accepted so far
    int refused = 0;  // connections with other connect data
    std::vector<MasterMessage> messages;

    MasterListener();
    ~MasterListener();
    MasterListener(const MasterListener&) = delete;
    MasterListener& operator=(const MasterListener&) = delete;

    // Listens on a port the system picks as it binds; false when enet cannot.
    bool open();
    // Drops every connection at once and stops listening: the master goes away.
    void close();
    // Ends every connection at once but keeps listening: the master restarts.
    void drop();
    bool is_open() const { return host != nullptr; }
    // Services the listener for the given time.
    void pump(double seconds);
    // Messages of one type so far.
    std::vector<MasterMessage> all(int type) const;
    // Services until a message of the type at or after index from arrives.
    bool wait_for(int type, size_t from, double timeout);

private:
    ENetHost* host = nullptr;
    void poll(unsigned wait_ms);
};
