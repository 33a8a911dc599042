// The dedicated server: the host, its loop, map changes and broadcasts.
#include "server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <physfs.h>
#include <poll.h>
#include <time.h>

#include "datastream.h"
#include "files.h"
#include "script.h"
#include "timer.h"

// ---------------------------------------------------------------------------
// IDPool

int IDPool::take()
{
    if (!free_ids.empty()) {
        int id = *free_ids.begin();
        free_ids.erase(free_ids.begin());
        return id;
    }
    if (next > 255)
        return -1;
    return next++;
}

void IDPool::release(int id)
{
    if (id >= 0 && id < next)
        free_ids.insert(id);
}

bool IDPool::available() const
{
    return !free_ids.empty() || next <= 255;
}

void IDPool::reset()
{
    next = 0;
    free_ids.clear();
}

// ---------------------------------------------------------------------------
// ServerHost

static ServerHost* current_host = nullptr;
static void (*signal_callback)() = nullptr;
static bool signal_initialized = false;

static void signal_handler(int)
{
    if (signal_callback != nullptr)
        signal_callback();
}

static void set_signal_handler(void (*callback)())
{
    signal_callback = callback;
    if (signal_initialized)
        return;
    struct sigaction action;
    action.sa_handler = signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    signal_initialized = true;
}

static void close_handler()
{
    if (current_host != nullptr)
        current_host->close();
}

ServerHost::ServerHost(int port)
    : NetworkHost(port), world(nullptr), scripts(nullptr), quit(0), master_timer(0.0f), master(nullptr),
      map_end_time(0.0), snapshot_time(0.0), last_update_time(-1.0), max_crates(0), crate_count(0),
      crate_spawn_time(0.0f), crate_timer(0.0f), port(port), master_port(MASTER_PORT), map_pending(false)
{
    read_master_setting(std::getenv("BF_MASTER"), master_host, master_port, MASTER_PORT);
    bf_init_time();
    if (PHYSFS_mount(".", nullptr, 1) == 0)
        print_filesystem_error(".");
    if (PHYSFS_setWriteDir(".") == 0)
        print_filesystem_error(".");
    scripts = new ScriptManager(this);
    world = new ServerWorld(this);
    current_host = this;
    set_signal_handler(close_handler);
    if (scripts->get_bool("master"))
        connect_master();
    scripts->call_void("on_start");
    apply_pending_map();
    max_crates = scripts->get_int("max_crates");
    crate_spawn_time = scripts->get_float("crate_spawn_time");
}

ServerHost::~ServerHost()
{
    if (current_host == this)
        current_host = nullptr;
    script_unregister(this);
    PHYSFS_deinit();
}

NetworkPeer* ServerHost::create_peer(ENetPeer* peer, bool outgoing)
{
    if (outgoing) {
        master = new MasterPeer(this, peer);
        return master;
    }
    if (peer->eventData > PROTOCOL_VERSION) {
        enet_peer_disconnect(peer, 2);
        return nullptr;
    }
    if (peer->eventData < PROTOCOL_VERSION) {
        enet_peer_disconnect(peer, 1);
        return nullptr;
    }
    return new ServerPeer(this, peer);
}

std::vector<ServerPeer*> ServerHost::get_players() const
{
    std::vector<ServerPeer*> out;
    out.reserve(peers.size());
    for (NetworkPeer* p : peers)
        out.push_back(static_cast<ServerPeer*>(p));
    return out;
}

int ServerHost::get_player_count() const
{
    int count = 0;
    for (NetworkPeer* p : peers) {
        if (static_cast<ServerPeer*>(p)->character != nullptr)
            count++;
    }
    return count;
}

void ServerHost::run()
{
    while (!quit)
        run_pass();
}

void ServerHost::run_pass()
{
    flush();
    double t0 = bf_get_time();
    // Passes are timed from the previous world update, so that the update,
    // the snapshots and the flush count towards the next step: game time and
    // snapshots then keep pace with real time instead of falling behind by
    // the work each pass does.
    double start = last_update_time >= 0.0 ? last_update_time : t0;
    service_network(start + double(PASS_TIME));
    double now = bf_get_time();
    double dt = now - start;
    if (dt < double(PASS_TIME))
        dt = PASS_TIME;
    // After a stall (a slow script hook, a page-in) the pass makes up no more
    // than physics can: timers then advance with the world, and at most two
    // snapshots go out instead of a burst of near-identical ones.
    if (dt > double(MAX_PASS_TIME))
        dt = MAX_PASS_TIME;
    last_update_time = now;
    update_world(float(dt));
    snapshot_time += dt;
    while (snapshot_time >= double(SNAPSHOT_TIME)) {
        snapshot_time -= double(SNAPSHOT_TIME);
        send_world_packet();
    }
}

// Sleeps until the host's socket has something to read or the given seconds
// have passed, in one call and to the nanosecond (enet's own waits count whole
// milliseconds). False when the time ran out, or when an interrupt cut the
// wait short: the pass then ends and the loop sees the quit flag.
static bool wait_readable(ENetHost* host, double seconds)
{
    struct timespec timeout;
    timeout.tv_sec = time_t(seconds);
    timeout.tv_nsec = long((seconds - double(timeout.tv_sec)) * 1e9);
    if (host == nullptr) {
        // No network (the port was taken): only the wait.
        nanosleep(&timeout, nullptr);
        return false;
    }
    struct pollfd socket;
    socket.fd = host->socket;
    socket.events = POLLIN;
    socket.revents = 0;
    return ppoll(&socket, 1, &timeout, nullptr) > 0;
}

void ServerHost::service_network(double deadline)
{
    // Once in every pass, even one that starts past its deadline. A map that
    // a message's hook asked for (a chat command) is loaded as soon as the
    // hook is done, so the scripts' next update already sees its entities.
    // With no connection at all there is nothing to send or time out, and a
    // datagram already waiting ends the wait at once: an idle server's pass
    // then only waits.
    bool service = !is_quiet() || deadline <= bf_get_time();
    for (;;) {
        if (service) {
            update(0);
            apply_pending_map();
        }
        double left = deadline - bf_get_time();
        if (left <= 0.0 || !wait_readable(host, left))
            return;
        // A datagram came: handle it now, as it arrives.
        service = true;
    }
}

void ServerHost::update_world(float dt)
{
    scripts->call_void("update", dt);
    apply_pending_map();
    if (master_timer > 0.0f) {
        master_timer -= dt;
        if (master_timer <= 0.0f && scripts->get_bool("master"))
            connect_master();
    }
    world->update(dt);
    for (ServerPeer* peer : get_players())
        peer->update(dt);
    if (crate_count < max_crates && crate_count < int(crates.size())) {
        crate_timer += dt;
        if (crate_timer >= crate_spawn_time) {
            crate_timer = 0.0f;
            spawn_crate();
        }
    }
    apply_pending_map();
}

void ServerHost::spawn_crate()
{
    int team = 1 + int(2.0 * (double(std::rand()) / 2147483648.0));
    CrateData* best = nullptr;
    float best_distance = 0.0f;
    for (CrateData& slot : crates) {
        if (slot.present)
            continue;
        float d = get_average_distance(slot.object->pos, team);
        if (d == 0.0f)
            continue;
        if (best == nullptr || d < best_distance) {
            best = &slot;
            best_distance = d;
        }
    }
    if (best == nullptr)
        return;
    if (!id_pool.available()) {
        std::printf("No free entity id: no crate spawns\n");
        return;
    }
    new Crate(this, best->object->pos, best);
}

void ServerHost::send_world_packet()
{
    WorldPacket packet;
    for (ServerPeer* peer : get_players()) {
        Character* c = peer->character;
        if (c == nullptr)
            continue;
        PlayerData data;
        data.id = peer->id;
        data.position = c->get_position(true);
        data.velocity = c->get_velocity();
        data.walking = c->walking;
        data.walk_angle = c->walk_angle;
        data.look_angle = c->look_angle;
        data.jumped = c->jumped;
        c->jumped = false;
        data.ping = uint16_t(peer->peer != nullptr ? peer->peer->roundTripTime : 0);
        packet.players.push_back(data);
    }
    for (World::WorldObject* object : world->objects) {
        if (object->type != World::ENTITY_OBJECT || object->destroyed)
            continue;
        World::Entity* e = static_cast<World::Entity*>(object);
        if (!e->dynamic)
            continue;
        EntityData data;
        data.id = e->id;
        data.position = e->get_position(true);
        data.velocity = static_cast<World::DynamicEntity*>(e)->velocity;
        data.rotation = e->get_rotation(false);
        packet.entities.push_back(data);
    }
    broadcast_packet(packet);
}

void ServerHost::request_map(const std::string& name)
{
    pending_map = name;
    map_pending = true;
}

void ServerHost::apply_pending_map()
{
    if (!map_pending)
        return;
    map_pending = false;
    set_map(pending_map);
}

void ServerHost::set_map(const std::string& name)
{
    // Every object but the characters goes now: none of them may stay
    // reachable from the scripts.
    for (auto& entry : named_entities)
        script_unregister(entry.second);
    named_entities.clear();
    world->set_map(name);
    crate_count = 0;
    crates.clear();
    // Every entity is gone and every client empties its table on ServerInfo.
    id_pool.reset();
    for (ServerPeer* peer : get_players())
        peer->initialize();

    Map& map = world->map;
    for (MapObject* item : map.objects) {
        World::WorldObject* created = nullptr;
        const std::string& type = item->type;
        bool entity = type == "intel" || type == "spawn" || type == "train" || type == "model";
        if (entity && !id_pool.available()) {
            std::printf("No free entity id: map object %s skipped\n", printable(item->id).c_str());
            continue;
        }
        if (type == "intel") {
            created = new Intel(this, item->pos, char(item->team));
        } else if (type == "spawn") {
            created = new SpawnPoint(this, item->pos, char(item->team));
        } else if (type == "train") {
            if (World::Train::get_voxel() != nullptr)
                created = new World::Train(world, item->pos);
        } else if (type == "model") {
            // A model that did not load is skipped, like a prop.
            if (item->voxel != nullptr)
                created = new World::ModelEntity(world, item->voxel, item->pos, item->scale, item->health);
        } else if (type == "node") {
            created = new World::Node(world, item->pos);
        } else if (type == "crate") {
            crates.emplace_back(item);
        }
        if (created != nullptr && !item->id.empty()) {
            auto old = named_entities.find(item->id);
            if (old != named_entities.end())
                script_unregister(old->second);
            named_entities[item->id] = created;
            script_register(created, SCRIPT_ENTITY);
        }
    }
    map_end_time = bf_get_time() + double(map.timer);
    TimerPacket timer;
    timer.seconds = map.timer;
    broadcast_packet(timer);
}

void ServerHost::forget_entity(World::WorldObject* object)
{
    for (auto it = named_entities.begin(); it != named_entities.end(); ++it) {
        if (it->second == object) {
            named_entities.erase(it);
            break;
        }
    }
    script_unregister(object);
}

// Sends one serialised packet to a set of peers: one enet packet, shared.
static void send_to(const Packet& packet, const std::vector<ServerPeer*>& recipients)
{
    if (recipients.empty())
        return;
    DataStream stream;
    write_packet(packet, stream);
    ENetPacket* data = enet_packet_create(stream.data, stream.size, uint32_t(packet.flags));
    if (data == nullptr)
        return;
    for (ServerPeer* peer : recipients) {
        if (peer->peer != nullptr)
            enet_peer_send(peer->peer, packet.channel, data);
    }
    if (data->referenceCount == 0)
        enet_packet_destroy(data);
}

void ServerHost::broadcast_packet(const Packet& packet)
{
    std::vector<ServerPeer*> recipients;
    for (ServerPeer* peer : get_players()) {
        if (peer->joined)
            recipients.push_back(peer);
    }
    send_to(packet, recipients);
}

void ServerHost::broadcast_team(const Packet& packet, int team)
{
    std::vector<ServerPeer*> recipients;
    for (ServerPeer* peer : get_players()) {
        if (peer->joined && peer->character != nullptr && peer->character->team == team)
            recipients.push_back(peer);
    }
    send_to(packet, recipients);
}

void ServerHost::broadcast_except(const Packet& packet, ServerPeer* except)
{
    std::vector<ServerPeer*> recipients;
    for (ServerPeer* peer : get_players()) {
        if (peer->joined && peer != except)
            recipients.push_back(peer);
    }
    send_to(packet, recipients);
}

void ServerHost::send_chat(const std::string& text)
{
    ServerChatPacket packet;
    packet.kind = 2;
    packet.text = text;
    broadcast_packet(packet);
}

void ServerHost::play_sound(const std::string& name, bool event)
{
    PlaySample packet;
    packet.name = name;
    packet.event = event;
    broadcast_packet(packet);
}

float ServerHost::get_map_time()
{
    return float(map_end_time - bf_get_time());
}

void ServerHost::set_map_time(float seconds)
{
    map_end_time = bf_get_time() + double(seconds);
    TimerPacket packet;
    packet.seconds = seconds;
    broadcast_packet(packet);
}

Map* ServerHost::get_map()
{
    return world != nullptr ? &world->map : nullptr;
}

float ServerHost::get_average_distance(const glm::vec3& point, int team)
{
    float total = 0.0f;
    int count = 0;
    for (World::WorldObject* object : world->objects) {
        if (object->type != World::CHARACTER_OBJECT || object->destroyed)
            continue;
        Character* c = static_cast<Character*>(object);
        if (c->team != team || c->dead)
            continue;
        total += glm::length(c->get_position(true) - point);
        count++;
    }
    return count == 0 ? 0.0f : total / float(count);
}

void ServerHost::close()
{
    quit = 1;
}

// ---------------------------------------------------------------------------

int server_main(int argc, char** argv)
{
    // Line-buffered so that the console log keeps its order with Python's.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PHYSFS_init(argc > 0 ? argv[0] : nullptr);
    int port = DEFAULT_SERVER_PORT;
    const char* env = std::getenv("PORT");
    if (env != nullptr)
        port = string_to_int(env, 0);
    else if (argc > 1)
        port = string_to_int(argv[1], 0);
    std::printf("Running Brackenfall on %d\n", port);
    ServerHost* host = new ServerHost(port);
    host->run();
    delete host;
    return 0;
}
