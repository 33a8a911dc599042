// The dedicated server: host, connected players, game rules and the master-server link.
#include "server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <physfs.h>

#include "datastream.h"
#include "script.h"
#include "timer.h"

// One loop pass and one snapshot period, as single-precision values.
static const float PASS_TIME = 1.0f / 60.0f;
// run_pass adds each pass's time to an accumulator and sends one WorldPacket for each whole 1/30 s
// in it, so at the 1/60 s pass rate a snapshot goes out about every second pass.
static const float SNAPSHOT_TIME = 1.0f / 30.0f;
// on_movement takes the client's reported position only if it lies within this many units of the
// server's own position; otherwise it keeps the server's position.
static const float MAX_MOVE_DISTANCE = 20.0f;
static const float JUMP_GROUND_DEPTH = 50.0f;
// Vertical speed at or below this kills the character in update, and Intel::on_set reads the same
// threshold to choose between dropping the intel in place and sending it home.
static const float FALL_DEATH_SPEED = -2000.0f;
// Seconds a dropped intel lies where its carrier fell before it goes back to its home position.
static const float INTEL_RETURN_TIME = 60.0f;
// Used both as the size passed to test_aabb and as the falloff radius: an object 100 units from
// the blast centre gets f = 1 - 100/400 = 0.75.
static const float ROCKET_BLAST_SIZE = 400.0f;
// Rockets added to the RPG tool by each crate pickup.
static const int CRATE_ROCKETS = 4;

// Guards client-supplied vectors and the rocket blast centre so that NaN or infinite values are
// dropped before they reach the world.
static bool is_finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A tool whose max is -1 counts as unlimited; only limited tools send SetAmmo packets.
static bool is_limited(const Tool* tool)
{
    return tool != nullptr && tool->max != -1;
}

// Replaces control bytes and DEL with '?' so that player names can go to the console log; bytes
// from 0x80 up pass through unchanged, and the length stays the same.
std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    return out;
}

// Accepts 1 to 64 characters drawn only from ASCII letters, digits, space, underscore and hyphen;
// a dot, a slash or an empty name fails.
bool is_sound_name(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
                  || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// IDPool

int IDPool::take()
{
    // A released id is handed out again before any new one, taking the first element of free_ids.
    if (!free_ids.empty()) {
        int id = *free_ids.begin();
        free_ids.erase(free_ids.begin());
        return id;
    }
    // New ids run from 0 through 255 so that they fit the uint8_t entity id; after that, take
    // returns -1 until something is released.
    if (next > 255)
        return -1;
    return next++;
}

void IDPool::release(int id)
{
    // Ids below zero or never yet handed out are ignored.
    if (id >= 0 && id < next)
        free_ids.insert(id);
}

bool IDPool::available() const
{
    // True exactly when take would return a non-negative id.
    return !free_ids.empty() || next <= 255;
}

void IDPool::reset()
{
    // Numbering starts again from 0, and earlier releases are forgotten.
    next = 0;
    free_ids.clear();
}

// ---------------------------------------------------------------------------
// ServerWorld

ServerWorld::ServerWorld(ServerHost* host) : host(host)
{
}

void set_entity_packet(ChangeEntity& packet, World::Entity* e)
{
    packet.id = e->id;
    // 255 stands for "no carrier"; the carrier is read through this file's Character to get its
    // peer id.
    packet.carrier = e->carrier != nullptr ? static_cast<Character*>(e->carrier)->get_id() : 255;
    packet.position = e->get_position(true);
    packet.team = e->team;
    packet.health = e->get_health();
    // Model name and scale are cleared first, so any entity other than a model sends an empty name
    // and zero scale.
    packet.model.clear();
    packet.scale = 0.0f;
    if (e->entity_type == World::MODEL_ENTITY) {
        World::ModelEntity* model = static_cast<World::ModelEntity*>(e);
        // A model entity whose model did not load still sends its scale, but with an empty name.
        if (model->model != nullptr)
            packet.model = model->model->name;
        packet.scale = model->scale;
    }
}

void ServerWorld::on_entity_create(::World::Entity* entity)
{
    // Every announced entity gets a pool id; a -1 here means all 256 ids are in use.
    int id = host->id_pool.take();
    if (id < 0) {
        // Creation sites check for a free id first; this entity stays local.
        std::printf("No free entity id: the entity is not announced\n");
        // 255 marks the entity as one that clients never heard of.
        entity->id = 255;
        return;
    }
    entity->id = uint8_t(id);
    // CreateEntity goes out before the full ChangeEntity, so clients have the slot before its
    // state arrives.
    CreateEntity create;
    create.id = entity->id;
    create.entity_type = uint8_t(entity->entity_type);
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
    // The id goes back to the pool before clients hear of the destruction, and forget_entity then
    // removes any script name bound to this object.
    host->id_pool.release(entity->id);
    DestroyEntity packet;
    packet.id = entity->id;
    host->broadcast_packet(packet);
    host->forget_entity(entity);
}

// ---------------------------------------------------------------------------
// Character

Character::Character(World::World* world, ServerPeer* peer, const std::string& name,
                     const glm::vec3& position, char team)
    : World::Character(world, name, position, team), hp(0.0f), peer(peer), script(nullptr), jumped(false),
      heal_timer(0.0f), last_velocity(0.0f)
{
    // The character owns its script wrapper, and the destructor deletes it.
    script = new ScriptCharacter(static_cast<ServerWorld*>(world)->host->scripts, this);
}

Character::~Character()
{
    delete script;
}

uint8_t Character::get_id() const
{
    // Reports 255 once on_disconnect has cleared the peer.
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
    // The timer keeps counting below zero; SpawnPoint heals only when it is at or below 0, so
    // heal, which sets it to 10, runs at most once every 10 seconds.
    heal_timer -= step;
    World::Character::update(step);
    if (!dead && !destroyed) {
        // Recorded only while alive, so after a death it still holds the last living velocity,
        // which Intel::on_set reads.
        last_velocity = get_velocity();
        if (last_velocity.z <= FALL_DEATH_SPEED)
            kill();
    }
}

void Character::set_hp(float value, bool damaged, Character* attacker)
{
    // Clamps to [0, 255]; the negated comparison also turns NaN into 0. For example 300 becomes
    // 255 and -5 becomes 0.
    if (value >= 255.0f)
        value = 255.0f;
    else if (!(value >= 0.0f))
        value = 0.0f;
    // The hit marker goes only to another player who is still connected, never to the victim for
    // self-damage.
    if (attacker != nullptr && attacker != this && attacker->peer != nullptr) {
        HitPacket hit;
        hit.id = get_id();
        attacker->send(hit);
    }
    hp = value;
    if (hp > 0.0f) {
        HPPacket packet;
        // The fraction is truncated: 42.9 hp is sent as 42.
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
    // The script's on_hit handler can veto the damage by returning false.
    if (!script->call_handler("on_hit", attacker != nullptr ? attacker->script : nullptr))
        return;
    // Damage is scaled by 10 and truncated: a bullet's 1.0 removes 10 hp, and a rocket's 7.5 at f
    // = 0.75 removes 75.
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
    // The base kill runs first, then any carried entity is dropped through remove_entity before
    // clients get the KillPacket.
    World::Character::kill();
    remove_entity();
    KillPacket packet;
    packet.victim = get_id();
    packet.killer = killer != nullptr ? killer->get_id() : 255;
    get_host()->broadcast_packet(packet);
    // Team 0 and characters without a peer get no respawn timer.
    if (team != 0 && peer != nullptr)
        peer->respawn(RESPAWN_TIME);
    // The script hook runs last, after clients already know of the death.
    if (killer != nullptr)
        script->call_void("on_death", killer->script);
    else
        script->call_void("on_death");
}

void Character::heal()
{
    // Starts the 10-second heal cooldown that SpawnPoint::on_collision checks.
    heal_timer = 10.0f;
    // Each tool is reset, and each limited one sends its new ammo to the owner.
    for (int t = 0; t < TOOL_COUNT; ++t) {
        Tool* tool = get_tool(t);
        if (tool == nullptr)
            continue;
        tool->reset();
        update_ammo(tool);
    }
    set_hp(100.0f, false, nullptr);
    play_sound("heal", false);
}

void Character::reset()
{
    World::Character::reset();
    // Cleared after the base reset so that a fresh character can be healed at once.
    heal_timer = 0.0f;
}

void Character::set_score(int s)
{
    // The new score is broadcast to every joined peer, not just the owner.
    score = s;
    ScorePacket packet;
    packet.id = get_id();
    packet.score = s;
    get_host()->broadcast_packet(packet);
}

void Character::set_team(char t)
{
    // The team changes before kill, so kill's respawn check sees the new team: switching to team 0
    // leaves no respawn timer.
    team = t;
    if (!dead)
        kill();
    ServerSetTeam packet;
    packet.id = get_id();
    packet.team = uint8_t(t);
    get_host()->broadcast_packet(packet);
}

void Character::set_tool(ToolType t)
{
    // The owner's own client is left out of the broadcast; only the other players learn of the
    // switch.
    World::Character::set_tool(t);
    ServerSetTool packet;
    packet.id = get_id();
    packet.tool = uint8_t(t);
    get_host()->broadcast_except(packet, peer);
}

bool Character::use_tool()
{
    bool used = World::Character::use_tool();
    // Only a successful use of a limited tool sends an ammo update.
    if (used && is_limited(tool))
        update_ammo(tool);
    return used;
}

void Character::add_ammo(ToolType t, int n)
{
    Tool* tool = get_tool(t);
    if (tool == nullptr)
        return;
    tool->set(tool->ammo + n);
    update_ammo(tool);
}

void Character::update_ammo(Tool* tool)
{
    if (!is_limited(tool))
        return;
    SetAmmo packet;
    packet.tool = uint8_t(tool->type);
    // The ammo count is truncated to uint8_t on the wire.
    packet.ammo = uint8_t(tool->ammo);
    send(packet);
}

// Goes only to this character's own client; ServerHost::play_sound is the broadcast form.
void Character::play_sound(const std::string& name, bool event)
{
    PlaySample packet;
    packet.name = name;
    packet.event = event;
    send(packet);
}

// ---------------------------------------------------------------------------
// Projectiles and objectives

void Bullet::on_hit(World::WorldObject* target)
{
    // 1.0 here becomes 10 hp in Character::apply_damage.
    target->apply_damage(1.0f, this);
}

void Rocket::on_destroy()
{
    World::Rocket::on_destroy();
    // The centre is stepped back by one 1/60 s of velocity: a rocket moving at (600, 0, 0)
    // explodes 10 units back along its path.
    glm::vec3 center = get_center(true) - get_velocity() / 60.0f;
    if (!is_finite(center))
        return;
    std::vector<World::WorldObject*> found;
    // Gathers every object whose box overlaps the blast box; objects already destroyed are skipped
    // below.
    world->test_aabb(center, ROCKET_BLAST_SIZE, World::PROJECTILE_GROUP, World::PROJECTILE_MASK, found);
    for (World::WorldObject* o : found) {
        if (o->destroyed)
            continue;
        glm::vec3 c = o->get_center(true);
        // A ray from the blast centre to the object's centre: if something else is hit first, the
        // object is shielded, while no hit counts as a clear line.
        World::WorldObject* hit = world->test_ray(center, c, false);
        if (hit != nullptr && hit != o)
            continue;
        // Linear falloff; box corners lie farther than the radius, so f is clamped at 0 there.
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
    // Ignores contacts while carried and from anything that is not a character.
    if (carrier != nullptr || other->type != World::CHARACTER_OBJECT)
        return;
    Character* c = static_cast<Character*>(other);
    // Dead characters and the intel's own team cannot pick it up.
    if (c->dead || uint8_t(c->team) == team)
        return;
    // The on_intel_pickup handler can veto; the intel or the character may be destroyed during the
    // hook, hence the recheck that follows.
    if (!c->script->call_handler("on_intel_pickup"))
        return;
    if (destroyed || c->destroyed)
        return;
    set_character(c);
}

// Only drops are handled here; a new carrier needs no action.
void Intel::on_set(World::Character* new_carrier)
{
    if (new_carrier != nullptr)
        return;
    // Set by reset on capture: the intel goes straight home without a timer or an on_intel_lose
    // call.
    if (returning) {
        returning = false;
        return_timer = 0.0f;
        set_position(home, false);
        return;
    }
    // At this point carrier still names the old carrier.
    Character* old = static_cast<Character*>(carrier);
    if (old == nullptr)
        return;
    // A normal drop leaves the intel where the carrier was for 60 seconds; a carrier who died by
    // falling sends it home at once.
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
    // The countdown runs only while the intel lies uncarried with time left.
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
    // The capture path: returning makes on_set send the intel straight home.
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
    // Only the spawn's own team interacts with it.
    if (uint8_t(c->team) != team)
        return;
    // Heals at most once per heal_timer cooldown.
    if (c->heal_timer <= 0.0f)
        c->heal();
    World::Entity* carried = c->entity;
    // A character carrying an intel onto its own team's spawn captures it.
    if (carried != nullptr && carried->entity_type == World::INTEL_ENTITY) {
        // on_intel_capture can veto the capture.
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
    // The crate count and the slot's present flag are raised here and lowered in on_destroy, so
    // spawn_crate sees occupied slots.
    host->crate_count += 1;
    slot->present = true;
}

void Crate::on_collision(World::WorldObject* other, btManifoldPoint&, bool)
{
    // The destroyed check stops a second contact from giving rockets again.
    if (destroyed || other->type != World::CHARACTER_OBJECT)
        return;
    Character* c = static_cast<Character*>(other);
    c->play_sound("heal", false);
    c->add_ammo(RPG_TOOL, CRATE_ROCKETS);
    destroy();
}

void Crate::on_destroy()
{
    // Frees the slot for spawn_crate before the base teardown runs.
    slot->present = false;
    host->crate_count -= 1;
    World::Crate::on_destroy();
}

BlockObject::BlockObject(ServerHost* host, const glm::vec3& position, const RGBColor& color)
    : World::BlockObject(host->world, position, color)
{
}

void BlockObject::apply_damage(float amount, World::WorldObject* source)
{
    // Damage to an already-destroyed block is ignored, so RemoveBlocks is sent only once.
    if (destroyed)
        return;
    World::BlockObject::apply_damage(amount, source);
    // Only a block that the damage has just destroyed is announced to clients and removed.
    if (!is_destroyed())
        return;
    RemoveBlocks packet;
    packet.indices.push_back(get_index());
    static_cast<ServerWorld*>(world)->host->broadcast_packet(packet);
    destroy();
}

// ---------------------------------------------------------------------------
// ServerPeer

ServerPeer::ServerPeer(ServerHost* host, ENetPeer* peer)
    : NetworkPeer(host, peer), id(uint8_t(peer->incomingPeerID & 0xFF)), joined(false), character(nullptr),
      respawn_time(-1.0f)
{
}

ServerHost* ServerPeer::get_host() const
{
    // The host of a ServerPeer is always a ServerHost, so the cast only narrows the type.
    return static_cast<ServerHost*>(host);
}

bool ServerPeer::on_connect()
{
    std::printf("Client %d connected.\n", int(id));
    return true;
}

void ServerPeer::on_packet(Packet& packet)
{
    // ConnectionInfo is handled on its own; every other packet is dropped until the peer has
    // joined and has a character.
    if (packet.type == int(ClientPacketType::ConnectionInfo)) {
        // A second join would resend the whole world: ignored.
        if (!joined)
            on_join(static_cast<ConnectionInfo&>(packet));
        return;
    }
    if (!joined || character == nullptr)
        return;
    switch (ClientPacketType(packet.type)) {
    case ClientPacketType::MovementPacket:
        on_movement(static_cast<MovementPacket&>(packet));
        break;
    case ClientPacketType::ClientShootPacket:
        on_shoot(static_cast<ClientShootPacket&>(packet));
        break;
    case ClientPacketType::ClientChatPacket:
        on_chat(static_cast<ClientChatPacket&>(packet));
        break;
    case ClientPacketType::ClientSetTeam:
        on_set_team(static_cast<ClientSetTeam&>(packet));
        break;
    case ClientPacketType::BuildBlock:
        on_build(static_cast<BuildBlock&>(packet));
        break;
    case ClientPacketType::ClientSetTool:
        on_set_tool(static_cast<ClientSetTool&>(packet));
        break;
    default:
        break;
    }
}

void ServerPeer::on_join(const ConnectionInfo& packet)
{
    ServerHost* server = get_host();
    // The requested name is cut to MAX_NAME_LENGTH before get_name makes it unique.
    std::string requested = packet.name.substr(0, MAX_NAME_LENGTH);
    if (character == nullptr)
        name = get_name(requested);
    std::printf("New player: %s\n", printable(name).c_str());
    joined = true;
    // initialize sends ServerInfo and spawns the character before the world state below, so the
    // client gets the map first.
    initialize();
    server->update_master_data();

    // Every other player with a character is sent to the newcomer as a spawn plus its score.
    for (ServerPeer* other : server->get_players()) {
        if (other == this || other->character == nullptr)
            continue;
        Character* c = other->character;
        SpawnPacket spawn;
        spawn.id = other->id;
        spawn.name = c->name;
        spawn.team = c->team;
        spawn.dead = c->dead;
        // The position is sent only for living players.
        if (!c->dead)
            spawn.position = c->get_position(true);
        send_packet(spawn);
        ScorePacket score;
        score.id = other->id;
        score.score = c->score;
        send_packet(score);
    }

    BuildBlocks blocks;
    // All blocks go in one BuildBlocks packet, sent even when it is empty.
    for (World::WorldObject* object : server->world->objects) {
        // Objects already announced as gone are not sent to the newcomer.
        if (object->destroyed)
            continue;
        if (object->type == World::ENTITY_OBJECT) {
            World::Entity* e = static_cast<World::Entity*>(object);
            // Entities without a body are not sent.
            if (e->body == nullptr)
                continue;
            CreateEntity create;
            create.id = e->id;
            create.entity_type = uint8_t(e->entity_type);
            send_packet(create);
            ChangeEntity change;
            set_entity_packet(change, e);
            send_packet(change);
        } else if (object->type == World::BLOCK_OBJECT) {
            World::BlockObject* block = static_cast<World::BlockObject*>(object);
            ColorBlock record;
            record.position = block->get_position(false);
            record.color = block->color;
            blocks.blocks.push_back(record);
        }
    }
    send_packet(blocks);

    TimerPacket timer;
    // Sends the remaining map time, which may be negative once the map timer has run out.
    timer.seconds = server->get_map_time();
    send_packet(timer);
}

void ServerPeer::initialize()
{
    ServerHost* server = get_host();
    ServerInfo info;
    info.map_id = server->get_map()->id;
    send_packet(info);
    // After a map change the existing character becomes a dead team-0 character, and every client
    // is told of it.
    if (character != nullptr) {
        character->set_dead(true);
        character->team = 0;
        ServerSetTeam team;
        team.id = id;
        team.team = 0;
        server->broadcast_packet(team);
        return;
    }
    // A new character starts at the origin on team 0; respawn then only announces it.
    character = new Character(server->world, this, name, glm::vec3(0.0f), 0);
    respawn();
}

void ServerPeer::respawn()
{
    if (character == nullptr)
        return;
    glm::vec3 position(0.0f);
    bool on_team = character->team != 0;
    // Only team members are revived, reset and placed at a spawn point; team 0 is announced dead
    // where it stands.
    if (on_team) {
        character->set_dead(false);
        get_spawn_point(position);
        character->reset();
        character->heal_timer = 0.0f;
        character->set_position(position, false);
    }
    SpawnPacket spawn;
    spawn.id = id;
    spawn.name = character->name;
    spawn.team = character->team;
    spawn.dead = character->dead;
    spawn.position = position;
    get_host()->broadcast_packet(spawn);
    // HP is set after the SpawnPacket so that clients know the character before its HP packet.
    if (on_team)
        character->set_hp(100.0f, false, nullptr);
}

void ServerPeer::respawn(float seconds)
{
    // Team 0 gets no timer; update counts respawn_time down.
    if (character != nullptr && character->team != 0)
        respawn_time = seconds;
}

void ServerPeer::get_spawn_point(glm::vec3& out)
{
    std::vector<World::Entity*> candidates;
    for (World::WorldObject* object : get_host()->world->objects) {
        if (object->type != World::ENTITY_OBJECT || object->destroyed)
            continue;
        World::Entity* e = static_cast<World::Entity*>(object);
        // Spawns of the character's own team or of team 255 qualify.
        if (e->entity_type == World::SPAWN_ENTITY && (e->team == 255 || e->team == uint8_t(character->team)))
            candidates.push_back(e);
    }
    if (candidates.empty()) {
        std::fprintf(stderr, "No spawns defined in map\n");
        out = glm::vec3(0.0f);
        return;
    }
    // rand() / 2^31 lies in [0, 1) wherever RAND_MAX is below 2^31; the clamp covers float
    // rounding. With 3 candidates, r = 0.5 gives index 1.
    float r = float(std::rand()) / 2147483648.0f;
    size_t index = size_t(float(candidates.size()) * r);
    if (index >= candidates.size())
        index = candidates.size() - 1;
    out = candidates[index]->get_position(true);
}

std::string ServerPeer::get_name(const std::string& base)
{
    // Suffixes go onto the base, not the last try: "Bob" taken gives "Bob1", then "Bob2".
    std::vector<ServerPeer*> players = get_host()->get_players();
    std::string result = base;
    int suffix = 0;
    for (;;) {
        bool taken = false;
        for (ServerPeer* other : players) {
            if (other->character != nullptr && other->character->name == result) {
                taken = true;
                break;
            }
        }
        if (!taken)
            return result;
        result = base + std::to_string(++suffix);
    }
}

void ServerPeer::send_chat(const std::string& text)
{
    ServerChatPacket packet;
    // Kind 2 is used for server messages; player chat uses 0 for all and 1 for team.
    packet.kind = 2;
    packet.text = text;
    send_packet(packet);
}

void ServerPeer::update(float dt)
{
    // A negative respawn_time means no respawn is pending; the respawn happens on the pass that
    // takes it below zero.
    if (character == nullptr || respawn_time < 0.0f)
        return;
    respawn_time -= dt;
    if (respawn_time < 0.0f)
        respawn();
}

void ServerPeer::on_movement(const MovementPacket& packet)
{
    if (character->dead)
        return;
    // Non-finite angles drop the whole packet; walk_angle is checked only when walking.
    if (!std::isfinite(packet.look_angle) || (packet.walking && !std::isfinite(packet.walk_angle)))
        return;
    // When not walking, the previous walk angle is kept.
    character->set_walk(packet.walking, packet.walking ? packet.walk_angle : character->walk_angle);
    character->set_look_angle(packet.look_angle);
    // A jump needs ground within JUMP_GROUND_DEPTH; jumped stays set until the next world packet
    // reports it.
    if (packet.jump && character->test_ground(JUMP_GROUND_DEPTH)) {
        character->do_jump();
        character->jumped = true;
    }
    float distance = glm::length(packet.position - character->get_position(true));
    // A client 25 units off the server's position is ignored, and the server keeps its own
    // position.
    if (distance <= MAX_MOVE_DISTANCE)
        character->set_position(packet.position, true);
}

void ServerPeer::on_shoot(const ClientShootPacket& packet)
{
    glm::vec3 direction = packet.direction;
    if (!is_finite(direction))
        return;
    float length = glm::length(direction);
    // A zero-length or overflowing direction is rejected before it is normalised.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return;
    direction /= length;
    // When use_tool refuses, nothing fires and nothing is broadcast.
    if (!character->use_tool())
        return;
    glm::vec3 origin;
    character->get_gun_pos(origin);
    ServerHost* server = get_host();
    switch (character->tool->type) {
    case PICKAXE_TOOL:
        character->use_pickaxe(origin, direction);
        break;
    case HANDGUN_TOOL:
        new Bullet(server->world, origin, direction, character);
        break;
    case LAZER_TOOL:
        character->hitscan(origin, direction);
        break;
    case RPG_TOOL:
        new Rocket(server->world, origin, direction, character);
        break;
    default:
        break;
    }
    // The character is checked again after the tool has acted, before it is used for the
    // broadcast.
    if (character == nullptr)
        return;
    ServerShootPacket shoot;
    shoot.id = id;
    shoot.position = origin;
    shoot.direction = direction;
    // The shooter's own client is left out of the broadcast.
    server->broadcast_except(shoot, this);
}

void ServerPeer::on_chat(const ClientChatPacket& packet)
{
    // Text is cut to MAX_CHAT_LENGTH; a sample that is not a plain name becomes empty.
    std::string text = packet.text.substr(0, MAX_CHAT_LENGTH);
    // Only plain sound names travel on: anything else could steer a path.
    std::string sample = is_sound_name(packet.sample) ? packet.sample : std::string();
    bool team_chat = packet.team != 0;
    ScriptCharacter* script = character->script;
    // Public chat must pass both on_chat and on_team_chat, team chat only on_team_chat; any false
    // return drops the message.
    if (team_chat) {
        if (!script->call_handler("on_team_chat", text, sample))
            return;
    } else {
        if (!script->call_handler("on_chat", text, sample))
            return;
        if (!script->call_handler("on_team_chat", text, sample))
            return;
    }
    // The hooks may have removed the character.
    if (character == nullptr)
        return;
    ServerChatPacket out;
    out.kind = team_chat ? 1 : 0;
    out.id = id;
    out.text = text;
    out.sample = sample;
    if (team_chat)
        get_host()->broadcast_team(out, character->team);
    else
        get_host()->broadcast_packet(out);
}

void ServerPeer::on_set_team(const ClientSetTeam& packet)
{
    int team = packet.team;
    // Only teams 0 to 2 are accepted, and a switch to the current team does nothing.
    if (team > 2)
        return;
    if (team == character->team)
        return;
    // on_team can veto the switch; the character is checked again after the hook.
    if (!character->script->call_handler("on_team", team))
        return;
    if (character == nullptr)
        return;
    character->set_team(char(team));
    // set_team kills the character; a non-zero team then waits RESPAWN_TIME before respawning.
    if (team != 0)
        respawn_time = RESPAWN_TIME;
}

void ServerPeer::on_build(const BuildBlock& packet)
{
    if (!is_finite(packet.position))
        return;
    // Only the block tool builds, and only within MAX_BUILD_DISTANCE of the builder.
    if (character->tool == nullptr || character->tool->type != BLOCK_TOOL)
        return;
    if (glm::length(packet.position - character->get_position(true)) > MAX_BUILD_DISTANCE)
        return;
    ServerHost* server = get_host();
    if (!server->world->can_place_block(packet.position))
        return;
    // The ammo is spent only after the placement check has passed.
    if (!character->use_tool())
        return;
    // Clients hear of the block through one BuildBlocks packet with the position and colour as
    // received.
    new BlockObject(server, packet.position, packet.color);
    BuildBlocks blocks;
    ColorBlock record;
    record.position = packet.position;
    record.color = packet.color;
    blocks.blocks.push_back(record);
    server->broadcast_packet(blocks);
}

void ServerPeer::on_set_tool(const ClientSetTool& packet)
{
    // Tool indices at or above TOOL_COUNT are ignored.
    if (packet.tool < TOOL_COUNT)
        character->set_tool(ToolType(packet.tool));
}

void ServerPeer::on_disconnect(unsigned)
{
    // joined is cleared first, so the broadcasts below skip this peer.
    joined = false;
    ServerHost* server = get_host();
    if (character != nullptr) {
        Character* c = character;
        std::printf("%s disconnected.\n", printable(c->name).c_str());
        // A carried entity is dropped, clients get DestroyPacket, then the script hook runs before
        // the character is destroyed and unlinked from the peer.
        c->remove_entity();
        DestroyPacket packet;
        packet.id = id;
        server->broadcast_packet(packet);
        c->script->call_void("on_destroy");
        c->destroy();
        c->peer = nullptr;
        character = nullptr;
    }
    // The master hears the new player count.
    server->update_master_data();
}

// ---------------------------------------------------------------------------
// MasterPeer

MasterPeer::MasterPeer(ServerHost* host, ENetPeer* peer) : NetworkPeer(host, peer), connected(false)
{
}

bool MasterPeer::on_connect()
{
    ServerHost* server = static_cast<ServerHost*>(host);
    std::printf("Connected to master server, adding to server list\n");
    AddServer packet;
    // AddServer carries the scripts' "name" value and this server's game port.
    server->scripts->get_string("name", packet.name);
    packet.port = uint16_t(server->port);
    send_packet(packet);
    // Marks that a connection was made; on_disconnect and update_master_data both read it.
    connected = true;
    return true;
}

void MasterPeer::on_packet(Packet&)
{
}

void MasterPeer::on_disconnect(unsigned)
{
    ServerHost* server = static_cast<ServerHost*>(host);
    // The message tells a dropped link from a failed connect; either way a retry is scheduled
    // through master_timer.
    std::printf("%sreconnecting in 20 seconds...\n",
                connected ? "Disconnected from master, " : "Could not connect to master, ");
    server->master_timer = MASTER_RETRY_TIME;
    // master is cleared only if it still points at this peer.
    if (server->master == this)
        server->master = nullptr;
}

// ---------------------------------------------------------------------------
// ServerHost

static ServerHost* current_host = nullptr;
// Set by set_signal_handler; the handler calls it on SIGINT.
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
    // The OS handler is installed once; later calls only replace the callback.
    if (signal_initialized)
        return;
    struct sigaction action;
    action.sa_handler = signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // Only SIGINT is caught; close_handler sets quit, so run stops after the pass in progress.
    sigaction(SIGINT, &action, nullptr);
    signal_initialized = true;
}

static void close_handler()
{
    if (current_host != nullptr)
        current_host->close();
}

// "host:port" from BF_MASTER, else the local machine.
static void read_master_setting(std::string& host, int& port)
{
    // With BF_MASTER unset or empty, the local machine and MASTER_PORT are used.
    host = "127.0.0.1";
    port = MASTER_PORT;
    const char* setting = std::getenv("BF_MASTER");
    if (setting == nullptr || *setting == '\0')
        return;
    std::string text = setting;
    size_t colon = text.find(':');
    // Without a colon the whole value is the host and the port stays MASTER_PORT; the port text
    // goes through string_to_int with MASTER_PORT as its second argument.
    if (colon == std::string::npos) {
        host = text;
        return;
    }
    host = text.substr(0, colon);
    port = string_to_int(text.substr(colon + 1), MASTER_PORT);
}

ServerHost::ServerHost(int port)
    : NetworkHost(port), world(nullptr), scripts(nullptr), quit(0), master_timer(0.0f), master(nullptr),
      map_end_time(0.0), snapshot_time(0.0), max_crates(0), crate_count(0), crate_spawn_time(0.0f),
      crate_timer(0.0f), port(port), master_port(MASTER_PORT), map_pending(false)
{
    read_master_setting(master_host, master_port);
    bf_init_time();
    if (PHYSFS_mount(".", nullptr, 1) == 0)
        print_filesystem_error(".");
    if (PHYSFS_setWriteDir(".") == 0)
        print_filesystem_error(".");
    // Scripts come before the world, because each Character constructor reads host->scripts.
    scripts = new ScriptManager(this);
    world = new ServerWorld(this);
    current_host = this;
    set_signal_handler(close_handler);
    if (scripts->get_bool("master"))
        connect_master();
    scripts->call_void("on_start");
    // Applies a map that on_start requested; the crate settings are read only after on_start has
    // run.
    apply_pending_map();
    max_crates = scripts->get_int("max_crates");
    crate_spawn_time = scripts->get_float("crate_spawn_time");
}

ServerHost::~ServerHost()
{
    if (current_host == this)
        current_host = nullptr;
    PHYSFS_deinit();
}

NetworkPeer* ServerHost::create_peer(ENetPeer* peer, bool outgoing)
{
    // The only outgoing connection is to the master.
    if (outgoing) {
        master = new MasterPeer(this, peer);
        return master;
    }
    // eventData carries the client's protocol version: a newer client is refused with code 2, an
    // older one with code 1.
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
        // Counts only peers that have a character.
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
    // Outgoing packets are flushed, then the network is serviced repeatedly until one pass time
    // has passed.
    flush();
    double t0 = bf_get_time();
    while (bf_get_time() < t0 + double(PASS_TIME))
        update(1);
    double dt = bf_get_time() - t0;
    // dt is at least PASS_TIME. With dt = 0.02, two passes give 0.04, one snapshot is sent and
    // 0.0067 carries over.
    if (dt < double(PASS_TIME))
        dt = PASS_TIME;
    update_world(float(dt));
    snapshot_time += dt;
    while (snapshot_time >= double(SNAPSHOT_TIME)) {
        snapshot_time -= double(SNAPSHOT_TIME);
        send_world_packet();
    }
}

void ServerHost::update_world(float dt)
{
    // The script update runs first, so a map it requests is applied before the world steps.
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
    // The crate timer runs only while crates are below max_crates and below the number of slots.
    if (crate_count < max_crates && crate_count < int(crates.size())) {
        crate_timer += dt;
        if (crate_timer >= crate_spawn_time) {
            crate_timer = 0.0f;
            spawn_crate();
        }
    }
    // A second apply catches map requests made by hooks during the world step.
    apply_pending_map();
}

void ServerHost::spawn_crate()
{
    // Picks team 1 or 2, since 2 * r lies in [0, 2).
    int team = 1 + int(2.0 * (double(std::rand()) / 2147483648.0));
    CrateData* best = nullptr;
    float best_distance = 0.0f;
    for (CrateData& slot : crates) {
        if (slot.present)
            continue;
        // The free slot with the smallest average distance to that team's living players wins; a 0
        // average, as when the team has nobody alive, skips the slot.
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
    // Crates are entities, so none spawns without a free id.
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
        // Cleared after it is read, so each jump is reported in one snapshot.
        c->jumped = false;
        data.ping = uint16_t(peer->peer != nullptr ? peer->peer->roundTripTime : 0);
        packet.players.push_back(data);
    }
    for (World::WorldObject* object : world->objects) {
        if (object->type != World::ENTITY_OBJECT || object->destroyed)
            continue;
        World::Entity* e = static_cast<World::Entity*>(object);
        // Only dynamic entities go in snapshots; static ones are sent once through ChangeEntity.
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
    // Only records the name; apply_pending_map performs the change at the fixed points in the
    // constructor and update_world.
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
    // Crate slots are cleared along with the count.
    crates.clear();
    // Every entity is gone and every client empties its table on ServerInfo.
    id_pool.reset();
    // Each peer gets the new ServerInfo and is made a dead team-0 character.
    for (ServerPeer* peer : get_players())
        peer->initialize();

    Map& map = world->map;
    for (MapObject* item : map.objects) {
        World::WorldObject* created = nullptr;
        const std::string& type = item->type;
        // Only these four types take an entity id; nodes and crates do not.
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
            // A train is created only if its voxel model loaded.
            if (World::Train::get_voxel() != nullptr)
                created = new World::Train(world, item->pos);
        } else if (type == "model") {
            // A model that did not load is skipped, like a prop.
            if (item->voxel != nullptr)
                created = new World::ModelEntity(world, item->voxel, item->pos, item->scale, item->health);
        } else if (type == "node") {
            created = new World::Node(world, item->pos);
        } else if (type == "crate") {
            // A crate item only becomes a slot; crates themselves appear later through
            // spawn_crate.
            crates.emplace_back(item);
        }
        // Named objects become reachable from scripts; a repeated id unregisters the earlier
        // object and takes its name.
        if (created != nullptr && !item->id.empty()) {
            auto old = named_entities.find(item->id);
            if (old != named_entities.end())
                script_unregister(old->second);
            named_entities[item->id] = created;
            script_register(created, SCRIPT_ENTITY);
        }
    }
    // The end time is absolute, and clients get the full map timer.
    map_end_time = bf_get_time() + double(map.timer);
    TimerPacket timer;
    timer.seconds = map.timer;
    broadcast_packet(timer);
}

void ServerHost::forget_entity(World::WorldObject* object)
{
    // Only the first name bound to the object is erased; the object is unregistered from scripts
    // either way.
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
    // One serialised packet is shared by all recipients; the packet's flags set its enet delivery
    // mode.
    ENetPacket* data = enet_packet_create(stream.data, stream.size, uint32_t(packet.flags));
    if (data == nullptr)
        return;
    for (ServerPeer* peer : recipients) {
        if (peer->peer != nullptr)
            enet_peer_send(peer->peer, packet.channel, data);
    }
    // If no send took a reference, as when every peer was gone, the packet is freed here.
    if (data->referenceCount == 0)
        enet_packet_destroy(data);
}

void ServerHost::broadcast_packet(const Packet& packet)
{
    std::vector<ServerPeer*> recipients;
    for (ServerPeer* peer : get_players()) {
        // Peers that have not sent ConnectionInfo receive no broadcasts.
        if (peer->joined)
            recipients.push_back(peer);
    }
    send_to(packet, recipients);
}

void ServerHost::broadcast_team(const Packet& packet, int team)
{
    std::vector<ServerPeer*> recipients;
    for (ServerPeer* peer : get_players()) {
        // Team broadcasts also need a character on that team.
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
    // Goes negative once the map time has run out.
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
    return &world->map;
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
    // Returns 0 when no living player of the team exists, which spawn_crate treats as unusable.
    return count == 0 ? 0.0f : total / float(count);
}

void ServerHost::close()
{
    quit = 1;
}

void ServerHost::connect_master()
{
    // Without an enet host there is nothing to connect from, and no retry is scheduled.
    if (host == nullptr)
        return;
    // A failed connect is retried after MASTER_RETRY_TIME by update_world.
    if (connect(master_host, master_port) == nullptr) {
        std::printf("Could not connect to master, reconnecting in 20 seconds...\n");
        master_timer = MASTER_RETRY_TIME;
    }
}

void ServerHost::update_master_data()
{
    // Nothing is sent until the master link has completed its connect.
    if (master == nullptr || !master->connected)
        return;
    SetServer packet;
    packet.player_count = uint8_t(get_player_count());
    master->send_packet(packet);
}

// ---------------------------------------------------------------------------

int server_main(int argc, char** argv)
{
    // Line-buffered so that the console log keeps its order with Python's.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PHYSFS_init(argc > 0 ? argv[0] : nullptr);
    // PORT takes precedence over the first argument, with 7777 as the default; unparsable text
    // goes through string_to_int with 0 as its second argument.
    int port = 7777;
    const char* env = std::getenv("PORT");
    if (env != nullptr)
        port = string_to_int(env, 0);
    else if (argc > 1)
        port = string_to_int(argv[1], 0);
    std::printf("Running Brackenfall on %d\n", port);
    ServerHost* host = new ServerHost(port);
    // Blocks until close sets quit, as SIGINT does.
    host->run();
    delete host;
    return 0;
}
