// World objects: blocks, props, bullets, rockets and train nodes.
#include "world.h"

#include <cmath>
#include <cstdlib>

#include "voxel.h"
#include "world_character.h"
#include "world_entity.h"

namespace World {

// Projectiles fly through the shooter's own body only: every other body,
// a dead character's included, ends them.
static inline bool passes_through(WorldObject* other, Character* owner)
{
    // A null owner never passes through, so a projectile without a shooter is ended by every body
    // it touches.
    return owner != nullptr && other == static_cast<WorldObject*>(owner);
}

// Queries between two steps see a moved body where it now is.
static inline void refresh_bounds(WorldObject* object)
{
    // updateSingleAabb works on the body's broadphase proxy, so an object without a body, one
    // already destroyed, or one with no broadphase handle is skipped.
    if (object->body != nullptr && !object->destroyed && object->body->getBroadphaseHandle() != nullptr)
        object->world->dynamics_world->updateSingleAabb(object->body);
}

// WorldObject

WorldObject::WorldObject(World* world, ObjectType type)
    : world(world), type(type), destroyed(false), body(nullptr), shape(nullptr), motion_state(nullptr),
      offset(0.0f), collision_callback(false), rest_position(0.0f)
{
    // The registration order in objects is what BlockObject::get_index counts along, so a block's
    // index depends on when it was constructed.
    world->objects.push_back(this);
}

WorldObject::~WorldObject()
{
#ifdef BF_CLIENT
    if (world->block_listener != nullptr)
        world->block_listener->on_remove(this);
#endif
    // destroy has already taken a destroyed object's body out of the dynamics world, so only a
    // live body is removed here before it is freed.
    if (body != nullptr && !destroyed)
        world->dynamics_world->removeRigidBody(body);
    delete motion_state;
    delete body;
}

void WorldObject::update(float)
{ }

void WorldObject::on_collision(WorldObject*, btManifoldPoint&, bool)
{ }

glm::vec3 WorldObject::get_position(bool interpolated)
{
    // The body's origin is the position plus offset (see initialize), so subtracting offset
    // returns the position given: placed at (10,0,0) with offset (0.5,0.5,0.5), the body sits at
    // (10.5,0.5,0.5) and this returns (10,0,0).
    return get_center(interpolated) - offset;
}

void WorldObject::apply_damage(float, WorldObject*)
{ }

void WorldObject::on_destroy()
{ }

void WorldObject::on_reset()
{ }

void WorldObject::initialize(CollisionShape* collision_shape, const glm::vec3& position, float mass,
    float friction, float restitution, short group, short mask)
{
    // Runs once per object: a second call keeps the first shape, mass and groups.
    if (body != nullptr)
        return;
    if (collision_shape != nullptr) {
        shape = collision_shape->get_shape(offset);
    } else {
        // Without a shape the body still exists, with the empty shape and no offset, so it is
        // placed exactly at position.
        shape = &empty_shape;
        offset = glm::vec3(0.0f);
    }
    btTransform start;
    start.setIdentity();
    start.setOrigin(to_bt(position + offset));
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // Zero mass makes a static body with zero inertia; inertia is computed only for bodies that
    // move.
    if (mass != 0.0f)
        shape->calculateLocalInertia(mass, inertia);
    motion_state = new btDefaultMotionState(start);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion_state, shape, inertia);
    info.m_friction = friction;
    info.m_restitution = restitution;
    body = new btRigidBody(info);
    // Lets contact and ray results map a Bullet body back to its WorldObject.
    body->setUserPointer(this);
    world->dynamics_world->addRigidBody(body, group, mask);
    // Entities are announced only here, once their body exists, which is why Entity::on_destroy
    // and update_state check body first.
    if (type == ENTITY_OBJECT)
        world->on_entity_create(static_cast<Entity*>(this));
}

void WorldObject::destroy()
{
    if (destroyed)
        return;
    destroyed = true;
    // Clearing the flag stops this object asking for collision callbacks after it is gone.
    collision_callback = false;
#ifdef BF_CLIENT
    if (world->block_listener != nullptr)
        world->block_listener->on_remove(this);
#endif
    // on_destroy runs while the body is still in the dynamics world; the body itself is freed only
    // by the destructor.
    on_destroy();
    if (body != nullptr)
        world->dynamics_world->removeRigidBody(body);
}

void WorldObject::enable_collision_callback()
{
    collision_callback = true;
}

void WorldObject::set_contact_response(bool on)
{
    if (body == nullptr)
        return;
    int flags = body->getCollisionFlags();
    // With CF_NO_CONTACT_RESPONSE set the body still produces contacts but Bullet applies no
    // collision response to them, which is how sensors and projectiles pass through while still
    // being reported.
    if (on)
        flags &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
    else
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body->setCollisionFlags(flags);
}

void WorldObject::set_enabled(bool on)
{
    if (body == nullptr)
        return;
    // forceActivationState overrides sleeping: DISABLE_SIMULATION takes the body out of simulation
    // until it is forced back to ACTIVE_TAG.
    body->forceActivationState(on ? ACTIVE_TAG : DISABLE_SIMULATION);
}

glm::vec3 WorldObject::get_center(bool interpolated)
{
    // A body-less object reports rest_position plus offset, so get_position still returns the last
    // position set.
    if (body == nullptr)
        return rest_position + offset;
    // The interpolated path reads the motion state, which can lag or lead the body's own transform
    // between sub-steps.
    if (interpolated) {
        btTransform transform;
        motion_state->getWorldTransform(transform);
        return to_glm(transform.getOrigin());
    }
    return to_glm(body->getWorldTransform().getOrigin());
}

glm::vec3 WorldObject::get_transform(const glm::vec3& local)
{
    if (body == nullptr)
        return rest_position + offset + local;
    btTransform transform;
    motion_state->getWorldTransform(transform);
    // Unlike get_center, this applies the motion state's rotation as well, so local is a point in
    // the object's rotated frame.
    return to_glm(transform * to_bt(local));
}

void WorldObject::set_position(const glm::vec3& position, bool body_only)
{
    // Kept even when there is a body, so the position survives for objects that never get one.
    rest_position = position;
    if (body == nullptr)
        return;
    btTransform transform = body->getWorldTransform();
    transform.setOrigin(to_bt(position + offset));
    body->setWorldTransform(transform);
    // With body_only the motion state keeps its old transform, so interpolated readers still see
    // the previous place until the simulation writes it again.
    if (!body_only)
        motion_state->setWorldTransform(transform);
    refresh_bounds(this);
}

void WorldObject::set_velocity(const glm::vec3& velocity)
{
    if (body != nullptr)
        body->setLinearVelocity(to_bt(velocity));
}

glm::vec3 WorldObject::get_velocity()
{
    if (body == nullptr)
        return glm::vec3(0.0f);
    return to_glm(body->getLinearVelocity());
}

void WorldObject::set_angular_velocity(const glm::vec3& velocity)
{
    if (body != nullptr)
        body->setAngularVelocity(to_bt(velocity));
}

void WorldObject::apply_central_impulse(const glm::vec3& impulse)
{
    if (body != nullptr)
        body->applyCentralImpulse(to_bt(impulse));
}

void WorldObject::set_gravity(const glm::vec3& gravity)
{
    if (body != nullptr)
        body->setGravity(to_bt(gravity));
}

void WorldObject::set_euler_rotation(float yaw, float pitch, float roll)
{
    if (body == nullptr)
        return;
    btQuaternion rotation;
    // Bullet's setEuler turns yaw about Y, pitch about X and roll about Z, so Train's heading,
    // passed as roll, turns it in the XY plane.
    rotation.setEuler(yaw, pitch, roll);
    btTransform transform = body->getWorldTransform();
    // Only the rotation changes; the origin and the motion state are left as they were.
    transform.setRotation(rotation);
    body->setWorldTransform(transform);
    refresh_bounds(this);
}

void WorldObject::set_rotation(const glm::quat& q)
{
    if (body == nullptr)
        return;
    btTransform transform = body->getWorldTransform();
    transform.setRotation(btQuaternion(q.x, q.y, q.z, q.w));
    body->setWorldTransform(transform);
    refresh_bounds(this);
}

glm::quat WorldObject::get_rotation(bool)
{
    if (body == nullptr)
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    btQuaternion q = body->getWorldTransform().getRotation();
    return glm::quat(q.w(), q.x(), q.y(), q.z()); // glm takes w first
}

// BlockObject

BlockObject::BlockObject(World* world, const glm::vec3& position, const RGBColor& color)
    : WorldObject(world, BLOCK_OBJECT), color(color), damage(0)
{
    initialize(get_block_shape(), position, 0.0f, 0.5f, 0.0f, STATIC_GROUP, STATIC_MASK);
    body->setLinearFactor(btVector3(0.0f, 0.0f, 1.0f));
    body->setAngularFactor(btVector3(0.0f, 0.0f, 0.0f));
    body->setSleepingThresholds(0.0f, 0.0f);
#ifdef BF_CLIENT
    if (world->block_listener != nullptr)
        world->block_listener->on_change(this);
#endif
}

void BlockObject::apply_damage(float d, WorldObject*)
{
    // Whole points only: two hits of 2.9 make 4. Out-of-range values add
    // nothing rather than overflow.
    if (!std::isfinite(d) || std::fabs(d) > 1.0e6f)
        return;
    // int truncates toward zero: -2.5 heals 2 points and any hit below 1 in size adds nothing.
    damage += int(d);
#ifdef BF_CLIENT
    if (int(d) != 0 && world->block_listener != nullptr)
        world->block_listener->on_change(this); // darker
#endif
}

bool BlockObject::is_destroyed()
{
    // Six whole points are needed: three hits of 2.9 make 6 and destroy the block, two make 4 and
    // do not.
    return damage > 5;
}

unsigned int BlockObject::get_index()
{
    // Counts the live blocks ahead of this one in objects: with [block A, model, destroyed block
    // B, this], the index is 1. If this is not in the list, the count of all live blocks is
    // returned.
    unsigned int index = 0;
    for (WorldObject* object : world->objects) {
        if (object == this)
            return index;
        if (object->type == BLOCK_OBJECT && !object->destroyed)
            index++;
    }
    return index;
}

// ModelObject

ModelObject::ModelObject(World* world, VoxelFile* voxel, const glm::vec3& position, float scale)
    : WorldObject(world, MODEL_OBJECT)
{
    CollisionShape* collision_shape = voxel != nullptr ? voxel->get_shape(scale) : nullptr;
    initialize(collision_shape, position, 0.0f, 0.5f, 0.0f, STATIC_GROUP, STATIC_MASK);
#ifdef BF_CLIENT
    model = voxel != nullptr ? voxel->get_model() : nullptr;
    this->scale = scale;
    hide = false;
    polygon_offset = float(rand()) / 2147483648.0f * 0.5f + 0.5f;
    if (world->block_listener != nullptr)
        world->block_listener->on_change(this);
#endif
}

// Bullet

Bullet::Bullet(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner)
    : WorldObject(world, BULLET_OBJECT), life(3.0f), owner(owner), direction(direction)
{
    // Starts two direction lengths ahead of origin and, with zero gravity, flies straight at 1000
    // times direction per second.
    initialize(
        get_bullet_shape(), origin + direction * 2.0f, 1.0f, 1.0f, 0.0f, PROJECTILE_GROUP, PROJECTILE_MASK);
    set_contact_response(false);
    set_velocity(direction * 1000.0f);
    set_gravity(glm::vec3(0.0f));
    // Set after initialize so every hit reaches on_collision.
    collision_callback = true;
}

void Bullet::update(float step)
{
    life -= step;
    if (life <= 0.0f && !destroyed)
        destroy();
}

void Bullet::on_collision(WorldObject* other, btManifoldPoint&, bool)
{
    if (passes_through(other, owner))
        return;
    // on_hit runs before destroy, and the destroyed check covers an on_hit that has already
    // destroyed the bullet.
    on_hit(other);
    if (!destroyed)
        destroy();
}

void Bullet::on_hit(WorldObject*)
{ }

// Rocket

Rocket::Rocket(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner)
    : WorldObject(world, ROCKET_OBJECT), life(7.0f), owner(owner)
{
    initialize(
        get_rocket_shape(), origin + direction * 4.0f, 1.0f, 1.0f, 0.0f, PROJECTILE_GROUP, PROJECTILE_MASK);
    set_contact_response(false);
    // An upward kick of 100 against gravity of -100 makes an arc: the kick's share of vertical
    // speed is used up after one second.
    set_velocity(direction * 1000.0f + glm::vec3(0.0f, 0.0f, 100.0f));
    set_gravity(glm::vec3(0.0f, 0.0f, -100.0f));
    collision_callback = true;
}

void Rocket::update(float step)
{
    life -= step;
    if (life <= 0.0f && !destroyed)
        destroy();
}

void Rocket::on_collision(WorldObject* other, btManifoldPoint&, bool)
{
    if (passes_through(other, owner))
        return;
    if (!destroyed)
        destroy();
}

glm::quat Rocket::get_rotation()
{
    glm::vec3 velocity = get_velocity();
    float length = glm::length(velocity);
    // The negated test also catches a NaN length; a zero, NaN or infinite velocity gives the
    // identity rotation.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return look_at(velocity / length);
}

#ifdef BF_CLIENT
// Tracer

Tracer::Tracer(World* world, Character* owner) : WorldObject(world, BULLET_OBJECT), owner(owner)
{ }
#endif

// Node

Node::Node(World* world, const glm::vec3& position) : WorldObject(world, NODE_OBJECT)
{
    // A node is a sensor that gives no contact response, so it has a body and a position for
    // trains to head for but pushes nothing.
    initialize(&common_entity_shape, position, 0.0f, 0.5f, 0.0f, SENSOR_GROUP, SENSOR_MASK);
    set_contact_response(false);
}

} // namespace World
