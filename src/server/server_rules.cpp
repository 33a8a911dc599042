// The server world and the rules of the server's characters: hit points, damage, kills, healing, scores, teams, ammunition.
#include "server.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "script.h"

// ---------------------------------------------------------------------------
// ServerWorld

ServerWorld::ServerWorld(ServerHost* host) : host(host)
{ }

void set_entity_packet(ChangeEntity& packet, World::Entity* e)
{
    packet.id = e->id;
    // 255 marks an entity that nobody carries. A carrier whose player has left also reads 255
    // through get_id.
    packet.carrier = e->carrier != nullptr ? static_cast<Character*>(e->carrier)->get_id() : 255;
    packet.position = e->get_position(true);
    packet.team = e->team;
    packet.health = e->get_health();
    // Model and scale are reset on every call, so non-model entities send an empty model and a
    // scale of 0.
    packet.model.clear();
    packet.scale = 0.0f;
    if (e->entity_type == World::MODEL_ENTITY) {
        World::ModelEntity* model = static_cast<World::ModelEntity*>(e);
        if (model->model != nullptr)
            packet.model = model->model->name;
        packet.scale = model->scale;
    }
}

void ServerWorld::on_entity_create(::World::Entity* entity)
{
    // Ids come from the host's pool. A negative result means no id is free.
    int id = host->id_pool.take();
    if (id < 0) {
        // Creation sites check for a free id first; this entity stays local.
        std::printf("No free entity id: the entity is not announced\n");
        entity->id = 255;
        return;
    }
    entity->id = uint8_t(id);
    CreateEntity create;
    create.id = entity->id;
    create.entity_type = uint8_t(entity->entity_type);
    // Clients receive the type first, then the full state through on_entity_change.
    host->broadcast_packet(create);
    on_entity_change(entity);
}

void ServerWorld::on_entity_change(::World::Entity* entity)
{
    ChangeEntity packet;
    set_entity_packet(packet, entity);
    host->broadcast_packet(packet);
}

void ServerWorld::on_entity_destroy(::World::Entity* entity)
{
    // The id goes back to the pool before DestroyEntity is sent, so the next created entity may
    // reuse it.
    host->id_pool.release(entity->id);
    DestroyEntity packet;
    packet.id = entity->id;
    host->broadcast_packet(packet);
    host->forget_entity(entity);
}

// ---------------------------------------------------------------------------
// Character

Character::Character(
    World::World* world, ServerPeer* peer, const std::string& name, const glm::vec3& position, char team)
    : World::Character(world, name, position, team), hp(0.0f), peer(peer), script(nullptr), jumped(false),
      heal_timer(0.0f), last_velocity(0.0f)
{
    // Each character owns its script wrapper, and the destructor deletes it.
    script = new ScriptCharacter(static_cast<ServerWorld*>(world)->host->scripts, this);
}

Character::~Character()
{
    delete script;
}

uint8_t Character::get_id() const
{
    // Returns 255 once the player has left, because on_disconnect clears peer.
    return peer != nullptr ? peer->id : 255;
}

ServerHost* Character::get_host() const
{
    return static_cast<ServerWorld*>(world)->host;
}

void Character::send(const Packet& packet)
{
    if (peer != nullptr)
        peer->send_packet(packet);
}

void Character::update(float step)
{
    // heal_timer counts down every step, going below zero too. SpawnPoint heals when it is at or
    // under zero.
    heal_timer -= step;
    World::Character::update(step);
    if (!dead && !destroyed) {
        // The velocity is kept for Intel::on_set, which uses it to tell a fall death from other
        // drops.
        last_velocity = get_velocity();
        if (last_velocity.z <= FALL_DEATH_SPEED)
            kill();
    }
}

void Character::set_hp(float value, bool damaged, Character* attacker)
{
    // Clamps the value to 0..255. The negated test also maps NaN to 0.
    if (value >= 255.0f)
        value = 255.0f;
    else if (!(value >= 0.0f))
        value = 0.0f;
    // The attacker's client receives a HitPacket, except when the damage is self-inflicted.
    if (attacker != nullptr && attacker != this && attacker->peer != nullptr) {
        HitPacket hit;
        hit.id = get_id();
        attacker->send(hit);
    }
    hp = value;
    // A positive value is reported to this player rounded down, so 37.9 becomes 37. Reaching zero
    // kills only once.
    if (hp > 0.0f) {
        HPPacket packet;
        packet.hp = uint8_t(int(hp));
        packet.damaged = damaged;
        send(packet);
    } else if (!dead) {
        kill(attacker);
    }
}

void Character::apply_damage(float damage, World::WorldObject* source)
{
    if (dead)
        return;
    Character* attacker = nullptr;
    if (source != nullptr) {
        // Damage from bullets and rockets is credited to their owner.
        if (source->type == World::BULLET_OBJECT)
            attacker = static_cast<Character*>(static_cast<World::Bullet*>(source)->owner);
        else if (source->type == World::ROCKET_OBJECT)
            attacker = static_cast<Character*>(static_cast<World::Rocket*>(source)->owner);
        else if (source->type == World::CHARACTER_OBJECT)
            attacker = static_cast<Character*>(source);
    }
    // A shooter who has left is no attacker.
    if (attacker != nullptr && (attacker->peer == nullptr || attacker->destroyed))
        attacker = nullptr;
    // The hook may cancel the damage entirely.
    if (!script->call_handler("on_hit", attacker != nullptr ? attacker->script : nullptr))
        return;
    // Damage is scaled by 10 and truncated: a bullet's 1.0 removes 10 hit points, and a rocket's
    // 0.26 removes 2.
    set_hp(hp - float(int(damage * 10.0f)), true, attacker);
}

void Character::kill()
{
    kill(nullptr);
}

void Character::kill(Character* killer)
{
    if (dead)
        return;
    World::Character::kill();
    // Any carried entity is dropped first, so an intel carrier loses it at the moment of death.
    remove_entity();
    KillPacket packet;
    packet.victim = get_id();
    packet.killer = killer != nullptr ? killer->get_id() : 255;
    get_host()->broadcast_packet(packet);
    // A respawn is scheduled only for team players who are still connected.
    if (team != 0 && peer != nullptr)
        peer->respawn(RESPAWN_TIME);
    if (killer != nullptr)
        script->call_void("on_death", killer->script);
    else
        script->call_void("on_death");
}

void Character::heal()
{
    // Blocks further SpawnPoint heals for ten seconds of updates.
    heal_timer = 10.0f;
    for (int t = 0; t < TOOL_COUNT; ++t) {
        Tool* tool = get_tool(t);
        if (tool == nullptr)
            continue;
        // Each tool is refilled and its ammo sent, and then hp is set to 100.
        tool->reset();
        update_ammo(tool);
    }
    set_hp(100.0f, false, nullptr);
    play_sound("heal", false);
}

void Character::reset()
{
    World::Character::reset();
    heal_timer = 0.0f;
}

void Character::set_score(int s)
{
    score = s;
    ScorePacket packet;
    packet.id = get_id();
    packet.score = s;
    get_host()->broadcast_packet(packet);
}

void Character::set_team(char t)
{
    team = t;
    // The kill comes before the team broadcast. Since team is already set, a move to team 0
    // schedules no respawn in kill.
    if (!dead)
        kill();
    ServerSetTeam packet;
    packet.id = get_id();
    packet.team = uint8_t(t);
    get_host()->broadcast_packet(packet);
}

void Character::set_tool(ToolType t)
{
    World::Character::set_tool(t);
    ServerSetTool packet;
    packet.id = get_id();
    packet.tool = uint8_t(t);
    // The player's own client chose the tool, so only the others are told.
    get_host()->broadcast_except(packet, peer);
}

bool Character::use_tool()
{
    bool used = World::Character::use_tool();
    // Only limited tools report ammo after use.
    if (used && is_limited(tool))
        update_ammo(tool);
    return used;
}

void Character::add_ammo(ToolType t, int n)
{
    Tool* tool = get_tool(t);
    if (tool == nullptr)
        return;
    // Tool::set receives the sum, and update_ammo then sends the resulting count.
    tool->set(tool->ammo + n);
    update_ammo(tool);
}

void Character::update_ammo(Tool* tool)
{
    if (!is_limited(tool))
        return;
    SetAmmo packet;
    packet.tool = uint8_t(tool->type);
    packet.ammo = uint8_t(tool->ammo);
    send(packet);
}

void Character::play_sound(const std::string& name, bool event)
{
    PlaySample packet;
    packet.name = name;
    packet.event = event;
    // Sounds go only to this character's own client.
    send(packet);
}
