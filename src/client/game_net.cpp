// The game scene's connection: the client host and peer, and what each server message does to the mirrored world.
#include "game_net.h"

#include "game.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "audiomanager.h"
#include "configfile.h"
#include "datastream.h"
#include "files.h"
#include "hud.h"
#include "map.h"
#include "run.h"
#include "scenes.h"
#include "voxel.h"

namespace {

// Names refused or missing are remembered up to this many, so a server that
// sends endless different names cannot grow the list without bound.
const size_t MAX_FAILED_NAMES = 256;

// One removal message shows its cubes and plays its sound for this many of
// its blocks; the rest go without effects. The server sends a message per
// block it removes, so a player never meets the cap; a message naming
// thousands would otherwise make three bodies and a sound for each.
const size_t MAX_REMOVAL_EFFECTS = 32;

bool is_finite(const glm::quat& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

bool is_tool_type(int type)
{
    return type >= 0 && type < TOOL_COUNT;
}

} // namespace

// ClientHost

ClientHost::ClientHost(GameScene* scene) : NetworkHost(-1), scene(scene)
{ }

NetworkPeer* ClientHost::create_peer(ENetPeer* peer, bool)
{
    return new ClientPeer(scene, this, peer);
}

// ClientPeer

ClientPeer::ClientPeer(GameScene* scene, NetworkHost* host, ENetPeer* peer)
    : NetworkPeer(host, peer), id(255), scene(scene)
{ }

bool ClientPeer::on_connect()
{
    id = peer != nullptr ? uint8_t(peer->outgoingPeerID & 0xFF) : 255;
    std::printf("Connected, id: %d\n", int(id));
    std::fflush(stdout);
    scene->peer = this;
    ConnectionInfo info;
    info.name = scene->manager->config->name;
    send_packet(info);
    return true;
}

void ClientPeer::on_disconnect(unsigned)
{
    if (scene->peer == this)
        scene->peer = nullptr;
    scene->set_scene(main_menu_scene);
}

void ClientPeer::on_packet(Packet& packet)
{
    GameScene* s = scene;
    // Messages only mean something inside a game (a world to apply them to).
    if (s->world == nullptr)
        return;
    AudioManager* audio = s->audio;
    switch (ServerPacketType(packet.type)) {
    case ServerPacketType::ServerInfo:
        s->on_server_info(static_cast<ServerInfo&>(packet));
        break;
    case ServerPacketType::WorldPacket:
        on_world(static_cast<WorldPacket&>(packet));
        break;
    case ServerPacketType::SpawnPacket:
        s->create_character(static_cast<SpawnPacket&>(packet));
        break;
    case ServerPacketType::DestroyPacket:
        s->destroy_character(static_cast<DestroyPacket&>(packet).id);
        break;
    case ServerPacketType::ServerShootPacket: {
        auto& p = static_cast<ServerShootPacket&>(packet);
        Character* character = s->get_character(p.id);
        if (character != nullptr)
            character->shoot(p.position, p.direction);
        break;
    }
    case ServerPacketType::ServerChatPacket: {
        auto& p = static_cast<ServerChatPacket&>(packet);
        if (p.kind == 2)
            s->hud->add_chat(p.text);
        else
            s->hud->add_chat(s->get_character(p.id), p.text, p.kind);
        // The audio manager plays only names of the shared safe form.
        if (!p.sample.empty())
            audio->play_sample(p.sample, 0.25f);
        break;
    }
    case ServerPacketType::HPPacket: {
        auto& p = static_cast<HPPacket&>(packet);
        s->hud->set_hp(p.hp);
        if (p.damaged)
            s->show_hit();
        else
            s->show_heal();
        break;
    }
    case ServerPacketType::KillPacket: {
        auto& p = static_cast<KillPacket&>(packet);
        Character* victim = s->get_character(p.victim);
        if (victim == nullptr)
            break;
        s->hud->add_kill(victim, s->get_character(p.killer));
        victim->kill();
        if (victim == s->player) {
            s->hud->set_hp(0);
            s->rotating = false;
        }
        break;
    }
    case ServerPacketType::CreateEntity:
        on_create_entity(static_cast<CreateEntity&>(packet));
        break;
    case ServerPacketType::ChangeEntity:
        on_change_entity(static_cast<ChangeEntity&>(packet));
        break;
    case ServerPacketType::DestroyEntity: {
        auto found = s->entities.find(static_cast<DestroyEntity&>(packet).id);
        if (found == s->entities.end())
            break;
        World::Entity* entity = found->second;
        s->entities.erase(found);
        entity->destroy();
        break;
    }
    case ServerPacketType::PlaySample: {
        auto& p = static_cast<PlaySample&>(packet);
        if (p.event)
            audio->play_event_sample(p.name);
        else
            audio->play_sample(p.name, 1.0f);
        break;
    }
    case ServerPacketType::ScorePacket: {
        auto& p = static_cast<ScorePacket&>(packet);
        Character* character = s->get_character(p.id);
        if (character != nullptr)
            character->score = p.score;
        break;
    }
    case ServerPacketType::ServerSetTeam: {
        auto& p = static_cast<ServerSetTeam&>(packet);
        Character* character = s->get_character(p.id);
        if (character != nullptr)
            character->set_team(p.team);
        break;
    }
    case ServerPacketType::BuildBlocks: {
        auto& p = static_cast<BuildBlocks&>(packet);
        bool first = true;
        for (const ColorBlock& block : p.blocks) {
            if (first && is_finite(block.position))
                audio->play_sample("build", block.position, 1.0f);
            first = false;
            // The server counts every block it announces in its removal
            // ordinals: one that cannot stand anywhere still holds its place.
            if (is_finite(block.position))
                new World::BlockObject(s->world, block.position, block.color);
            else
                new BlockSlot(s->world);
        }
        break;
    }
    case ServerPacketType::RemoveBlocks:
        on_remove_blocks(static_cast<RemoveBlocks&>(packet));
        break;
    case ServerPacketType::SetAmmo: {
        auto& p = static_cast<SetAmmo&>(packet);
        if (s->player == nullptr || !is_tool_type(p.tool))
            break;
        Tool* tool = s->player->get_tool(p.tool);
        if (tool != nullptr)
            tool->set(p.ammo);
        break;
    }
    case ServerPacketType::TimerPacket:
        s->hud->set_map_time(static_cast<TimerPacket&>(packet).seconds);
        break;
    case ServerPacketType::ServerSetTool: {
        auto& p = static_cast<ServerSetTool&>(packet);
        Character* character = s->get_character(p.id);
        if (character != nullptr && is_tool_type(p.tool))
            character->set_tool(p.tool);
        break;
    }
    case ServerPacketType::HitPacket:
        audio->play_sample("hit2", 1.0f);
        break;
    default:
        std::printf("Client: Invalid packet type: %d\n", packet.type);
        std::fflush(stdout);
        break;
    }
}

void ClientPeer::on_world(WorldPacket& packet)
{
    GameScene* s = scene;
    for (const PlayerData& entry : packet.players) {
        Character* character = s->get_character(entry.id);
        if (character == nullptr)
            continue;
        // A walk angle that is not a number would stop the body's physics for
        // good, and a look angle would stay so in the display: such an entry
        // is ignored whole.
        if (!std::isfinite(entry.look_angle) || (entry.walking && !std::isfinite(entry.walk_angle)))
            continue;
        if (character != s->player) {
            character->set_walk(entry.walking, entry.walk_angle);
            character->set_look_angle(entry.look_angle);
            if (entry.jumped)
                character->do_jump();
        }
        if (character->team != 0 && !character->dead && is_finite(entry.position)
            && is_finite(entry.velocity)) {
            character->set_snapshot_position(entry.position, true);
            character->set_snapshot_velocity(entry.velocity, true);
        }
        character->ping = entry.ping;
    }
    for (const EntityData& entry : packet.entities) {
        World::Entity* entity = s->get_entity(entry.id);
        // Only what moves by itself and has a body follows the snapshots.
        if (entity == nullptr || !entity->dynamic || entity->body == nullptr)
            continue;
        if (!is_finite(entry.position) || !is_finite(entry.velocity) || !is_finite(entry.rotation))
            continue;
        entity->set_position(entry.position);
        static_cast<World::DynamicEntity*>(entity)->set_constant_velocity(entry.velocity);
        entity->set_rotation(entry.rotation);
    }
}

void ClientPeer::on_create_entity(CreateEntity& packet)
{
    GameScene* s = scene;
    World::Entity* entity = nullptr;
    const glm::vec3 origin(0.0f);
    switch (packet.entity_type) {
    case World::INTEL_ENTITY:
        entity = new Intel(s, origin, 255);
        break;
    case World::SPAWN_ENTITY:
        entity = new SpawnPoint(s, origin, 255);
        break;
    case World::TRAIN_ENTITY:
        entity = new Train(s, origin);
        break;
    case World::MODEL_ENTITY:
        entity = new ModelEntity(s);
        break;
    case World::CRATE_ENTITY:
        entity = new Crate(s, origin);
        break;
    default:
        std::printf("Unknown entity type: %c\n", char(packet.entity_type));
        std::fflush(stdout);
        return;
    }
    entity->id = packet.id;
    // An id in use again: the old entity leaves the world too, or it would
    // stay there for good with nothing left to address it.
    auto found = s->entities.find(packet.id);
    if (found != s->entities.end() && found->second != entity)
        found->second->destroy();
    s->entities[packet.id] = entity;
}

void ClientPeer::on_change_entity(ChangeEntity& packet)
{
    GameScene* s = scene;
    World::Entity* entity = s->get_entity(packet.id);
    if (entity == nullptr)
        return;
    if (entity->entity_type == World::MODEL_ENTITY && !packet.model.empty()) {
        VoxelFile* voxel = s->load_server_model(packet.model);
        if (voxel != nullptr && std::isfinite(packet.scale) && packet.scale > 0.0f)
            static_cast<World::ModelEntity*>(entity)->set_entity(voxel, glm::vec3(0.0f), packet.scale);
    }
    Character* carrier = packet.carrier == 255 ? nullptr : s->get_character(packet.carrier);
    entity->set_health(packet.health);
    entity->set_character(carrier);
    // A model entity whose model did not load has no body to place.
    if (entity->body != nullptr && is_finite(packet.position))
        entity->set_position(packet.position);
    entity->set_team(char(packet.team));
}

void ClientPeer::on_remove_blocks(RemoveBlocks& packet)
{
    GameScene* s = scene;
    // Every ordinal names a block as the list stood when the message arrived.
    std::vector<World::WorldObject*> found;
    s->world->get_blocks(packet.indices, found);
    bool particles = s->manager->config->particles;
    // Every block goes; its cubes and its sound only for the first blocks.
    size_t shown = 0;
    for (World::WorldObject* object : found) {
        if (object == nullptr || object->destroyed)
            continue; // no such block, or named twice
        auto* block = dynamic_cast<World::BlockObject*>(object);
        if (block == nullptr) {
            object->destroy(); // a place holder: nothing to show
            continue;
        }
        if (shown < MAX_REMOVAL_EFFECTS) {
            glm::vec3 position = block->get_position();
            if (particles) {
                for (int i = 0; i < 3; i++)
                    new CubeParticle(s, position, block->color, 210.0f);
            }
            s->audio->play_sample("blockdestroy", position, 1.0f);
            shown++;
        }
        block->destroy();
    }
}

// GameScene: server messages

void GameScene::on_server_info(ServerInfo& packet)
{
    // A map name becomes a file path: an unsafe one is refused, and a server
    // that repeats it is not echoed on every message.
    if (!is_safe_name(packet.map_id)) {
        if (failed_models.size() < MAX_FAILED_NAMES && failed_models.insert("map:" + packet.map_id).second) {
            std::printf("Refused unsafe map name: %s\n", printable(packet.map_id).c_str());
            std::fflush(stdout);
        }
        return;
    }
    audio->stop_samples();
    entities.clear();
    hidden_models.clear();
    aimed = nullptr;
    status.clear();
    joined = true;
    reload_voxels();
    world->set_map(packet.map_id);
    map = &world->map;
    for (MapObject* object : map->objects) {
        if (object == nullptr || object->type != "node")
            continue;
        World::Node* node = new World::Node(world, object->pos);
        node->icon = object->get_icon();
    }
    audio->play_music(map->music, 0.3f);
}

void GameScene::create_character(SpawnPacket& packet)
{
    // 255 means "nobody" everywhere else: such a character could never be
    // found or removed again.
    if (packet.id == 255)
        return;
    bool local = packet.id == get_peer_id();
    glm::vec3 position = packet.position;
    if (!is_finite(position))
        position = glm::vec3(0.0f);
    Character* character = get_character(packet.id);
    if (character != nullptr) {
        if (character->team != 0 && !packet.dead)
            character->set_snapshot_position(position, false);
    } else {
        if (packet.team == 0)
            position = glm::vec3(0.0f);
        character = new Character(this, packet.id, packet.name, position, packet.team, local);
    }
    character->reset();
    character->set_dead(packet.dead);
    if (local)
        player = character;
}

void GameScene::destroy_character(uint8_t id)
{
    Character* character = get_character(id);
    if (character == nullptr)
        return;
    if (character == player)
        player = nullptr;
    character->destroy();
}

Character* GameScene::get_character(uint8_t id)
{
    if (id == 255)
        return nullptr;
    auto found = characters.find(id);
    return found != characters.end() ? found->second : nullptr;
}

World::Entity* GameScene::get_entity(uint8_t id)
{
    auto found = entities.find(id);
    return found != entities.end() ? found->second : nullptr;
}

void GameScene::disconnect()
{
    // Nothing more of this frame may go out through the dropped connection.
    if (peer != nullptr) {
        peer->disconnect(true);
        peer = nullptr;
    }
    set_scene(main_menu_scene);
}

void GameScene::show_hit()
{
    hit_flash = 1.0f;
}

void GameScene::show_heal()
{
    heal_flash = 1.0f;
}

uint8_t GameScene::get_peer_id()
{
    ClientPeer* client = dynamic_cast<ClientPeer*>(peer);
    return client != nullptr ? client->id : 255;
}

VoxelFile* GameScene::load_server_model(const std::string& name)
{
    if (failed_models.count(name) != 0)
        return nullptr;
    bool full = failed_models.size() >= MAX_FAILED_NAMES;
    if (!is_safe_name(name)) {
        if (!full) {
            failed_models.insert(name);
            std::printf("Refused unsafe model name: %s\n", printable(name).c_str());
            std::fflush(stdout);
        }
        return nullptr;
    }
    // The loader prints its own line for a missing or damaged file.
    VoxelFile* voxel = load_voxel(name);
    if (voxel == nullptr && !full)
        failed_models.insert(name);
    return voxel;
}
