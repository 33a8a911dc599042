// The wire protocol: every network message of both directions, with read_packet and write_packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "color.h"
#include "datastream.h"

// Framing: one enet packet carries one message: a type byte, then the fields
// in wire order (little-endian, strings 0-terminated). No length, no version,
// no padding. Each direction numbers its messages from 0.

// enet packet flags, with enet's own values.
enum : int { PACKET_RELIABLE = 1, PACKET_UNSEQUENCED = 2 };

// X(id, class, flags, channel), one list per direction. The lists drive the id
// enums, every constructor's type/flags/channel and read_packet's dispatch.
#define BF_SERVER_TO_CLIENT_PACKETS(X)          \
    X(0, ServerInfo, PACKET_RELIABLE, 0)        \
    X(1, WorldPacket, PACKET_UNSEQUENCED, 2)    \
    X(2, SpawnPacket, PACKET_RELIABLE, 0)       \
    X(3, DestroyPacket, PACKET_RELIABLE, 0)     \
    X(4, ServerShootPacket, PACKET_RELIABLE, 3) \
    X(5, ServerChatPacket, PACKET_RELIABLE, 0)  \
    X(6, HPPacket, PACKET_RELIABLE, 0)          \
    X(7, KillPacket, PACKET_RELIABLE, 0)        \
    X(8, CreateEntity, PACKET_RELIABLE, 0)      \
    X(9, ChangeEntity, PACKET_RELIABLE, 0)      \
    X(10, DestroyEntity, PACKET_RELIABLE, 0)    \
    X(11, PlaySample, PACKET_RELIABLE, 0)       \
    X(12, ScorePacket, PACKET_RELIABLE, 0)      \
    X(13, ServerSetTeam, PACKET_RELIABLE, 0)    \
    X(14, BuildBlocks, PACKET_RELIABLE, 0)      \
    X(15, RemoveBlocks, PACKET_RELIABLE, 0)     \
    X(16, SetAmmo, PACKET_RELIABLE, 0)          \
    X(17, TimerPacket, PACKET_RELIABLE, 0)      \
    X(18, ServerSetTool, PACKET_RELIABLE, 0)    \
    X(19, HitPacket, PACKET_RELIABLE, 0)

#define BF_CLIENT_TO_SERVER_PACKETS(X)          \
    X(0, ConnectionInfo, PACKET_RELIABLE, 0)    \
    X(1, MovementPacket, PACKET_UNSEQUENCED, 1) \
    X(2, ClientShootPacket, PACKET_RELIABLE, 3) \
    X(3, ClientChatPacket, PACKET_RELIABLE, 0)  \
    X(4, ClientSetTeam, PACKET_RELIABLE, 0)     \
    X(5, BuildBlock, PACKET_RELIABLE, 0)        \
    X(6, ClientSetTool, PACKET_RELIABLE, 0)

// Server to master server; the server only writes these.
#define BF_SERVER_TO_MASTER_PACKETS(X)  \
    X(0, AddServer, PACKET_RELIABLE, 0) \
    X(1, SetServer, PACKET_RELIABLE, 0)

#define BF_PACKET_ENUM_ENTRY(id, name, flags, channel) name = id,
enum class ServerPacketType : int { BF_SERVER_TO_CLIENT_PACKETS(BF_PACKET_ENUM_ENTRY) };
enum class ClientPacketType : int { BF_CLIENT_TO_SERVER_PACKETS(BF_PACKET_ENUM_ENTRY) };
enum class MasterPacketType : int { BF_SERVER_TO_MASTER_PACKETS(BF_PACKET_ENUM_ENTRY) };
#undef BF_PACKET_ENUM_ENTRY

#define BF_PACKET_COUNT_ENTRY(id, name, flags, channel) +1
constexpr int SERVER_PACKET_COUNT = 0 BF_SERVER_TO_CLIENT_PACKETS(BF_PACKET_COUNT_ENTRY);
constexpr int CLIENT_PACKET_COUNT = 0 BF_CLIENT_TO_SERVER_PACKETS(BF_PACKET_COUNT_ENTRY);
constexpr int MASTER_PACKET_COUNT = 0 BF_SERVER_TO_MASTER_PACKETS(BF_PACKET_COUNT_ENTRY);
#undef BF_PACKET_COUNT_ENTRY

// The table's constants of one message class.
template<class T> struct PacketInfo;

#define BF_PACKET_INFO_ENTRY(id, name, flags_, channel_) \
    class name;                                          \
    template<> struct PacketInfo<name>                   \
    {                                                    \
        static constexpr int type = id;                  \
        static constexpr int flags = flags_;             \
        static constexpr uint8_t channel = channel_;     \
    };
BF_SERVER_TO_CLIENT_PACKETS(BF_PACKET_INFO_ENTRY)
BF_CLIENT_TO_SERVER_PACKETS(BF_PACKET_INFO_ENTRY)
BF_SERVER_TO_MASTER_PACKETS(BF_PACKET_INFO_ENTRY)
#undef BF_PACKET_INFO_ENTRY

// Base of every message. Senders build a local object and send it; received
// messages come from read_packet and are deleted by whoever received them.
class Packet
{
public:
    int type;  // id within its direction, one byte on the wire
    int flags; // PACKET_RELIABLE or PACKET_UNSEQUENCED
    uint8_t channel;

    Packet(int type, int flags, uint8_t channel) : type(type), flags(flags), channel(channel) { }
    template<class T>
    explicit Packet(PacketInfo<T>)
        : type(PacketInfo<T>::type), flags(PacketInfo<T>::flags), channel(PacketInfo<T>::channel)
    { }
    virtual ~Packet() = default;

    // Fills the fields from a stream that stands just after the type byte;
    // missing bytes read as 0 / "" / false.
    virtual void read(DataStream& stream) = 0;
    // Appends the fields, not the type byte.
    virtual void write(DataStream& stream) const = 0;
};

// Records carried by WorldPacket and BuildBlocks.

// u8 id, vec3 position, vec3 velocity, u8 walking, [f32 walk_angle if walking],
// f32 look_angle, u8 jumped, u16 ping (ms, low 16 bits)
struct PlayerData
{
    uint8_t id = 0;
    glm::vec3 position;
    glm::vec3 velocity;
    float look_angle = 0.0f;
    float walk_angle = 0.0f;
    bool walking = false;
    bool jumped = false;
    uint16_t ping = 0;
};

// u8 id, vec3 position, vec3 velocity, quat rotation (x, y, z, w)
struct EntityData
{
    uint8_t id = 0;
    glm::vec3 position;
    glm::vec3 velocity;
    glm::quat rotation;
};

// f32 x, f32 y, f32 z, u8 red, u8 green, u8 blue (15 bytes)
struct ColorBlock
{
    glm::vec3 position;
    RGBColor color;
};

// Server to client.

// str map_id (base name of the map file)
class ServerInfo : public Packet
{
public:
    std::string map_id;

    ServerInfo() : Packet(PacketInfo<ServerInfo>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 player_count, u8 entity_count, PlayerData[player_count], EntityData[entity_count]
class WorldPacket : public Packet
{
public:
    std::vector<PlayerData> players;
    std::vector<EntityData> entities;

    WorldPacket() : Packet(PacketInfo<WorldPacket>()) { }
    void read(DataStream& stream) override;
    // Writes at most 255 entries of each list, so the counts always match.
    void write(DataStream& stream) const override;
};

// u8 id, str name, u8 team, u8 dead, [vec3 position if !dead]
class SpawnPacket : public Packet
{
public:
    uint8_t id = 0;
    int team = 0; // one byte on the wire
    bool dead = false;
    glm::vec3 position;
    std::string name;

    SpawnPacket() : Packet(PacketInfo<SpawnPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id
class DestroyPacket : public Packet
{
public:
    uint8_t id = 0;

    DestroyPacket() : Packet(PacketInfo<DestroyPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id, vec3 position (origin), vec3 direction
class ServerShootPacket : public Packet
{
public:
    uint8_t id = 0;
    glm::vec3 position;
    glm::vec3 direction;

    ServerShootPacket() : Packet(PacketInfo<ServerShootPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 kind (0 all, 1 team, 2 server), [u8 sender id if kind != 2], str text, str sample
class ServerChatPacket : public Packet
{
public:
    uint8_t kind = 0;
    uint8_t id = 0;
    std::string text;
    std::string sample;

    ServerChatPacket() : Packet(PacketInfo<ServerChatPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 hp, u8 damaged
class HPPacket : public Packet
{
public:
    uint8_t hp = 0;
    bool damaged = false;

    HPPacket() : Packet(PacketInfo<HPPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 victim, u8 killer (255: nobody)
class KillPacket : public Packet
{
public:
    uint8_t victim = 0;
    uint8_t killer = 0;

    KillPacket() : Packet(PacketInfo<KillPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id, u8 entity_type
class CreateEntity : public Packet
{
public:
    uint8_t id = 0;
    uint8_t entity_type = 0;

    CreateEntity() : Packet(PacketInfo<CreateEntity>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id, u8 team, vec3 position, u8 carrier, u16 health, str model, [f32 scale if model != ""]
class ChangeEntity : public Packet
{
public:
    uint8_t id = 0;
    uint8_t carrier = 0; // 255: nobody carries it
    glm::vec3 position;
    uint8_t team = 0; // 255: any team
    std::string model;
    float scale = 0.0f;
    int health = 0; // low 16 bits on the wire

    ChangeEntity() : Packet(PacketInfo<ChangeEntity>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id
class DestroyEntity : public Packet
{
public:
    uint8_t id = 0;

    DestroyEntity() : Packet(PacketInfo<DestroyEntity>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 event, raw name to the end of the packet (no terminator)
class PlaySample : public Packet
{
public:
    std::string name;
    bool event = false;

    PlaySample() : Packet(PacketInfo<PlaySample>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id, i32 score
class ScorePacket : public Packet
{
public:
    uint8_t id = 0;
    int32_t score = 0;

    ScorePacket() : Packet(PacketInfo<ScorePacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id, u8 team
class ServerSetTeam : public Packet
{
public:
    uint8_t id = 0;
    uint8_t team = 0;

    ServerSetTeam() : Packet(PacketInfo<ServerSetTeam>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// ColorBlock records to the end of the packet
class BuildBlocks : public Packet
{
public:
    std::vector<ColorBlock> blocks;

    BuildBlocks() : Packet(PacketInfo<BuildBlocks>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u32 block ordinals to the end of the packet (a 1-3 byte remainder is ignored)
class RemoveBlocks : public Packet
{
public:
    std::vector<uint32_t> indices;

    RemoveBlocks() : Packet(PacketInfo<RemoveBlocks>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 tool, u8 ammo
class SetAmmo : public Packet
{
public:
    uint8_t tool = 0;
    uint8_t ammo = 0;

    SetAmmo() : Packet(PacketInfo<SetAmmo>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// f32 seconds left on the map timer
class TimerPacket : public Packet
{
public:
    float seconds = 0.0f;

    TimerPacket() : Packet(PacketInfo<TimerPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id, u8 tool
class ServerSetTool : public Packet
{
public:
    uint8_t id = 0;
    uint8_t tool = 0;

    ServerSetTool() : Packet(PacketInfo<ServerSetTool>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 id (victim)
class HitPacket : public Packet
{
public:
    uint8_t id = 0;

    HitPacket() : Packet(PacketInfo<HitPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// Client to server.

// str name
class ConnectionInfo : public Packet
{
public:
    std::string name;

    ConnectionInfo() : Packet(PacketInfo<ConnectionInfo>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// vec3 position, u8 walking, [f32 walk_angle if walking], f32 look_angle, u8 jump
class MovementPacket : public Packet
{
public:
    glm::vec3 position;
    float look_angle = 0.0f;
    float walk_angle = 0.0f;
    bool walking = false;
    bool jump = false;

    MovementPacket() : Packet(PacketInfo<MovementPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// vec3 direction
class ClientShootPacket : public Packet
{
public:
    glm::vec3 direction;

    ClientShootPacket() : Packet(PacketInfo<ClientShootPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 team flag (1: own team only), str text, str sample
class ClientChatPacket : public Packet
{
public:
    uint8_t team = 0;
    std::string text;
    std::string sample;

    ClientChatPacket() : Packet(PacketInfo<ClientChatPacket>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 team
class ClientSetTeam : public Packet
{
public:
    uint8_t team = 0;

    ClientSetTeam() : Packet(PacketInfo<ClientSetTeam>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// f32 x, f32 y, f32 z, u8 red, u8 green, u8 blue
class BuildBlock : public Packet
{
public:
    glm::vec3 position;
    RGBColor color;

    BuildBlock() : Packet(PacketInfo<BuildBlock>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 tool
class ClientSetTool : public Packet
{
public:
    uint8_t tool = 0;

    ClientSetTool() : Packet(PacketInfo<ClientSetTool>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// Server to master server.

// str name, u16 port, u8 reserved (always 0)
class AddServer : public Packet
{
public:
    std::string name;
    uint16_t port = 0;
    uint8_t reserved = 0;

    AddServer() : Packet(PacketInfo<AddServer>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// u8 player_count
class SetServer : public Packet
{
public:
    uint8_t player_count = 0;

    SetServer() : Packet(PacketInfo<SetServer>()) { }
    void read(DataStream& stream) override;
    void write(DataStream& stream) const override;
};

// Writes the type byte (low 8 bits of type) and then the message's fields.
void write_packet(const Packet& packet, DataStream& stream);

// Decodes one received enet packet into a new message that the caller
// deletes, or returns null for an empty packet or an unknown type (printing
// "Packet: Invalid packet type: N"). The client build knows the server-to-client
// ids, the server build the client-to-server ids. The bytes are only read.
Packet* read_packet(const void* data, size_t length);
