// Wire layouts byte for byte, round trips of every message, short and unknown packets, and the build's id split.
#include "packet_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <typeinfo>

namespace {

typedef std::vector<uint8_t> Bytes;

void append_float(Bytes& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}

void append_string(Bytes& out, const std::string& text, bool terminator = true)
{
    out.insert(out.end(), text.begin(), text.end());
    if (terminator)
        out.push_back(0);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes floats(std::initializer_list<float> values)
{
    Bytes out;
    for (float value : values)
        append_float(out, value);
    return out;
}

Bytes text(const std::string& value, bool terminator = true)
{
    Bytes out;
    append_string(out, value, terminator);
    return out;
}

std::unique_ptr<Packet> decode(const Bytes& bytes)
{
    return std::unique_ptr<Packet>(read_packet(bytes.data(), bytes.size()));
}

// Decodes with the class's own read, for messages this build does not receive.
template<class T> std::unique_ptr<T> decode_as(const Bytes& bytes)
{
    std::unique_ptr<T> packet(new T());
    Bytes copy = bytes;
    DataStream stream(copy.data(), copy.size());
    EXPECT_EQ(stream.read_uint8(), PacketInfo<T>::type);
    packet->read(stream);
    return packet;
}

std::unique_ptr<Packet> decode_any(const Packet& sample, const Bytes& bytes)
{
    // A fresh object of the sample's own class, read after the type byte.
#define BF_FRESH(id, name, flags, channel) \
    if (typeid(sample) == typeid(name))    \
        return decode_as<name>(bytes);
    BF_SERVER_TO_CLIENT_PACKETS(BF_FRESH)
    BF_CLIENT_TO_SERVER_PACKETS(BF_FRESH)
    BF_SERVER_TO_MASTER_PACKETS(BF_FRESH)
#undef BF_FRESH
    return nullptr;
}

struct LayoutRow
{
    const char* name;
    std::function<std::shared_ptr<Packet>()> make;
    Bytes expected;
};

std::vector<LayoutRow> layout_rows()
{
    std::vector<LayoutRow> rows;
    // The dead flag keeps the position off the wire, so the 9, 9, 9 set here must not appear: type
    // 2, id 3, "ab" with its terminator, team 2, then dead 1.
    rows.push_back({"SpawnPacket dead: type, id, name, team, dead",
        [] {
            auto p = std::make_shared<SpawnPacket>();
            p->id = 3;
            p->name = "ab";
            p->team = 2;
            p->dead = true;
            p->position = glm::vec3(9.0f, 9.0f, 9.0f);
            return p;
        },
        concat({{2, 3}, text("ab"), {2, 1}})});
    // With dead left false, the dead byte is 0 and the three position floats follow it.
    rows.push_back({"SpawnPacket alive carries the position",
        [] {
            auto p = std::make_shared<SpawnPacket>();
            p->id = 3;
            p->name = "ab";
            p->team = 1;
            p->position = glm::vec3(1.0f, 2.0f, 3.0f);
            return p;
        },
        concat({{2, 3}, text("ab"), {1, 0}, floats({1.0f, 2.0f, 3.0f})})});
    // Kind 2 drops the sender: the id of 99 set here must be absent, and the bytes go straight
    // from the kind to the text and then the sample.
    rows.push_back({"ServerChatPacket kind 2 has no sender byte",
        [] {
            auto p = std::make_shared<ServerChatPacket>();
            p->kind = 2;
            p->id = 99;
            p->text = "hi";
            p->sample = "s";
            return p;
        },
        concat({{5, 2}, text("hi"), text("s")})});
    // Kind 0 writes the sender id 9 right after the kind byte; the unset sample still costs one
    // terminator byte.
    rows.push_back({"ServerChatPacket kind 0 carries the sender",
        [] {
            auto p = std::make_shared<ServerChatPacket>();
            p->kind = 0;
            p->id = 9;
            p->text = "hi";
            return p;
        },
        concat({{5, 0, 9}, text("hi"), text("")})});
    // With an empty model, the name writes only its terminator and the 3.0 scale is left out;
    // health goes out as 16 bits, low byte first, so 70000 gives 0x70, 0x11.
    rows.push_back({"ChangeEntity without a model ends at the name's terminator",
        [] {
            auto p = std::make_shared<ChangeEntity>();
            p->id = 1;
            p->team = 255;
            p->position = glm::vec3(0.5f, 0.0f, -1.0f);
            p->carrier = 255;
            p->health = 70000; // low 16 bits: 4464 = 0x1170
            p->scale = 3.0f;
            return p;
        },
        concat({{9, 1, 255}, floats({0.5f, 0.0f, -1.0f}), {255, 0x70, 0x11}, text("")})});
    // A model name switches the scale on: after "m" and its terminator comes the float 2.0; health
    // 100 is written as 100, 0.
    rows.push_back({"ChangeEntity with a model ends with the scale",
        [] {
            auto p = std::make_shared<ChangeEntity>();
            p->id = 2;
            p->team = 1;
            p->carrier = 4;
            p->health = 100;
            p->model = "m";
            p->scale = 2.0f;
            return p;
        },
        concat({{9, 2, 1}, floats({0.0f, 0.0f, 0.0f}), {4, 100, 0}, text("m"), floats({2.0f})})});
    // Type 1, then the player count and the entity count, both 0.
    rows.push_back({"empty WorldPacket", [] { return std::make_shared<WorldPacket>(); }, {1, 0, 0}});
    // Trace: type 1, two players, one entity. The walker is id 1, six floats, walking 1, angles 90
    // and 180, jumped 1, and ping 0x0102 as 02 01. The stander is id 2, six zero floats, walking 0
    // and only the look angle 10, so its 45 is dropped, then 0, 7, 0. The entity is id 9, six zero
    // floats, then the quaternion as 1, 2, 3, 4.
    rows.push_back({"WorldPacket entries: walk angle only when walking, quat as x y z w",
        [] {
            auto p = std::make_shared<WorldPacket>();
            PlayerData walker;
            walker.id = 1;
            walker.position = glm::vec3(1.0f, 2.0f, 3.0f);
            walker.velocity = glm::vec3(4.0f, 5.0f, 6.0f);
            walker.walking = true;
            walker.walk_angle = 90.0f;
            walker.look_angle = 180.0f;
            walker.jumped = true;
            walker.ping = 0x0102;
            PlayerData stander;
            stander.id = 2;
            stander.walk_angle = 45.0f;
            stander.look_angle = 10.0f;
            stander.ping = 7;
            p->players = {walker, stander};
            EntityData entity;
            entity.id = 9;
            entity.rotation = glm::quat(4.0f, 1.0f, 2.0f, 3.0f); // w first in glm
            p->entities = {entity};
            return p;
        },
        concat({{1, 2, 1, 1}, floats({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}), {1}, floats({90.0f, 180.0f}),
            {1, 0x02, 0x01}, {2}, floats({0, 0, 0, 0, 0, 0}), {0}, floats({10.0f}), {0, 7, 0}, {9},
            floats({0, 0, 0, 0, 0, 0}), floats({1.0f, 2.0f, 3.0f, 4.0f})})});
    // BuildBlocks has no count byte, because records run to the end of the packet, so an empty
    // list leaves the type byte 14 alone.
    rows.push_back(
        {"empty BuildBlocks is the type byte alone", [] { return std::make_shared<BuildBlocks>(); }, {14}});
    // Each record is 15 bytes: 12 bytes of position, then one byte each for r, g and b.
    rows.push_back({"BuildBlocks record: three floats then r, g, b",
        [] {
            auto p = std::make_shared<BuildBlocks>();
            ColorBlock block;
            block.position = glm::vec3(32.0f, -64.0f, 0.25f);
            block.color = RGBColor(10, 20, 30);
            p->blocks = {block};
            return p;
        },
        concat({{14}, floats({32.0f, -64.0f, 0.25f}), {10, 20, 30}})});
    // One zero byte follows type 11, and then the name runs to the end with no terminator, so its
    // length is whatever remains.
    rows.push_back({"PlaySample name runs to the end without terminator",
        [] {
            auto p = std::make_shared<PlaySample>();
            p->name = "heal";
            return p;
        },
        concat({{11, 0}, text("heal", false)})});
    // No count is written; the ordinals fill the rest of the packet, and 0x01020304 comes out as
    // 04 03 02 01.
    rows.push_back({"RemoveBlocks ordinals are little-endian uint32",
        [] {
            auto p = std::make_shared<RemoveBlocks>();
            p->indices = {1, 0x01020304u};
            return p;
        },
        {15, 1, 0, 0, 0, 4, 3, 2, 1}});
    // -2 in two's complement is 0xFFFFFFFE, written low byte first as FE FF FF FF.
    rows.push_back({"ScorePacket score is a signed int32",
        [] {
            auto p = std::make_shared<ScorePacket>();
            p->id = 6;
            p->score = -2;
            return p;
        },
        {12, 6, 0xFE, 0xFF, 0xFF, 0xFF}});
    // 1.0f has the bits 0x3F800000, which go out as 00 00 80 3F.
    rows.push_back({"TimerPacket",
        [] {
            auto p = std::make_shared<TimerPacket>();
            p->seconds = 1.0f;
            return p;
        },
        {17, 0, 0, 0x80, 0x3F}});
    // Type 1 in the client's numbering. Standing writes walking 0 and then only the look angle, so
    // the 77 walk angle never appears: 12 + 1 + 4 + 1 = 18 bytes.
    rows.push_back({"MovementPacket standing: 18 bytes after the type",
        [] {
            auto p = std::make_shared<MovementPacket>();
            p->position = glm::vec3(1.0f, 2.0f, 3.0f);
            p->walk_angle = 77.0f;
            p->look_angle = 90.0f;
            p->jump = true;
            return p;
        },
        concat({{1}, floats({1.0f, 2.0f, 3.0f}), {0}, floats({90.0f}), {1}})});
    // Walking adds 4 bytes: the walk angle 77 goes between the walking byte and the look angle 90;
    // jump left false gives the final 0.
    rows.push_back({"MovementPacket walking carries the walk angle before the look angle",
        [] {
            auto p = std::make_shared<MovementPacket>();
            p->walking = true;
            p->walk_angle = 77.0f;
            p->look_angle = 90.0f;
            return p;
        },
        concat({{1}, floats({0, 0, 0}), {1}, floats({77.0f, 90.0f}), {0}})});
    // Type 3: the team byte, then two terminated strings, text first and then sample.
    rows.push_back({"ClientChatPacket",
        [] {
            auto p = std::make_shared<ClientChatPacket>();
            p->team = 1;
            p->text = "a";
            p->sample = "b";
            return p;
        },
        concat({{3, 1}, text("a"), text("b")})});
    // Client-side type 5; its record has the same 15-byte shape as a BuildBlocks entry.
    rows.push_back({"BuildBlock",
        [] {
            auto p = std::make_shared<BuildBlock>();
            p->position = glm::vec3(1.0f, 2.0f, 3.0f);
            p->color = RGBColor(255, 0, 128);
            return p;
        },
        concat({{5}, floats({1.0f, 2.0f, 3.0f}), {255, 0, 128}})});
    // 7777 is 0x1E61, so the port goes out low byte first as 61 1E, and a single zero byte follows
    // it.
    rows.push_back({"AddServer: name, port 7777, a zero byte",
        [] {
            auto p = std::make_shared<AddServer>();
            p->name = "x";
            p->port = 7777;
            return p;
        },
        concat({{0}, text("x"), {0x61, 0x1E, 0}})});
    // Type 1 in the master direction, followed by the player count as one byte.
    rows.push_back({"SetServer",
        [] {
            auto p = std::make_shared<SetServer>();
            p->player_count = 4;
            return p;
        },
        {1, 4}});
    return rows;
}

} // namespace

TEST(PacketLayout, BytesMatchTheWireTable)
{
    // Each row is checked twice: the exact bytes, and that reading them and writing again gives
    // the same bytes, which catches a reader that skips or shifts a field.
    for (const LayoutRow& row : layout_rows()) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<Packet> packet = row.make();
        Bytes bytes = encode(*packet);
        EXPECT_EQ(bytes, row.expected);
        // Read back, it writes the same bytes again.
        std::unique_ptr<Packet> back = decode_any(*packet, bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(encode(*back), row.expected);
    }
}

TEST(PacketLayout, EveryClassCarriesItsTableConstants)
{
    struct Expect
    {
        int type;
        int flags;
        int channel;
    };
    // Each table row is found by position, with the type column never compared, so rows must stay
    // in id order. The range asserts keep table[p.type] in bounds, and they return from the lambda
    // only.
    auto check = [](const std::vector<Sample>& samples, std::vector<Expect> table) {
        for (const Sample& sample : samples) {
            SCOPED_TRACE(sample.name);
            const Packet& p = *sample.packet;
            ASSERT_GE(p.type, 0);
            ASSERT_LT(size_t(p.type), table.size());
            EXPECT_EQ(p.flags, table[p.type].flags);
            EXPECT_EQ(int(p.channel), table[p.type].channel);
        }
    };
    // Written out by hand from the protocol tables so a slip in the list shows.
    const int R = PACKET_RELIABLE, U = PACKET_UNSEQUENCED;
    // In the server-to-client table only id 1, the world snapshot, goes unsequenced on channel 2,
    // and id 4 is the one row on channel 3.
    check(server_to_client_samples(),
        {{0, R, 0}, {1, U, 2}, {2, R, 0}, {3, R, 0}, {4, R, 3}, {5, R, 0}, {6, R, 0}, {7, R, 0}, {8, R, 0},
            {9, R, 0}, {10, R, 0}, {11, R, 0}, {12, R, 0}, {13, R, 0}, {14, R, 0}, {15, R, 0}, {16, R, 0},
            {17, R, 0}, {18, R, 0}, {19, R, 0}});
    // Client-to-server: id 1, the movement message, goes unsequenced on channel 1, and id 2 is
    // sent on channel 3.
    check(client_to_server_samples(),
        {{0, R, 0}, {1, U, 1}, {2, R, 3}, {3, R, 0}, {4, R, 0}, {5, R, 0}, {6, R, 0}});
    check(server_to_master_samples(), {{0, R, 0}, {1, R, 0}});
    // The counts pin the table sizes, and the last ids of each direction, 19 and 6, are checked on
    // their classes directly.
    EXPECT_EQ(SERVER_PACKET_COUNT, 20);
    EXPECT_EQ(CLIENT_PACKET_COUNT, 7);
    EXPECT_EQ(HitPacket().type, 19);
    EXPECT_EQ(ClientSetTool().type, 6);
}

TEST(PacketRoundTrip, EveryMessageReadsBackFieldForField)
{
    // All three directions go through one loop; decode_any picks the class for each sample.
    std::vector<Sample> all = server_to_client_samples();
    for (const Sample& s : client_to_server_samples())
        all.push_back(s);
    for (const Sample& s : server_to_master_samples())
        all.push_back(s);
    for (const Sample& sample : all) {
        SCOPED_TRACE(sample.name);
        Bytes bytes = encode(*sample.packet);
        std::unique_ptr<Packet> back = decode_any(*sample.packet, bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(typeid(*back), typeid(*sample.packet));
        // Every sample field differs from its default, so a field that is not
        // read shows up as different bytes when written again.
        EXPECT_EQ(encode(*back), bytes);
    }
}

TEST(PacketRoundTrip, SpotChecksOfDecodedFields)
{
    // Samples are picked by their position in the lists, so reordering a list breaks these checks.
    auto spawn = decode_as<SpawnPacket>(encode(*server_to_client_samples()[2].packet));
    EXPECT_EQ(spawn->id, 7);
    EXPECT_EQ(spawn->team, 2);
    EXPECT_FALSE(spawn->dead);
    EXPECT_EQ(spawn->position, glm::vec3(64.0f, 128.0f, 256.0f));
    EXPECT_EQ(spawn->name, "Deuce");

    auto change = decode_as<ChangeEntity>(encode(*server_to_client_samples()[11].packet));
    EXPECT_EQ(change->team, 255);
    EXPECT_EQ(change->carrier, 3);
    EXPECT_EQ(change->health, 1500);
    EXPECT_EQ(change->model, "windmill");
    EXPECT_FLOAT_EQ(change->scale, 2.5f);

    auto world = decode_as<WorldPacket>(encode(*server_to_client_samples()[1].packet));
    ASSERT_EQ(world->players.size(), 2u);
    ASSERT_EQ(world->entities.size(), 1u);
    EXPECT_TRUE(world->players[0].walking);
    EXPECT_FLOAT_EQ(world->players[0].walk_angle, 270.0f);
    // 65535 is the largest 16-bit ping, which checks that no sign or truncation slips in.
    EXPECT_EQ(world->players[1].ping, 65535);
    EXPECT_FALSE(world->players[1].walking);
    EXPECT_EQ(world->entities[0].rotation, glm::quat(0.5f, 0.1f, 0.2f, 0.3f));

    auto remove = decode_as<RemoveBlocks>(encode(*server_to_client_samples()[17].packet));
    EXPECT_EQ(remove->indices, (std::vector<uint32_t> {0, 7, 0xFFFFFFFFu}));

    auto move = decode_as<MovementPacket>(encode(*client_to_server_samples()[1].packet));
    EXPECT_TRUE(move->walking);
    EXPECT_FLOAT_EQ(move->walk_angle, 90.0f);
    EXPECT_FLOAT_EQ(move->look_angle, 180.0f);
    EXPECT_TRUE(move->jump);
}

TEST(PacketRoundTrip, WidenedFieldsKeepTheirLowBits)
{
    ChangeEntity change;
    change.health = -1; // 0xFFFF on the wire, widened without sign
    EXPECT_EQ(decode_as<ChangeEntity>(encode(change))->health, 65535);
    SpawnPacket spawn;
    // The team is written as one byte, so 257 reads back as 1; dead is set to keep the position
    // off the wire.
    spawn.team = 257;
    spawn.dead = true;
    EXPECT_EQ(decode_as<SpawnPacket>(encode(spawn))->team, 1);
}

TEST(PacketRoundTrip, WorldPacketNeverWritesMoreEntriesThanItsCount)
{
    // 300 players and 256 entities overflow the one-byte counts.
    WorldPacket world;
    world.players.resize(300);
    world.entities.resize(256);
    Bytes bytes = encode(world);
    // Byte 1 is the player count and byte 2 the entity count, each capped at 255.
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 255);
    auto back = decode_as<WorldPacket>(bytes);
    EXPECT_EQ(back->players.size(), 255u);
    EXPECT_EQ(back->entities.size(), 255u);
    // Each standing player entry is 33 bytes, each entity 41: nothing left over.
    EXPECT_EQ(bytes.size(), 3u + 255u * 33u + 255u * 41u);
}

// Rows of short or odd payloads and what the reader makes of them.
TEST(PacketTruncated, MissingFieldsReadAsZero)
{
    // SpawnPacket cut after its team: the missing dead byte means alive, and
    // the missing position reads as the origin.
    auto spawn = decode_as<SpawnPacket>(concat({{2, 4}, text("n"), {2}}));
    EXPECT_EQ(spawn->team, 2);
    EXPECT_FALSE(spawn->dead);
    EXPECT_EQ(spawn->position, glm::vec3(0.0f));
    EXPECT_EQ(spawn->name, "n");

    // A name without terminator runs to the end.
    auto info = decode_as<ServerInfo>(concat({{0}, text("abc", false)}));
    EXPECT_EQ(info->map_id, "abc");

    // Kind 2 is followed directly by the text: no sender byte is taken.
    auto chat = decode_as<ServerChatPacket>(concat({{5, 2}, text("x"), text("y")}));
    EXPECT_EQ(chat->text, "x");
    EXPECT_EQ(chat->sample, "y");
    // With no sender byte read, the id keeps its default of 0.
    EXPECT_EQ(chat->id, 0);

    // Type byte only.
    auto kill = decode_as<KillPacket>({7});
    EXPECT_EQ(kill->victim, 0);
    EXPECT_EQ(kill->killer, 0);
    auto sample = decode_as<PlaySample>({11});
    EXPECT_FALSE(sample->event);
    EXPECT_EQ(sample->name, "");

    // Ordinals: a remainder of 1 to 3 bytes is ignored.
    for (size_t extra = 1; extra <= 3; ++extra) {
        // Type 15, then the ordinal 2 as four bytes; the 0xAA bytes after it are too few to make
        // another ordinal.
        Bytes bytes = {15, 2, 0, 0, 0};
        bytes.insert(bytes.end(), extra, 0xAA);
        EXPECT_EQ(decode_as<RemoveBlocks>(bytes)->indices, std::vector<uint32_t> {2});
    }

    // A partial block record is still appended (its missing parts as 0).
    auto blocks
        = decode_as<BuildBlocks>(concat({{14}, floats({1.0f, 2.0f, 3.0f}), {9, 8, 7}, floats({5.0f})}));
    // The leftover float makes a second record: x is 5 and everything after it stays 0.
    ASSERT_EQ(blocks->blocks.size(), 2u);
    EXPECT_EQ(blocks->blocks[0].color, RGBColor(9, 8, 7));
    EXPECT_FLOAT_EQ(blocks->blocks[1].position.x, 5.0f);
    EXPECT_EQ(blocks->blocks[1].color, RGBColor());

    // ChangeEntity with a model but no scale bytes.
    auto change = decode_as<ChangeEntity>(concat({{9, 1, 2}, floats({0, 0, 0}), {3, 4, 0}, text("m")}));
    EXPECT_EQ(change->model, "m");
    // The model is read, but with no bytes left the scale keeps its zero default.
    EXPECT_EQ(change->scale, 0.0f);
}

TEST(PacketTruncated, EveryPrefixOfEveryReceivedMessageDecodes)
{
    // The sanitizer build turns any read outside the buffer into a failure.
    for (const Sample& sample : received_samples()) {
        SCOPED_TRACE(sample.name);
        Bytes bytes = encode(*sample.packet);
        for (size_t length = 1; length <= bytes.size(); ++length) {
            // Every length from the type byte alone up to the full message must still give the
            // sample's class and type.
            Bytes prefix(bytes.begin(), bytes.begin() + long(length));
            // Asks for the capacity to equal the length, so a read past the last byte leaves the
            // vector's own storage.
            prefix.shrink_to_fit();
            std::unique_ptr<Packet> packet = decode(prefix);
            ASSERT_TRUE(packet);
            EXPECT_EQ(typeid(*packet), typeid(*sample.packet));
            EXPECT_EQ(packet->type, sample.packet->type);
        }
    }
}

TEST(PacketTruncated, RandomBytesNeverReadOutsideThePacket)
{
    // A fixed seed makes any failing round repeat exactly.
    std::mt19937 random(12345);
    testing::internal::CaptureStdout(); // the invalid-type lines
    for (int round = 0; round < 20000; ++round) {
        size_t length = random() % 80;
        // Exactly sized heap buffer so any overread is caught.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[length ? length : 1]);
        for (size_t i = 0; i < length; ++i)
            buffer[i] = uint8_t(random());
        if (length > 0)
            buffer[0] = uint8_t(buffer[0] % 24);
        std::unique_ptr<Packet> packet(read_packet(buffer.get(), length));
        // Only the empty case has a fixed result; otherwise the test relies on the sanitizer
        // catching any overread.
        if (length == 0) {
            EXPECT_FALSE(packet);
        }
    }
    // The captured invalid-type lines are thrown away.
    testing::internal::GetCapturedStdout();
}

TEST(PacketDispatch, BuildDecodesOnlyItsOwnDirection)
{
    struct Row
    {
        int type_byte;
        bool known;
    };
#ifdef BF_CLIENT
    // The client hears the 20 server messages.
    std::vector<Sample> expected = server_to_client_samples();
    // The first and last server ids decode, and 20, one past the last, and 255 must be refused.
    const std::vector<Row> rows = {{0, true}, {19, true}, {20, false}, {7, true}, {255, false}};
#else
    std::vector<Sample> expected = client_to_server_samples();
    // The server accepts 0 to 6; 7 and 19 are server-to-client ids with no class in this
    // direction.
    const std::vector<Row> rows = {{0, true}, {6, true}, {7, false}, {19, false}, {255, false}};
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_byte);
        // Four zero bytes of payload are enough for the readers of these ids.
        Bytes bytes = {uint8_t(row.type_byte), 0, 0, 0, 0};
        testing::internal::CaptureStdout();
        std::unique_ptr<Packet> packet = decode(bytes);
        std::string output = testing::internal::GetCapturedStdout();
        if (row.known) {
            ASSERT_TRUE(packet);
            EXPECT_EQ(packet->type, row.type_byte);
            EXPECT_EQ(output, "");
        } else {
            EXPECT_FALSE(packet);
            // An unknown type yields null and prints exactly one line, naming the byte in decimal.
            EXPECT_EQ(output, "Packet: Invalid packet type: " + std::to_string(row.type_byte) + "\n");
        }
    }
    // Every id of the direction decodes to the class of that id.
    for (const Sample& sample : expected) {
        Bytes bytes = encode(*sample.packet);
        std::unique_ptr<Packet> packet = decode(bytes);
        ASSERT_TRUE(packet);
        EXPECT_EQ(typeid(*packet), typeid(*sample.packet)) << sample.name;
    }
}

TEST(PacketDispatch, EmptyPacketYieldsNothingSilently)
{
    uint8_t byte = 0;
    testing::internal::CaptureStdout();
    // A zero length gives null before anything is read, so even a null pointer is accepted, and,
    // unlike an unknown type, nothing is printed.
    EXPECT_EQ(read_packet(&byte, 0), nullptr);
    EXPECT_EQ(read_packet(nullptr, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
