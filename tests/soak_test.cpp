// Soak test: a real server with the bundled scripts, 31 scripted players and one hostile client sending malformed messages of every type.
// BF_SOAK_SECONDS sets the playing time (default 60), BF_SOAK_SEED the random seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network.h"
#include "serverprocess.h"
#include "steps.h"
#include "testclient.h"

namespace {

constexpr int HONEST_COUNT = 31;

double env_number(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return (end != text && value > 0.0) ? value : fallback;
}

// Blocks compare by their exact wire bytes: position and colour.
struct BlockKey
{
    float x, y, z;
    uint8_t r, g, b;
    bool operator<(const BlockKey& o) const { return std::memcmp(this, &o, sizeof(*this)) < 0; }
    bool operator==(const BlockKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

BlockKey key_of(const ColorBlock& block)
{
    BlockKey key;
    std::memset(&key, 0, sizeof(key));
    key.x = block.position.x;
    key.y = block.position.y;
    key.z = block.position.z;
    key.r = block.color.r;
    key.g = block.color.g;
    key.b = block.color.b;
    return key;
}

// The world as one client sees it, folded from the messages it received;
// the messages themselves are dropped once read so a long soak stays small.
struct View
{
    std::vector<BlockKey> blocks; // in the server's block order
    std::map<int, int32_t> scores;
    std::map<int, int> teams;           // every player's team
    std::map<int, glm::vec3> positions; // every player's last snapshot position
    glm::vec3 position {0.0f};
    bool alive = false;
    size_t received = 0;
    size_t server_infos = 0;
    size_t bad_ordinals = 0;

    void digest(TestClient& client)
    {
        for (Received& r : client.received) {
            Packet* p = r.packet.get();
            switch (ServerPacketType(p->type)) {
            case ServerPacketType::ServerInfo:
                // A new map: the world starts over and the join sequence follows.
                server_infos++;
                blocks.clear();
                break;
            case ServerPacketType::BuildBlocks:
                for (const ColorBlock& block : static_cast<BuildBlocks*>(p)->blocks)
                    blocks.push_back(key_of(block));
                break;
            case ServerPacketType::RemoveBlocks: {
                // Every ordinal is resolved before any block goes.
                std::vector<bool> gone(blocks.size(), false);
                for (uint32_t index : static_cast<RemoveBlocks*>(p)->indices) {
                    if (index < blocks.size())
                        gone[index] = true;
                    else
                        bad_ordinals++;
                }
                std::vector<BlockKey> kept;
                for (size_t i = 0; i < blocks.size(); i++)
                    if (!gone[i])
                        kept.push_back(blocks[i]);
                blocks.swap(kept);
                break;
            }
            case ServerPacketType::ScorePacket: {
                auto* score = static_cast<ScorePacket*>(p);
                scores[score->id] = score->score;
                break;
            }
            case ServerPacketType::SpawnPacket: {
                auto* spawn = static_cast<SpawnPacket*>(p);
                teams[spawn->id] = spawn->team;
                if (spawn->id == client.player_id) {
                    alive = !spawn->dead;
                    if (alive)
                        position = spawn->position;
                }
                break;
            }
            case ServerPacketType::ServerSetTeam: {
                auto* set = static_cast<ServerSetTeam*>(p);
                teams[set->id] = set->team;
                break;
            }
            case ServerPacketType::KillPacket:
                if (static_cast<KillPacket*>(p)->victim == client.player_id)
                    alive = false;
                break;
            case ServerPacketType::WorldPacket:
                for (const PlayerData& d : static_cast<WorldPacket*>(p)->players) {
                    positions[d.id] = d.position;
                    if (d.id == client.player_id)
                        position = d.position;
                }
                break;
            default:
                break;
            }
        }
        received += client.received.size();
        client.received.clear();
    }

    // The nearest player of the other team, when one is known.
    bool nearest_enemy(int self, glm::vec3& out) const
    {
        auto own = teams.find(self);
        if (own == teams.end() || own->second == 0)
            return false;
        float best = -1.0f;
        for (const auto& entry : positions) {
            auto team = teams.find(entry.first);
            if (team == teams.end() || team->second == 0 || team->second == own->second)
                continue;
            float d = glm::length(entry.second - position);
            if (best < 0.0f || d < best) {
                best = d;
                out = entry.second;
            }
        }
        return best >= 0.0f;
    }

    std::vector<BlockKey> block_set() const
    {
        std::vector<BlockKey> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    int32_t score(int id) const
    {
        auto found = scores.find(id);
        return found == scores.end() ? 0 : found->second;
    }
};

struct Player
{
    std::unique_ptr<TestClient> client;
    View view;
    size_t sent = 0;
};

class Soak
{
public:
    std::mt19937 random;
    size_t sent = 0;
    size_t hostile_sent = 0;
    int joins = 0;
    int leaves = 0;

    explicit Soak(unsigned seed) : random(seed) { }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }

    glm::vec3 direction()
    {
        glm::vec3 d(uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f), uniform(-0.3f, 1.0f));
        float length = glm::length(d);
        return length > 1e-3f ? d / length : glm::vec3(0.0f, 0.0f, 1.0f);
    }

    // One round of an honest player's play: walking about near where the
    // server has it, looking, jumping, shooting, building, changing tools.
    void play(Player& player)
    {
        TestClient& c = *player.client;
        size_t before = sent;
        glm::vec3 enemy;
        bool hunting = player.view.nearest_enemy(c.player_id, enemy);
        if (chance(0.5)) {
            // Half the players close in on the other team, so that there are
            // kills and the scores change.
            glm::vec3 step(uniform(-4.0f, 4.0f), uniform(-4.0f, 4.0f), 0.0f);
            glm::vec3 to_enemy = enemy - player.view.position;
            to_enemy.z = 0.0f;
            if (hunting && c.player_id % 2 == 1 && glm::length(to_enemy) > 100.0f)
                step += glm::normalize(to_enemy) * 6.0f;
            c.move(player.view.position + step, chance(0.7), uniform(0.0f, 360.0f), uniform(0.0f, 360.0f),
                chance(0.05));
            sent++;
        }
        if (chance(0.02)) {
            c.set_tool(chance(0.5) ? 2 : pick(0, 3));
            sent++;
        }
        if (chance(0.08)) {
            glm::vec3 aim = direction();
            if (hunting && chance(0.7)) {
                glm::vec3 to_enemy = enemy + glm::vec3(0.0f, 0.0f, 10.0f) - player.view.position;
                if (glm::length(to_enemy) > 1.0f)
                    aim = glm::normalize(to_enemy);
            }
            c.shoot(aim);
            sent++;
        }
        if (chance(0.03)) {
            // Blocks go in the air beside the player, where nothing is yet;
            // the block tool is taken first (same reliable channel, in order).
            glm::vec3 spot = player.view.position
                + glm::vec3(
                    float(pick(-3, 3)) * 32.0f, float(pick(-3, 3)) * 32.0f, float(pick(2, 4)) * 32.0f);
            c.set_tool(1);
            c.build(spot, RGBColor(pick(0, 255), pick(0, 255), pick(0, 255)));
            sent += 2;
        }
        if (chance(0.005)) {
            c.chat("soak " + std::to_string(pick(0, 999)), chance(0.5));
            sent++;
        }
        player.sent += sent - before;
    }

    float wild_float()
    {
        switch (pick(0, 7)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return std::numeric_limits<float>::max();
        case 4:
            return std::numeric_limits<float>::denorm_min();
        case 5:
            return 0.0f;
        default:
            return uniform(-5000.0f, 5000.0f);
        }
    }

    std::string wild_text()
    {
        static const char* const pieces[] = {"../", "..", "/etc/passwd", "\x1b[31m", "%s%n", "\\",
            "C:", "data/", "\xff\xfe", "/kill", "/score"};
        std::string text;
        int parts = pick(0, 6);
        for (int i = 0; i < parts; i++) {
            if (chance(0.5))
                text += pieces[pick(0, int(std::size(pieces)) - 1)];
            else
                text += std::string(size_t(pick(0, chance(0.1) ? 700 : 20)), char(pick(1, 255)));
        }
        return text;
    }

    // A well-formed message of a random client type with hostile field values.
    std::unique_ptr<Packet> wild_packet()
    {
        switch (pick(0, CLIENT_PACKET_COUNT - 1)) {
        case 0: {
            auto p = std::make_unique<ConnectionInfo>();
            p->name = wild_text();
            return p;
        }
        case 1: {
            auto p = std::make_unique<MovementPacket>();
            p->position = glm::vec3(wild_float(), wild_float(), wild_float());
            p->walking = chance(0.5);
            p->walk_angle = wild_float();
            p->look_angle = wild_float();
            p->jump = chance(0.5);
            return p;
        }
        case 2: {
            auto p = std::make_unique<ClientShootPacket>();
            p->direction = chance(0.5) ? direction() : glm::vec3(wild_float(), wild_float(), wild_float());
            return p;
        }
        case 3: {
            auto p = std::make_unique<ClientChatPacket>();
            p->team = uint8_t(pick(0, 255));
            p->text = wild_text();
            p->sample = wild_text();
            return p;
        }
        case 4: {
            auto p = std::make_unique<ClientSetTeam>();
            p->team = uint8_t(chance(0.5) ? pick(0, 3) : pick(0, 255));
            return p;
        }
        case 5: {
            auto p = std::make_unique<BuildBlock>();
            p->position = glm::vec3(wild_float(), wild_float(), wild_float());
            p->color = RGBColor(pick(0, 255), pick(0, 255), pick(0, 255));
            return p;
        }
        default: {
            auto p = std::make_unique<ClientSetTool>();
            p->tool = uint8_t(chance(0.5) ? pick(0, 5) : pick(0, 255));
            return p;
        }
        }
    }

    // Sends raw bytes on a random channel, reliable or not.
    void send_raw(TestClient& c, const std::string& bytes)
    {
        if (c.peer == nullptr || !c.connected)
            return;
        uint32_t flags = chance(0.5) ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
        if (enet_peer_send(c.peer, uint8_t(pick(0, 3)), packet) != 0)
            enet_packet_destroy(packet);
        enet_host_flush(c.host);
        sent++;
        hostile_sent++;
    }

    // One hostile message: well-formed with wild values, cut short, with
    // garbage appended, of an unknown type, random bytes or empty.
    void attack(TestClient& c)
    {
        std::unique_ptr<Packet> packet = wild_packet();
        DataStream stream;
        write_packet(*packet, stream);
        std::string bytes(stream.data == nullptr ? "" : stream.data, stream.size);
        switch (pick(0, 5)) {
        case 0:
            break;
        case 1:
            bytes.resize(size_t(pick(1, int(bytes.size()))));
            break;
        case 2:
            for (int n = pick(1, 40); n > 0; n--)
                bytes += char(pick(0, 255));
            break;
        case 3:
            bytes.assign(1, char(pick(CLIENT_PACKET_COUNT, 255)));
            for (int n = pick(0, 30); n > 0; n--)
                bytes += char(pick(0, 255));
            break;
        case 4:
            bytes.clear();
            for (int n = pick(1, 80); n > 0; n--)
                bytes += char(pick(0, 255));
            break;
        default:
            bytes.clear();
            break;
        }
        send_raw(c, bytes);
    }
};

// Garbage datagrams straight at the server's UDP port, below the enet
// protocol: headers, commands and compressed payloads that make no sense.
class Datagrams
{
public:
    explicit Datagrams(int port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        std::memset(&to, 0, sizeof(to));
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Datagrams()
    {
        if (fd >= 0)
            close(fd);
    }
    Datagrams(const Datagrams&) = delete;
    Datagrams& operator=(const Datagrams&) = delete;

    void send(Soak& soak)
    {
        std::string bytes(size_t(soak.pick(0, 120)), '\0');
        for (char& c : bytes)
            c = char(soak.pick(0, 255));
        if (bytes.size() >= 2 && soak.chance(0.5))
            bytes[0] = char(bytes[0] | 0x40); // the "compressed" header flag
        if (fd >= 0
            && sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to))
                >= 0)
            sent++;
    }

    size_t sent = 0;

private:
    int fd = -1;
    sockaddr_in to;
};

// Every client of the soak, serviced by this one thread. Each turn handles
// all that every client has received, and between turns the thread sleeps on
// the clients' sockets. TestClient's own waits do not keep up with 31
// snapshot streams: they handle one message of the client waited for per turn
// of the others' servicing and spin over every socket, so on a busy machine a
// turn grows to a second or more and a newcomer's join sequence (some ninety
// messages) outlasts its deadline.
class Clients
{
public:
    void add(TestClient& client) { list.push_back(&client); }
    void remove(TestClient& client)
    {
        list.erase(std::remove(list.begin(), list.end(), &client), list.end());
    }

    // Services every client until done holds (checked after each turn) or
    // the time passes; the final value of done (true when there is none).
    bool serve(double seconds, const std::function<bool()>& done = nullptr)
    {
        const double end = test_now() + seconds;
        double next_all = 0.0;
        std::vector<pollfd> sockets;
        for (;;) {
            // A client whose socket stayed quiet is serviced too, now and
            // then, so that its acknowledgements, resends and pings go out.
            bool all = test_now() >= next_all;
            if (all)
                next_all = test_now() + 0.01;
            for (size_t i = 0; i < list.size(); i++) {
                if (all || (i < sockets.size() && sockets[i].revents != 0))
                    list[i]->poll();
            }
            if (done && done())
                return true;
            double now = test_now();
            if (now >= end)
                return !done;
            sockets.clear();
            for (TestClient* client : list)
                sockets.push_back({client->host != nullptr ? client->host->socket : -1, POLLIN, 0});
            double wait = std::max(0.0, std::min(end, next_all) - now);
            timespec timeout {time_t(wait), long((wait - std::floor(wait)) * 1e9)};
            if (ppoll(sockets.data(), sockets.size(), &timeout, nullptr) <= 0)
                sockets.clear();
        }
    }

    // TestClient's connect, join and disconnect, with the waits above.
    bool connect(TestClient& client, int port, double timeout)
    {
        if (client.host == nullptr)
            return false;
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = uint16_t(port);
        client.peer = enet_host_connect(client.host, &address, 4, PROTOCOL_VERSION);
        if (client.peer == nullptr)
            return false;
        serve(timeout, [&] { return client.connected || client.disconnected; });
        return client.connected;
    }

    // Ends with the TimerPacket that closes the join sequence.
    bool join(TestClient& client, const std::string& name, double timeout)
    {
        client.name = name;
        size_t before = client.received.size();
        ConnectionInfo info;
        info.name = name;
        client.send(info);
        return serve(timeout, [&] { return client.index_of<TimerPacket>(before) >= 0; });
    }

    void disconnect(TestClient& client)
    {
        if (client.peer == nullptr || !client.connected)
            return;
        enet_peer_disconnect(client.peer, 0);
        if (!serve(3.0, [&] { return client.disconnected; }))
            enet_peer_reset(client.peer);
        client.connected = false;
    }

private:
    std::vector<TestClient*> list;
};

// timeout: for the connection and again for the join.
std::unique_ptr<TestClient> connect_and_join(Clients& clients, int port, const std::string& name, Soak& soak,
    bool compress = true, double timeout = 10.0)
{
    auto client = std::make_unique<TestClient>();
    // enet's range coder reads the first byte of an empty packet that is not
    // there, in the sender, whenever it is (re)sent: a client that sends empty
    // packets must not compress (the server reads both kinds of datagram),
    // but it still decompresses what the server sends.
    if (!compress && client->host != nullptr) {
        ENetCompressor plain;
        plain.context = enet_range_coder_create();
        plain.compress = [](void*, const ENetBuffer*, size_t, size_t, enet_uint8*, size_t) -> size_t {
            return 0; // 0: send the datagram as it is
        };
        plain.decompress = enet_range_coder_decompress;
        plain.destroy = enet_range_coder_destroy;
        enet_host_compress(client->host, &plain);
    }
    clients.add(*client);
    if (!clients.connect(*client, port, timeout) || !clients.join(*client, name, timeout)) {
        clients.remove(*client);
        return nullptr;
    }
    soak.joins++;
    return client;
}

// Leaves and is forgotten.
void leave(Clients& clients, std::unique_ptr<TestClient>& client)
{
    clients.disconnect(*client);
    clients.remove(*client);
    client.reset();
}

// Checks the join sequence a newcomer received (join_fault): ServerInfo
// first, its own spawn, one BuildBlocks and the TimerPacket last. What came
// after the TimerPacket in the same turn (snapshots, a block just built) is
// play.
void expect_join_sequence(TestClient& client)
{
    EXPECT_EQ(join_fault(client), "") << client.name;
}

TEST(Soak, HonestPlayersAndAHostileClient)
{
    const double seconds = env_number("BF_SOAK_SECONDS", 60.0);
    const unsigned seed = unsigned(env_number("BF_SOAK_SEED", 20261214.0));
    Soak soak(seed);

    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.out() << server.err();
    ASSERT_TRUE(server.wait_output("Running Brackenfall", 10.0));

    long peak_kib = server.memory_kib();
    auto sample_memory = [&] {
        long now = server.memory_kib();
        peak_kib = std::max(peak_kib, now);
        return now;
    };

    Clients clients;
    std::vector<Player> players(HONEST_COUNT);
    for (int i = 0; i < HONEST_COUNT; i++) {
        step("soak: player " + std::to_string(i) + " joins");
        players[i].client = connect_and_join(clients, server.port, "soaker" + std::to_string(i), soak);
        ASSERT_TRUE(players[i].client) << "player " << i << " could not join\n" << server.out();
        players[i].client->set_team(1 + i % 2);
        soak.sent += 2; // join and team
    }
    step("soak: the hostile client joins");
    auto hostile = connect_and_join(clients, server.port, "hostile", soak, false);
    ASSERT_TRUE(hostile);
    Datagrams datagrams(server.port);
    soak.sent++;

    // Play: every round each player may act, the hostile client sends a
    // burst, and everybody is serviced for a few milliseconds.
    const double start = test_now();
    const double warm_up_at = start + std::min(15.0, seconds / 4.0);
    long warm_kib = 0;
    double next_sample = start;
    double next_step = start;
    while (test_now() - start < seconds) {
        if (test_now() >= next_step) {
            next_step += 10.0;
            step("soak: play, " + std::to_string(int(test_now() - start)) + " of " + seconds_text(seconds)
                + ", " + std::to_string(soak.sent) + " messages sent, " + std::to_string(soak.joins)
                + " joins");
        }
        for (Player& p : players)
            soak.play(p);
        datagrams.send(soak);
        if (hostile->connected) {
            for (int n = 0; n < 6; n++)
                soak.attack(*hostile);
        } else {
            // Dropped by the server: come back, as a hostile client would.
            soak.leaves++;
            clients.remove(*hostile);
            hostile = connect_and_join(clients, server.port, "hostile", soak, false);
            ASSERT_TRUE(hostile) << "the server stopped taking connections";
        }
        clients.serve(0.02);
        for (Player& p : players)
            p.view.digest(*p.client);
        hostile->received.clear();
        if (test_now() >= next_sample) {
            next_sample += 1.0;
            long now = sample_memory();
            if (warm_kib == 0 && test_now() >= warm_up_at)
                warm_kib = now;
        }
        ASSERT_TRUE(server.running()) << server.err();
    }

    // The hostile client goes; in-flight shots and blocks settle.
    step("soak: the hostile client leaves");
    leave(clients, hostile);
    soak.leaves++;
    clients.serve(2.0);
    for (Player& p : players)
        p.view.digest(*p.client);

    // A newcomer takes the free slot and receives the server's world.
    // The server may still be working off the hostile client's last bursts.
    step("soak: a newcomer joins and receives the world");
    auto checker = connect_and_join(clients, server.port, "checker", soak, true, 30.0);
    ASSERT_TRUE(checker) << server.out();
    expect_join_sequence(*checker);
    clients.serve(1.0);
    View truth;
    truth.digest(*checker);
    for (Player& p : players)
        p.view.digest(*p.client);

    const std::vector<BlockKey> blocks = truth.block_set();
    int scored = 0;
    for (const auto& entry : truth.scores)
        scored += entry.second != 0;
    size_t received = truth.received;
    for (int i = 0; i < HONEST_COUNT; i++) {
        View& view = players[i].view;
        received += view.received;
        EXPECT_TRUE(players[i].client->connected) << "player " << i << " was dropped";
        EXPECT_EQ(view.bad_ordinals, 0u) << "player " << i;
        EXPECT_TRUE(view.block_set() == blocks)
            << "player " << i << " sees " << view.blocks.size() << " blocks, the server " << blocks.size();
        for (const Player& other : players) {
            int id = other.client->player_id;
            EXPECT_EQ(view.score(id), truth.score(id)) << "player " << i << " on player " << id;
        }
    }

    // Memory after the play: no growth without bound (generous margin for
    // allocator caches and, in the sanitizer build, the quarantine).
    long end_kib = sample_memory();
    if (warm_kib == 0)
        warm_kib = end_kib;
    long margin_kib = std::max(warm_kib / 2, 64L * 1024);
#if defined(__SANITIZE_ADDRESS__)
    margin_kib += 300L * 1024;
#endif
    EXPECT_LE(end_kib, warm_kib + margin_kib)
        << "server memory grew from " << warm_kib << " KiB to " << end_kib << " KiB";

    // Everybody leaves; the server still runs and takes a new player with
    // the same world.
    step("soak: everybody leaves");
    for (Player& p : players) {
        leave(clients, p.client);
        soak.leaves++;
    }
    leave(clients, checker);
    soak.leaves++;
    players.clear();
    ASSERT_TRUE(server.running()) << server.err();
    step("soak: a late player joins");
    auto late = connect_and_join(clients, server.port, "late", soak);
    ASSERT_TRUE(late) << "no join after the soak\n" << server.out();
    expect_join_sequence(*late);
    View late_view;
    late_view.digest(*late);
    EXPECT_TRUE(late_view.block_set() == blocks);
    // Snapshots flow (six take 0.2 s; the deadline is for a busy machine).
    EXPECT_TRUE(clients.serve(5.0, [&] { return late->count<WorldPacket>() > 5u; }));
    late_view.digest(*late);
    received += late_view.received;
    leave(clients, late);
    soak.leaves++;
    sample_memory();
    EXPECT_TRUE(server.running());
    // In the sanitizer build a finding that did not stop the server still counts.
    EXPECT_EQ(server.err().find("runtime error"), std::string::npos) << server.err();
    EXPECT_EQ(server.err().find("Sanitizer"), std::string::npos) << server.err();

    std::printf(
        "soak: %.0f s, seed %u: messages sent %zu (hostile %zu, raw datagrams %zu), "
        "received %zu, joins %d, leaves %d, blocks %zu, players scoring %d, server peak memory %ld KiB "
        "(after warm-up %ld KiB, at the end %ld KiB)\n",
        seconds, seed, soak.sent, soak.hostile_sent, datagrams.sent, received, soak.joins, soak.leaves,
        blocks.size(), scored, peak_kib, warm_kib, end_kib);
}

} // namespace
