// A headless scripted game client for tests and benchmarks: speaks the real
// protocol over enet with the game's own packet classes and records every
// message received. Messages are kept as bytes and decoded on first use by
// their own class's reader, so this file compiles with either build of the
// core (the end-to-end tests and the soak link the server build).
#pragma once

#include <enet/enet.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packet.h"

// A server message as received, decoded on first use; owned by its Received.
class ReceivedPacket
{
public:
    explicit ReceivedPacket(std::vector<char> bytes) : data(std::move(bytes)) { }

    // The whole message, type byte included.
    const std::vector<char>& bytes() const { return data; }
    // The decoded message; never null (only server message types are kept).
    Packet* get() const;
    Packet* operator->() const { return get(); }

private:
    std::vector<char> data;
    mutable std::unique_ptr<Packet> decoded;
};

struct Received
{
    double time; // seconds since the client was made
    int type;    // the message's type byte
    ReceivedPacket packet;
};

// Owned by the test that makes it (or by InProcessServer for its clients);
// every live client is serviced while any one of them waits.
class TestClient
{
public:
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    unsigned disconnect_data = 0;
    std::vector<Received> received;
    // The player id the server gave this connection (its slot for us), known
    // once connected; -1 before. Names are no guide: the server renames a
    // player whose name is taken.
    int player_id = -1;
    std::string name; // the name asked for in the join

    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Connects to 127.0.0.1:port with the given connect data; true once the
    // connection is established (false when refused or timed out).
    bool connect(int port, unsigned version = 41, double timeout = 5.0);
    // Services the connection for the given time, recording messages.
    void pump(double seconds);
    // Services until cond holds or the timeout passes; the final cond value.
    bool wait_until(const std::function<bool()>& cond, double timeout = 5.0);
    // Services this client without waiting (for a server in the same process,
    // which the caller services in between).
    void poll();
    // Runs work (a frame of the game in this process, say) while a helper
    // thread keeps every live client's connection answered, as a client in a
    // process of its own would: a frame of seconds under load must not make
    // the server drop the scripted clients. What arrives meanwhile is handed
    // over at the next service on this thread. Not while another thread
    // services one of them: enet hosts are not thread-safe, and one served
    // from two threads at once corrupts its lists.
    static void serve_while(const std::function<void()>& work);
    void send(const Packet& packet);
    void disconnect();

    // Scripted actions.
    bool join(const std::string& name, double timeout = 5.0); // waits for the TimerPacket that ends the join
    void set_team(int team);
    void set_tool(int tool);
    void move(const glm::vec3& position, bool walking, float walk_angle, float look_angle, bool jump);
    void shoot(const glm::vec3& direction);
    void chat(const std::string& text, bool team, const std::string& sample = "");
    void build(const glm::vec3& position, const RGBColor& color);

    // Messages of one type received from index from on, in order; they stay
    // valid as long as the client and its received list.
    template<class T> std::vector<T*> all(size_t from = 0) const
    {
        std::vector<T*> out;
        for (size_t i = from; i < received.size(); ++i) {
            if (received[i].type == PacketInfo<T>::type)
                out.push_back(static_cast<T*>(received[i].packet.get()));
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
    // Message types received from index from on, in order.
    std::vector<int> types(size_t from = 0) const;
    // Waits for a message of type T at or after index from; null on time-out.
    template<class T> T* wait_for(size_t from = 0, double timeout = 5.0)
    {
        long found = -1;
        wait_until(
            [&] {
                found = index_of<T>(from);
                return found >= 0;
            },
            timeout);
        return found >= 0 ? static_cast<T*>(received[size_t(found)].packet.get()) : nullptr;
    }

private:
    double start;
    void handle(ENetEvent& event);
    // Every live client is serviced while any one waits, so that a client a
    // test is not looking at keeps answering the server and is not dropped.
    static void poll_all(TestClient* except);
};

double test_now();

// What is wrong with the join sequence a newcomer received from index from on;
// empty when it is right. The join ends at the first TimerPacket, and
// snapshots within it are ignored (they are play, unsequenced on a channel of
// their own): ServerInfo comes first, a SpawnPacket with the client's own
// player id (its own spawn) before the TimerPacket, exactly one BuildBlocks,
// and the TimerPacket last.
std::string join_fault(const TestClient& client, size_t from = 0);
