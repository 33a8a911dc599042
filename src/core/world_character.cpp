// Characters: walking, jumping, tools and carrying (namespace World).
#include "world_character.h"

#include "world_entity.h"

#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>

namespace World {

namespace {

const float CHARACTER_MASS = 1.0f;

const float JUMP_SPEED = 270.0f; // units/s, vertical
const float GRAVITY = -600.0f;
const float CRUSH_IMPULSE = 850.0f;

// Ground rays start this far above the feet; the per-step test reaches this
// far below them. Tried in this order, the first hit wins.
const float GROUND_RAY_TOP = 60.0f;
const float GROUND_DEPTH = 5.0f;
const float GROUND_RAYS[5][2]
    = {{0.0f, 0.0f}, {-10.5f, -10.5f}, {10.5f, -10.5f}, {10.5f, 10.5f}, {-10.5f, 10.5f}};

const float HITSCAN_RANGE = 5000.0f;
const float HITSCAN_DAMAGE = 5.0f;
const float PICKAXE_RANGE = 125.0f;
const float PICKAXE_DAMAGE = 4.0f;

float to_radians(float degrees)
{
    return degrees * float(M_PI) / 180.0f;
}

// False for a zero, infinite or NaN vector.
bool get_unit(const glm::vec3& v, glm::vec3& unit)
{
    float length = glm::length(v);
    if (!std::isfinite(length) || length <= 0.0f)
        return false;
    unit = v / length;
    return std::isfinite(unit.x) && std::isfinite(unit.y) && std::isfinite(unit.z);
}

// The ground test needs only whether a ray meets the static world, so the
// first hit ends the query instead of the search for the closest one.
struct AnyHitRayCallback : public btCollisionWorld::RayResultCallback
{
    AnyHitRayCallback()
    {
        m_collisionFilterGroup = RAY_GROUP;
        m_collisionFilterMask = RAY_MASK;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool) override
    {
        m_collisionObject = result.m_collisionObject;
        // A fraction of 0 stops Bullet from testing any further body or child.
        m_closestHitFraction = 0.0f;
        return 0.0f;
    }
};

} // namespace

Character::Character(World* world, const std::string& name, const glm::vec3& position, char team)
    : WorldObject(world, CHARACTER_OBJECT), team(team), walking(false), jump(false), look_angle(0.0f),
      walk_angle(0.0f), dead(false), entity(nullptr), name(name), score(0), look_direction(0.0f),
      on_ground(false), tools(), tool(nullptr), cooldown(0.0f)
{
    initialize(get_character_shape(), position, CHARACTER_MASS, 0.0f, 0.0f, CHARACTER_GROUP, CHARACTER_MASK);
    body->setAngularFactor(btVector3(0, 0, 0));
    body->setSleepingThresholds(0, 0);
    tools[HANDGUN_TOOL] = create_tool(HANDGUN_TOOL);
    tool = tools[HANDGUN_TOOL];
    make_dead();
#ifndef BF_CLIENT
    // Crush kills and the server's own contact rules happen on the server only.
    enable_collision_callback();
#endif
}

Character::~Character()
{
    // Deleted without destroy (a world going away): leave no carrier pointing here.
    if (entity != nullptr && entity->carrier == this)
        entity->carrier = nullptr;
    for (Tool*& t : tools) {
        delete t;
        t = nullptr;
    }
}

void Character::make_dead()
{
    dead = true;
    set_gravity(glm::vec3(0.0f));
    set_contact_response(false);
    set_velocity(glm::vec3(0.0f));
}

void Character::kill()
{
    if (dead)
        return;
    make_dead();
}

void Character::set_dead(bool value)
{
    if (value == dead)
        return;
    if (value) {
        make_dead();
        return;
    }
    dead = false;
    set_gravity(glm::vec3(0.0f, 0.0f, GRAVITY));
    set_velocity(glm::vec3(0.0f));
    set_contact_response(true);
}

void Character::on_reset()
{
    // The base kill, whatever the derived classes add to theirs.
    if (!dead)
        make_dead();
    entity = nullptr;
}

void Character::on_destroy()
{
    // A character going away drops what it carries, as a leaving player does,
    // and its bullets and rockets in flight forget it, so nothing keeps
    // pointing at it once the world deletes it.
    remove_entity();
    world->clear_owner(this);
}

void Character::update(float step)
{
    if (dead) {
        set_velocity(glm::vec3(0.0f));
        return;
    }
    if (cooldown > 0.0f)
        cooldown = std::max(cooldown - step, 0.0f);

    glm::vec3 velocity = get_velocity();
    if (walking) {
        float a = to_radians(walk_angle);
        velocity.x = std::cos(a) * WALK_SPEED;
        velocity.y = std::sin(a) * WALK_SPEED;
    } else {
        velocity.x = 0.0f;
        velocity.y = 0.0f;
    }
    on_ground = test_ground(GROUND_DEPTH);
    if (on_ground && jump) {
        velocity.z = JUMP_SPEED;
        jump = false;
    }
    set_velocity(velocity);
}

void Character::on_collision(WorldObject*, btManifoldPoint& point, bool)
{
    if (!dead && point.getAppliedImpulse() >= CRUSH_IMPULSE)
        kill();
}

void Character::reset()
{
    for (Tool* t : tools) {
        if (t != nullptr)
            t->set(0);
    }
    set_velocity(glm::vec3(0.0f));
}

Tool* Character::get_tool(ToolType type)
{
    if (type < 0 || type >= TOOL_COUNT)
        return nullptr;
    if (tools[type] == nullptr)
        tools[type] = create_tool(type);
    return tools[type];
}

Tool* Character::set_tool(ToolType type)
{
    Tool* t = get_tool(type);
    if (t != nullptr)
        tool = t;
    return t;
}

bool Character::is_tool(ToolType type)
{
    return !dead && tool != nullptr && tool->type == type;
}

bool Character::use_tool()
{
    if (dead || tool == nullptr)
        return false;
#ifdef BF_CLIENT
    // The client keeps the fire rate; the server only counts ammunition.
    if (cooldown > 0.0f)
        return false;
#endif
    if (!tool->use())
        return false;
    cooldown = tool->delay;
    return true;
}

void Character::set_walk(bool value, float angle)
{
    walking = value;
    walk_angle = angle;
}

void Character::set_look_angle(float degrees)
{
    look_angle = degrees;
}

void Character::set_look_direction(const glm::vec3& direction)
{
    // A zero or broken direction has no aim to take: keep the old one.
    glm::vec3 unit;
    if (get_unit(direction, unit))
        look_direction = unit;
}

void Character::set_jump(bool value)
{
    jump = value;
}

void Character::do_jump()
{
    glm::vec3 velocity = get_velocity();
    velocity.z = JUMP_SPEED;
    set_velocity(velocity);
    jump = false;
}

bool Character::test_ground(float dx, float dy, float depth)
{
    glm::vec3 p = get_position(false);
    float top = p.z + GROUND_RAY_TOP;
    btVector3 from(p.x + dx, p.y + dy, top);
    btVector3 to(p.x + dx, p.y + dy, top - (depth + GROUND_RAY_TOP));
    if (!std::isfinite(from.x()) || !std::isfinite(from.y()) || !std::isfinite(from.z())
        || !std::isfinite(to.z()))
        return false;
    AnyHitRayCallback callback;
    world->dynamics_world->rayTest(from, to, callback);
    return callback.hasHit() && callback.m_collisionObject->getUserPointer() != nullptr;
}

bool Character::test_ground(float depth)
{
    for (const float* offset : GROUND_RAYS) {
        if (test_ground(offset[0], offset[1], depth))
            return true;
    }
    return false;
}

void Character::get_gun_pos(glm::vec3& out)
{
    float a = to_radians(look_angle);
    glm::vec3 p = get_position(true);
    out = glm::vec3(p.x + 20.0f * std::cos(a) + 10.0f * std::sin(a),
        p.y + 20.0f * std::sin(a) - 10.0f * std::cos(a), p.z + 40.0f);
}

// The direction comes from a peer's shot: it is made a unit vector, so the
// ranges hold whatever its length, and a zero or broken one shoots nothing.
void Character::hitscan(const glm::vec3& origin, const glm::vec3& direction)
{
    glm::vec3 unit;
    if (!get_unit(direction, unit))
        return;
    WorldObject* hit = world->test_ray(origin, origin + unit * HITSCAN_RANGE, true);
    if (hit != nullptr)
        hit->apply_damage(HITSCAN_DAMAGE, this);
}

void Character::use_pickaxe(const glm::vec3& origin, const glm::vec3& direction)
{
    glm::vec3 unit;
    if (!get_unit(direction, unit))
        return;
    WorldObject* hit = world->test_ray(origin, origin + unit * PICKAXE_RANGE, false);
    if (hit != nullptr)
        hit->apply_damage(PICKAXE_DAMAGE, nullptr);
}

void Character::remove_entity()
{
    Entity* e = entity;
    if (e == nullptr || e->carrier == nullptr)
        return;
    entity = nullptr;
    e->on_set(nullptr); // the entity still sees its carrier here
    e->carrier = nullptr;
    e->update_state();
}

} // namespace World
