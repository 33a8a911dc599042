// A headless game client for end-to-end tests: speaks the real protocol over
// enet with the game's own packet classes and records every message received.
// Built with the client variant of the core (it decodes server messages).
#pragma once

#include <enet/enet.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packet.h"

struct Received
{
    double time; // seconds since the client was made
    std::unique_ptr<Packet> packet;
};

class TestClient
{
public:
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    unsigned disconnect_data = 0;
    std::vector<Received> received;
    int player_id = -1; // from our own SpawnPacket after the join
    std::string name;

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

    // Messages of one type received so far, in order.
    template<class T> std::vector<T*> all(size_t from = 0) const
    {
        std::vector<T*> out;
        for (size_t i = from; i < received.size(); ++i) {
            if (received[i].packet->type == PacketInfo<T>::type)
                out.push_back(static_cast<T*>(received[i].packet.get()));
        }
        return out;
    }
    template<class T> size_t count(size_t from = 0) const { return all<T>(from).size(); }
    // Waits for a message of type T at or after index from; null on time-out.
    template<class T> T* wait_for(size_t from = 0, double timeout = 5.0)
    {
        T* found = nullptr;
        wait_until(
            [&] {
                auto list = all<T>(from);
                if (!list.empty())
                    found = list.front();
                return found != nullptr;
            },
            timeout);
        return found;
    }

private:
    double start;
    void handle(ENetEvent& event);
    // Services this client without waiting.
    void poll();
    // Every live client is serviced while any one waits, so that a client a
    // test is not looking at keeps answering the server and is not dropped.
    static void poll_all(TestClient* except);
};

double test_now();
