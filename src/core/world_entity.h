// Entities: intel, spawn points, crates, model entities and trains (namespace World).
#pragma once
#include "world.h"

#include <cstdint>

#include <btBulletDynamicsCommon.h>

class VoxelFile;

namespace World {

class Character;

// Entity kinds; the same numbers travel in CreateEntity.
enum EntityType { INTEL_ENTITY = 0, SPAWN_ENTITY = 1, TRAIN_ENTITY = 2, MODEL_ENTITY = 3, CRATE_ENTITY = 4 };

// A gameplay object announced to every client by a one-byte id. Every change
// of carrier, team, health or state is reported to the world's notifications.
class Entity : public WorldObject
{
public:
    uint8_t id; // set by the server's world, or from CreateEntity
    EntityType entity_type;
    Character* carrier; // the character holding it; its entity points back here
    uint8_t team;       // 255: none (any team)
    bool dynamic;       // moves by itself; carried by every world snapshot

    Entity(World* world, EntityType type, char team);
    ~Entity() override;

    // A carried entity is where its carrier is.
    glm::vec3 get_position(bool interpolated = false) override;
    void on_destroy() override;

    virtual void on_set(Character* new_carrier);
    virtual void draw_overhead(const glm::vec3& position);
    // node: any world object to head for (the scripts pass train nodes).
    virtual bool set_node(WorldObject* node, bool teleport);
    virtual void set_health(int health);
    virtual int get_health();

    void set_character(Character* who);
    void set_team(char team);
    // Reports a change to the world. An entity is announced when its body is
    // made, so one without a body (a model entity whose model is missing)
    // reports nothing.
    void update_state();
};

// The flag of a team: a sensor box the enemy picks up by touching it.
class Intel : public Entity
{
public:
    Intel(World* world, const glm::vec3& position, char team);
};

class SpawnPoint : public Entity
{
public:
    SpawnPoint(World* world, const glm::vec3& position, char team);
};

class Crate : public Entity
{
public:
    Crate(World* world, const glm::vec3& position);
};

// A destructible static voxel model. Made without a model (the client, until
// the server names one, or a model file that is missing) it has no body:
// nothing collides with it and rays pass through it.
class ModelEntity : public Entity
{
public:
    VoxelFile* model; // from the model cache, not owned; null until set
    float scale;      // world units per voxel
    int health;

    ModelEntity(World* world, VoxelFile* model, const glm::vec3& position, float scale, int health);
    explicit ModelEntity(World* world);

    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    void apply_damage(float damage, WorldObject* source) override;
    void set_health(int health) override;
    int get_health() override;

    // Gives a body-less model entity its model and body (and so announces it).
    void set_entity(VoxelFile* model, const glm::vec3& position, float scale);
};

// An entity that moves at a constant velocity, reapplied every sub-step.
class DynamicEntity : public Entity
{
public:
    glm::vec3 velocity;

    DynamicEntity(World* world, EntityType type, char team);

    void update(float step) override;
    void set_constant_velocity(const glm::vec3& velocity);
};

// A train driven from node to node by the scripts, turning towards where it
// goes. Its velocity is reapplied every sub-step, so it does not stop at a
// node by itself.
class Train : public DynamicEntity
{
public:
    explicit Train(World* world, const glm::vec3& position);

    void update(float step) override;
    bool set_node(WorldObject* node, bool teleport) override;

    static VoxelFile* get_voxel();
};

} // namespace World
