// A headless scripted game client for tests and benchmarks.
#include "testclient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "datastream.h"

// Seconds on the steady clock since its own epoch; only the difference between two readings means
// anything, as in the received times and the deadlines below.
double test_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One case per server-to-client message type: its type byte picks the class, and a fresh default
// object of it is made to read into.
#define BF_DECODE_CASE(id, name, flags, channel) \
    case id:                                     \
        decoded.reset(new name());               \
        break;

Packet* ReceivedPacket::get() const
{
    // Decodes at most once: after the first success the cached object is returned. An unknown type
    // byte returns null and caches nothing, so a later call goes through the switch again; empty
    // bytes also give null.
    if (decoded == nullptr && !data.empty()) {
        switch (static_cast<unsigned char>(data[0])) {
            BF_SERVER_TO_CLIENT_PACKETS(BF_DECODE_CASE)
        default:
            return nullptr;
        }
        // Laid over our own bytes as a fixed stream; nothing writes to it.
        DataStream stream(const_cast<char*>(data.data()), data.size());
        // Skips the type byte, since each class's reader starts at its own fields.
        stream.read_uint8();
        decoded->read(stream);
    }
    return decoded.get();
}

#undef BF_DECODE_CASE

// Every client alive in the process, in construction order; the destructor takes each one out
// again, so poll_all and serve_while only reach live objects.
static std::vector<TestClient*> live_clients;

TestClient::TestClient() : start(test_now())
{
    live_clients.push_back(this);
    // The static local makes enet initialize once per process, at the first client.
    static bool enet_ready = enet_initialize() == 0;
    (void)enet_ready;
    // One outgoing connection with four channels and no bandwidth limits; the range coder has to
    // match what the server uses, or neither side can read the other.
    host = enet_host_create(nullptr, 1, 4, 0, 0);
    if (host != nullptr)
        enet_host_compress_with_range_coder(host);
}

TestClient::~TestClient()
{
    live_clients.erase(std::remove(live_clients.begin(), live_clients.end(), this), live_clients.end());
    if (peer != nullptr && connected)
        enet_peer_disconnect_now(peer, 0);
    if (host != nullptr)
        enet_host_destroy(host);
}

bool TestClient::connect(int port, unsigned version, double timeout)
{
    if (host == nullptr)
        return false;
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = uint16_t(port);
    // The version goes out as the connect data. The wait ends on either event, so a refused
    // connection returns false at once instead of after the whole timeout.
    peer = enet_host_connect(host, &address, 4, version);
    if (peer == nullptr)
        return false;
    wait_until([&] { return connected || disconnected; }, timeout);
    return connected;
}

void TestClient::handle(ENetEvent& event)
{
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        connected = true;
        // The server's slot for this connection, as the game's client takes it.
        player_id = int(event.peer->outgoingPeerID & 0xFF);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        connected = false;
        disconnected = true;
        disconnect_data = event.data;
        break;
    case ENET_EVENT_TYPE_RECEIVE: {
        const char* data = reinterpret_cast<const char*>(event.packet->data);
        size_t size = event.packet->dataLength;
        // An empty packet gets type -1 and is dropped without a word; a nonempty one with a type
        // outside the server's range is printed and dropped. Either way the enet packet is freed,
        // since the kept copy owns its bytes.
        int type = size > 0 ? static_cast<unsigned char>(data[0]) : -1;
        if (type >= 0 && type < SERVER_PACKET_COUNT) {
            received.push_back(
                Received {test_now() - start, type, ReceivedPacket(std::vector<char>(data, data + size))});
        } else if (size > 0) {
            std::printf("Packet: Invalid packet type: %d\n", type);
        }
        enet_packet_destroy(event.packet);
        break;
    }
    default:
        break;
    }
}

void TestClient::poll()
{
    ENetEvent event;
    // A zero wait drains what is already queued and returns without blocking.
    while (host != nullptr && enet_host_service(host, &event, 0) > 0)
        handle(event);
}

void TestClient::poll_all(TestClient* except)
{
    for (TestClient* client : live_clients) {
        if (client != except)
            client->poll();
    }
}

void TestClient::serve_while(const std::function<void()>& work)
{
    // A thread of its own for just this work, joined before the clients are
    // the test thread's again; it services their hosts without taking
    // events: enet receives, acknowledges and queues, and the events wait for
    // the test thread.
    std::atomic<bool> done {false};
    std::thread keeper([&done] {
        while (!done) {
            for (TestClient* client : live_clients) {
                if (client->host != nullptr)
                    enet_host_service(client->host, nullptr, 0);
            }
            // The 2 ms sleep keeps the helper from spinning while still answering each connection
            // far within enet's time-outs.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    done = true;
    keeper.join();
}

void TestClient::pump(double seconds)
{
    double end = test_now() + seconds;
    // Runs at least one pass even for zero seconds; each service may block for up to 1 ms, so the
    // end can overrun by about that much plus the other clients' polls.
    do {
        ENetEvent event;
        while (host != nullptr && enet_host_service(host, &event, 1) > 0)
            handle(event);
        poll_all(this);
    } while (test_now() < end);
}

bool TestClient::wait_until(const std::function<bool()>& cond, double timeout)
{
    double end = test_now() + timeout;
    // The condition is checked before the clock, so one that holds exactly at the deadline still
    // counts as met.
    while (!cond()) {
        if (test_now() >= end)
            return false;
        ENetEvent event;
        // Blocking at most 2 ms bounds how long a met condition goes unnoticed and keeps the other
        // clients serviced.
        if (host != nullptr && enet_host_service(host, &event, 2) > 0)
            handle(event);
        poll_all(this);
    }
    return true;
}

std::vector<int> TestClient::types(size_t from) const
{
    std::vector<int> out;
    for (size_t i = from; i < received.size(); ++i)
        out.push_back(received[i].type);
    return out;
}

void TestClient::send(const Packet& packet)
{
    // Sends nothing, without an error, before connecting or after a disconnect.
    if (peer == nullptr || !connected)
        return;
    DataStream stream;
    write_packet(packet, stream);
    ENetPacket* data = enet_packet_create(stream.data, stream.size, uint32_t(packet.flags));
    // enet owns the packet only once it has been queued, so it is freed here only when queueing
    // failed; the flush sends it now, not at the next service.
    if (enet_peer_send(peer, packet.channel, data) != 0)
        enet_packet_destroy(data);
    enet_host_flush(host);
}

void TestClient::disconnect()
{
    if (peer == nullptr || !connected)
        return;
    enet_peer_disconnect(peer, 0);
    // Up to 3 s for the server to confirm; otherwise the peer is reset, which frees the slot here
    // without telling the server.
    wait_until([&] { return disconnected; }, 3.0);
    if (!disconnected)
        enet_peer_reset(peer);
    connected = false;
}

bool TestClient::join(const std::string& wanted, double timeout)
{
    name = wanted;
    // Counting from here means a TimerPacket from an earlier join cannot end this wait.
    size_t before = received.size();
    ConnectionInfo info;
    info.name = wanted;
    send(info);
    return wait_for<TimerPacket>(before, timeout) != nullptr;
}

void TestClient::set_team(int team)
{
    ClientSetTeam packet;
    packet.team = uint8_t(team);
    send(packet);
}

void TestClient::set_tool(int tool)
{
    ClientSetTool packet;
    packet.tool = uint8_t(tool);
    send(packet);
}

void TestClient::move(const glm::vec3& position, bool walking, float walk_angle, float look_angle, bool jump)
{
    MovementPacket packet;
    packet.position = position;
    packet.walking = walking;
    packet.walk_angle = walk_angle;
    packet.look_angle = look_angle;
    packet.jump = jump;
    send(packet);
}

void TestClient::shoot(const glm::vec3& direction)
{
    ClientShootPacket packet;
    packet.direction = direction;
    send(packet);
}

void TestClient::chat(const std::string& text, bool team, const std::string& sample)
{
    ClientChatPacket packet;
    packet.team = team ? 1 : 0;
    packet.text = text;
    packet.sample = sample;
    send(packet);
}

void TestClient::build(const glm::vec3& position, const RGBColor& color)
{
    BuildBlock packet;
    packet.position = position;
    packet.color = color;
    send(packet);
}

std::string join_fault(const TestClient& client, size_t from)
{
    if (client.player_id < 0)
        return "the client has no player id (not connected)";
    std::vector<const Received*> join;
    for (size_t i = from; i < client.received.size(); ++i) {
        const Received& r = client.received[i];
        // Snapshots may interleave with the join in any order, so they are skipped rather than
        // ending or spoiling the sequence.
        if (r.type == PacketInfo<WorldPacket>::type)
            continue;
        join.push_back(&r);
        if (r.type == PacketInfo<TimerPacket>::type)
            break;
    }
    if (join.empty() || join.back()->type != PacketInfo<TimerPacket>::type)
        return "no TimerPacket ended the join";
    if (join.front()->type != PacketInfo<ServerInfo>::type)
        return "the join began with message type " + std::to_string(join.front()->type) + ", not ServerInfo";
    bool own_spawn = false;
    int builds = 0;
    for (const Received* r : join) {
        if (r->type == PacketInfo<SpawnPacket>::type)
            own_spawn |= static_cast<SpawnPacket*>(r->packet.get())->id == client.player_id;
        builds += r->type == PacketInfo<BuildBlocks>::type ? 1 : 0;
    }
    if (!own_spawn)
        return "no SpawnPacket with the client's own id " + std::to_string(client.player_id)
            + " before the TimerPacket";
    // A second BuildBlocks fails as surely as none: two give "2 BuildBlocks in the join instead of
    // one".
    if (builds != 1)
        return std::to_string(builds) + " BuildBlocks in the join instead of one";
    return "";
}
