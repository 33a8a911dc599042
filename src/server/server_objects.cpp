// Server projectiles and objectives: bullets, rockets, intel, spawn points, crates and blocks.
#include "server.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "script.h"

// ---------------------------------------------------------------------------
// Projectiles and objectives

void Bullet::on_hit(World::WorldObject* target)
{
    // A bullet always deals 1.0, which Character::apply_damage turns into 10 hit points.
    target->apply_damage(1.0f, this);
}

void Rocket::on_destroy()
{
    World::Rocket::on_destroy();
    // The blast is centred one velocity/60 step back along the rocket's path: a velocity of
    // (0,0,-60) moves the centre by (0,0,1). A non-finite centre cancels the blast.
    glm::vec3 center = get_center(true) - get_velocity() / 60.0f;
    if (!is_finite(center))
        return;
    std::vector<World::WorldObject*> found;
    world->test_aabb(center, ROCKET_BLAST_SIZE, World::PROJECTILE_GROUP, World::PROJECTILE_MASK, found);
    for (World::WorldObject* o : found) {
        if (o->destroyed)
            continue;
        glm::vec3 c = o->get_center(true);
        // Any object with something else between it and the centre is shielded from the blast.
        World::WorldObject* hit = world->test_ray(center, c, false);
        if (hit != nullptr && hit != o)
            continue;
        // Damage falls off linearly with distance. At half the blast size away f is 0.5, giving
        // 5.0 damage (50 hit points on a character). Past the box edge f clamps to 0.
        float f = 1.0f - glm::length(c - center) / ROCKET_BLAST_SIZE;
        if (f < 0.0f)
            f = 0.0f;
        o->apply_damage(f * 10.0f, this);
    }
}

Intel::Intel(ServerHost* host, const glm::vec3& position, char team)
    : World::Intel(host->world, position, team), home(position), host(host), returning(false),
      return_timer(0.0f)
{
    enable_collision_callback();
}

void Intel::on_collision(World::WorldObject* other, btManifoldPoint&, bool)
{
    // Only a character can pick the intel up, and only while no one carries it.
    if (carrier != nullptr || other->type != World::CHARACTER_OBJECT)
        return;
    Character* c = static_cast<Character*>(other);
    if (c->dead || uint8_t(c->team) == team)
        return;
    // The hook may refuse the pickup. Since it runs script code, the intel and the character are
    // checked again afterwards.
    if (!c->script->call_handler("on_intel_pickup"))
        return;
    if (destroyed || c->destroyed)
        return;
    set_character(c);
}

// Runs whenever the carrier changes. Only a drop, with no new carrier, moves the intel.
void Intel::on_set(World::Character* new_carrier)
{
    if (new_carrier != nullptr)
        return;
    // reset sets this flag so that a capture sends the intel straight home.
    if (returning) {
        returning = false;
        return_timer = 0.0f;
        set_position(home, false);
        return;
    }
    Character* old = static_cast<Character*>(carrier);
    if (old == nullptr)
        return;
    // A carrier who did not fall to death leaves the intel where they stood, to return after
    // INTEL_RETURN_TIME. One killed by a fall (the same speed test as Character::update) sends it
    // home at once.
    if (old->last_velocity.z > FALL_DEATH_SPEED) {
        return_timer = INTEL_RETURN_TIME;
        set_position(old->get_position(true), false);
    } else {
        return_timer = 0.0f;
        set_position(home, false);
    }
    old->script->call_void("on_intel_lose");
}

void Intel::update(float step)
{
    World::Intel::update(step);
    // The countdown runs only for a dropped intel that has a return time pending.
    if (carrier != nullptr || return_timer <= 0.0f)
        return;
    return_timer -= step;
    if (return_timer <= 0.0f) {
        set_position(home, false);
        update_state();
        host->scripts->call_void("on_intel_return");
    }
}

void Intel::reset()
{
    returning = true;
    set_character(nullptr);
}

SpawnPoint::SpawnPoint(ServerHost* host, const glm::vec3& position, char team)
    : World::SpawnPoint(host->world, position, team), host(host)
{
    enable_collision_callback();
}

void SpawnPoint::on_collision(World::WorldObject* other, btManifoldPoint&, bool)
{
    if (other->type != World::CHARACTER_OBJECT)
        return;
    Character* c = static_cast<Character*>(other);
    if (uint8_t(c->team) != team)
        return;
    // heal sets heal_timer to 10, so standing on the spawn heals at most once per ten seconds of
    // updates.
    if (c->heal_timer <= 0.0f)
        c->heal();
    World::Entity* carried = c->entity;
    if (carried != nullptr && carried->entity_type == World::INTEL_ENTITY) {
        // Capturing needs the script's consent. reset then sends the intel home through on_set.
        if (!c->script->call_handler("on_intel_capture"))
            return;
        // The hook may have changed things; capture only what is still carried.
        if (c->entity == carried && !carried->destroyed)
            static_cast<Intel*>(carried)->reset();
    }
}

Crate::Crate(ServerHost* host, const glm::vec3& position, CrateData* slot)
    : World::Crate(host->world, position), host(host), slot(slot)
{
    enable_collision_callback();
    // The counter and the slot flag are undone together in on_destroy.
    host->crate_count += 1;
    slot->present = true;
}

void Crate::on_collision(World::WorldObject* other, btManifoldPoint&, bool)
{
    // The destroyed check keeps a second contact in the same step from granting the rockets twice.
    if (destroyed || other->type != World::CHARACTER_OBJECT)
        return;
    // Whoever touches it takes it, whatever its team and alive or not.
    Character* c = static_cast<Character*>(other);
    c->play_sound("heal", false);
    c->add_ammo(RPG_TOOL, CRATE_ROCKETS);
    destroy();
}

void Crate::on_destroy()
{
    slot->present = false;
    host->crate_count -= 1;
    World::Crate::on_destroy();
}

BlockObject::BlockObject(ServerHost* host, const glm::vec3& position, const RGBColor& color)
    : World::BlockObject(host->world, position, color)
{ }

void BlockObject::apply_damage(float amount, World::WorldObject* source)
{
    if (destroyed)
        return;
    World::BlockObject::apply_damage(amount, source);
    if (!is_destroyed())
        return;
    // Clients are told by index, once, when base damage has finished the block. The destroyed
    // check at the top makes later hits do nothing.
    RemoveBlocks packet;
    packet.indices.push_back(get_index());
    static_cast<ServerWorld*>(world)->host->broadcast_packet(packet);
    destroy();
}
