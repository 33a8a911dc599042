// The game scene: the client side of a match (connection and server messages,
// input, cameras and drawing, and the client's world objects and effects).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "network.h"
#include "packet.h"
#include "scene.h"
#include "tool.h"
#include "world.h"
#include "world_character.h"
#include "world_entity.h"

class HUD;
class Map;
class SoundBase;
class VoxelModel;
class WorldMesh;
struct Animation;
class GameScene;

// Connection side (game_net.cpp)

// The client's enet host with one peer slot. Owned by the game scene from its
// on_start to its on_end.
class ClientHost : public NetworkHost
{
public:
    GameScene* scene; // not owned

    explicit ClientHost(GameScene* scene);
    NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) override;
};

// The connection to the server. Owned by its host (deleted after
// on_disconnect or with the host); the scene refers to it only between
// on_connect and on_disconnect.
class ClientPeer : public NetworkPeer
{
public:
    uint8_t id;       // the player id the server gave this connection
    GameScene* scene; // not owned

    ClientPeer(GameScene* scene, NetworkHost* host, ENetPeer* peer);

    bool on_connect() override;
    void on_packet(Packet& packet) override;
    void on_disconnect(unsigned reason) override;
    using NetworkPeer::on_packet;

private:
    void on_world(WorldPacket& packet);
    void on_create_entity(CreateEntity& packet);
    void on_change_entity(ChangeEntity& packet);
    void on_remove_blocks(RemoveBlocks& packet);
};

// Client world objects (game_entities.cpp). Every one is made with new, lives
// in the scene's world and is deleted by that world (after destroy, on a map
// change, or with the world).

// A player as this client sees it: interpolated toward the server's
// snapshots (the local player's own character predicts and is corrected),
// animated, heard and drawn.
class Character : public World::Character
{
public:
    Animation* walk_animation; // the team's walk animation (asset global)
    float anim_time;           // seconds spent in the current frame
    unsigned int frame;
    GameScene* scene;
    bool local;                // the local player's character
    uint8_t id;                // key in the scene's characters
    float angle;               // displayed heading, degrees, turning toward the look angle
    glm::vec3 interp_start;    // interpolated position when the latest snapshot arrived
    glm::vec3 interp_target;   // the latest snapshot's position
    glm::vec3 interp_position; // current interpolated position
    glm::vec3 target_velocity; // the latest snapshot's velocity
    bool hidden;               // an enemy behind a wall: not drawn
    float visibility;          // alpha of the name label, 0 to 1
    bool jumped;               // a jump started here and is not yet reported
    uint16_t ping;             // milliseconds, from the latest snapshot

    Character(GameScene* scene, uint8_t id, const std::string& name, const glm::vec3& position, int team,
        bool local);

    void update(float dt) override;
    void on_destroy() override;
    void draw() override;
    void kill() override;

    // Snapshot targets; named apart from WorldObject::set_position and
    // set_velocity, whose flags mean something else. Without interpolation
    // the character is put there at once.
    void set_snapshot_position(const glm::vec3& position, bool interpolate);
    // keep_body: the local player's body keeps its own velocity.
    void set_snapshot_velocity(const glm::vec3& velocity, bool keep_body);
    // The base's walk, and a stop returns the walk animation to its first frame.
    void set_walk(bool walking, float angle);
    void reset_animation();
    void set_team(int team);
    void do_jump();
    // Plain for the local player's character, at its position for others.
    void play_sample(const std::string& name);
    float get_angle();
    void update_spectator(float dt);
    // Replays a shot of the tool in hand: sound, projectile, beam or swing.
    void shoot(const glm::vec3& origin, const glm::vec3& direction);
    void shoot(const glm::vec3& direction);
    // The frame model of the walk animation now shown, or null.
    VoxelModel* get_frame_model();
};

class Bullet : public World::Bullet
{
public:
    GameScene* scene;

    Bullet(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction, World::Character* owner);
    void draw() override;
    void on_hit(World::WorldObject* target) override;
};

// A rocket with a looping engine sound that follows it and a trail of smoke.
class Rocket : public World::Rocket
{
public:
    GameScene* scene;
    float smoke_timer;
    SoundBase* sound; // held looping sound; null once released or when none

    Rocket(GameScene* scene, const glm::vec3& origin, const glm::vec3& direction, World::Character* owner);
    ~Rocket() override;
    void update(float dt) override;
    void on_destroy() override;
    void draw() override;
};

// The Lazer's beam: a fast invisible head that stretches the beam from where
// it started, fading out over its short life.
class LazerTracer : public World::Tracer
{
public:
    glm::vec3 start;
    float life;
    float fade;
    GameScene* scene;

    LazerTracer(
        GameScene* scene, const glm::vec3& origin, const glm::vec3& direction, World::Character* owner);
    void update(float dt) override;
    void on_collision(World::WorldObject* other, btManifoldPoint& point, bool first) override;
    void on_destroy() override;
    void draw() override;
    using World::WorldObject::get_rotation;
    // The beam's orientation from its velocity.
    glm::quat get_rotation();
};

// A small cube of a melted model or a removed block, bouncing on the static world.
class CubeParticle : public World::WorldObject
{
public:
    RGBColor color;
    float life;

    CubeParticle(GameScene* scene, const glm::vec3& position, const RGBColor& color, float speed);
    void update(float dt) override;
    void draw() override;
};

// Holds the place in the block list of a block that the server announced at a
// position that is not a number: the server counts that block in its removal
// ordinals, so the client must too. It has no body, so nothing touches, meshes
// or draws it; a removal simply takes it away.
class BlockSlot : public World::WorldObject
{
public:
    explicit BlockSlot(World::World* world);
};

// A rising puff of smoke that touches nothing.
class SmokeParticle : public World::WorldObject
{
public:
    float size;
    float life;
    RGBColor color;

    SmokeParticle(
        GameScene* scene, const glm::vec3& position, const RGBColor& color, float min_size, float max_size);
    void update(float dt) override;
    void draw() override;
};

class Intel : public World::Intel
{
public:
    float spin; // degrees

    Intel(GameScene* scene, const glm::vec3& position, int team);
    void update(float dt) override;
    void draw() override;
    void draw_overhead(const glm::vec3& position) override;
};

class Crate : public World::Crate
{
public:
    float spin;

    Crate(GameScene* scene, const glm::vec3& position);
    void update(float dt) override;
    void draw() override;
};

// One of the cubes that circle a spawn point; owned by its spawn point.
struct WhirlCube
{
    glm::vec3 position; // relative to the spawn point
    float time = 0.0f;
};

class SpawnPoint : public World::SpawnPoint
{
public:
    std::vector<WhirlCube> cubes;

    SpawnPoint(GameScene* scene, const glm::vec3& position, int team);
    void update(float dt) override;
    void draw() override;
};

// A train with its looping sound and smoke stack.
class Train : public World::Train
{
public:
    GameScene* scene;
    SoundBase* sound; // held looping sound; null once released or when none
    float smoke_timer;

    Train(GameScene* scene, const glm::vec3& position);
    ~Train() override;
    void update(float dt) override;
    void on_destroy() override;
    void draw() override;
};

class ModelEntity : public World::ModelEntity
{
public:
    GameScene* scene;

    explicit ModelEntity(GameScene* scene);
    void on_destroy() override;
    void draw() override;
};

// A random unit vector, uniform over the sphere.
void vecrand(glm::vec3& v);
// One axis of the snapshot interpolation: toward target at the pace that
// covers target - start in one snapshot period, never beyond it.
float interpolate_pos(float current, float target, float start, float dt);

// The scene in which the player plays on a server. Built once for the whole
// run; the world, HUD and host live from on_start to on_end, the peer only
// while connected.
class GameScene : public Scene
{
public:
    // Connection and mirrored world (game_net.cpp, game.cpp)
    bool joined;          // a ServerInfo arrived since on_start
    World::World* world;  // owned, on_start to on_end
    // The world's blocks and props in vertex buffers; owned, on_start to
    // on_end, registered as the world's block listener all that time.
    WorldMesh* mesh = nullptr;
    HUD* hud;             // owned, on_start to on_end
    Character* player;    // the local player's character; the world owns it
    ClientHost* host;     // owned, on_start to on_end
    NetworkPeer* peer;    // the connection while established; not owned
    std::string status;   // shown until the server information arrives
    float movement_timer; // seconds until the next periodic movement packet
    std::unordered_map<uint8_t, Character*> characters;
    std::unordered_map<uint8_t, World::Entity*> entities;
    float heal_flash; // 0 to 1
    float hit_flash;  // 0 to 1
    Map* map;         // the world's map once ServerInfo arrived

    // Input and view (game_input.cpp, game_draw.cpp)
    float cursor_x, cursor_y; // virtual cursor, 800 x 600 display space
    float spread;             // weapon spread factor, 1 at rest
    int last_mouse_x, last_mouse_y;
    glm::vec2 camera_offset;
    bool rotating; // the orient button is held
    float target_yaw, yaw;
    float target_pitch, pitch;
    float zoom;
    float distance;
    glm::mat4 ortho_matrix;
    glm::mat4 projection_matrix;
    glm::mat4 view_matrix, view_projection, inverse_view_projection;
    glm::vec3 eye, camera_target;
    glm::vec4 viewport;
    bool move_up, move_down, move_left, move_right;
    float shake_x, shake_y;
    glm::vec3 aim_origin, aim_direction;
    World::WorldObject* aimed;
    glm::vec3 aim_point, aim_normal;
    bool build_valid;
    glm::vec3 build_min, build_max, build_pos;
    std::vector<World::WorldObject*> hidden_models; // props shown translucent this frame
    bool locked_camera;
    float camera_height;

    explicit GameScene(GameManager* manager);

    void on_start() override;
    void on_end() override;
    void update(float dt) override;
    void draw() override;
    void on_mouse_key(int button, bool down) override;
    void on_mouse_move(int x, int y) override;
    void on_mouse_scroll(double dx, double dy) override;
    void on_key(int key, bool down) override;
    void on_text(const std::string& text) override;
    // A game is left through the disconnect prompt, never by Escape or the
    // window's close button.
    bool on_quit() override;

    // Server messages (game_net.cpp)
    void on_server_info(ServerInfo& packet);
    void create_character(SpawnPacket& packet);
    void destroy_character(uint8_t id);
    Character* get_character(uint8_t id);
    World::Entity* get_entity(uint8_t id);
    // Leaves the server at once and returns to the main menu.
    void disconnect();
    void show_hit();
    void show_heal();
    // The id the server gave this connection, or 255 while not connected.
    uint8_t get_peer_id();
    // Loads a model named by the server; null (and one message per name) for
    // a name that is unsafe or does not load.
    VoxelFile* load_server_model(const std::string& name);

    // Effects (game_entities.cpp)
    void melt_model(
        VoxelModel* model, const glm::vec3& position, float angle, float scale, float speed, float step);

    // Frame work, input and cameras (game_input.cpp)
    void update_frame(float dt);
    void update_walk_angle(bool send);
    void send_movement();
    void send_tool();
    void set_team(int team);
    bool has_team_select();
    bool is_tool(ToolType type);
    void send_chat(const std::string& text, bool team);
    void send_chat(const std::string& text, const std::string& sample, bool team);
    void send_command(const std::string& text);
    void update_camera(float dt);
    void update_locked_camera(float dt);
    void set_locked_camera(bool on);
    void update_build(float dt);

    // Drawing (game_draw.cpp)
    void draw_world();
    void draw_labels();
    // A world point on the screen through view_projection; false behind the eye.
    bool project(const glm::vec3& point, float& x, float& y);

private:
    // Model names already refused or missing, so a server repeating one
    // prints it once.
    std::unordered_set<std::string> failed_models;
};
