// The dedicated server: host, connected players, game rules and the master-server link.
#pragma once

#include <cmath>
#include <csignal>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>

#include "map.h"
#include "network.h"
#include "packet.h"
#include "tool.h"
#include "world.h"
#include "world_character.h"
#include "world_entity.h"

class ScriptManager;
class ScriptCharacter;
class ServerHost;
class ServerPeer;

// Longest player name and chat line the server keeps, in bytes; longer ones
// are cut at a character boundary.
constexpr size_t MAX_NAME_LENGTH = 32;
constexpr size_t MAX_CHAT_LENGTH = 255;
// A building player may place blocks this far from its character: its own
// reach plus the movement tolerance.
constexpr float MAX_BUILD_DISTANCE = 180.0f + 20.0f;
// Seconds until a killed player on a team respawns.
constexpr float RESPAWN_TIME = 3.0f;
// The master server: UDP port, and the seconds between connection attempts.
constexpr int MASTER_PORT = 7778;
constexpr float MASTER_RETRY_TIME = 20.0f;

// Game rules.
constexpr float PASS_TIME = 1.0f / 60.0f;     // one loop pass (single precision, as measured)
constexpr float SNAPSHOT_TIME = 1.0f / 30.0f; // one snapshot period
// The most game time one pass makes up: what one world update can simulate.
const float MAX_PASS_TIME = float(World::MAX_SUB_STEPS) * World::PHYSICS_STEP;
constexpr float MAX_MOVE_DISTANCE = 20.0f;   // farthest accepted client position
constexpr float JUMP_GROUND_DEPTH = 50.0f;   // a jump needs ground this close below
constexpr float FALL_DEATH_SPEED = -2000.0f; // falling this fast kills
constexpr float INTEL_RETURN_TIME = 60.0f;   // a dropped intel goes home after this
constexpr float ROCKET_BLAST_SIZE = 400.0f;  // side of the explosion's cube
constexpr int CRATE_ROCKETS = 4;             // rockets in a crate

// A tool that counts its ammunition.
inline bool is_limited(const Tool* tool)
{
    return tool != nullptr && tool->max != -1;
}

// Entity ids: one byte on the wire, so the pool hands out 0 to 255 only.
// Lives with the host; emptied at every map change.
struct IDPool
{
    int next = 0;
    std::unordered_set<int> free_ids;

    // A free id, or -1 when all 256 are in use.
    int take();
    void release(int id);
    bool available() const;
    void reset();
};

// One crate slot per "crate" map object; lives until the next map change.
struct CrateData
{
    MapObject* object;
    bool present;

    explicit CrateData(MapObject* object) : object(object), present(false) { }
};

// The authoritative world: turns entity notifications into broadcasts.
// Created by the host and kept for the whole run.
class ServerWorld : public World::World
{
public:
    ServerHost* host;

    explicit ServerWorld(ServerHost* host);
    void on_entity_create(::World::Entity* entity) override;
    void on_entity_change(::World::Entity* entity) override;
    void on_entity_destroy(::World::Entity* entity) override;
};

// Fills a ChangeEntity with the entity's current state.
void set_entity_packet(ChangeEntity& packet, World::Entity* e);

// A player's character with the server's rules: hit points, damage, kills,
// healing, scores, teams and ammunition. Lives from the join until the player
// leaves (the world deletes it); survives map changes.
class Character : public World::Character
{
public:
    float hp;
    ServerPeer* peer;        // cleared when the player leaves
    ScriptCharacter* script; // owned
    bool jumped;
    float heal_timer;
    glm::vec3 last_velocity;

    Character(
        World::World* world, ServerPeer* peer, const std::string& name, const glm::vec3& position, char team);
    ~Character() override;

    void update(float step) override;
    void apply_damage(float damage, World::WorldObject* source) override;
    void kill() override;
    void kill(Character* killer);

    void set_hp(float hp, bool damaged, Character* attacker);
    void heal();
    void reset();
    void set_score(int s);
    void set_team(char t);
    void set_tool(ToolType t);
    bool use_tool();
    void add_ammo(ToolType t, int n);
    void update_ammo(Tool* tool);
    void play_sound(const std::string& name, bool event);

    // The player id, 255 once the player is gone.
    uint8_t get_id() const;
    ServerHost* get_host() const;
    // Sends to this character's own player, if it is still connected.
    void send(const Packet& packet);
};

// A bullet that hurts what it hits.
class Bullet : public World::Bullet
{
public:
    using World::Bullet::Bullet;
    void on_hit(World::WorldObject* target) override;
};

// A rocket that explodes when it is destroyed.
class Rocket : public World::Rocket
{
public:
    using World::Rocket::Rocket;
    void on_destroy() override;
};

// A team's intel: picked up by enemies, captured at their spawn point,
// dropped where its carrier dies and sent home by a timer.
class Intel : public World::Intel
{
public:
    glm::vec3 home;
    ServerHost* host;
    bool returning;
    float return_timer;

    Intel(ServerHost* host, const glm::vec3& position, char team);
    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_set(World::Character* new_carrier) override;
    void update(float step) override;
    // Capture: the carrier lets go and the intel goes home.
    void reset();
};

// A team's spawn point: heals its team and takes the enemy intel.
class SpawnPoint : public World::SpawnPoint
{
public:
    ServerHost* host;

    SpawnPoint(ServerHost* host, const glm::vec3& position, char team);
    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;
};

// A crate of rockets standing on a crate slot.
class Crate : public World::Crate
{
public:
    ServerHost* host;
    CrateData* slot;

    Crate(ServerHost* host, const glm::vec3& position, CrateData* slot);
    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_destroy() override;
};

// A building block that announces its removal.
class BlockObject : public World::BlockObject
{
public:
    BlockObject(ServerHost* host, const glm::vec3& position, const RGBColor& color);
    void apply_damage(float damage, World::WorldObject* source) override;
};

// One player's connection; lives from the connection until it ends.
class ServerPeer : public NetworkPeer
{
public:
    uint8_t id;
    bool joined;
    Character* character;
    float respawn_time;
    std::string name;

    ServerPeer(ServerHost* host, ENetPeer* peer);

    bool on_connect() override;
    void on_packet(Packet& packet) override;
    void on_disconnect(unsigned reason) override;

    void initialize();
    void respawn();
    void respawn(float seconds);
    void get_spawn_point(glm::vec3& out);
    std::string get_name(const std::string& base);
    void send_chat(const std::string& text);
    void update(float dt);
    ServerHost* get_host() const;

private:
    void on_join(const ConnectionInfo& packet);
    // What a newcomer is told of the game in progress: the other players
    // with their scores, then the entities and, in one packet, the blocks.
    void send_other_players();
    void send_world_objects();
    void on_movement(const MovementPacket& packet);
    void on_shoot(const ClientShootPacket& packet);
    void on_chat(const ClientChatPacket& packet);
    void on_set_team(const ClientSetTeam& packet);
    void on_build(const BuildBlock& packet);
    void on_set_tool(const ClientSetTool& packet);
};

// The link to the master server; lives while the connection does.
class MasterPeer : public NetworkPeer
{
public:
    bool connected;

    MasterPeer(ServerHost* host, ENetPeer* peer);
    bool on_connect() override;
    void on_packet(Packet& packet) override;
    void on_disconnect(unsigned reason) override;
};

// The server itself: the network host, the world, the scripts and the game
// timers. One per process, for the whole run.
class ServerHost : public NetworkHost
{
public:
    ServerWorld* world;
    IDPool id_pool;
    ScriptManager* scripts;
    volatile std::sig_atomic_t quit;
    float master_timer;
    MasterPeer* master;
    std::unordered_map<std::string, World::WorldObject*> named_entities;
    double map_end_time;
    double snapshot_time;
    double last_update_time; // clock time of the last world update; -1 before the first
    std::vector<CrateData> crates;
    int max_crates;
    int crate_count;
    float crate_spawn_time;
    float crate_timer;

    int port;                // the port the host listens on
    std::string master_host; // where the master server is
    int master_port;
    bool map_pending; // a script asked for a map change
    std::string pending_map;

    explicit ServerHost(int port);
    ~ServerHost() override;

    NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) override;

    void run();
    // One pass of the loop: network for 1/60 s, world update, snapshots.
    void run_pass();
    // Handles network events as they come until the clock reaches deadline.
    void service_network(double deadline);
    void update_world(float dt);
    void send_world_packet();
    void set_map(const std::string& name);
    // What the scripts call: the change happens at the next safe point of the
    // loop, never inside a contact callback or an object pass.
    void request_map(const std::string& name);
    void apply_pending_map();

    void broadcast_packet(const Packet& packet);
    void broadcast_team(const Packet& packet, int team);
    // To every joined player but one.
    void broadcast_except(const Packet& packet, ServerPeer* except);
    void send_chat(const std::string& text);
    void play_sound(const std::string& name, bool event);
    float get_map_time();
    void set_map_time(float seconds);
    Map* get_map(); // null until the world exists
    float get_average_distance(const glm::vec3& point, int team);
    void close();

    void connect_master();
    void update_master_data();
    // The scripts can no longer reach this object by name.
    void forget_entity(World::WorldObject* object);
    // The connected players, in connection order.
    std::vector<ServerPeer*> get_players() const;
    int get_player_count() const;

private:
    void spawn_crate();
};

// Runs the dedicated server; returns the process exit status.
int server_main(int argc, char** argv);
