// Entities: intel, spawn points, crates, model entities and trains (namespace World).
#include "world_entity.h"

#include "voxel.h"
#include "world_character.h"

#include <cmath>

#include <btBulletDynamicsCommon.h>

namespace World {

namespace {

const float STATIC_FRICTION = 0.5f;

const float TRAIN_SCALE = 10.0f;
const float TRAIN_MASS = 5000.0f;
const float TRAIN_SPEED = 30.0f;  // units/s towards the node
const float TRAIN_ARRIVED = 5.0f; // units from the node

// Contacts below this impulse leave a model entity alone; above it, half of
// the excess is damage.
const float IMPACT_THRESHOLD = 400.0f;
const float IMPACT_DAMAGE_FACTOR = 0.5f;

const uint8_t NO_TEAM = 255;

} // namespace

// Entity

Entity::Entity(World* world, EntityType type, char team)
    : WorldObject(world, ENTITY_OBJECT), id(0), entity_type(type), carrier(nullptr), team(uint8_t(team)),
      dynamic(false)
{ }

Entity::~Entity()
{
    // Deleted without destroy (a new map, a world going away): the carrier
    // must not keep pointing here.
    if (carrier != nullptr && carrier->entity == this)
        carrier->entity = nullptr;
}

glm::vec3 Entity::get_position(bool interpolated)
{
    if (carrier != nullptr)
        return carrier->get_position(interpolated);
    return WorldObject::get_position(interpolated);
}

void Entity::on_destroy()
{
    if (carrier != nullptr) {
        if (carrier->entity == this)
            carrier->entity = nullptr;
        carrier = nullptr;
    }
    // Only what was announced (with its body) is withdrawn.
    if (body != nullptr)
        world->on_entity_destroy(this);
}

void Entity::on_set(Character*)
{ }

void Entity::draw_overhead(const glm::vec3&)
{ }

bool Entity::set_node(WorldObject*, bool)
{
    return false;
}

void Entity::set_health(int)
{ }

int Entity::get_health()
{
    return 0;
}

void Entity::set_character(Character* who)
{
    if (who == carrier)
        return;
    // A character carries one entity: the one it held before is let go
    // first, so no second entity keeps pointing at it.
    if (who != nullptr && who->entity != nullptr && who->entity != this)
        who->remove_entity();
    if (carrier != nullptr && carrier->entity == this)
        carrier->entity = nullptr;
    on_set(who); // the old carrier is still visible here
    carrier = who;
    if (who != nullptr)
        who->entity = this;
    update_state();
}

void Entity::set_team(char value)
{
    team = uint8_t(value);
    update_state();
}

void Entity::update_state()
{
    if (body != nullptr)
        world->on_entity_change(this);
}

// Sensors

Intel::Intel(World* world, const glm::vec3& position, char team) : Entity(world, INTEL_ENTITY, team)
{
    initialize(&common_entity_shape, position, 0.0f, STATIC_FRICTION, 0.0f, SENSOR_GROUP, SENSOR_MASK);
    set_contact_response(false);
}

SpawnPoint::SpawnPoint(World* world, const glm::vec3& position, char team) : Entity(world, SPAWN_ENTITY, team)
{
    initialize(&common_entity_shape, position, 0.0f, STATIC_FRICTION, 0.0f, SENSOR_GROUP, SENSOR_MASK);
    set_contact_response(false);
}

Crate::Crate(World* world, const glm::vec3& position) : Entity(world, CRATE_ENTITY, char(NO_TEAM))
{
    initialize(&common_entity_shape, position, 0.0f, STATIC_FRICTION, 0.0f, SENSOR_GROUP, SENSOR_MASK);
    set_contact_response(false);
}

// ModelEntity

ModelEntity::ModelEntity(World* world, VoxelFile* model, const glm::vec3& position, float scale, int health)
    : Entity(world, MODEL_ENTITY, char(NO_TEAM)), model(nullptr), scale(1.0f), health(health)
{
    set_entity(model, position, scale);
    if (body == nullptr)
        set_position(position);
}

ModelEntity::ModelEntity(World* world)
    : Entity(world, MODEL_ENTITY, char(NO_TEAM)), model(nullptr), scale(1.0f), health(0)
{ }

void ModelEntity::set_entity(VoxelFile* voxel, const glm::vec3& where, float new_scale)
{
    if (model != nullptr || voxel == nullptr)
        return;
    scale = new_scale;
    model = voxel;
    initialize(voxel->get_shape(scale), where, 0.0f, STATIC_FRICTION, 0.0f, STATIC_GROUP, STATIC_MASK);
#ifndef BF_CLIENT
    // Hard contacts damage model entities on the server only.
    enable_collision_callback();
#endif
}

void ModelEntity::on_collision(WorldObject* other, btManifoldPoint& point, bool)
{
    float impulse = point.getAppliedImpulse();
    if (impulse >= IMPACT_THRESHOLD)
        apply_damage((impulse - IMPACT_THRESHOLD) * IMPACT_DAMAGE_FACTOR, other);
}

void ModelEntity::apply_damage(float damage, WorldObject*)
{
#ifdef BF_CLIENT
    // The client follows the server's health and destruction messages.
    (void)damage;
#else
    health -= int(damage);
    if (health >= 1)
        update_state();
    else if (!destroyed)
        destroy();
#endif
}

void ModelEntity::set_health(int value)
{
    health = value;
}

int ModelEntity::get_health()
{
    return health;
}

// DynamicEntity

DynamicEntity::DynamicEntity(World* world, EntityType type, char team)
    : Entity(world, type, team), velocity(0.0f)
{
    dynamic = true;
}

void DynamicEntity::update(float)
{
    set_velocity(velocity);
}

void DynamicEntity::set_constant_velocity(const glm::vec3& value)
{
    velocity = value;
}

// Train

VoxelFile* Train::get_voxel()
{
    // Kept once loaded; a missing model is asked for again next time.
    static VoxelFile* voxel = nullptr;
    if (voxel == nullptr)
        voxel = load_voxel("train");
    return voxel;
}

Train::Train(World* world, const glm::vec3& position) : DynamicEntity(world, TRAIN_ENTITY, char(NO_TEAM))
{
    VoxelFile* voxel = get_voxel();
    // Without its model the train still exists for the scripts and the
    // snapshots, with an empty shape that touches nothing.
    CollisionShape* shape = voxel != nullptr ? voxel->get_shape(TRAIN_SCALE) : nullptr;
    initialize(shape, position, TRAIN_MASS, STATIC_FRICTION, 0.0f, STATIC_GROUP, STATIC_MASK);
    body->setAngularFactor(btVector3(0, 0, 0));
    body->setSleepingThresholds(0, 0);
}

void Train::update(float step)
{
    set_velocity(velocity);
    if (velocity.x == 0.0f && velocity.y == 0.0f)
        return;
    glm::quat q = get_rotation(false);
    float current = std::atan2(2.0f * (q.x * q.y + q.z * q.w), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    float target = std::atan2(velocity.y, velocity.x);
    // Not wrapped: a turn across +-180 degrees goes the long way round.
    float heading = current + (target - current) * step;
    set_euler_rotation(0.0f, 0.0f, heading);
}

bool Train::set_node(WorldObject* node, bool teleport)
{
    if (node == nullptr) {
        velocity = glm::vec3(0.0f);
        return true;
    }
    if (teleport) {
        set_position(node->get_position(true), true);
        velocity = glm::vec3(0.0f);
        return true;
    }
    glm::vec3 d = node->get_position(true) - get_position(true);
    float l = glm::length(d);
    if (l < TRAIN_ARRIVED) {
        velocity = glm::vec3(0.0f);
        return false;
    }
    velocity = d / l * TRAIN_SPEED;
    return true;
}

} // namespace World
