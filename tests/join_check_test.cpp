// The join check of the test support (join_fault) against a stand-in server
// in this process that speaks the protocol: it accepts the test client and
// sends it whatever join sequence a case gives, so a server that leaves out
// the newcomer's own spawn, or sends the join out of order, must be caught.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datastream.h"
#include "testclient.h"

namespace {

class FakeServer
{
public:
    ENetHost* host = nullptr;
    ENetPeer* client = nullptr;

    FakeServer()
    {
        // Port 0: the system picks one as the host binds.
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        host = enet_host_create(&address, 4, 4, 0, 0);
        if (host != nullptr)
            enet_host_compress_with_range_coder(host);
    }
    ~FakeServer()
    {
        if (host != nullptr)
            enet_host_destroy(host);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    void service()
    {
        ENetEvent event;
        while (host != nullptr && enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                client = event.peer;
            else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }
    // The client's player id: its slot on this host, as the game's server
    // numbers its players.
    int client_id() const { return int(client - host->peers); }
    // With the message's own flags and channel, as the server sends it.
    void send(const Packet& packet)
    {
        DataStream stream;
        write_packet(packet, stream);
        ENetPacket* data = enet_packet_create(stream.data, stream.size, uint32_t(packet.flags));
        if (enet_peer_send(client, packet.channel, data) != 0)
            enet_packet_destroy(data);
    }
};

// Services the stand-in and the client until cond holds or 5 s have passed.
bool serve_until(FakeServer& server, TestClient& client, const std::function<bool()>& cond)
{
    double end = test_now() + 5.0;
    while (!cond() && test_now() < end) {
        server.service();
        enet_host_flush(server.host);
        client.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// One message of a join sequence: OWN and OTHER are spawns of the newcomer
// and of another player.
enum Step { INFO, OWN, OTHER, SCORE, WORLD, BUILD, TIMER };

std::unique_ptr<Packet> make(Step step, int own_id)
{
    switch (step) {
    case INFO: {
        auto p = std::make_unique<ServerInfo>();
        p->map_id = "republic";
        return p;
    }
    case OWN:
    case OTHER: {
        auto p = std::make_unique<SpawnPacket>();
        p->id = uint8_t(step == OWN ? own_id : own_id + 1);
        p->dead = true;
        p->name = step == OWN ? "newcomer" : "other";
        return p;
    }
    case SCORE: {
        auto p = std::make_unique<ScorePacket>();
        p->id = uint8_t(own_id + 1);
        return p;
    }
    case WORLD:
        return std::make_unique<WorldPacket>();
    case BUILD:
        return std::make_unique<BuildBlocks>();
    case TIMER: {
        auto p = std::make_unique<TimerPacket>();
        p->seconds = 600.0f;
        return p;
    }
    }
    return nullptr;
}

} // namespace

TEST(JoinCheck, CatchesAMissingOwnSpawnAndAJoinOutOfOrder)
{
    struct Case
    {
        const char* what;
        std::vector<Step> sequence;
        bool right;
    } cases[] = {
        {"the server's sequence", {INFO, OWN, OTHER, SCORE, BUILD, TIMER}, true},
        {"snapshots in between are ignored", {WORLD, INFO, WORLD, OWN, BUILD, WORLD, TIMER}, true},
        {"no spawn of the newcomer", {INFO, OTHER, SCORE, BUILD, TIMER}, false},
        {"no spawn at all", {INFO, BUILD, TIMER}, false},
        {"its own spawn after the timer", {INFO, OTHER, BUILD, TIMER, OWN}, false},
        {"ServerInfo not first", {OWN, INFO, BUILD, TIMER}, false},
        {"no BuildBlocks", {INFO, OWN, TIMER}, false},
        {"two BuildBlocks", {INFO, OWN, BUILD, BUILD, TIMER}, false},
    };
    for (const Case& c : cases) {
        FakeServer server;
        ASSERT_NE(server.host, nullptr);
        TestClient client;
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = server.host->address.port;
        client.peer = enet_host_connect(client.host, &address, 4, 41);
        ASSERT_NE(client.peer, nullptr);
        ASSERT_TRUE(serve_until(server, client, [&] { return client.connected && server.client != nullptr; }))
            << c.what;
        ASSERT_EQ(client.player_id, server.client_id()) << c.what;
        for (Step step : c.sequence)
            server.send(*make(step, server.client_id()));
        // Everything sent has arrived (snapshots may be dropped; they are
        // not what is checked).
        size_t reliable = 0;
        for (Step step : c.sequence)
            reliable += step != WORLD ? 1 : 0;
        serve_until(
            server, client, [&] { return client.received.size() - client.count<WorldPacket>() >= reliable; });
        ASSERT_EQ(client.received.size() - client.count<WorldPacket>(), reliable) << c.what;
        std::string fault = join_fault(client);
        if (c.right)
            EXPECT_EQ(fault, "") << c.what;
        else
            EXPECT_NE(fault, "") << c.what;
    }
}
