// The floor of the whole server process (floor.h): the raw enet server in a
// child process and the raw clients that load it.
#include "floor.h"

#include <enet/enet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "cpu_time.h"

namespace floor_process {

namespace {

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

// Waits until the socket has something to read or the seconds have passed, in
// one call and to the nanosecond, as the server's loop waits (enet's own
// waits count whole milliseconds). False when the time ran out.
bool wait_readable(ENetSocket socket, double seconds)
{
    struct timespec timeout;
    timeout.tv_sec = time_t(seconds);
    timeout.tv_nsec = long((seconds - double(timeout.tv_sec)) * 1e9);
    struct pollfd readable;
    readable.fd = socket;
    readable.events = POLLIN;
    readable.revents = 0;
    return ppoll(&readable, 1, &timeout, nullptr) > 0;
}

// The server side, in a child process of its own so its CPU time can be read.
// It binds port 0 (the system picks a port nobody holds, as it binds) and
// writes the port it got, or 0 when the host could not be made, to
// report_fd. Then it runs passes timed as the server's loop times them: a
// flush, the network serviced at once and again whenever a datagram comes
// until 1/60 s after the previous pass's step, every shot relayed as it comes;
// then one step of the raw world (given one) for the time since that step, and
// one shared unsequenced snapshot to every peer for each 1/30 s of those
// steps. Each shot also fires a bullet from its player in the raw world. It
// runs until it is killed, or its parent dies, or the given seconds are over.
[[noreturn]] void raw_enet_server(
    int report_fd, const std::vector<std::vector<char>>& snapshots, double run_seconds, raw::RawWorld* world)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* host = enet_host_create(&address, 32, 4, 0, 0);
    const uint16_t port = host != nullptr ? host->address.port : 0;
    const bool reported = write(report_fd, &port, sizeof port) == ssize_t(sizeof port);
    close(report_fd);
    if (host == nullptr || !reported)
        _exit(1);
    enet_host_compress_with_range_coder(host);
    const double end = now() + run_seconds;
    double snapshot_time = 0.0, last_step = -1.0;
    int frame = 0, shots = 0;
    while (now() < end) {
        enet_host_flush(host);
        const double t0 = now();
        // Timed from the previous step, as the server's passes are: the step,
        // the snapshots and the flush count towards the next pass, so that
        // snapshots keep pace with real time instead of falling behind by the
        // work each pass does.
        const double start = last_step >= 0.0 ? last_step : t0;
        const double deadline = start + double(PASS_TIME);
        for (;;) {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (event.packet->dataLength > 0
                        && event.packet->data[0] == PacketInfo<ClientShootPacket>::type) {
                        relay_shot(host, event.peer, ++shots);
                        if (world != nullptr)
                            world->fire(size_t(event.peer - host->peers), shots);
                    }
                    enet_packet_destroy(event.packet);
                }
            }
            const double left = deadline - now();
            if (left <= 0.0 || !wait_readable(host->socket, left))
                break;
        }
        const double stepped = now();
        double dt = std::min(std::max(stepped - start, double(PASS_TIME)), double(MAX_PASS_TIME));
        last_step = stepped;
        if (world != nullptr) {
            // RawWorld::step for the pass's own time, as the server steps its
            // world.
            world->angle += 1.0f;
            world->world.stepSimulation(float(dt), World::MAX_SUB_STEPS, World::PHYSICS_STEP);
        }
        snapshot_time += dt;
        while (snapshot_time >= double(SNAPSHOT_TIME)) {
            snapshot_time -= double(SNAPSHOT_TIME);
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

// Where each player stood in every one of the recorded snapshots (the centre
// of its body: a snapshot gives the feet), one path per player in the order
// of their ids: the raw world's walkers follow them,
// so its players go where the match's went. A player missing from a snapshot
// (dead, or not yet in) stays where it was last seen, or first is.
std::vector<std::vector<btVector3>> player_paths(const std::vector<std::vector<char>>& snapshots)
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

// The floor's server process: stopped and reaped however run() ends.
struct Child
{
    pid_t pid = -1;
    ~Child() { stop(); }
    // False when it had already ended by itself (before the stop).
    bool stop()
    {
        if (pid <= 0)
            return true;
        int status = 0;
        bool running = waitpid(pid, &status, WNOHANG) == 0;
        if (running) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return running;
    }
};

// The port the child reported through the pipe, or 0 when it wrote none
// within the seconds.
uint16_t read_port(int fd, double seconds)
{
    struct pollfd readable;
    readable.fd = fd;
    readable.events = POLLIN;
    readable.revents = 0;
    uint16_t port = 0;
    if (poll(&readable, 1, int(seconds * 1000.0)) <= 0
        || read(fd, &port, sizeof port) != ssize_t(sizeof port))
        return 0;
    return port;
}

} // namespace

// Runs the floor process with the snapshots (and the scene's raw world to
// step, when given) for the load; its clients send their movement messages
// and actions at their own moments, spread over the period as real players'.
// A floor that could not start, a client that did not connect or dropped, a
// client that received no snapshot in the stretch, or a server side that ended
// before it: the figures hold the reason in `error` instead.
Figures run(const std::vector<std::vector<char>>& snapshots, raw::RawWorld* world, const Load& load)
{
    Figures f;
    const int players = load.players;
    if (snapshots.empty()) {
        f.error = "the floor has no snapshots to send";
        return f;
    }
    if (players <= 0) {
        f.error = "the floor has no clients";
        return f;
    }
    // The measured stretch begins about 2.2 s after the server side starts:
    // the walkers' paths start that much before their end, so the stretch
    // sees them from their beginning.
    const double warm_up = 2.2;
    if (world != nullptr) {
        const double length = double(snapshots.size()) / 30.0;
        world->follow(player_paths(snapshots), 1.0f / 30.0f);
        world->path_time = std::fmod(length - warm_up + 10.0 * length, length);
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        f.error = "the floor's server could not be started (no pipe)";
        return f;
    }
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        close(report[0]);
        // Long enough for any stretch; the parent kills it at the end.
        raw_enet_server(report[1], snapshots, warm_up + load.seconds + 60.0, world);
    }
    close(report[1]);
    // The host is made and bound at once; 10 s covers a machine busy with
    // other work.
    const uint16_t port = child.pid > 0 ? read_port(report[0], 10.0) : 0;
    close(report[0]);
    const double started = now();
    if (port == 0) {
        f.error = child.pid > 0 ? "the floor's server could not bind a port"
                                : "the floor's server could not be started (fork)";
        return f;
    }
    std::vector<ENetHost*> clients;
    std::vector<ENetPeer*> peers;
    struct Hosts
    {
        std::vector<ENetHost*>& hosts;
        ~Hosts()
        {
            for (ENetHost* c : hosts)
                enet_host_destroy(c);
        }
    } destroy_clients {clients};
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    for (int i = 0; i < players; i++) {
        ENetHost* c = enet_host_create(nullptr, 1, 4, 0, 0);
        if (c == nullptr) {
            f.error = "a floor client's host could not be made";
            return f;
        }
        clients.push_back(c);
        enet_host_compress_with_range_coder(c);
        ENetPeer* peer = enet_host_connect(c, &address, 4, 41);
        if (peer == nullptr) {
            f.error = "a floor client could not connect";
            return f;
        }
        peers.push_back(peer);
    }
    std::vector<long> received(clients.size(), 0); // snapshots at each client
    MovementPacket move_packet;
    move_packet.walking = true;
    const std::vector<char> move_bytes = packet_bytes(move_packet);
    ClientShootPacket shot_packet;
    shot_packet.direction = glm::vec3(1.0f, 0.0f, -0.1f);
    const std::vector<char> shot_bytes = packet_bytes(shot_packet);
    const double move_period = load.moves_per_s > 0.0 ? 1.0 / load.moves_per_s : 1e9;
    const double action_period = load.actions_per_s > 0.0 ? 1.0 / load.actions_per_s : 1e9;
    auto connected = [&] {
        int n = 0;
        for (ENetPeer* p : peers)
            n += p->state == ENET_PEER_STATE_CONNECTED;
        return n;
    };
    auto pump = [&](double until, bool move, const std::function<bool()>& done) {
        std::vector<double> next_move(clients.size()), next_shot(clients.size());
        for (size_t i = 0; i < clients.size(); i++) {
            next_move[i] = now() + move_period * double(i) / double(clients.size());
            next_shot[i] = now() + action_period * double(i) / double(clients.size());
        }
        while (now() < until && !(done && done())) {
            for (size_t i = 0; i < clients.size(); i++) {
                ENetEvent event;
                while (enet_host_service(clients[i], &event, 0) > 0) {
                    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                        if (event.packet->dataLength > 0
                            && event.packet->data[0] == PacketInfo<WorldPacket>::type)
                            received[i]++;
                        enet_packet_destroy(event.packet);
                    }
                }
            }
            for (size_t i = 0; move && i < peers.size(); i++) {
                if (peers[i]->state != ENET_PEER_STATE_CONNECTED)
                    continue;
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
    // Every client connected within 10 s (a machine busy with other work can
    // take seconds), then the rest of the warm-up.
    pump(started + 10.0, false, [&] { return connected() == players; });
    f.connected = connected();
    if (f.connected < players) {
        f.error = std::to_string(players - f.connected) + " of the floor's " + std::to_string(players)
            + " clients did not connect in 10 s";
        return f;
    }
    pump(started + warm_up, false, nullptr);
    std::vector<uint32_t> before;
    for (ENetHost* c : clients)
        before.push_back(c->totalReceivedData);
    std::fill(received.begin(), received.end(), 0);
    const double cpu0 = cpu_seconds(child.pid), t0 = now();
    pump(t0 + load.seconds, true, nullptr);
    const double wall = now() - t0, cpu = cpu_seconds(child.pid) - cpu0;
    const int still = connected();
    if (!child.stop()) {
        f.error = "the floor's server ended before its stretch did";
        return f;
    }
    if (still < players) {
        f.error = std::to_string(players - still) + " of the floor's clients dropped during the stretch";
        return f;
    }
    long all = 0;
    for (size_t i = 0; i < received.size(); i++) {
        if (received[i] == 0) {
            f.error = "floor client " + std::to_string(i) + " received no snapshot in the stretch";
            return f;
        }
        all += received[i];
    }
    double bytes = 0.0;
    for (size_t i = 0; i < clients.size(); i++)
        bytes += clients[i]->totalReceivedData - before[i];
    f.seconds = wall;
    f.cpu_seconds = cpu;
    f.cpu_percent = 100.0 * cpu / wall;
    f.snapshots_per_s = double(all) / double(players) / wall;
    f.bytes_per_s_per_player = bytes / players / wall;
    return f;
}

} // namespace floor_process
