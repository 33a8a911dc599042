// Player connections: joining, the seven client messages, leaving.
#include "server.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "script.h"

// ---------------------------------------------------------------------------
// ServerPeer

ServerPeer::ServerPeer(ServerHost* host, ENetPeer* peer)
    : NetworkPeer(host, peer), id(uint8_t(peer->incomingPeerID & 0xFF)), joined(false), character(nullptr),
      respawn_time(-1.0f)
{ }

ServerHost* ServerPeer::get_host() const
{
    return static_cast<ServerHost*>(host);
}

bool ServerPeer::on_connect()
{
    std::printf("Client %d connected.\n", int(id));
    return true;
}

void ServerPeer::on_packet(Packet& packet)
{
    // Before joining, only the join message counts. Everything else is dropped until the peer has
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
    // Every client draws the name, so it is made valid text before anything
    // else sees it.
    std::string requested = clean_text(packet.name, MAX_NAME_LENGTH);
    // A name is chosen only while no character exists, so get_name never compares against this
    // peer's own character.
    if (character == nullptr)
        name = get_name(requested);
    std::printf("New player: %s\n", printable(name).c_str());
    joined = true;
    // initialize sends ServerInfo and creates or resets the character before the newcomer receives
    // the other players, the world objects and the map time.
    initialize();
    // The player count reported to the master now includes this peer.
    server->update_master_data();

    send_other_players();
    send_world_objects();
    TimerPacket timer;
    timer.seconds = server->get_map_time();
    send_packet(timer);
}

void ServerPeer::send_other_players()
{
    for (ServerPeer* other : get_host()->get_players()) {
        if (other == this || other->character == nullptr)
            continue;
        Character* c = other->character;
        SpawnPacket spawn;
        spawn.id = other->id;
        spawn.name = c->name;
        spawn.team = c->team;
        spawn.dead = c->dead;
        // Dead players are sent without a position.
        if (!c->dead)
            spawn.position = c->get_position(true);
        send_packet(spawn);
        ScorePacket score;
        score.id = other->id;
        score.score = c->score;
        send_packet(score);
    }
}

void ServerPeer::send_world_objects()
{
    BuildBlocks blocks;
    // All blocks go into one BuildBlocks message, sent after the entities even when it is empty.
    for (World::WorldObject* object : get_host()->world->objects) {
        // Objects already announced as gone are not sent to the newcomer.
        if (object->destroyed)
            continue;
        if (object->type == World::ENTITY_OBJECT) {
            World::Entity* e = static_cast<World::Entity*>(object);
            if (e->body == nullptr)
                continue;
            // Each entity is announced with CreateEntity and then its state in ChangeEntity, the
            // same pair that on_entity_create broadcasts.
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
}

void ServerPeer::initialize()
{
    ServerHost* server = get_host();
    ServerInfo info;
    info.map_id = server->get_map()->id;
    send_packet(info);
    // An existing character is kept but made a dead member of team 0, and everyone is told of the
    // team change.
    if (character != nullptr) {
        character->set_dead(true);
        character->team = 0;
        ServerSetTeam team;
        team.id = id;
        team.team = 0;
        server->broadcast_packet(team);
        return;
    }
    // A new character starts on team 0, so respawn only broadcasts its spawn at the origin,
    // without reviving or placing it.
    character = new Character(server->world, this, name, glm::vec3(0.0f), 0);
    respawn();
}

void ServerPeer::respawn()
{
    if (character == nullptr)
        return;
    glm::vec3 position(0.0f);
    // Team 0 players are neither revived nor moved, and are announced with position (0,0,0).
    bool on_team = character->team != 0;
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
    // Hit points are set after the broadcast, so this player's HP message follows the spawn.
    if (on_team)
        character->set_hp(100.0f, false, nullptr);
}

void ServerPeer::respawn(float seconds)
{
    // Team 0 players never get a timer. A respawn_time below zero means none is pending.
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
        // Spawns of team 255 serve every team.
        if (e->entity_type == World::SPAWN_ENTITY && (e->team == 255 || e->team == uint8_t(character->team)))
            candidates.push_back(e);
    }
    // With no spawn for the team, the player appears at the origin.
    if (candidates.empty()) {
        std::fprintf(stderr, "No spawns defined in map\n");
        out = glm::vec3(0.0f);
        return;
    }
    // r lies in [0,1) while rand's maximum is below 2^31. With 3 candidates and r = 0.7 the index
    // is int(2.1) = 2. The clamp below catches float rounding up to the count.
    float r = float(std::rand()) / 2147483648.0f;
    size_t index = size_t(float(candidates.size()) * r);
    if (index >= candidates.size())
        index = candidates.size() - 1;
    out = candidates[index]->get_position(true);
}

std::string ServerPeer::get_name(const std::string& base)
{
    std::vector<ServerPeer*> players = get_host()->get_players();
    std::string result = base;
    int suffix = 0;
    // Names are compared against every player's character name. With "Bob" taken, the loop tries
    // "Bob1", then "Bob2", and so on.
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
        // The digits fit within the name's limit: the base gives way, by
        // whole characters (it is valid text already).
        std::string digits = std::to_string(++suffix);
        result = clean_text(base, MAX_NAME_LENGTH - digits.size()) + digits;
    }
}

void ServerPeer::send_chat(const std::string& text)
{
    ServerChatPacket packet;
    // Kind 2 marks a message to this player alone. on_chat uses 0 for public chat and 1 for team
    // chat.
    packet.kind = 2;
    packet.text = text;
    send_packet(packet);
}

void ServerPeer::update(float dt)
{
    if (character == nullptr || respawn_time < 0.0f)
        return;
    respawn_time -= dt;
    // After firing, the timer stays below zero, so update does nothing until respawn(seconds) sets
    // a new one.
    if (respawn_time < 0.0f)
        respawn();
}

void ServerPeer::on_movement(const MovementPacket& packet)
{
    if (character->dead)
        return;
    // A non-finite angle rejects the whole message. walk_angle is checked only while walking,
    // since otherwise the old angle is kept.
    if (!std::isfinite(packet.look_angle) || (packet.walking && !std::isfinite(packet.walk_angle)))
        return;
    character->set_walk(packet.walking, packet.walking ? packet.walk_angle : character->walk_angle);
    character->set_look_angle(packet.look_angle);
    // A jump needs ground found by test_ground within JUMP_GROUND_DEPTH, so a jump flag sent in
    // mid-air does nothing.
    if (packet.jump && character->test_ground(JUMP_GROUND_DEPTH)) {
        character->do_jump();
        character->jumped = true;
    }
    // The client's position is accepted only within MAX_MOVE_DISTANCE of the server's. A NaN
    // position gives a NaN distance that fails the comparison, so the server keeps its own.
    float distance = glm::length(packet.position - character->get_position(true));
    if (distance <= MAX_MOVE_DISTANCE)
        character->set_position(packet.position, true);
}

void ServerPeer::on_shoot(const ClientShootPacket& packet)
{
    glm::vec3 direction = packet.direction;
    if (!is_finite(direction))
        return;
    float length = glm::length(direction);
    // The negated test also rejects a NaN length. Zero-length directions are dropped before the
    // normalising division.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return;
    direction /= length;
    // use_tool must allow the shot before anything is created or broadcast. on_build gates on it
    // the same way.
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
    // The tool actions run world code, so the character is checked again before the broadcast,
    // which goes to everyone but the shooter.
    if (character == nullptr)
        return;
    ServerShootPacket shoot;
    shoot.id = id;
    shoot.position = origin;
    shoot.direction = direction;
    server->broadcast_except(shoot, this);
}

void ServerPeer::on_chat(const ClientChatPacket& packet)
{
    std::string text = clean_text(packet.text, MAX_CHAT_LENGTH);
    // Only plain sound names travel on: anything else could steer a path.
    std::string sample = is_sound_name(packet.sample) ? packet.sample : std::string();
    bool team_chat = packet.team != 0;
    ScriptCharacter* script = character->script;
    // Team chat must pass on_team_chat only. Public chat must pass on_chat and then on_team_chat.
    // Any refusal drops the message.
    if (team_chat) {
        if (!script->call_handler("on_team_chat", text, sample))
            return;
    } else {
        if (!script->call_handler("on_chat", text, sample))
            return;
        if (!script->call_handler("on_team_chat", text, sample))
            return;
    }
    // The handlers run script code, so the character is checked again.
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
    // Team values above 2 are ignored. Choosing the current team again does nothing and calls no
    // hook.
    if (team > 2)
        return;
    if (team == character->team)
        return;
    if (!character->script->call_handler("on_team", team))
        return;
    if (character == nullptr)
        return;
    // set_team kills a living character first. Joining team 1 or 2 then schedules a respawn after
    // RESPAWN_TIME, while a move to team 0 leaves the player dead.
    character->set_team(char(team));
    if (team != 0)
        respawn_time = RESPAWN_TIME;
}

void ServerPeer::on_build(const BuildBlock& packet)
{
    // use_tool comes after every other check, so a rejected position does not use up the tool.
    if (!is_finite(packet.position))
        return;
    if (character->tool == nullptr || character->tool->type != BLOCK_TOOL)
        return;
    if (glm::length(packet.position - character->get_position(true)) > MAX_BUILD_DISTANCE)
        return;
    ServerHost* server = get_host();
    if (!server->world->can_place_block(packet.position))
        return;
    if (!character->use_tool())
        return;
    // The new block is announced as a one-entry BuildBlocks, the same message that joining players
    // receive.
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
    if (packet.tool < TOOL_COUNT)
        character->set_tool(ToolType(packet.tool));
}

void ServerPeer::on_disconnect(unsigned)
{
    // Cleared first, so on_packet ignores anything else from this peer.
    joined = false;
    ServerHost* server = get_host();
    // Order matters here. The carried entity is dropped, clients are told, and the script hook
    // still sees a whole character. Only then are the script wrappers cut and the character
    // destroyed.
    if (character != nullptr) {
        Character* c = character;
        std::printf("%s disconnected.\n", printable(c->name).c_str());
        c->remove_entity();
        DestroyPacket packet;
        packet.id = id;
        server->broadcast_packet(packet);
        c->script->call_void("on_destroy");
        // The scripts' wrappers of this character stop working now, not when
        // the world deletes it.
        script_unregister(c);
        c->destroy();
        // Without a peer, get_id returns 255 and send does nothing for this character from now on.
        c->peer = nullptr;
        character = nullptr;
    }
    // The master receives the lower player count.
    server->update_master_data();
}
