// The floor under the server's figures: what raw enet and raw Bullet cost for
// the same work as a full server, without any of the game's code around them.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <enet/enet.h>
#include <physfs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bots.h"
#include "cpu_time.h"
#include "datastream.h"
#include "packet.h"
#include "raw_world.h"
#include "server_fixture.h"
#include "serverprocess.h"
#include "world.h"

namespace {

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The bundled game scripts with the given map first in the rotation.
std::string script_starting_with(const std::string& map)
{
    std::string script = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
    return std::regex_replace(script, std::regex("\nMAP_ROTATION = [^\n#]*"),
        "\nMAP_ROTATION = [\"" + map + "\", \"republic\", \"riverside\"] ",
        std::regex_constants::format_first_only);
}

// The snapshots of a real match of the given players on the given map, in
// the order one of them received them: the floor sends the very bytes the
// server sends (what the range coder makes of them depends on what they hold).
std::vector<std::vector<char>> recorded_snapshots(int players, double seconds, const std::string& map)
{
    std::vector<std::vector<char>> snapshots;
    ServerProcess server(script_starting_with(map));
    Bots bots;
    if (!server.start() || !bots.join(server.port, players) || bots.clients.empty())
        return snapshots;
    size_t from = bots.clients[0]->received.size();
    bots.play(seconds);
    const std::vector<Received>& received = bots.clients[0]->received;
    for (size_t i = from; i < received.size(); i++) {
        if (received[i].type == PacketInfo<WorldPacket>::type)
            snapshots.push_back(received[i].packet.bytes());
    }
    bots.disconnect();
    return snapshots;
}

std::vector<char> packet_bytes(const Packet& packet)
{
    DataStream stream;
    write_packet(packet, stream);
    return std::vector<char>(stream.data, stream.data + stream.size);
}

// What the game does with a shot as it arrives: the ammunition left to the
// shooter and the shot to every other player, each a reliable packet sent
// with the next service of the host.
void relay_shot(ENetHost* host, ENetPeer* shooter, int shots)
{
    SetAmmo ammo;
    ammo.tool = 2;
    ammo.ammo = uint8_t(shots % 100);
    std::vector<char> bytes = packet_bytes(ammo);
    enet_peer_send(shooter, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    ServerShootPacket shot;
    shot.id = uint8_t(shooter - host->peers);
    shot.position = glm::vec3(float(shots % 700), 200.0f, 40.0f);
    shot.direction = glm::normalize(glm::vec3(std::cos(shots * 0.7f), std::sin(shots * 0.7f), -0.1f));
    bytes = packet_bytes(shot);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    for (size_t i = 0; i < host->peerCount; i++) {
        if (&host->peers[i] != shooter && host->peers[i].state == ENET_PEER_STATE_CONNECTED)
            enet_peer_send(&host->peers[i], 3, packet);
    }
    if (packet->referenceCount == 0)
        enet_packet_destroy(packet);
}

// The server side, in a child process of its own so its CPU time can be read:
// a flush per 1/60 s pass, one network wait up to the pass's deadline, every
// shot relayed as it comes, and one shared unsequenced packet to every peer
// 30 times a second. Given a raw world, each pass also steps it once, and
// each shot fires a bullet from its player there.
[[noreturn]] void raw_enet_server(
    int port, const std::vector<std::vector<char>>& snapshots, double run_seconds, raw::RawWorld* world)
{
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = uint16_t(port);
    ENetHost* host = enet_host_create(&address, 32, 4, 0, 0);
    if (host == nullptr)
        _exit(1);
    enet_host_compress_with_range_coder(host);
    double end = now() + run_seconds, snapshot_time = 0.0;
    int frame = 0, shots = 0;
    while (now() < end) {
        enet_host_flush(host);
        double t0 = now();
        // One wait per pass up to its deadline; enet returns as soon as a
        // packet arrives, and whatever else came with it is taken at once.
        const double deadline = t0 + 1.0 / 60.0;
        for (double left = deadline - now(); left > 0.0; left = deadline - now()) {
            ENetEvent event;
            int got = enet_host_service(host, &event, enet_uint32(std::ceil(left * 1000.0)));
            while (got > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (event.packet->dataLength > 0
                        && event.packet->data[0] == PacketInfo<ClientShootPacket>::type) {
                        relay_shot(host, event.peer, ++shots);
                        if (world != nullptr)
                            world->fire(size_t(event.peer - host->peers), shots);
                    }
                    enet_packet_destroy(event.packet);
                }
                got = enet_host_service(host, &event, 0);
            }
        }
        if (world != nullptr)
            world->step();
        snapshot_time += now() - t0;
        while (snapshot_time >= 1.0 / 30.0) {
            snapshot_time -= 1.0 / 30.0;
            const std::vector<char>& bytes = snapshots[size_t(frame++) % snapshots.size()];
            ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
            for (size_t i = 0; i < host->peerCount; i++) {
                if (host->peers[i].state == ENET_PEER_STATE_CONNECTED)
                    enet_peer_send(&host->peers[i], 2, packet);
            }
            if (packet->referenceCount == 0)
                enet_packet_destroy(packet);
        }
    }
    enet_host_destroy(host);
    _exit(0);
}

int free_port()
{
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* probe = enet_host_create(&address, 1, 1, 0, 0);
    if (probe == nullptr)
        return 0;
    ENetAddress bound;
    enet_socket_get_address(probe->socket, &bound);
    enet_host_destroy(probe);
    return bound.port;
}

// The world of the load benchmark's match, made by the game itself: the
// bundled scripts on the map, its props, trains and sensors, and the given
// number of players on alternate teams, spawned where the scripts put them.
struct Scene
{
    std::unique_ptr<InProcessServer> server;
    std::unique_ptr<raw::RawWorld> world; // the raw copy the floor steps

    Scene(const std::string& map, int players)
    {
        server = std::make_unique<InProcessServer>(script_starting_with(map));
        for (int i = 0; i < players; i++) {
            TestClient* client = server->join("bot" + std::to_string(i));
            if (client != nullptr)
                server->spawn(client, 1 + i % 2);
        }
        world = std::make_unique<raw::RawWorld>(*server->host->world);
    }
};

// 31 clients each receive 30 snapshots of a 31-player match a second, send a
// movement message 5 times a second and shoot twice a second, as the players
// of the server's load benchmark do; the figure is the server side's CPU.
// With a scene, the server side also steps its raw world once a pass and
// fires a bullet there for every shot.
void run_floor(benchmark::State& state, int players, const std::string& map, bool physics)
{
    const double measure = 6.0;
    for (auto _ : state) {
        const std::vector<std::vector<char>> snapshots = recorded_snapshots(players, 4.0, map);
        if (snapshots.empty()) {
            state.SkipWithError("no snapshots recorded from a real server");
            return;
        }
        double snapshot_size = 0.0;
        for (const std::vector<char>& bytes : snapshots)
            snapshot_size += double(bytes.size()) / double(snapshots.size());
        std::unique_ptr<Scene> scene;
        if (physics)
            scene = std::make_unique<Scene>(map, players);
        int port = free_port();
        pid_t child = fork();
        if (child == 0)
            raw_enet_server(port, snapshots, measure + 6.0, scene ? scene->world.get() : nullptr);
        std::vector<ENetHost*> clients;
        std::vector<ENetPeer*> peers;
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = uint16_t(port);
        usleep(200000);
        for (int i = 0; i < players; i++) {
            ENetHost* c = enet_host_create(nullptr, 1, 4, 0, 0);
            enet_host_compress_with_range_coder(c);
            clients.push_back(c);
            peers.push_back(enet_host_connect(c, &address, 4, 41));
        }
        long received = 0; // snapshots at all clients
        MovementPacket move_packet;
        move_packet.walking = true;
        const std::vector<char> move_bytes = packet_bytes(move_packet);
        ClientShootPacket shot_packet;
        shot_packet.direction = glm::vec3(1.0f, 0.0f, -0.1f);
        const std::vector<char> shot_bytes = packet_bytes(shot_packet);
        auto pump = [&](double seconds, bool move) {
            // Each client moves and shoots at its own moments, spread over
            // the period as the load benchmark's players are.
            std::vector<double> next_move(clients.size()), next_shot(clients.size());
            for (size_t i = 0; i < clients.size(); i++) {
                next_move[i] = now() + 0.2 * double(i) / double(clients.size());
                next_shot[i] = now() + 0.5 * double(i) / double(clients.size());
            }
            double end = now() + seconds;
            while (now() < end) {
                for (ENetHost* c : clients) {
                    ENetEvent event;
                    while (enet_host_service(c, &event, 0) > 0) {
                        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                            if (event.packet->dataLength > 0
                                && event.packet->data[0] == PacketInfo<WorldPacket>::type)
                                received++;
                            enet_packet_destroy(event.packet);
                        }
                    }
                }
                for (size_t i = 0; move && i < peers.size(); i++) {
                    if (now() >= next_move[i]) {
                        next_move[i] += 0.2;
                        enet_peer_send(peers[i], 1,
                            enet_packet_create(
                                move_bytes.data(), move_bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED));
                        enet_host_flush(clients[i]);
                    }
                    if (now() >= next_shot[i]) {
                        next_shot[i] += 0.5;
                        enet_peer_send(peers[i], 3,
                            enet_packet_create(
                                shot_bytes.data(), shot_bytes.size(), ENET_PACKET_FLAG_RELIABLE));
                        enet_host_flush(clients[i]);
                    }
                }
                usleep(500);
            }
        };
        pump(2.0, false);
        int connected = 0;
        for (ENetPeer* p : peers)
            connected += p != nullptr && p->state == ENET_PEER_STATE_CONNECTED;
        std::vector<uint32_t> before;
        for (ENetHost* c : clients)
            before.push_back(c->totalReceivedData);
        received = 0;
        double cpu0 = cpu_seconds(child), t0 = now();
        pump(measure, true);
        double wall = now() - t0, cpu = cpu_seconds(child) - cpu0;
        double bytes = 0.0;
        for (size_t i = 0; i < clients.size(); i++)
            bytes += clients[i]->totalReceivedData - before[i];
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        for (ENetHost* c : clients)
            enet_host_destroy(c);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["connected"] = connected;
        state.counters["snapshots_per_s"] = players > 0 ? received / double(players) / wall : 0.0;
        state.counters["snapshot_bytes"] = snapshot_size;
        state.counters["snapshots_recorded"] = double(snapshots.size());
        state.counters["bytes_per_s_per_player"] = players > 0 ? bytes / players / wall : 0.0;
        if (scene) {
            state.counters["walkers"] = double(scene->world->walkers.size());
            state.counters["bodies"] = double(scene->world->bodies.size());
        }
        state.SetLabel(map);
    }
}

void BM_FloorEnet(benchmark::State& state)
{
    run_floor(state, int(state.range(0)), "republic", false);
}
// Three runs, as the server's load runs; the table takes the median.
BENCHMARK(BM_FloorEnet)->Arg(31)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

// The floor of the whole server process, on each bundled map (range 1, as
// the load benchmark numbers them): the raw enet side above, plus one raw
// Bullet step a pass of the match's world with a bullet for every shot.
const char* const MAPS[] = {"republic", "riverside"};
void BM_FloorServer(benchmark::State& state)
{
    run_floor(state, int(state.range(0)), MAPS[state.range(1)], true);
}
BENCHMARK(BM_FloorServer)
    ->Args({31, 0})
    ->Args({31, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

// One 1/60 s step of raw Bullet with the bodies of the world benchmark: the
// default map's props (their own compound shapes and transforms, taken from a
// game world that is never stepped), a floor of 2,000 blocks (one shared box)
// and 32 capsules walking in turning circles on them, each testing up to five
// ground rays per sub-step (range 1) or none (0). The game's own settings: no
// static pairs, bounds of static bodies kept, the compound algorithm that
// revisits only the children in contact, and ground rays that stop at the
// first hit.
void BM_FloorBullet(benchmark::State& state)
{
    const bool rays = state.range(0) != 0;
    // A scene's in-process server shuts the file system down with it.
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
    World::World source;
    source.set_map("republic");
    btBoxShape block(btVector3(16, 16, 16));
    btCapsuleShapeZ capsule(World::CHARACTER_RADIUS, World::CHARACTER_HEIGHT);
    raw::RawWorld raw(source); // the props, as the map placed them
    raw.rays = rays;
    const size_t props = raw.bodies.size();
    for (int x = 0; x < 50; x++) {
        for (int y = 0; y < 40; y++) {
            auto body = std::make_unique<btRigidBody>(0.0f, nullptr, &block);
            body->setWorldTransform(btTransform(
                btQuaternion::getIdentity(), btVector3(x * 32.0f - 800.0f, y * 32.0f - 640.0f, 16.0f)));
            raw.add(std::move(body), World::STATIC_GROUP, World::STATIC_MASK, false);
        }
    }
    btVector3 inertia(0, 0, 0);
    capsule.calculateLocalInertia(1.0f, inertia);
    for (int i = 0; i < 32; i++) {
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &capsule, inertia);
        info.m_friction = 0.0f;
        auto body = std::make_unique<btRigidBody>(info);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(),
            btVector3((i % 8) * 150.0f - 525.0f, (i / 8) * 250.0f - 375.0f,
                33.0f + World::CHARACTER_CENTER_HEIGHT)));
        body->setAngularFactor(btVector3(0, 0, 0));
        body->setSleepingThresholds(0, 0);
        raw.add(std::move(body), World::CHARACTER_GROUP, World::CHARACTER_MASK, true);
    }
    for (auto _ : state)
        raw.step();
    state.counters["props"] = double(props);
    state.SetLabel(rays ? "five ground rays per capsule" : "no rays");
}
BENCHMARK(BM_FloorBullet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    enet_initialize();
    PHYSFS_init(argv[0]);
    PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PHYSFS_deinit();
    enet_deinitialize();
    return 0;
}
