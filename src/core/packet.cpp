// The wire protocol: every network message of both directions, with read_packet and write_packet.
#include "packet.h"

#include <cstdio>

static bool read_bool(DataStream& stream)
{
    return stream.read_uint8() != 0;
}

// Reads three bytes in the order red, green, blue, matching write_color. These are the last 3 of a
// ColorBlock's 15 bytes.
static void read_color(DataStream& stream, RGBColor& color)
{
    color.r = stream.read_uint8();
    color.g = stream.read_uint8();
    color.b = stream.read_uint8();
}

static void write_color(DataStream& stream, const RGBColor& color)
{
    stream.write_uint8(color.r);
    stream.write_uint8(color.g);
    stream.write_uint8(color.b);
}

// Server to client.

void ServerInfo::read(DataStream& stream)
{
    stream.read_string(map_id);
}

void ServerInfo::write(DataStream& stream) const
{
    stream.write_string(map_id);
}

void WorldPacket::read(DataStream& stream)
{
    // Both counts come before any record, so both vectors are sized before parsing. New entries
    // start with the struct defaults, so on a packet fresh from read_packet a player that is not
    // walking keeps walk_angle 0.
    size_t player_count = stream.read_uint8();
    size_t entity_count = stream.read_uint8();
    players.resize(player_count);
    entities.resize(entity_count);
    for (PlayerData& player : players) {
        player.id = stream.read_uint8();
        stream.read_vec3(player.position);
        stream.read_vec3(player.velocity);
        player.walking = read_bool(stream);
        // walk_angle is on the wire only when the walking byte is nonzero. This condition must
        // match write's, or every later field shifts.
        if (player.walking)
            player.walk_angle = stream.read_float();
        player.look_angle = stream.read_float();
        player.jumped = read_bool(stream);
        player.ping = stream.read_uint16();
    }
    for (EntityData& entity : entities) {
        entity.id = stream.read_uint8();
        stream.read_vec3(entity.position);
        stream.read_vec3(entity.velocity);
        stream.read_quat(entity.rotation);
    }
}

void WorldPacket::write(DataStream& stream) const
{
    // A count byte cannot say more than 255; writing more entries than the
    // count would shift every later field for the reader.
    size_t player_count = players.size() < 255 ? players.size() : 255;
    size_t entity_count = entities.size() < 255 ? entities.size() : 255;
    // The snapshot is the one big message: room for all of it is made at
    // once (still exactly its size) instead of one reallocation per field.
    size_t bytes = 2 + entity_count * (1 + 12 + 12 + 16);
    // Per player: 1 id, 12 + 12 for two vec3, 1 walking, 4 more if walking, 4 look_angle, 1
    // jumped, 2 ping, so 33 or 37 bytes. Each entity is 41 bytes. For example, two players (one
    // walking) and one entity need 2 + 41 + 37 + 33 = 113 bytes.
    for (size_t i = 0; i < player_count; ++i)
        bytes += 1 + 12 + 12 + 1 + (players[i].walking ? 4 : 0) + 4 + 1 + 2;
    stream.ensure_size(bytes);
    // The count is clamped before the cast, so it never wraps. With 300 players the byte says 255
    // and only the first 255 records are written.
    stream.write_uint8(uint8_t(player_count));
    stream.write_uint8(uint8_t(entity_count));
    for (size_t i = 0; i < player_count; ++i) {
        const PlayerData& player = players[i];
        stream.write_uint8(player.id);
        stream.write_vec3(player.position);
        stream.write_vec3(player.velocity);
        stream.write_uint8(player.walking ? 1 : 0);
        if (player.walking)
            stream.write_float(player.walk_angle);
        stream.write_float(player.look_angle);
        stream.write_uint8(player.jumped ? 1 : 0);
        stream.write_uint16(player.ping);
    }
    for (size_t i = 0; i < entity_count; ++i) {
        const EntityData& entity = entities[i];
        stream.write_uint8(entity.id);
        stream.write_vec3(entity.position);
        stream.write_vec3(entity.velocity);
        stream.write_quat(entity.rotation);
    }
}

void SpawnPacket::read(DataStream& stream)
{
    id = stream.read_uint8();
    stream.read_string(name);
    team = stream.read_uint8();
    dead = read_bool(stream);
    // A dead spawn carries no position, so the reader's position keeps its default.
    if (!dead)
        stream.read_vec3(position);
}

void SpawnPacket::write(DataStream& stream) const
{
    stream.write_uint8(id);
    stream.write_string(name);
    // team is an int but goes out as its low 8 bits.
    stream.write_uint8(uint8_t(team));
    stream.write_uint8(dead ? 1 : 0);
    if (!dead)
        stream.write_vec3(position);
}

void DestroyPacket::read(DataStream& stream)
{
    id = stream.read_uint8();
}

void DestroyPacket::write(DataStream& stream) const
{
    stream.write_uint8(id);
}

void ServerShootPacket::read(DataStream& stream)
{
    id = stream.read_uint8();
    stream.read_vec3(position);
    stream.read_vec3(direction);
}

void ServerShootPacket::write(DataStream& stream) const
{
    stream.write_uint8(id);
    stream.write_vec3(position);
    stream.write_vec3(direction);
}

void ServerChatPacket::read(DataStream& stream)
{
    kind = stream.read_uint8();
    // Server messages (kind 2) have no sender byte; on reading, id then stays 0.
    if (kind != 2)
        id = stream.read_uint8();
    stream.read_string(text);
    stream.read_string(sample);
}

void ServerChatPacket::write(DataStream& stream) const
{
    stream.write_uint8(kind);
    if (kind != 2)
        stream.write_uint8(id);
    stream.write_string(text);
    stream.write_string(sample);
}

void HPPacket::read(DataStream& stream)
{
    hp = stream.read_uint8();
    damaged = read_bool(stream);
}

void HPPacket::write(DataStream& stream) const
{
    stream.write_uint8(hp);
    stream.write_uint8(damaged ? 1 : 0);
}

void KillPacket::read(DataStream& stream)
{
    victim = stream.read_uint8();
    killer = stream.read_uint8();
}

void KillPacket::write(DataStream& stream) const
{
    stream.write_uint8(victim);
    stream.write_uint8(killer);
}

void CreateEntity::read(DataStream& stream)
{
    id = stream.read_uint8();
    entity_type = stream.read_uint8();
}

void CreateEntity::write(DataStream& stream) const
{
    stream.write_uint8(id);
    stream.write_uint8(entity_type);
}

void ChangeEntity::read(DataStream& stream)
{
    id = stream.read_uint8();
    team = stream.read_uint8();
    stream.read_vec3(position);
    carrier = stream.read_uint8();
    health = stream.read_uint16();
    stream.read_string(model);
    // scale follows only a non-empty model name. With an empty model the reader's scale stays 0.
    if (!model.empty())
        scale = stream.read_float();
}

void ChangeEntity::write(DataStream& stream) const
{
    stream.write_uint8(id);
    stream.write_uint8(team);
    stream.write_vec3(position);
    stream.write_uint8(carrier);
    // Only the low 16 bits of health are sent; 70000 arrives as 4464.
    stream.write_uint16(uint16_t(health));
    stream.write_string(model);
    if (!model.empty())
        stream.write_float(scale);
}

void DestroyEntity::read(DataStream& stream)
{
    id = stream.read_uint8();
}

void DestroyEntity::write(DataStream& stream) const
{
    stream.write_uint8(id);
}

void PlaySample::read(DataStream& stream)
{
    event = read_bool(stream);
    // name is the last field because, per the layout, it runs to the end of the packet with no
    // terminator. Any field written after it would be read as part of the name.
    stream.read(name);
}

void PlaySample::write(DataStream& stream) const
{
    stream.write_uint8(event ? 1 : 0);
    stream.write(name);
}

void ScorePacket::read(DataStream& stream)
{
    id = stream.read_uint8();
    score = stream.read_int32();
}

void ScorePacket::write(DataStream& stream) const
{
    stream.write_uint8(id);
    stream.write_int32(score);
}

void ServerSetTeam::read(DataStream& stream)
{
    id = stream.read_uint8();
    team = stream.read_uint8();
}

void ServerSetTeam::write(DataStream& stream) const
{
    stream.write_uint8(id);
    stream.write_uint8(team);
}

void BuildBlocks::read(DataStream& stream)
{
    // No count precedes the records, so reading runs to the end of the stream. The position check
    // stops the loop if a pass consumed nothing. A trailing partial record is still appended, its
    // missing bytes read as 0.
    while (!stream.at_end()) {
        size_t before = stream.tell();
        ColorBlock block;
        stream.read_vec3(block.position);
        read_color(stream, block.color);
        blocks.push_back(block);
        if (stream.tell() == before)
            break;
    }
}

void BuildBlocks::write(DataStream& stream) const
{
    // Nothing may be written after the blocks, because the reader takes everything up to the end
    // as records.
    for (const ColorBlock& block : blocks) {
        stream.write_vec3(block.position);
        write_color(stream, block.color);
    }
}

void RemoveBlocks::read(DataStream& stream)
{
    // Reads only while 4 whole bytes remain. Ten bytes after the type byte give two indices, and
    // the last 2 bytes are left unread.
    while (stream.get_size() - stream.tell() >= 4)
        indices.push_back(stream.read_uint32());
}

void RemoveBlocks::write(DataStream& stream) const
{
    // The indices run to the end with no count; the reader depends on that.
    for (uint32_t index : indices)
        stream.write_uint32(index);
}

void SetAmmo::read(DataStream& stream)
{
    tool = stream.read_uint8();
    ammo = stream.read_uint8();
}

void SetAmmo::write(DataStream& stream) const
{
    stream.write_uint8(tool);
    stream.write_uint8(ammo);
}

void TimerPacket::read(DataStream& stream)
{
    seconds = stream.read_float();
}

void TimerPacket::write(DataStream& stream) const
{
    stream.write_float(seconds);
}

void ServerSetTool::read(DataStream& stream)
{
    id = stream.read_uint8();
    tool = stream.read_uint8();
}

void ServerSetTool::write(DataStream& stream) const
{
    stream.write_uint8(id);
    stream.write_uint8(tool);
}

void HitPacket::read(DataStream& stream)
{
    id = stream.read_uint8();
}

void HitPacket::write(DataStream& stream) const
{
    stream.write_uint8(id);
}

// Client to server.

void ConnectionInfo::read(DataStream& stream)
{
    stream.read_string(name);
}

void ConnectionInfo::write(DataStream& stream) const
{
    stream.write_string(name);
}

void MovementPacket::read(DataStream& stream)
{
    stream.read_vec3(position);
    walking = read_bool(stream);
    // Same conditional walk_angle rule as PlayerData. A client's own movement has no id, velocity
    // or ping.
    if (walking)
        walk_angle = stream.read_float();
    look_angle = stream.read_float();
    jump = read_bool(stream);
}

void MovementPacket::write(DataStream& stream) const
{
    stream.write_vec3(position);
    stream.write_uint8(walking ? 1 : 0);
    if (walking)
        stream.write_float(walk_angle);
    stream.write_float(look_angle);
    stream.write_uint8(jump ? 1 : 0);
}

void ClientShootPacket::read(DataStream& stream)
{
    stream.read_vec3(direction);
}

void ClientShootPacket::write(DataStream& stream) const
{
    stream.write_vec3(direction);
}

void ClientChatPacket::read(DataStream& stream)
{
    // One flag byte, unlike the server's kind and optional sender id.
    team = stream.read_uint8();
    stream.read_string(text);
    stream.read_string(sample);
}

void ClientChatPacket::write(DataStream& stream) const
{
    stream.write_uint8(team);
    stream.write_string(text);
    stream.write_string(sample);
}

void ClientSetTeam::read(DataStream& stream)
{
    team = stream.read_uint8();
}

void ClientSetTeam::write(DataStream& stream) const
{
    stream.write_uint8(team);
}

void BuildBlock::read(DataStream& stream)
{
    stream.read_vec3(position);
    read_color(stream, color);
}

void BuildBlock::write(DataStream& stream) const
{
    stream.write_vec3(position);
    write_color(stream, color);
}

void ClientSetTool::read(DataStream& stream)
{
    tool = stream.read_uint8();
}

void ClientSetTool::write(DataStream& stream) const
{
    stream.write_uint8(tool);
}

// Server to master server.

void AddServer::read(DataStream& stream)
{
    stream.read_string(name);
    // The port fits 16 bits on the wire.
    port = stream.read_uint16();
    reserved = stream.read_uint8();
}

void AddServer::write(DataStream& stream) const
{
    stream.write_string(name);
    stream.write_uint16(port);
    stream.write_uint8(reserved);
}

void SetServer::read(DataStream& stream)
{
    player_count = stream.read_uint8();
}

void SetServer::write(DataStream& stream) const
{
    stream.write_uint8(player_count);
}

// Framing.

void write_packet(const Packet& packet, DataStream& stream)
{
    // No direction marker is sent. The receiver must already know which table the id belongs to.
    stream.write_uint8(uint8_t(packet.type));
    packet.write(stream);
}

// Turns each table entry into a case that builds an empty message of that class. The flags and
// channel come from the class constructor instead.
#define BF_PACKET_CREATE_CASE(id, name, flags, channel) \
    case id:                                            \
        return new name();

// Only the ids that this program receives: the client hears the server, the
// server hears clients (and the master server, whose replies it ignores).
static Packet* create_received_packet(int type)
{
    // Ids repeat across directions: id 1 is WorldPacket toward a client but MovementPacket toward
    // the server. The build flag picks which table a received id means.
    switch (type) {
#ifdef BF_CLIENT
        BF_SERVER_TO_CLIENT_PACKETS(BF_PACKET_CREATE_CASE)
#else
        BF_CLIENT_TO_SERVER_PACKETS(BF_PACKET_CREATE_CASE)
#endif
    default:
        return nullptr;
    }
}

#undef BF_PACKET_CREATE_CASE

Packet* read_packet(const void* data, size_t length)
{
    // An empty packet has no type byte, so it is refused before a stream is made.
    if (data == nullptr || length == 0)
        return nullptr;
    // Laid over the caller's bytes as a fixed stream; nothing writes to it.
    DataStream stream(const_cast<void*>(data), length);
    // The byte gives 0 to 255. Any value with no entry in this build's table falls to the default
    // case.
    int type = stream.read_uint8();
    Packet* packet = create_received_packet(type);
    if (packet == nullptr) {
        // The whole packet is dropped; its remaining bytes are never looked at.
        std::printf("Packet: Invalid packet type: %d\n", type);
        return nullptr;
    }
    // Nothing checks how much was read. A short packet still yields a message whose missing fields
    // read as 0, and bytes past the last field are ignored.
    packet->read(stream);
    return packet;
}
