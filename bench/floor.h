// The floor of the whole server process: what raw enet and raw Bullet cost
// for the same work as a full server, without any of the game's code around
// them. A child process sends recorded snapshots of a real match to raw enet
// clients at 30 a second, relays their actions as the game does and steps a
// raw Bullet copy of the match's world once a pass, its players following
// the paths the snapshots show; its CPU time is the floor.
#pragma once

#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "datastream.h"
#include "packet.h"
#include "raw_world.h"
#include "read_file.h"
#include "server_fixture.h"

namespace floor_process {

inline double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The bundled game scripts with the given map first in the rotation.
inline std::string script_starting_with(const std::string& script_text, const std::string& map)
{
    return std::regex_replace(script_text, std::regex("\nMAP_ROTATION = [^\n#]*"),
        "\nMAP_ROTATION = [\"" + map + "\", \"republic\", \"riverside\"] ",
        std::regex_constants::format_first_only);
}

inline std::vector<char> packet_bytes(const Packet& packet)
{
    DataStream stream;
    write_packet(packet, stream);
    return std::vector<char>(stream.data, stream.data + stream.size);
}

// What the game does with a shot as it arrives: the ammunition left to the
// shooter and the shot to every other player, each a reliable packet sent
// with the next service of the host.
inline void relay_shot(ENetHost* host, ENetPeer* shooter, int shots)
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
[[noreturn]] inline void raw_enet_server(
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

inline int free_port()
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

// Where each player stood in every one of the recorded snapshots (the centre
// of its body: a snapshot gives the feet), one path per player in the order
// of their ids: the raw world's walkers follow them,
// so its players go where the match's went. A player missing from a snapshot
// (dead, or not yet in) stays where it was last seen, or first is.
inline std::vector<std::vector<btVector3>> player_paths(const std::vector<std::vector<char>>& snapshots)
{
    std::map<int, std::vector<std::pair<size_t, btVector3>>> seen;
    for (size_t i = 0; i < snapshots.size(); i++) {
        ReceivedPacket packet(snapshots[i]);
        if (packet->type != PacketInfo<WorldPacket>::type)
            continue;
        for (const PlayerData& p : static_cast<const WorldPacket*>(packet.get())->players)
            seen[p.id].emplace_back(
                i, btVector3(p.position.x, p.position.y, p.position.z + World::CHARACTER_CENTER_HEIGHT));
    }
    std::vector<std::vector<btVector3>> paths;
    for (const auto& player : seen) {
        const auto& points = player.second;
        std::vector<btVector3> path(snapshots.size(), points.front().second);
        for (size_t j = 0; j < points.size(); j++) {
            const size_t end = j + 1 < points.size() ? points[j + 1].first : snapshots.size();
            std::fill(path.begin() + long(points[j].first), path.begin() + long(end), points[j].second);
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

// The world of a load benchmark's match, made by the game itself: the
// bundled scripts on the map, its props, trains and sensors, the given
// number of players on alternate teams, spawned where the scripts put them,
// and the given building blocks.
struct Scene
{
    std::unique_ptr<InProcessServer> server;
    std::unique_ptr<raw::RawWorld> world; // the raw copy the floor steps

    Scene(const std::string& map, int players, const std::vector<ColorBlock>& blocks = {})
    {
        server = std::make_unique<InProcessServer>(
            script_starting_with(read_file(std::string(BF_GAME_DIR) + "/server/base.py"), map));
        for (int i = 0; i < players; i++) {
            TestClient* client = server->join("bot" + std::to_string(i));
            if (client != nullptr)
                server->spawn(client, 1 + i % 2);
        }
        for (const ColorBlock& b : blocks)
            new BlockObject(server->host, b.position, b.color);
        world = std::make_unique<raw::RawWorld>(*server->host->world);
    }
};

// What the floor's clients do, per player and second, and for how long.
struct Load
{
    int players = 31;
    double moves_per_s = 5.0;   // movement messages per player
    double actions_per_s = 2.0; // shots (relayed with their ammunition) per player
    double seconds = 6.0;       // measured
};

struct Figures
{
    double cpu_percent = 0.0;
    double snapshots_per_s = 0.0; // per client
    double bytes_per_s_per_player = 0.0;
    int connected = 0;
};

// Runs the floor process with the snapshots (and the scene's raw world to
// step, when given) for the load; its clients send their movement messages
// and actions at their own moments, spread over the period as real players'.
inline Figures run(const std::vector<std::vector<char>>& snapshots, raw::RawWorld* world, const Load& load)
{
    Figures f;
    if (snapshots.empty())
        return f;
    const int players = load.players;
    // The measured stretch begins about 2.2 s after the server side starts:
    // the walkers' paths start that much before their end, so the stretch
    // sees them from their beginning.
    if (world != nullptr) {
        const double length = double(snapshots.size()) / 30.0;
        world->follow(player_paths(snapshots), 1.0f / 30.0f);
        world->path_time = std::fmod(length - 2.2 + 10.0 * length, length);
    }
    int port = free_port();
    pid_t child = fork();
    if (child == 0)
        raw_enet_server(port, snapshots, load.seconds + 6.0, world);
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
    const double move_period = load.moves_per_s > 0.0 ? 1.0 / load.moves_per_s : 1e9;
    const double action_period = load.actions_per_s > 0.0 ? 1.0 / load.actions_per_s : 1e9;
    auto pump = [&](double seconds, bool move) {
        std::vector<double> next_move(clients.size()), next_shot(clients.size());
        for (size_t i = 0; i < clients.size(); i++) {
            next_move[i] = now() + move_period * double(i) / double(clients.size());
            next_shot[i] = now() + action_period * double(i) / double(clients.size());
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
                    next_move[i] += move_period;
                    enet_peer_send(peers[i], 1,
                        enet_packet_create(
                            move_bytes.data(), move_bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED));
                    enet_host_flush(clients[i]);
                }
                if (now() >= next_shot[i]) {
                    next_shot[i] += action_period;
                    enet_peer_send(peers[i], 3,
                        enet_packet_create(shot_bytes.data(), shot_bytes.size(), ENET_PACKET_FLAG_RELIABLE));
                    enet_host_flush(clients[i]);
                }
            }
            usleep(500);
        }
    };
    pump(2.0, false);
    for (ENetPeer* p : peers)
        f.connected += p != nullptr && p->state == ENET_PEER_STATE_CONNECTED;
    std::vector<uint32_t> before;
    for (ENetHost* c : clients)
        before.push_back(c->totalReceivedData);
    received = 0;
    double cpu0 = cpu_seconds(child), t0 = now();
    pump(load.seconds, true);
    double wall = now() - t0, cpu = cpu_seconds(child) - cpu0;
    double bytes = 0.0;
    for (size_t i = 0; i < clients.size(); i++)
        bytes += clients[i]->totalReceivedData - before[i];
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    for (ENetHost* c : clients)
        enet_host_destroy(c);
    f.cpu_percent = 100.0 * cpu / wall;
    f.snapshots_per_s = players > 0 ? received / double(players) / wall : 0.0;
    f.bytes_per_s_per_player = players > 0 ? bytes / players / wall : 0.0;
    return f;
}

} // namespace floor_process
