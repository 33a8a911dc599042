// Hosts and peers over 127.0.0.1: connect data, channels and flags, delivery, refusal, the peer cap, disconnects, bounded updates.
#include "network.h"
#include "packet_samples.h"

#include <enet/time.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

typedef std::vector<uint8_t> Bytes;

// What the peers of one side saw. Lives outside the host because the host
// deletes its peers in its own destructor.
struct Log
{
    int connects = 0;
    int packets = 0;
    int disconnects = 0;
    int deleted = 0;
    std::vector<unsigned> reasons;
    std::vector<Bytes> received;
};

class TestPeer : public NetworkPeer
{
public:
    Log* log;
    std::shared_ptr<Packet> greeting; // sent from on_connect when set

    TestPeer(NetworkHost* host, ENetPeer* peer, Log* log) : NetworkPeer(host, peer), log(log) { }
    ~TestPeer() override { log->deleted++; }
    bool on_connect() override
    {
        log->connects++;
        if (greeting)
            send_packet(*greeting);
        return true;
    }
    void on_packet(Packet& packet) override
    {
        log->packets++;
        log->received.push_back(encode(packet));
    }
    void on_disconnect(unsigned reason) override
    {
        log->disconnects++;
        log->reasons.push_back(reason);
    }
};

class TestHost : public NetworkHost
{
public:
    Log* log;
    bool refuse = false;
    int create_calls = 0;
    std::shared_ptr<Packet> greeting;

    TestHost(int port, Log* log) : NetworkHost(port), log(log) { }
    NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) override
    {
        create_calls++;
        if (refuse && !outgoing) {
            // As the game server refuses a client that is too new.
            enet_peer_disconnect(peer, 2);
            return nullptr;
        }
        TestPeer* object = new TestPeer(this, peer, log);
        object->greeting = greeting;
        return object;
    }
    uint16_t port() const { return host->address.port; }
};

// Services every host without waiting until done() holds or the time is up.
bool pump(const std::vector<NetworkHost*>& hosts, const std::function<bool()>& done, double seconds = 5.0)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        for (NetworkHost* host : hosts)
            host->update(0);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

void settle(const std::vector<NetworkHost*>& hosts, double seconds)
{
    pump(
        hosts, [] { return false; }, seconds);
}

std::vector<Sample> all_samples()
{
    std::vector<Sample> all = server_to_client_samples();
    for (const Sample& s : client_to_server_samples())
        all.push_back(s);
    for (const Sample& s : server_to_master_samples())
        all.push_back(s);
    return all;
}

// A server host and a client host connected to it.
struct Pair
{
    Log server_log;
    Log client_log;
    std::unique_ptr<TestHost> server;
    std::unique_ptr<TestHost> client;
    NetworkPeer* outgoing = nullptr;

    Pair()
    {
        server.reset(new TestHost(0, &server_log));
        client.reset(new TestHost(-1, &client_log));
    }
    std::vector<NetworkHost*> hosts() { return {server.get(), client.get()}; }
    bool connect()
    {
        outgoing = client->connect("127.0.0.1", server->port());
        if (outgoing == nullptr)
            return false;
        return pump(hosts(), [&] { return server_log.connects == 1 && client_log.connects == 1; });
    }
    // The side that receives what this build decodes, and the peer that sends to it.
    Log& receiver_log()
    {
#ifdef BF_CLIENT
        return client_log;
#else
        return server_log;
#endif
    }
    NetworkHost& receiver()
    {
#ifdef BF_CLIENT
        return *client;
#else
        return *server;
#endif
    }
    NetworkPeer* sender()
    {
#ifdef BF_CLIENT
        return server->peers.empty() ? nullptr : server->peers[0];
#else
        return outgoing;
#endif
    }
};

} // namespace

TEST(NetworkHost, FailedCreationPrintsAndLaterCallsAreHarmless)
{
    Log log;
    TestHost first(0, &log);
    ASSERT_NE(first.host, nullptr);
    testing::internal::CaptureStderr();
    {
        TestHost second(first.port(), &log);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not initialize host\n");
        EXPECT_EQ(second.host, nullptr);
        second.update(5);
        second.flush();
        EXPECT_EQ(second.connect("127.0.0.1", first.port()), nullptr);
        EXPECT_EQ(second.create_calls, 0);
        EXPECT_TRUE(second.is_quiet());
    }
    EXPECT_EQ(log.deleted, 0);
}

TEST(NetworkHost, ConnectionUsesVersionChannelsAndEachMessageItsFlags)
{
    // A bare enet host on the other side shows what actually goes on the wire.
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    Log log;
    TestHost client(-1, &log); // also initialises enet
    ENetHost* raw = enet_host_create(&address, 4, 4, 0, 0);
    ASSERT_NE(raw, nullptr);
    enet_host_compress_with_range_coder(raw);
    ASSERT_EQ(client.host->peerCount, 1u);

    NetworkPeer* peer = client.connect("127.0.0.1", raw->address.port);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(client.get_outgoing().size(), 1u);
    EXPECT_TRUE(client.peers.empty());
    // Not connected yet: enet refuses the packet, which must be freed (the
    // sanitizer build reports the leak) and never sent later.
    ConnectionInfo too_early;
    too_early.name = "too early";
    peer->send_packet(too_early);

    std::vector<Sample> expected = all_samples();
    size_t matched = 0;
    bool connected = false;
    bool sent = false;
    auto service_raw = [&] {
        ENetEvent event;
        while (enet_host_service(raw, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                connected = true;
                EXPECT_EQ(event.data, 41u);
                EXPECT_EQ(event.peer->channelCount, 4u);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                Bytes bytes(event.packet->data, event.packet->data + event.packet->dataLength);
                auto found = std::find_if(expected.begin(), expected.end(),
                    [&](const Sample& s) { return encode(*s.packet) == bytes; });
                EXPECT_NE(found, expected.end());
                if (found != expected.end()) {
                    SCOPED_TRACE(found->name);
                    EXPECT_EQ(int(event.channelID), int(found->packet->channel));
                    EXPECT_EQ(int(event.packet->flags & 3), found->packet->flags);
                    expected.erase(found);
                    matched++;
                }
                enet_packet_destroy(event.packet);
            }
        }
    };
    size_t total = expected.size();
    bool ok = pump({&client}, [&] {
        service_raw();
        if (connected && log.connects == 1 && !sent) {
            for (const Sample& sample : all_samples())
                peer->send_packet(*sample.packet);
            client.flush();
            sent = true;
        }
        return matched == total;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.connects, 1);
    enet_host_destroy(raw);
}

TEST(NetworkHost, TwoHostsExchangeDecodedMessages)
{
    Pair pair;
    ASSERT_TRUE(pair.connect());
    ASSERT_EQ(pair.server->peers.size(), 1u);
    EXPECT_EQ(pair.server->host->peerCount, 32u);
    EXPECT_EQ(pair.client->host->peerCount, 1u);
    // The client's single slot is taken.
    EXPECT_EQ(pair.client->connect("127.0.0.1", pair.server->port()), nullptr);

    std::vector<Sample> samples = received_samples();
    NetworkPeer* sender = pair.sender();
    ASSERT_NE(sender, nullptr);
    for (const Sample& sample : samples)
        sender->send_packet(*sample.packet);
    // An unknown type is dropped; a reliable message behind it on the same
    // channel shows it was handled. (No empty packet here: enet's range coder
    // reads past a zero-length buffer on the sending side. Framing never
    // produces one.)
    const uint8_t unknown[] = {200, 1, 2};
    enet_peer_send(sender->peer, 0, enet_packet_create(unknown, sizeof(unknown), ENET_PACKET_FLAG_RELIABLE));
    sender->send_packet(*samples[0].packet);

    Log& log = pair.receiver_log();
    testing::internal::CaptureStdout();
    bool ok = pump(pair.hosts(), [&] { return log.packets == int(samples.size()) + 1; });
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << log.packets;
    EXPECT_EQ(output, "Packet: Invalid packet type: 200\n");

    std::vector<Bytes> expected;
    for (const Sample& sample : samples)
        expected.push_back(encode(*sample.packet));
    expected.push_back(encode(*samples[0].packet));
    std::vector<Bytes> received = log.received;
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);

    // A graceful disconnect reaches both sides; then nothing points at the objects.
    ENetPeer* server_side = pair.server->peers[0]->peer;
    pair.outgoing->disconnect(false);
    ASSERT_TRUE(pump(
        pair.hosts(), [&] { return pair.server_log.disconnects == 1 && pair.client_log.disconnects == 1; }));
    EXPECT_EQ(pair.server_log.reasons, std::vector<unsigned> {0});
    EXPECT_TRUE(pair.server->peers.empty());
    EXPECT_TRUE(pair.client->get_outgoing().empty());
    EXPECT_EQ(server_side->data, nullptr);
    EXPECT_EQ(pair.server_log.deleted, 1);
    EXPECT_EQ(pair.client_log.deleted, 1);
}

// The server's idle pass skips servicing a quiet host, so a host is quiet
// only while no connection is opening, open or closing on either side.
TEST(NetworkHost, QuietOnlyWithoutAnyConnection)
{
    Pair pair;
    EXPECT_TRUE(pair.server->is_quiet());
    EXPECT_TRUE(pair.client->is_quiet());
    pair.outgoing = pair.client->connect("127.0.0.1", pair.server->port());
    ASSERT_NE(pair.outgoing, nullptr);
    EXPECT_FALSE(pair.client->is_quiet()); // opening
    ASSERT_TRUE(
        pump(pair.hosts(), [&] { return pair.server_log.connects == 1 && pair.client_log.connects == 1; }));
    EXPECT_FALSE(pair.server->is_quiet());
    EXPECT_FALSE(pair.client->is_quiet());
    pair.server->peers[0]->disconnect(false);
    EXPECT_FALSE(pair.server->is_quiet()); // closing, waiting for the other side
    ASSERT_TRUE(pump(
        pair.hosts(), [&] { return pair.server_log.disconnects == 1 && pair.client_log.disconnects == 1; }));
    EXPECT_TRUE(pair.server->is_quiet());
    EXPECT_TRUE(pair.client->is_quiet());
}

TEST(NetworkHost, RefusedConnectionNeverReachesAPeerObject)
{
    Pair pair;
    pair.server->refuse = true;
    // The client speaks first; the refused side must drop what arrives.
    auto greeting = std::make_shared<ConnectionInfo>();
    greeting->name = "early";
    pair.client->greeting = greeting;
    pair.outgoing = pair.client->connect("127.0.0.1", pair.server->port());
    ASSERT_NE(pair.outgoing, nullptr);
    ASSERT_TRUE(pump(pair.hosts(), [&] { return pair.client_log.disconnects == 1; }));
    settle(pair.hosts(), 0.2);
    EXPECT_EQ(pair.client_log.reasons, std::vector<unsigned> {2});
    EXPECT_EQ(pair.server->create_calls, 1);
    EXPECT_EQ(pair.server_log.connects, 0);
    EXPECT_EQ(pair.server_log.packets, 0);
    EXPECT_EQ(pair.server_log.disconnects, 0);
    EXPECT_TRUE(pair.server->peers.empty());
}

TEST(NetworkHost, ServerHoldsAtMost32Connections)
{
    Log server_log;
    Log client_log;
    TestHost server(0, &server_log);
    std::vector<std::unique_ptr<TestHost>> clients;
    std::vector<NetworkHost*> hosts = {&server};
    for (int i = 0; i < 33; ++i) {
        clients.emplace_back(new TestHost(-1, &client_log));
        ASSERT_NE(clients.back()->connect("127.0.0.1", server.port()), nullptr);
        hosts.push_back(clients.back().get());
    }
    ASSERT_TRUE(pump(
        hosts, [&] { return server_log.connects == 32; }, 10.0));
    settle(hosts, 0.5);
    EXPECT_EQ(server_log.connects, 32);
    EXPECT_EQ(server.peers.size(), 32u);
    EXPECT_EQ(client_log.connects, 32);
}

TEST(NetworkHost, ImmediateDisconnectUnlinksThePeerObject)
{
    Pair pair;
    ASSERT_TRUE(pair.connect());
    NetworkPeer* first = pair.outgoing;
    ENetPeer* slot = first->peer;
    first->disconnect(true);
    EXPECT_EQ(first->peer, nullptr);
    EXPECT_EQ(slot->data, nullptr);
    first->send_packet(*client_to_server_samples()[0].packet); // does nothing
    first->disconnect(false);                                  // nor this
    ASSERT_TRUE(pump(pair.hosts(), [&] { return pair.server_log.disconnects == 1; }));
    settle(pair.hosts(), 0.1);
    // This side is not told: no on_disconnect, the object stays with its host.
    EXPECT_EQ(pair.client_log.disconnects, 0);
    EXPECT_EQ(pair.client_log.deleted, 0);

    // The freed slot serves a new connection with a new object.
    NetworkPeer* second = pair.client->connect("127.0.0.1", pair.server->port());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    ASSERT_TRUE(
        pump(pair.hosts(), [&] { return pair.client_log.connects == 2 && pair.server_log.connects == 2; }));

    // The host deletes both of its own objects when it goes.
    pair.client.reset();
    EXPECT_EQ(pair.client_log.deleted, 2);
}

TEST(NetworkHost, UpdateHandlesABoundedNumberOfEvents)
{
    Pair pair;
    ASSERT_TRUE(pair.connect());
    NetworkPeer* sender = pair.sender();
    ASSERT_NE(sender, nullptr);
    // An unsequenced message of the receiving direction, as a flood would use.
    std::shared_ptr<Packet> flood;
    for (const Sample& sample : received_samples())
        if (sample.packet->flags == PACKET_UNSEQUENCED && !flood)
            flood = sample.packet;
    ASSERT_TRUE(flood);
    const int sent = 600;
    for (int i = 0; i < sent; ++i)
        sender->send_packet(*flood);
    NetworkHost& sending_host = *sender->host;
    sending_host.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    Log& log = pair.receiver_log();
    pair.receiver().update(0, 10);
    EXPECT_EQ(log.packets, 10);
    pair.receiver().update(0);
    EXPECT_GT(log.packets, 10);
    EXPECT_LE(log.packets, 10 + int(MAX_EVENTS_PER_UPDATE));
    // The rest arrives over the next calls.
    pump(
        pair.hosts(), [&] { return log.packets == sent; }, 2.0);
    EXPECT_GT(log.packets, 10 + int(MAX_EVENTS_PER_UPDATE));
}

// The number that follows key in text; -1 when key is not there.
double seconds_after(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size());
}

// Each end of a connection explained on standard output by both sides: a
// time-out (one side never serviced), a graceful disconnect that the other
// side only sees after a stall of its own, and one made at once.
TEST(NetworkHost, EndsOfConnectionsSayHowAndWhenTheOtherSideWasLastHeard)
{
    {
        SCOPED_TRACE("a time-out");
        Pair pair;
        ASSERT_TRUE(pair.connect());
        // A short time-out for the client's side of it, so that the test
        // waits one second rather than enet's five.
        enet_peer_timeout(pair.outgoing->peer, 0, 400, 1000);
        pair.outgoing->send_packet(*client_to_server_samples()[0].packet);
        testing::internal::CaptureStdout();
        bool ended = pump(
            {pair.client.get()}, [&] { return pair.client_log.disconnects == 1; }, 20.0);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        std::string key
            = "Peer 0 (127.0.0.1:" + std::to_string(pair.server->port()) + ") timed out; last heard from ";
        double heard = seconds_after(out, key);
        EXPECT_GE(heard, 0.4) << out;
        EXPECT_LT(heard, 15.0) << out;
        EXPECT_EQ(out.find("serviced nothing"), std::string::npos) << out;
    }
    {
        SCOPED_TRACE("a graceful disconnect");
        Pair pair;
        ASSERT_TRUE(pair.connect());
        testing::internal::CaptureStdout();
        pair.outgoing->disconnect(false);
        // Only the client is serviced for 1.5 s; the server then finds the
        // disconnect at its first service.
        settle({pair.client.get()}, 1.5);
        bool ended = pump(pair.hosts(),
            [&] { return pair.client_log.disconnects == 1 && pair.server_log.disconnects == 1; });
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        EXPECT_NE(out.find("Peer 0 (127.0.0.1:" + std::to_string(pair.server->port())
                      + ") disconnected here; last heard from "),
            std::string::npos)
            << out;
        double heard = seconds_after(out, ") disconnected by the other side (data 0); last heard from ");
        EXPECT_GE(heard, 1.4) << out;
        EXPECT_LT(heard, 4.9) << out; // short of a time-out, or it would have been one
        double stalled = seconds_after(out, "; this side serviced nothing for ");
        EXPECT_GE(stalled, 1.4) << out;
        EXPECT_LE(stalled, heard) << out;
    }
    {
        SCOPED_TRACE("a disconnect at once");
        Pair pair;
        ASSERT_TRUE(pair.connect());
        testing::internal::CaptureStdout();
        pair.outgoing->disconnect(true);
        bool ended = pump(pair.hosts(), [&] { return pair.server_log.disconnects == 1; });
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        std::string here = "Peer 0 (127.0.0.1:" + std::to_string(pair.server->port())
            + ") disconnected here at once; last heard from ";
        EXPECT_GE(seconds_after(out, here), 0.0) << out;
        EXPECT_GE(seconds_after(out, ") disconnected by the other side (data 0); last heard from "), 0.0)
            << out;
        EXPECT_EQ(out.find("timed out"), std::string::npos) << out;
    }
}

// The line of each connection that ended on the server, by the port of the
// other side: the text after "Peer <slot> (127.0.0.1:<port>) ".
std::string end_line(const std::string& out, const ENetPeer& slot, const TestHost& server)
{
    std::string key = "Peer " + std::to_string(&slot - server.host->peers)
        + " (127.0.0.1:" + std::to_string(slot.address.port) + ") ";
    size_t at = out.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return out.substr(at, out.find('\n', at) - at);
}

// A server whose loop stalls for longer than its time-out, with open
// connections of three kinds: some with data of its own still unacknowledged
// (enet gives up on those at its next service, though the other sides
// answered), one that says goodbye during the stall, and one that stays and is
// heard from again afterwards. The lines say what the server knows: a goodbye
// stays a goodbye after any silence, every end that the stall may have caused
// mentions it, and a connection heard from after the stall ends without it.
TEST(NetworkHost, AStalledServerNamesEveryEndItMayHaveCausedAndNoGoodbyeAsATimeOut)
{
    Log server_log;
    Log client_log;
    TestHost server(0, &server_log);
    enum { GOODBYE, STAYS, UNANSWERED };
    const int count = 5; // the goodbye, the one that stays, three unanswered
    std::vector<std::unique_ptr<TestHost>> clients;
    std::vector<NetworkPeer*> outgoing;
    std::vector<ENetPeer*> slots; // the server's side of each, in client order
    std::vector<NetworkHost*> hosts = {&server};
    for (int i = 0; i < count; ++i) {
        clients.emplace_back(new TestHost(-1, &client_log));
        hosts.push_back(clients.back().get());
        outgoing.push_back(clients.back()->connect("127.0.0.1", server.port()));
        ASSERT_NE(outgoing.back(), nullptr);
        ASSERT_TRUE(
            pump(hosts, [&] { return server_log.connects == i + 1 && client_log.connects == i + 1; }));
        slots.push_back(server.peers.back()->peer);
        // The clients wait out the stall; the server gives up after 1 s.
        enet_peer_timeout(outgoing.back()->peer, 32, 10000, 30000);
        enet_peer_timeout(slots.back(), 32, 200, 1000);
    }
    auto kind = [](int i) { return i == 0 ? GOODBYE : i == 1 ? STAYS : UNANSWERED; };
    std::shared_ptr<Packet> reliable;
    for (const Sample& sample : server_to_client_samples())
        if (sample.packet->flags == PACKET_RELIABLE && !reliable)
            reliable = sample.packet;
    ASSERT_TRUE(reliable);

    // When the stall begins, nothing of the server's is in flight to the
    // goodbye and the staying one (enet pings a peer it has not heard from
    // for half a second, and would give up on that ping in the stall); the
    // others have just been sent data, which they acknowledge while the
    // server is not listening. The stall outlasts the server's time-out and
    // the resend time of that data, so enet gives up on them at once after it.
    auto acknowledged = [&](ENetPeer* slot) {
        return enet_list_empty(&slot->sentReliableCommands)
            && ENET_TIME_DIFFERENCE(enet_time_get(), slot->lastReceiveTime) < 100;
    };
    bool ready = false;
    double stall = 1.6;
    for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
        server.peers[GOODBYE]->send_packet(*reliable);
        server.peers[STAYS]->send_packet(*reliable);
        ASSERT_TRUE(pump(hosts, [&] { return acknowledged(slots[GOODBYE]) && acknowledged(slots[STAYS]); }));
        for (int i = 0; i < count; ++i)
            if (kind(i) == UNANSWERED)
                server.peers[i]->send_packet(*reliable);
        server.flush();
        ready = enet_list_empty(&slots[GOODBYE]->sentReliableCommands)
            && enet_list_empty(&slots[STAYS]->sentReliableCommands);
        for (int i = 0; i < count; ++i) {
            const ENetList& sent = slots[i]->sentReliableCommands;
            for (const ENetListNode* node = sent.sentinel.next; node != &sent.sentinel; node = node->next)
                stall = std::max(stall,
                    reinterpret_cast<const ENetOutgoingCommand*>(node)->roundTripTimeout / 1000.0 + 0.5);
        }
    }
    ASSERT_TRUE(ready);

    testing::internal::CaptureStdout();
    outgoing[GOODBYE]->disconnect(false);
    std::vector<NetworkHost*> client_hosts(hosts.begin() + 1, hosts.end());
    settle(client_hosts, stall);
    bool ended = pump(hosts, [&] { return server_log.disconnects == count - 1; });
    // The staying one is heard from again after the server caught up, then leaves.
    enet_uint32 caught_up = enet_time_get();
    ended = ended && pump(hosts, [&] { return ENET_TIME_GREATER(slots[STAYS]->lastReceiveTime, caught_up); });
    outgoing[STAYS]->disconnect(false);
    ended = ended && pump(hosts, [&] { return server_log.disconnects == count; });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << out;

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("connection " + std::to_string(i));
        std::string line = end_line(out, *slots[i], server);
        const char* how = kind(i) == UNANSWERED ? "timed out; " : "disconnected by the other side (data 0); ";
        EXPECT_EQ(line.rfind(how, 0), 0u) << out;
        double stalled = seconds_after(line, "; this side serviced nothing for ");
        if (kind(i) == STAYS) {
            EXPECT_LT(stalled, 0.0) << out;
        } else {
            EXPECT_GE(stalled, 1.5) << out;
            EXPECT_LT(stalled, 15.0) << out;
        }
    }
}

// "host[:port]" as the client's command line and the BF_MASTER setting write
// it: the port falls back to its default without a colon and to bad_port when
// the text after the colon is no number.
TEST(Address, HostAndPort)
{
    const struct
    {
        const char* text;
        const char* host;
        int port;
    } cases[] = {{"example.org", "example.org", 7777}, {"example.org:80", "example.org", 80},
        {"example.org:x", "example.org", -1}, {"example.org:", "example.org", -1}, {":1234", "", 1234},
        {"a:1:2", "a", 1}, {"", "", 7777}};
    for (const auto& c : cases) {
        std::string host = "unchanged";
        int port = 0;
        split_address(c.text, host, port, 7777, -1);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(Address, MasterSetting)
{
    const struct
    {
        const char* setting;
        const char* host;
        int port;
    } cases[] = {{nullptr, "127.0.0.1", 7778}, {"", "127.0.0.1", 7778},
        {"master.example.org", "master.example.org", 7778},
        {"master.example.org:9000", "master.example.org", 9000}, {"10.0.0.5:", "10.0.0.5", 7778},
        {"10.0.0.5:port", "10.0.0.5", 7778}};
    for (const auto& c : cases) {
        std::string host;
        int port = 0;
        read_master_setting(c.setting, host, port, 7778);
        EXPECT_EQ(host, c.host) << (c.setting ? c.setting : "none");
        EXPECT_EQ(port, c.port) << (c.setting ? c.setting : "none");
    }
}
