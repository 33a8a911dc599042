// Byte streams: encodings, bounds, string rules, growth, the PhysFS file stream,
// string_to_int and the rule that makes bytes from a peer valid text.
#include "datastream.h"

#include <gtest/gtest.h>

#include "hostile_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <physfs.h>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Copies the stream's bytes from data up to size, so a test can compare a growable or a fixed
// buffer against an expected byte list in one EXPECT_EQ.
Bytes contents(const DataStream& stream)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data);
    return Bytes(bytes, bytes + stream.size);
}

} // namespace

// A typed read needs all of its bytes: with 3 bytes, read_int32 gives 0 and leaves the position at
// 0, so the same bytes can still be read one at a time; a failed read_vec3 also overwrites its
// output with zeros.
TEST(DataStream, ShortFixedBufferReadsZeroAndKeepsPosition)
{
    uint8_t bytes[3] = {7, 8, 9};
    DataStream stream(bytes, 3);
    EXPECT_EQ(stream.read_int32(), 0);
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_EQ(stream.read_uint8(), 7);
    EXPECT_EQ(stream.read_uint8(), 8);
    EXPECT_EQ(stream.read_uint8(), 9);
    EXPECT_TRUE(stream.at_end());
    EXPECT_EQ(stream.read_uint8(), 0);
    glm::vec3 v(5.0f);
    stream.read_vec3(v);
    EXPECT_EQ(v, glm::vec3(0.0f));
}

// Each integer goes out low byte first; for example, -2 as int16 is FE FF and 0x01020304 is 04 03
// 02 01, and floats go out as their IEEE bits in the same order, so 1.0f is 00 00 80 3F.
TEST(DataStream, TypedValuesAreLittleEndian)
{
    DataStream stream;
    stream.write_int8(-2);
    stream.write_uint8(200);
    stream.write_int16(-2);
    stream.write_uint16(0x1234);
    stream.write_int32(-2);
    stream.write_uint32(0x01020304u);
    stream.write_float(1.0f);
    stream.write_float(-2.5f);
    EXPECT_EQ(contents(stream),
        (Bytes {0xFE, 200, 0xFE, 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0x00, 0x00, 0x80, 0x3F,
            0x00, 0x00, 0x20, 0xC0}));

    Bytes bytes = contents(stream);
    DataStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.read_int8(), -2);
    EXPECT_EQ(in.read_uint8(), 200);
    EXPECT_EQ(in.read_int16(), -2);
    EXPECT_EQ(in.read_uint16(), 0x1234);
    EXPECT_EQ(in.read_int32(), -2);
    EXPECT_EQ(in.read_uint32(), 0x01020304u);
    EXPECT_EQ(in.read_float(), 1.0f);
    EXPECT_EQ(in.read_float(), -2.5f);
    EXPECT_TRUE(in.at_end());
}

// Seven floats make 28 bytes: three for the vector, then the quaternion as x, y, z and last w;
// glm::quat(4,5,6,7) has w=4, so the wire order is 5,6,7,4.
TEST(DataStream, VectorsAndQuaternionsInWireOrder)
{
    DataStream stream;
    stream.write_vec3(glm::vec3(1.0f, 2.0f, 3.0f));
    stream.write_quat(glm::quat(4.0f, 5.0f, 6.0f, 7.0f)); // glm takes w first
    Bytes bytes = contents(stream);
    ASSERT_EQ(bytes.size(), 28u);
    DataStream in(bytes.data(), bytes.size());
    float order[7];
    for (float& f : order)
        f = in.read_float();
    EXPECT_EQ(std::vector<float>(order, order + 7), (std::vector<float> {1, 2, 3, 5, 6, 7, 4}));
    in.seek(0);
    glm::vec3 v;
    glm::quat q;
    in.read_vec3(v);
    in.read_quat(q);
    EXPECT_EQ(v, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(q, glm::quat(4.0f, 5.0f, 6.0f, 7.0f));
}

// Each row reads several strings in turn from one stream and checks both the text and the position
// after each read.
TEST(DataStream, ReadStringRules)
{
    struct Step
    {
        std::string expected;
        size_t position_after;
    };
    struct Row
    {
        const char* name;
        Bytes bytes;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"terminated then unterminated", {'a', 'b', 0, 'c'}, {{"ab", 3}, {"c", 4}}},
        // The seek past the terminator is clamped to the last byte.
        {"terminator is the last byte", {'a', 'b', 0}, {{"ab", 2}, {"", 2}}},
        {"empty string", {0, 'x', 0}, {{"", 1}, {"x", 2}}},
        {"zero byte cuts the string", {'a', 0, 'b', 0, 'z'}, {{"a", 2}, {"b", 4}}},
        {"no terminator at all", {'h', 'e', 'y'}, {{"hey", 3}, {"", 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy is made because the stream is built over a non-const pointer, while rows is
        // const.
        Bytes bytes = row.bytes;
        DataStream stream(bytes.data(), bytes.size());
        for (const Step& step : row.steps) {
            // Starting from "junk" shows read_string replaces the output rather than appending to
            // it.
            std::string out = "junk";
            stream.read_string(out);
            EXPECT_EQ(out, step.expected);
            EXPECT_EQ(stream.tell(), step.position_after);
        }
    }
    // After the clamp the stream is not at its end until one more byte is read.
    Bytes bytes = {'a', 0};
    DataStream stream(bytes.data(), bytes.size());
    std::string out;
    stream.read_string(out);
    EXPECT_FALSE(stream.at_end());
    stream.read_uint8();
    EXPECT_TRUE(stream.at_end());
}

// read(std::string&) takes everything left, and at the end it still succeeds with "".
TEST(DataStream, RawStringReads)
{
    Bytes bytes = {1, 'w', 'a', 'v'};
    DataStream stream(bytes.data(), bytes.size());
    stream.read_uint8();
    std::string rest;
    EXPECT_TRUE(stream.read(rest));
    EXPECT_EQ(rest, "wav");
    EXPECT_TRUE(stream.read(rest));
    EXPECT_EQ(rest, "");
    stream.seek(1);
    std::string two;
    EXPECT_TRUE(stream.read(two, 2));
    EXPECT_EQ(two, "wa");
    // At position 3 only one byte remains, so asking for 5 fails, empties the output and leaves
    // the position where it was.
    EXPECT_FALSE(stream.read(two, 5));
    EXPECT_EQ(two, "");
    EXPECT_EQ(stream.tell(), 3u);
    // A hostile length is refused before anything is allocated for it.
    EXPECT_FALSE(stream.read(two, size_t(1) << 60));
    EXPECT_EQ(stream.tell(), 3u);
}

// A default stream owns a growable buffer; the size grows only to the furthest byte written, 5 + 3
// = 8, and an overwrite inside it keeps the size at 8.
TEST(DataStream, GrowableBufferGrowsExactlyAndOverwrites)
{
    DataStream stream;
    EXPECT_TRUE(stream.owned);
    EXPECT_EQ(stream.get_size(), 0u);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    const uint8_t three[3] = {6, 7, 8};
    stream.write(five, 5);
    stream.write(three, 3);
    EXPECT_EQ(stream.get_size(), 8u);
    EXPECT_EQ(stream.tell(), 8u);
    stream.seek(2);
    const uint8_t two[2] = {0xAA, 0xBB};
    EXPECT_TRUE(stream.write(two, 2));
    EXPECT_EQ(stream.get_size(), 8u);
    EXPECT_EQ(stream.tell(), 4u);
    EXPECT_EQ(contents(stream), (Bytes {1, 2, 0xAA, 0xBB, 5, 6, 7, 8}));
    // A write that runs past the end extends to exactly the new end.
    stream.seek(6);
    EXPECT_TRUE(stream.write(five, 5));
    EXPECT_EQ(contents(stream), (Bytes {1, 2, 0xAA, 0xBB, 5, 6, 1, 2, 3, 4, 5}));
    // Reading past the written bytes fails instead of handing out garbage.
    stream.seek(9);
    uint8_t out[4];
    EXPECT_FALSE(stream.read(out, 4));
    EXPECT_EQ(stream.tell(), 9u);
}

// A fixed buffer never grows: at position 2 of 4, an int32 needs 4 bytes, so the write fails and
// none of its bytes reach the buffer.
TEST(DataStream, FixedBufferDropsWritesPastItsEnd)
{
    uint8_t bytes[4] = {1, 2, 3, 4};
    DataStream stream(bytes, 4);
    stream.seek(2);
    EXPECT_FALSE(stream.write_int32(-1));
    EXPECT_EQ(stream.tell(), 2u);
    EXPECT_EQ(stream.get_size(), 4u);
    EXPECT_EQ((Bytes {bytes[0], bytes[1], bytes[2], bytes[3]}), (Bytes {1, 2, 3, 4}));
    // At position 2, room for 3 more bytes is refused and room for 2 is granted, which the
    // following uint16 then uses, written low byte first.
    EXPECT_FALSE(stream.ensure_size(3));
    EXPECT_TRUE(stream.ensure_size(2));
    EXPECT_TRUE(stream.write_uint16(0x0A0B));
    EXPECT_EQ((Bytes {bytes[0], bytes[1], bytes[2], bytes[3]}), (Bytes {1, 2, 0x0B, 0x0A}));
}

TEST(DataStream, StringWrites)
{
    // write_string always adds a 0 terminator, so "" becomes one byte, while write(std::string)
    // puts out only the characters, with no terminator.
    DataStream stream;
    stream.write_string("");
    EXPECT_EQ(contents(stream), Bytes {0});
    stream.write(std::string());
    EXPECT_EQ(contents(stream), Bytes {0});
    stream.write_string("hi");
    stream.write(std::string("yo"));
    EXPECT_EQ(contents(stream), (Bytes {0, 'h', 'i', 0, 'y', 'o'}));
    // A string with an inner 0 byte is cut there when read back.
    DataStream inner;
    inner.write_string(std::string("ab\0cd", 5));
    Bytes bytes = contents(inner);
    DataStream in(bytes.data(), bytes.size());
    std::string out;
    in.read_string(out);
    EXPECT_EQ(out, "ab");
}

// seek never goes past the last byte: 4 and size_t(-1) both land on 3, and on an empty stream
// every seek stays at 0.
TEST(DataStream, SeekClampsToTheLastByte)
{
    uint8_t bytes[4] = {1, 2, 3, 4};
    DataStream stream(bytes, 4);
    stream.seek(1);
    EXPECT_EQ(stream.tell(), 1u);
    stream.seek(4);
    EXPECT_EQ(stream.tell(), 3u);
    stream.seek(size_t(-1));
    EXPECT_EQ(stream.tell(), 3u);
    DataStream empty;
    empty.seek(5);
    EXPECT_EQ(empty.tell(), 0u);
    uint8_t out;
    EXPECT_FALSE(empty.read(&out, 1));
    // peek looks without moving.
    stream.seek(1);
    // From position 1, peek(2) returns 3, the byte at index 2, and leaves the position unchanged.
    EXPECT_EQ(stream.peek(2), 3);
    EXPECT_EQ(stream.tell(), 1u);
}

// FileStream over a scratch directory mounted in the virtual file system.
class FileStreamTest : public ::testing::Test
{
protected:
    std::string dir;

    // Each test gets a fresh directory from mkdtemp; PhysFS is started first, then the directory
    // is set as its write directory and also mounted, so files written there can be read back.
    void SetUp() override
    {
        char pattern[] = "/tmp/bf_stream_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_setWriteDir(dir.c_str()), 0);
        ASSERT_NE(PHYSFS_mount(dir.c_str(), nullptr, 1), 0);
    }

    // PhysFS is shut down before the file and directory are removed; rmdir succeeds only if
    // data.bin was the only file made.
    void TearDown() override
    {
        PHYSFS_deinit();
        std::remove((dir + "/data.bin").c_str());
        rmdir(dir.c_str());
    }
};

// The writing stream lives in its own scope, so it is destroyed before PHYSFS_close is called on
// the handle it wrapped.
TEST_F(FileStreamTest, WritesAndReadsThroughPhysFS)
{
    PHYSFS_File* out = PHYSFS_openWrite("data.bin");
    ASSERT_NE(out, nullptr);
    {
        FileStream stream(out);
        stream.write_uint32(0xCAFEBABEu);
        stream.write_string("vox");
        stream.write_vec3(glm::vec3(1.0f, -1.0f, 0.5f));
        EXPECT_FALSE(stream.get_write_failed());
        // 4 bytes for the uint32, 4 for "vox" with its terminator and 12 for the three floats give
        // 20, the file size checked below.
        EXPECT_EQ(stream.tell(), 4u + 4u + 12u);
    }
    ASSERT_NE(PHYSFS_close(out), 0);

    PHYSFS_File* in = PHYSFS_openRead("data.bin");
    ASSERT_NE(in, nullptr);
    FileStream stream(in);
    EXPECT_EQ(stream.get_size(), 20u);
    EXPECT_EQ(stream.read_uint32(), 0xCAFEBABEu);
    std::string name;
    stream.read_string(name);
    EXPECT_EQ(name, "vox");
    EXPECT_EQ(stream.tell(), 8u);
    glm::vec3 v;
    stream.read_vec3(v);
    EXPECT_EQ(v, glm::vec3(1.0f, -1.0f, 0.5f));
    EXPECT_TRUE(stream.at_end());
    // A short read fails but consumes what was there.
    stream.seek(18);
    EXPECT_EQ(stream.read_int32(), 0);
    EXPECT_TRUE(stream.at_end());
    // Writing to a file opened for reading fails and is remembered.
    EXPECT_FALSE(stream.write_uint8(1));
    EXPECT_TRUE(stream.get_write_failed());
    PHYSFS_close(in);
}

// Leading spaces and one sign are accepted and reading stops at the first non-digit; no digits at
// all, or a value beyond the int range, such as 99999999999, gives the fallback.
TEST(StringToInt, ReadsOneLeadingNumber)
{
    struct Row
    {
        const char* text;
        int fallback;
        int expected;
    };
    const Row rows[] = {
        {"7777", 0, 7777},
        {"  -12", 0, -12},
        {"+5", 0, 5},
        {"42abc", 0, 42},
        {"12:34", 0, 12},
        {"", 9, 9},
        {"abc", -1, -1},
        {"-", 3, 3},
        {"99999999999", 7, 7},
        {"2147483647", 0, 2147483647},
    };
    for (const Row& row : rows)
        EXPECT_EQ(string_to_int(row.text, row.fallback), row.expected) << row.text;
}

TEST(CleanText, EveryInvalidSequenceAndControlBecomesOneReplacement)
{
    // npos means no length cap, so each hostile row is compared with its expected text at full
    // length.
    for (const hostile_text::Row& row : hostile_text::rows())
        EXPECT_EQ(clean_text(row.bytes, std::string::npos), row.shown) << row.label;
    // Every printable ASCII character from space up to 0x7E must pass through with no change.
    std::string ascii;
    for (char c = ' '; c < 0x7F; ++c)
        ascii += c;
    EXPECT_EQ(clean_text(ascii, 255), ascii) << "printable ASCII passes unchanged";
}

// The replacement R takes three bytes, so a31 + R would be 34 bytes against a cap of 32 and is
// left out; the cut is made only after replacing, and never inside a character.
TEST(CleanText, CutAfterReplacingAtACharacterBoundary)
{
    const std::string a31(31, 'a'), a30(30, 'a'), e = "\xC3\xA9", R = hostile_text::R;
    struct Row
    {
        std::string text;
        size_t max;
        std::string expected;
    } rows[] = {
        {std::string(5000, 'c'), 255, std::string(255, 'c')},
        {a31 + "\xFF", 32, a31},  // the replacement would make 34 bytes
        {a30 + "\xFF", 32, a30},  // 33
        {a31 + "\xFFz", 32, a31}, // nothing after a character that did not fit
        {a31 + e, 32, a31},       // a whole character is not split
        {a30 + e + e, 32, a30 + e},
        {"\xFF\xFF", 6, R + R},
        {"\xFF\xFF", 5, R},
        {"\x01", 2, ""},
        {"", 32, ""},
    };
    for (const Row& row : rows) {
        std::string out = clean_text(row.text, row.max);
        EXPECT_EQ(out, row.expected) << row.text.size() << " bytes into " << row.max;
        // Whatever the cap, the output must stay valid UTF-8.
        EXPECT_TRUE(hostile_text::is_valid_utf8(out));
    }
}

// printable keeps valid text, turns each control character, including escape, DEL, newline and a
// zero byte, into '?', and turns invalid bytes into R.
TEST(Printable, ValidTextWithControlsShownAsQuestionMarks)
{
    const std::string R = hostile_text::R;
    struct Row
    {
        std::string text, expected;
    } rows[] = {
        {"Running Brackenfall", "Running Brackenfall"},
        {"\x1B[31mred\x7F\n", "?[31mred??"},
        {"\xC2\x9B"
         "2J",
            "?2J"},
        {"ab\xFF", "ab" + R},
        {"\xED\xA0\x80", R + R + R},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {std::string("a\0b", 3), "a?b"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(printable(row.text), row.expected) << row.expected;
}
