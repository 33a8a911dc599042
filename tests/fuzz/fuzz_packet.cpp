// Fuzz target: one received network message through read_packet, built once per program (client or server side).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "color.h"
#include "files.h"
#include "packet.h"
#ifndef BF_CLIENT
#include "tool.h"
#include "voxel.h"
#endif

namespace {

// A broken expectation is a finding: abort so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

#ifdef BF_CLIENT
constexpr int RECEIVED_COUNT = SERVER_PACKET_COUNT;
#else
constexpr int RECEIVED_COUNT = CLIENT_PACKET_COUNT;
#endif

// Encodes into a buffer made big enough up front: a growable stream grows by
// exactly each write, which makes the 510 records that a 3-byte world
// packet can stand for cost more than everything else in a run.
std::string encode(const Packet& packet, size_t received)
{
    std::vector<char> buffer(2 * received + 65536);
    DataStream stream(buffer.data(), buffer.size());
    write_packet(packet, stream);
    FUZZ_CHECK(stream.pos < buffer.size());
    return std::string(buffer.data(), stream.pos);
}

// A field sent as a 0-terminated string can never carry a 0 byte.
void check_terminated(const std::string& text)
{
    FUZZ_CHECK(text.find('\0') == std::string::npos);
}

// A colour built from wire floats goes through the game's float clamp.
void use_colour(float a, float b, float c)
{
    RGBColor colour(a, b, c);
    colour.multiply(a);
    colour.mix(get_team_color(int(colour.r) % 4), b);
}

// A sound name that passes the shared rule becomes a data path on the
// client: it must not be able to leave the sound directory.
void use_sound_name(const std::string& name)
{
    if (!is_sound_name(name))
        return;
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('.') == std::string::npos);
    FUZZ_CHECK(name.find('\0') == std::string::npos && name.size() <= 64);
#ifndef BF_CLIENT
    FUZZ_CHECK(is_safe_name("data/sounds/" + name + ".ogg"));
#endif
}

#ifdef BF_CLIENT
// Server to client: ids index the 256-slot player and entity tables, teams
// pick colours, counts must match what the bytes can hold.
void use_fields(Packet& packet, size_t length)
{
    static uint8_t seen_ids[256];
    switch (ServerPacketType(packet.type)) {
    case ServerPacketType::ServerInfo:
        check_terminated(static_cast<ServerInfo&>(packet).map_id);
        break;
    case ServerPacketType::WorldPacket: {
        auto& p = static_cast<WorldPacket&>(packet);
        // The counts are single bytes; missing records read as zeros.
        FUZZ_CHECK(p.players.size() <= 255 && p.entities.size() <= 255);
        for (const PlayerData& d : p.players)
            seen_ids[d.id]++;
        for (const EntityData& d : p.entities)
            seen_ids[d.id]++;
        break;
    }
    case ServerPacketType::SpawnPacket: {
        auto& p = static_cast<SpawnPacket&>(packet);
        check_terminated(p.name);
        FUZZ_CHECK(p.team >= 0 && p.team <= 255);
        get_team_color(p.team);
        seen_ids[p.id]++;
        break;
    }
    case ServerPacketType::ServerChatPacket: {
        auto& p = static_cast<ServerChatPacket&>(packet);
        check_terminated(p.text);
        check_terminated(p.sample);
        use_sound_name(p.sample);
        break;
    }
    case ServerPacketType::PlaySample:
        use_sound_name(static_cast<PlaySample&>(packet).name);
        break;
    case ServerPacketType::ChangeEntity: {
        auto& p = static_cast<ChangeEntity&>(packet);
        check_terminated(p.model);
        FUZZ_CHECK(p.health >= 0 && p.health <= 65535);
        get_team_color(p.team);
        use_colour(p.position.x, p.position.y, p.scale);
        break;
    }
    case ServerPacketType::ServerSetTeam:
        get_team_color(static_cast<ServerSetTeam&>(packet).team);
        break;
    case ServerPacketType::BuildBlocks: {
        auto& p = static_cast<BuildBlocks&>(packet);
        // A short last record still makes a block (its missing bytes read as 0).
        FUZZ_CHECK(p.blocks.size() == (length - 1 + 14) / 15);
        for (const ColorBlock& b : p.blocks)
            use_colour(b.position.x, b.position.y, b.position.z);
        break;
    }
    case ServerPacketType::RemoveBlocks: {
        auto& p = static_cast<RemoveBlocks&>(packet);
        FUZZ_CHECK(p.indices.size() == (length - 1) / 4);
        break;
    }
    case ServerPacketType::TimerPacket:
        use_colour(static_cast<TimerPacket&>(packet).seconds, 0.0f, 1.0f);
        break;
    default:
        break;
    }
}
#else
// Client to server: names and samples are checked before they could name a
// file, a tool byte picks a tool, a team byte a colour.
void use_fields(Packet& packet, size_t)
{
    switch (ClientPacketType(packet.type)) {
    case ClientPacketType::ConnectionInfo: {
        auto& p = static_cast<ConnectionInfo&>(packet);
        check_terminated(p.name);
        is_safe_name(p.name);
        break;
    }
    case ClientPacketType::MovementPacket: {
        auto& p = static_cast<MovementPacket&>(packet);
        use_colour(p.position.x, p.look_angle, p.walk_angle);
        break;
    }
    case ClientPacketType::ClientChatPacket: {
        auto& p = static_cast<ClientChatPacket&>(packet);
        check_terminated(p.text);
        check_terminated(p.sample);
        use_sound_name(p.sample);
        break;
    }
    case ClientPacketType::ClientSetTeam:
        get_team_color(static_cast<ClientSetTeam&>(packet).team);
        break;
    case ClientPacketType::BuildBlock: {
        auto& p = static_cast<BuildBlock&>(packet);
        use_colour(p.position.x, p.position.y, p.position.z);
        break;
    }
    case ClientPacketType::ClientSetTool: {
        auto& p = static_cast<ClientSetTool&>(packet);
        std::unique_ptr<Tool> tool(create_tool(ToolType(p.tool)));
        FUZZ_CHECK((tool != nullptr) == (p.tool <= 4));
        if (tool)
            tool->get_name();
        break;
    }
    default:
        break;
    }
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<Packet> packet(read_packet(data, size));
    if (!packet) {
        // Only an empty packet or an unknown type byte is refused.
        FUZZ_CHECK(size == 0 || data[0] >= RECEIVED_COUNT);
        return 0;
    }
    FUZZ_CHECK(size > 0 && packet->type == data[0] && packet->type < RECEIVED_COUNT);

    // Whatever was read must survive a round trip: written back, read again
    // and written once more, the bytes must not change.
    std::string first = encode(*packet, size);
    std::unique_ptr<Packet> again(read_packet(first.data(), first.size()));
    FUZZ_CHECK(again && again->type == packet->type);
    FUZZ_CHECK(encode(*again, size) == first);

    use_fields(*packet, size);
    return 0;
}
