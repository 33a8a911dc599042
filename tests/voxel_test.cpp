// Voxel models: the .vox layout, damaged files, editing operations, the model cache and safe saves.
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "model_fs.h"
#include "voxel.h"
#include "world.h"

namespace {

std::string le32(int32_t v)
{
    // The shift is done on the unsigned copy, so negative values keep their two's-complement bit
    // pattern and the right shifts are well defined.
    uint32_t u = uint32_t(v);
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[size_t(i)] = char((u >> (8 * i)) & 0xFF);
    return s;
}

// Builds the 24-byte header: three sizes, then three offsets, each as le32, in x, y, z order; the
// cells and the palette follow it.
std::string vox_header(int32_t xs, int32_t ys, int32_t zs, int32_t xo = 0, int32_t yo = 0, int32_t zo = 0)
{
    return le32(xs) + le32(ys) + le32(zs) + le32(xo) + le32(yo) + le32(zo);
}

// 768 bytes is 256 palette entries of three channels each, which is enough for indices up to
// palette[255].
const std::string PALETTE(768, '\x07');

// A 3 x 2 x 2 model where every cell has its own colour index, so any wrong
// axis, sign or order shows: cell (x, y, z) holds x * 100 + y * 10 + z.
void fill_asymmetric(VoxelFile& v)
{
    // ASSERT_TRUE in a void helper only returns from the helper, so the test body goes on after a
    // failed reset.
    ASSERT_TRUE(v.reset(3, 2, 2));
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 2; y++)
            for (int z = 0; z < 2; z++)
                v.set(x, y, z, (unsigned char)(x * 100 + y * 10 + z));
}

// Uses the same formula as fill_asymmetric, so tests can name the expected cell; the largest
// value, code(2, 1, 1) = 211, still fits in a byte.
unsigned char code(int x, int y, int z)
{
    return (unsigned char)(x * 100 + y * 10 + z);
}

// The bounding box follows from the offsets and sizes: min is the offset and max is offset + size,
// so offset (-1, 2, -3) with size (2, 3, 1) gives max (1, 5, -2).
void expect_box(const VoxelFile& v)
{
    EXPECT_EQ(v.min, glm::vec3(float(v.x_offset), float(v.y_offset), float(v.z_offset)));
    EXPECT_EQ(v.max,
        glm::vec3(float(v.x_offset + v.x_size), float(v.y_offset + v.y_size), float(v.z_offset + v.z_size)));
}

// The tests that read or write files use this fixture; the TEST cases below that work only in
// memory do not.
class VoxelFileTest : public ModelFsTest
{
};

TEST_F(VoxelFileTest, HandMadeFileLoadsEveryFieldAndSavesBackByteForByte)
{
    std::string fixture = read_source_file("fixtures/model/points.vox");
    // 831 bytes is a 24-byte header, 2 x 3 x 1 = 6 cells and a 768-byte palette (798), one
    // point-count byte (799), then two points of a four-byte name with its terminator plus 12
    // coordinate bytes each (16 + 16).
    ASSERT_EQ(fixture.size(), 831u);
    write_file("data/gfx/points.vox", fixture);

    VoxelFile v;
    ASSERT_TRUE(v.load("data/gfx/points.vox"));
    EXPECT_EQ(v.x_size, 2);
    EXPECT_EQ(v.y_size, 3);
    EXPECT_EQ(v.z_size, 1);
    EXPECT_EQ(v.x_offset, -1);
    EXPECT_EQ(v.y_offset, 2);
    EXPECT_EQ(v.z_offset, -3);
    EXPECT_EQ(v.min, glm::vec3(-1, 2, -3));
    EXPECT_EQ(v.max, glm::vec3(1, 5, -2));
    // Cells are x slowest, z fastest.
    const unsigned char cells[2][3] = {{0, 255, 1}, {2, 255, 3}};
    // Only z = 0 exists, so cells[x][y] covers the whole 2 x 3 grid.
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 3; y++)
            EXPECT_EQ(v.get(x, y, 0), cells[x][y]) << x << "," << y;
    EXPECT_EQ(v.palette[0], RGBColor(10, 20, 30));
    EXPECT_EQ(v.palette[1], RGBColor(255, 0, 128));
    EXPECT_EQ(v.palette[2], RGBColor(0, 0, 0));
    EXPECT_EQ(v.palette[255], RGBColor(1, 2, 3));
    ASSERT_EQ(v.points.size(), 2u);
    EXPECT_EQ(v.points[0].name, "gun");
    EXPECT_EQ(v.points[0].x, 1);
    EXPECT_EQ(v.points[0].y, -2);
    EXPECT_EQ(v.points[0].z, 3);
    EXPECT_EQ(v.points[1].name, "hud");
    EXPECT_EQ(v.points[1].x, -100000);
    EXPECT_EQ(v.points[1].z, 7);
    ASSERT_NE(v.get_point("hud"), nullptr);
    EXPECT_EQ(v.get_point("hud")->x, -100000);
    // The name lookup is case-sensitive: "Hud" does not match "hud".
    EXPECT_EQ(v.get_point("Hud"), nullptr);

    // Saving what was loaded must reproduce every byte, and a successful save leaves no .tmp file
    // beside its target.
    ASSERT_TRUE(v.save("data/gfx/copy.vox"));
    EXPECT_EQ(read_file("data/gfx/copy.vox"), fixture);
    EXPECT_FALSE(exists("data/gfx/copy.vox.tmp"));
}

TEST_F(VoxelFileTest, FileEndingAfterPaletteHasNoPointsAndGainsACountByteOnSave)
{
    // A 1 x 1 x 2 model with offsets 5, 6, 7, cells 4 and 255, and the palette, but no point-count
    // byte after it.
    std::string bytes = vox_header(1, 1, 2, 5, 6, 7) + std::string("\x04\xff", 2) + PALETTE;
    write_file("data/gfx/bare.vox", bytes);
    VoxelFile v;
    // A point added before the load must be gone after it, so a successful load replaces the point
    // list.
    v.add_point("old", 1, 1, 1);
    ASSERT_TRUE(v.load("data/gfx/bare.vox"));
    EXPECT_TRUE(v.points.empty());
    EXPECT_EQ(v.get(0, 0, 0), 4);
    EXPECT_EQ(v.get(0, 0, 1), 255);
    ASSERT_TRUE(v.save("data/gfx/bare2.vox"));
    // Save always writes the count byte, which is 0 here, so the output is one byte longer than
    // the input.
    EXPECT_EQ(read_file("data/gfx/bare2.vox"), bytes + std::string(1, '\0'));
}

TEST_F(VoxelFileTest, DamagedFilesAreRejectedAndLeaveTheModelUnchanged)
{
    const std::string cells6(6, '\x01');
    // good is 24 + 6 + 768 = 798 bytes; the damaged cases below trim it or append bytes after it.
    const std::string good = vox_header(2, 3, 1) + cells6 + PALETTE;
    // Each case either ends early somewhere in the layout or declares sizes whose cell count is
    // negative, wraps, passes the cell cap or is larger than the file holds.
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"truncated header", vox_header(2, 3, 1).substr(0, 10)},
        {"truncated cells", vox_header(2, 3, 1) + cells6.substr(0, 4)},
        {"truncated palette", good.substr(0, good.size() - 1)},
        {"negative size", vox_header(-2, 3, 1) + cells6 + PALETTE},
        {"all sizes negative", vox_header(-1, -1, -1) + PALETTE},
        // 2^16 cubed wraps to 0 in 32 bits.
        {"product wraps", vox_header(65536, 65536, 65536) + PALETTE},
        {"absurd size", vox_header(0x7fffffff, 0x7fffffff, 0x7fffffff) + PALETTE},
        {"within the cap but beyond the file", vox_header(512, 512, 64) + PALETTE},
        {"one long axis one cell short", vox_header(2048, 1, 1) + std::string(2047, '\x01') + PALETTE},
        {"one axis beyond the cell cap", vox_header(0x7fffffff, 1, 1) + PALETTE},
        {"point count without points", good + std::string(1, '\x01')},
        {"unterminated point name", good + std::string("\x01gun", 4)},
        {"point without coordinates", good + std::string("\x01gun\0\x01\0", 7)},
        {"second point missing",
            good + std::string("\x02", 1) + std::string("a\0", 2) + le32(1) + le32(2) + le32(3)},
    };
    // Each case starts from a filled 3 x 2 x 2 model with offsets and a point; the checks after
    // the failed load require that sizes, offsets, cells and points all stay as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("data/gfx/bad.vox", c.bytes);
        VoxelFile v;
        fill_asymmetric(v);
        v.set_offset(4, 5, 6);
        v.add_point("keep", 1, 2, 3);
        // CaptureStdout is gtest's internal hook; the load must print exactly the one error line
        // and nothing else.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(v.load("data/gfx/bad.vox"));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Could not load model: data/gfx/bad.vox\n");
        EXPECT_EQ(v.x_size, 3);
        EXPECT_EQ(v.y_size, 2);
        EXPECT_EQ(v.x_offset, 4);
        EXPECT_EQ(v.get(2, 1, 1), code(2, 1, 1));
        ASSERT_EQ(v.points.size(), 1u);
        EXPECT_EQ(v.points[0].name, "keep");
    }
}

// No axis has a limit of its own: a model from another tool with one long
// axis loads whole when the file holds its cells.
TEST_F(VoxelFileTest, ALongAxisLoadsWhenTheFileHoldsItsCells)
{
    // Each case puts all its length on one axis (2048, 3000 or 4096 cells), with at most a few
    // cells on the others.
    struct Case
    {
        int32_t x, y, z;
    } cases[] = {{2048, 1, 1}, {1, 3000, 1}, {1, 2, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) + " x " + std::to_string(c.z));
        // The cell count is multiplied in size_t, so the product is computed at full width.
        size_t count = size_t(c.x) * size_t(c.y) * size_t(c.z);
        std::string cells(count, '\xff');
        // The first and last cells are marked, so both ends of the cell buffer are checked and the
        // order is shown to be x slowest, z fastest.
        cells.front() = '\x01';
        cells.back() = '\x02';
        write_file("data/gfx/long.vox", vox_header(c.x, c.y, c.z, -1, 0, 0) + cells + PALETTE);
        VoxelFile v;
        ASSERT_TRUE(v.load("data/gfx/long.vox"));
        EXPECT_EQ(v.get_cell_count(), count);
        EXPECT_EQ(v.get(0, 0, 0), 1);
        EXPECT_EQ(v.get(c.x - 1, c.y - 1, c.z - 1), 2);
        // With x offset -1, max x is -1 + c.x, so 2048 gives 2047.
        EXPECT_EQ(v.max, glm::vec3(float(c.x - 1), float(c.y), float(c.z)));
        // The long axis must also build a shape, not only load.
        ASSERT_NE(v.get_shape(1.0f), nullptr);
    }
}

TEST_F(VoxelFileTest, ZeroSizedModelRoundTrips)
{
    VoxelFile empty;
    // reset with zero on two axes gives no cells but keeps y_size at 4.
    ASSERT_TRUE(empty.reset(0, 4, 0));
    empty.set_offset(-1, 0, 1);
    ASSERT_TRUE(empty.save("data/gfx/zero.vox"));
    // 24 header bytes + 0 cells + 768 palette bytes + 1 count byte = 793.
    EXPECT_EQ(read_file("data/gfx/zero.vox").size(), 24u + 768u + 1u);
    VoxelFile v;
    ASSERT_TRUE(v.load("data/gfx/zero.vox"));
    EXPECT_EQ(v.get_cell_count(), 0u);
    EXPECT_EQ(v.y_size, 4);
    EXPECT_EQ(v.z_offset, 1);
    // Reading a cell of an empty grid returns VOXEL_EMPTY.
    EXPECT_EQ(v.get(0, 0, 0), VOXEL_EMPTY);
}

TEST_F(VoxelFileTest, MissingFilePrintsTheFilesystemLine)
{
    VoxelFile v;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.load("data/gfx/nothing.vox"));
    std::string out = testing::internal::GetCapturedStdout();
    // rfind(prefix, 0) == 0 is a starts-with test; the rest of the message after the prefix is not
    // checked.
    EXPECT_EQ(out.rfind("Filesystem error (data/gfx/nothing.vox): ", 0), 0u) << out;
    // A failed load on a fresh object leaves data null.
    EXPECT_EQ(v.data, nullptr);
}

TEST(VoxelEdit, ResizeWindowsTheGridAndKeepsModelSpacePositions)
{
    VoxelFile v;
    fill_asymmetric(v);
    v.set_offset(10, 20, 30);

    // A window starting at 0 with the current sizes leaves the grid as it was.
    ASSERT_TRUE(v.resize(0, 0, 0, 3, 2, 2));
    EXPECT_EQ(v.get(1, 1, 0), code(1, 1, 0));

    // One empty slab in front on x: every cell moves up one index, offset down one.
    ASSERT_TRUE(v.resize(-1, 0, 0, 4, 2, 2));
    EXPECT_EQ(v.x_size, 4);
    // The new offset is the old offset plus the window start: 10 + (-1) = 9.
    EXPECT_EQ(v.x_offset, 9);
    for (int y = 0; y < 2; y++)
        for (int z = 0; z < 2; z++)
            EXPECT_EQ(v.get(0, y, z), VOXEL_EMPTY);
    // The new index is the old index minus the window start: old x 2 becomes 2 - (-1) = 3.
    EXPECT_EQ(v.get(3, 1, 0), code(2, 1, 0));
    EXPECT_EQ(v.get(1, 0, 1), code(0, 0, 1));
    expect_box(v);

    // Crop to the old cells 1..2 on x, 1 on y, and grow z by one behind.
    ASSERT_TRUE(v.resize(2, 1, 0, 2, 1, 3));
    EXPECT_EQ(v.x_offset, 11);
    EXPECT_EQ(v.y_offset, 21);
    EXPECT_EQ(v.get(0, 0, 0), code(1, 1, 0));
    EXPECT_EQ(v.get(1, 0, 1), code(2, 1, 1));
    EXPECT_EQ(v.get(1, 0, 2), VOXEL_EMPTY);
    expect_box(v);
}

TEST(VoxelEdit, ScaleRepeatsOrSamplesCellsAndScalesOffsets)
{
    VoxelFile v;
    fill_asymmetric(v);
    v.set_offset(-3, 1, 0);
    // A factor of 1 keeps the grid as it was.
    ASSERT_TRUE(v.scale(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(v.x_size, 3);

    // Doubling repeats each cell in a 2 x 2 x 2 block, so new index i reads old index i / 2, and
    // the offsets double: -3 gives -6 and 1 gives 2.
    ASSERT_TRUE(v.scale(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(v.x_size, 6);
    EXPECT_EQ(v.y_size, 4);
    EXPECT_EQ(v.z_size, 4);
    EXPECT_EQ(v.x_offset, -6);
    EXPECT_EQ(v.y_offset, 2);
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 4; y++)
            for (int z = 0; z < 4; z++)
                ASSERT_EQ(v.get(x, y, z), code(x / 2, y / 2, z / 2)) << x << y << z;
    expect_box(v);

    // A 5-cell axis halves to 2 cells taken from old indices 0 and 2.
    VoxelFile w;
    ASSERT_TRUE(w.reset(5, 1, 1));
    for (int x = 0; x < 5; x++)
        w.set(x, 0, 0, (unsigned char)x);
    w.set_offset(-3, 0, 0);
    // 5 x 0.5 = 2.5 gives 2 cells and -3 x 0.5 = -1.5 gives offset -1, both matching truncation
    // toward zero; new index i reads old index 2i.
    ASSERT_TRUE(w.scale(0.5f, 1.0f, 1.0f));
    EXPECT_EQ(w.x_size, 2);
    EXPECT_EQ(w.x_offset, -1);
    EXPECT_EQ(w.get(0, 0, 0), 0);
    EXPECT_EQ(w.get(1, 0, 0), 2);
}

TEST(VoxelEdit, RotateTurnsAboutTheOriginCounterClockwise)
{
    VoxelFile v;
    ASSERT_TRUE(v.reset(2, 3, 1));
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 3; y++)
            v.set(x, y, 0, code(x, y, 0));
    // The sizes swap; the new x offset is -(old y offset + old y size) = -(0 + 3) = -3, and the
    // new y offset is the old x offset, 0.
    v.rotate();
    EXPECT_EQ(v.x_size, 3);
    EXPECT_EQ(v.y_size, 2);
    EXPECT_EQ(v.x_offset, -3);
    EXPECT_EQ(v.y_offset, 0);
    // Old (i, j) goes to (y_size - 1 - j, i): the cell at +x goes to +y.
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(v.get(2 - j, i, 0), code(i, j, 0));
    expect_box(v);

    VoxelFile w;
    fill_asymmetric(w);
    w.set_offset(5, -7, 2);
    // Four quarter turns must give back the same sizes, offsets and cells.
    for (int n = 0; n < 4; n++)
        w.rotate();
    EXPECT_EQ(w.x_size, 3);
    EXPECT_EQ(w.y_size, 2);
    EXPECT_EQ(w.x_offset, 5);
    EXPECT_EQ(w.y_offset, -7);
    EXPECT_EQ(w.z_offset, 2);
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 2; y++)
            for (int z = 0; z < 2; z++)
                EXPECT_EQ(w.get(x, y, z), code(x, y, z));
}

TEST(VoxelEdit, OptimizeCropsToTheOccupiedCells)
{
    VoxelFile v;
    ASSERT_TRUE(v.reset(5, 6, 7));
    v.set_offset(1, 1, 1);
    v.set(2, 3, 4, 9);
    // The one solid cell at (2, 3, 4) with offset (1, 1, 1) leaves a 1 x 1 x 1 grid at offset (3,
    // 4, 5).
    v.optimize();
    EXPECT_EQ(v.x_size, 1);
    EXPECT_EQ(v.y_size, 1);
    EXPECT_EQ(v.z_size, 1);
    EXPECT_EQ(v.x_offset, 3);
    EXPECT_EQ(v.y_offset, 4);
    EXPECT_EQ(v.z_offset, 5);
    EXPECT_EQ(v.get(0, 0, 0), 9);

    // Two cells at opposite corners of a sub-box keep the box between them.
    VoxelFile w;
    ASSERT_TRUE(w.reset(6, 6, 6));
    w.set(1, 4, 2, 1);
    w.set(3, 2, 5, 2);
    // The cells span x 1..3, y 2..4 and z 2..5, giving sizes 3, 3 and 4; (1, 4, 2) moves to (0, 2,
    // 0) and (3, 2, 5) moves to (2, 0, 3).
    w.optimize();
    EXPECT_EQ(w.x_size, 3);
    EXPECT_EQ(w.y_size, 3);
    EXPECT_EQ(w.z_size, 4);
    EXPECT_EQ(w.get(0, 2, 0), 1);
    EXPECT_EQ(w.get(2, 0, 3), 2);

    VoxelFile e;
    ASSERT_TRUE(e.reset(2, 3, 4));
    // With no solid cell the grid becomes empty, and the test expects the offsets to land on the
    // old far corner, (0 + 2, 0 + 3, 0 + 4).
    e.optimize();
    EXPECT_EQ(e.get_cell_count(), 0u);
    EXPECT_EQ(e.x_offset, 2);
    EXPECT_EQ(e.y_offset, 3);
    EXPECT_EQ(e.z_offset, 4);
}

TEST(VoxelEdit, OutOfRangeSizesAreRefusedAndChangeNothing)
{
    VoxelFile v;
    fill_asymmetric(v);
    EXPECT_FALSE(v.reset(-1, 2, 2));
    EXPECT_FALSE(v.reset(VOXEL_MAX_SIZE + 1, 1, 1));
    // Each axis here is within the per-axis cap, but their product is not, so the size is refused.
    EXPECT_FALSE(v.reset(VOXEL_MAX_SIZE, VOXEL_MAX_SIZE, VOXEL_MAX_SIZE));
    EXPECT_FALSE(v.resize(0, 0, 0, 3, -2, 2));
    // Doubling again and again, as the editor's scale key does, stops at the cap.
    int presses = 0;
    // The loop doubles until scale refuses; more than three presses means x grew from 3 to at
    // least 48.
    while (v.scale(2.0f, 2.0f, 2.0f))
        presses++;
    EXPECT_GT(presses, 3);
    EXPECT_TRUE(is_valid_voxel_size(v.x_size, v.y_size, v.z_size));
    int xs = v.x_size;
    unsigned char corner = v.get(xs - 1, v.y_size - 1, v.z_size - 1);
    // Doubling repeats cells, so the far corner still holds the original (2, 1, 1).
    EXPECT_EQ(corner, code(2, 1, 1));
    // A negative or NaN factor is refused; the checks after it show that the size and the corner
    // cell stay as they were.
    EXPECT_FALSE(v.scale(-2.0f, 1.0f, 1.0f));
    EXPECT_FALSE(v.scale(std::nanf(""), 1.0f, 1.0f));
    EXPECT_EQ(v.x_size, xs);
    EXPECT_EQ(v.get(xs - 1, v.y_size - 1, v.z_size - 1), corner);
    EXPECT_TRUE(is_valid_voxel_size(0, 0, 0));
    // 2^31 does not fit in 32 bits; the check takes 64-bit values, so the size is refused rather
    // than wrapped.
    EXPECT_FALSE(is_valid_voxel_size(int64_t(1) << 31, 1, 1));
}

TEST(VoxelEdit, PointsAppendFindAndRemove)
{
    VoxelFile v;
    v.add_point("a", 1, 2, 3);
    v.add_point("b", 4, 5, 6);
    // Duplicate names are kept; get_point returns the first one in list order.
    v.add_point("a", 7, 8, 9);
    EXPECT_EQ(v.get_point("a")->x, 1);
    // Indices past the end or below zero remove nothing.
    v.remove_point(5);
    v.remove_point(-1);
    EXPECT_EQ(v.points.size(), 3u);
    // Removing index 0 shifts the rest down, so the second "a" becomes the one found.
    v.remove_point(0);
    ASSERT_EQ(v.points.size(), 2u);
    EXPECT_EQ(v.points[0].name, "b");
    EXPECT_EQ(v.get_point("a")->x, 7);
    EXPECT_EQ(v.get_point("c"), nullptr);
}

TEST(VoxelShapes, OneShapePerScale)
{
    VoxelFile v;
    ASSERT_TRUE(v.reset(2, 2, 2));
    v.set(0, 0, 0, 1);
    World::ModelShape* a = v.get_shape(1.0f);
    ASSERT_NE(a, nullptr);
    // The shape is kept per scale: the same scale returns the same pointer, and a new scale adds a
    // second entry.
    EXPECT_EQ(v.get_shape(1.0f), a);
    World::ModelShape* b = v.get_shape(0.5f);
    EXPECT_NE(b, a);
    EXPECT_EQ(v.shapes.size(), 2u);
}

TEST(SafeNames, OnlyNamesInsideTheDataTreePass)
{
    struct Case
    {
        const char* name;
        bool safe;
    } cases[] = {
        {"crate", true},
        {"walk/frame1", true},
        {"data/maps/republic.json", true},
        {"a..b", true},
        {"", false},
        {"..", false},
        {"../secret", false},
        {"walk/../../x", false},
        {"x/..", false},
        {"./x", false},
        {"/etc/passwd", false},
        {"a\\..\\b", false},
        {"c:x", false},
        {"line\nbreak", false},
    };
    // The cases allow ".." only inside a component, as in "a..b", and refuse empty names, ".."
    // components, a leading "./", absolute paths, backslashes, a colon and a line break.
    for (const Case& c : cases)
        EXPECT_EQ(is_safe_name(c.name), c.safe) << c.name;
}

TEST_F(VoxelFileTest, CacheReturnsOneObjectPerNameAndRetriesMissingFiles)
{
    VoxelFile src;
    fill_asymmetric(src);
    ASSERT_TRUE(src.save("data/gfx/cached_a.vox"));
    // load_voxel takes a bare name, reads data/gfx/<name>.vox as the error lines show, sets name,
    // and returns the same object on a second call.
    VoxelFile* a = load_voxel("cached_a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "cached_a");
    EXPECT_EQ(load_voxel("cached_a"), a);

    // A missing file fails and prints on both tries, so the failure is not cached; once the file
    // exists, the same name loads.
    for (int n = 0; n < 2; n++) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(load_voxel("cached_missing"), nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Filesystem error (data/gfx/cached_missing.vox): ", 0), 0u) << out;
    }
    ASSERT_TRUE(src.save("data/gfx/cached_missing.vox"));
    EXPECT_NE(load_voxel("cached_missing"), nullptr);

    // A header alone with a negative x size, so the file opens but parsing fails.
    write_file("data/gfx/cached_bad.vox", vox_header(-1, 1, 1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_voxel("cached_bad"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not load model: data/gfx/cached_bad.vox\n");

    // A name from a map file or a packet must not leave data/gfx.
    write_file("data/escape.vox", read_file("data/gfx/cached_a.vox"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_voxel("../escape"), nullptr);
    EXPECT_EQ(load_voxel("/data/escape"), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // Only the refusal line for "../escape" is checked; the absolute name must also return null.
    EXPECT_NE(out.find("Refused unsafe model name: ../escape"), std::string::npos) << out;
}

TEST_F(VoxelFileTest, ReloadRefreshesCachedModelsInPlace)
{
    VoxelFile src;
    fill_asymmetric(src);
    ASSERT_TRUE(src.save("data/gfx/reload_a.vox"));
    VoxelFile* a = load_voxel("reload_a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->x_size, 3);

    // A rotated 3 x 2 x 2 model has an x size of 2, so the reload shows as x_size going from 3 to
    // 2 in the same object.
    src.rotate();
    src.add_point("new", 1, 1, 1);
    ASSERT_TRUE(src.save("data/gfx/reload_a.vox"));
    reload_voxels();
    EXPECT_EQ(load_voxel("reload_a"), a);
    EXPECT_EQ(a->x_size, 2);
    EXPECT_EQ(a->name, "reload_a");
    ASSERT_NE(a->get_point("new"), nullptr);

    // A damaged or missing file keeps the old content.
    write_file("data/gfx/reload_a.vox", "junk");
    testing::internal::CaptureStdout();
    reload_voxels();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a->x_size, 2);
    EXPECT_NE(a->get_point("new"), nullptr);
}

TEST_F(VoxelFileTest, FailedSavesReportFalseAndLeaveTheOldFile)
{
    VoxelFile old_model;
    fill_asymmetric(old_model);
    ASSERT_TRUE(old_model.save("data/gfx/keep.vox"));
    const std::string old_bytes = read_file("data/gfx/keep.vox");

    VoxelFile big;
    // 20^3 = 8000 cells alone is more than the 1000-byte file-size limit below, so the write is
    // cut off partway.
    ASSERT_TRUE(big.reset(20, 20, 20));

    // The write stops part-way: the file-size limit cuts it off.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // process.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStdout();
    bool saved_ok = big.save("data/gfx/keep.vox");
    std::string out = testing::internal::GetCapturedStdout();
    // The limit is restored before any EXPECT, so the later saves in this test run without it.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(saved_ok);
    EXPECT_NE(out.find("Could not save model: data/gfx/keep.vox"), std::string::npos) << out;
    EXPECT_EQ(read_file("data/gfx/keep.vox"), old_bytes);
    // The partial write must neither replace keep.vox nor leave keep.vox.tmp behind.
    EXPECT_FALSE(exists("data/gfx/keep.vox.tmp"));

    // The file cannot be opened at all.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(big.save("data/nowhere/keep.vox"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Filesystem error (data/nowhere/keep.vox): ", 0), 0u) << out;

    // More points than the one-byte count holds: nothing is written.
    for (int n = 0; n < 256; n++)
        big.add_point("p", n, 0, 0);
    // 256 points do not fit the one-byte count (at most 255), so save refuses before keep.vox
    // changes.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(big.save("data/gfx/keep.vox"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file("data/gfx/keep.vox"), old_bytes);
}

// Whether a model has a solid cell is kept with it: read once on load and
// followed by every operation that changes cells.
TEST_F(VoxelFileTest, TheSolidCellCountFollowsEveryChange)
{
    // 4 x 3 x 2 = 24 cells; with z fastest, (3, 2, 1) is at index (3 x 3 + 2) x 2 + 1 = 23, the
    // last one.
    std::string cells(size_t(4) * 3 * 2, '\xff');
    cells.back() = '\x02'; // (3, 2, 1), the last cell
    write_file("data/gfx/last.vox", vox_header(4, 3, 2) + cells + PALETTE);
    VoxelFile v;
    // A default object has no solid cell.
    EXPECT_FALSE(has_solid_cell(v));
    ASSERT_TRUE(v.load("data/gfx/last.vox"));
    EXPECT_EQ(v.solid_count, 1u);
    EXPECT_TRUE(has_solid_cell(v));

    v.set(0, 0, 0, 4);
    v.set(0, 0, 0, 5); // solid to solid
    // Empty to solid adds one; solid to solid adds nothing, so the count is 2.
    EXPECT_EQ(v.solid_count, 2u);
    v.set(9, 9, 9, 4); // outside: nothing
    EXPECT_EQ(v.solid_count, 2u);
    v.rotate();
    EXPECT_EQ(v.solid_count, 2u);
    ASSERT_TRUE(v.scale(2.0f, 2.0f, 2.0f));
    // Doubling turns each cell into 8, so 2 becomes 16; halving takes it back to 2.
    EXPECT_EQ(v.solid_count, 16u);
    ASSERT_TRUE(v.scale(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(v.solid_count, 2u);
    ASSERT_TRUE(v.optimize());
    EXPECT_EQ(v.solid_count, 2u);
    // A window that leaves out the first cell's corner keeps one cell.
    ASSERT_TRUE(v.resize(1, 0, 0, v.x_size - 1, v.y_size, v.z_size));
    EXPECT_EQ(v.solid_count, 1u);
    for (int x = 0; x < v.x_size; x++)
        for (int y = 0; y < v.y_size; y++)
            for (int z = 0; z < v.z_size; z++)
                v.set(x, y, z, VOXEL_EMPTY);
    EXPECT_FALSE(has_solid_cell(v));
    v.set(0, 0, 0, 1);
    // reset leaves no solid cell, even after a cell was set just before it.
    ASSERT_TRUE(v.reset(2, 2, 2));
    EXPECT_FALSE(has_solid_cell(v));
}

// A loaded axis longer than the editor makes may stay or shrink in a resize
// or scale; no axis grows past the limit or its own length.
TEST_F(VoxelFileTest, ALongAxisCanBeCutButNotLengthened)
{
    std::string cells(2048, '\x03');
    write_file("data/gfx/long.vox", vox_header(2048, 1, 1) + cells + PALETTE);
    VoxelFile v;
    ASSERT_TRUE(v.load("data/gfx/long.vox"));
    const struct
    {
        int64_t x, y, z;
        bool allowed;
    } cases[] = {{2048, 1, 1, true}, {1500, 1, 1, true}, {2048, 1024, 1, true}, {2049, 1, 1, false},
        {2048, 1025, 1, false}, {2048, 1024, 16, true}, {2048, 1024, 17, false}, {-1, 1, 1, false}};
    // From these cases: x may stay at 2048 or shrink but not grow, y may reach 1024 but not 1025,
    // and 2048 x 1024 x 16 = 33,554,432 cells is allowed while z = 17 is not.
    for (const auto& c : cases)
        EXPECT_EQ(v.can_resize_to(c.x, c.y, c.z), c.allowed) << c.x << " x " << c.y << " x " << c.z;
    // Doubling the 2048-cell axis would lengthen it, so scale refuses.
    EXPECT_FALSE(v.scale(2.0f, 1.0f, 1.0f));
    // The new y row is empty, so of 1500 x 2 cells, 1500 are solid.
    ASSERT_TRUE(v.resize(0, 0, 0, 1500, 2, 1));
    EXPECT_EQ(v.solid_count, 1500u);
    // Halving x gives 750 cells, each copied from a solid one, so 750 stay solid.
    ASSERT_TRUE(v.scale(0.5f, 1.0f, 1.0f));
    EXPECT_EQ(v.x_size, 750);
    EXPECT_EQ(v.solid_count, 750u);
    // Shorter than the limit now: the axis may grow back to it, not past it.
    EXPECT_TRUE(v.can_resize_to(VOXEL_MAX_SIZE, 2, 1));
    EXPECT_FALSE(v.can_resize_to(VOXEL_MAX_SIZE + 1, 2, 1));
}

} // namespace
