// The client's world objects and effects: the core's objects as this client
// interpolates, animates, hears and draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tool.h"
#include "world.h"
#include "world_character.h"
#include "world_entity.h"

class GameScene;
class SoundBase;
class VoxelModel;
struct Animation;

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

private:
    // update's steps for a living character.
    void play_movement_sounds(bool jump_before, bool ground_before, const glm::vec3& velocity_before);
    void advance_walk_animation(float dt);
    void turn_toward_look_angle(float dt);
    void advance_interpolation(float dt);
    // The local player's body against the server's position, carried ahead
    // along the walk.
    glm::vec3 corrected_local_position(float dt);
    void correct_local_velocity(float dt);
    void update_visibility(const glm::vec3& position, float dt);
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
// The part of the way to its target that a value approaching at the rate
// (v += (t - v) x rate x dt) covers in one frame of dt seconds, capped at all
// of it: a frame longer than 1/rate (a slow frame on a busy machine) lands on
// the target rather than past it. Uncapped, frames longer than 2/rate would
// swing the value further from its target each time, and a run of them
// would turn the camera over instead of settling it.
float approach_step(float rate, float dt);
// One axis of the snapshot interpolation: toward target at the pace that
// covers target - start in one snapshot period, never beyond it.
float interpolate_pos(float current, float target, float start, float dt);
