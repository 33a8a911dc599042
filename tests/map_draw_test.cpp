// Client drawing of maps: props, object boxes, items whose model is missing, icons and reference points.
#include <GL/glew.h>

#include <physfs.h>

#include <cmath>
#include <set>

#include "drawing_fixture.h"
#include "image.h"
#include "map.h"
#include "world_mesh.h"

using namespace drawing_test;

namespace {

// A one-cell model of the given name in scratch, whose data is mounted.
void mount_one_cell_model(ScratchDir& scratch, const std::string& name)
{
    VoxFixture cube;
    cube.xs = cube.ys = cube.zs = 1;
    cube.cells = {0};
    scratch.write("data/gfx/" + name + ".vox", vox_bytes(cube));
    mount_data(scratch);
}

TEST(MapDrawing, PropsAndObjectBoxesAppearAndMissingModelsDoNot)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    VoxFixture cube;
    cube.xs = cube.ys = cube.zs = 1;
    cube.cells = {0};
    cube.palette[0] = 255;
    scratch.write("data/gfx/md_cube.vox", vox_bytes(cube));
    mount_data(scratch);

    Map map;
    map.add_object("spawn", glm::vec3(64, 128, 0), 1.0f); // box 48..80 x 112..144
    MapObject* prop = map.add_prop("md_cube", glm::vec3(192, 128, 0), 1.0f);
    prop->scale = 16.0f; // 192..208 x 128..144
    std::string out = capture_stdout([&] { map.add_prop("md_missing", glm::vec3(128, 40, 0), 1.0f); });
    EXPECT_NE(out.find("data/gfx/md_missing.vox"), std::string::npos);

    begin_2d();
    map.draw(true);
    std::vector<Pixel> pixels = read_pixels();
    Pixel box = pixel_at(pixels, 60, 120);
    EXPECT_EQ(box.r, 20);
    EXPECT_EQ(box.b, 147);
    Pixel red = pixel_at(pixels, 200, 136);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    // The item whose model did not load is skipped, not drawn as a box.
    EXPECT_TRUE(is_black(pixel_at(pixels, 128, 50)));

    begin_2d();
    map.draw(false);
    pixels = read_pixels();
    EXPECT_TRUE(is_black(pixel_at(pixels, 60, 120)));
    EXPECT_EQ(pixel_at(pixels, 200, 136).r, 255);
    unmount_data(scratch);
}

// Each item keeps its random polygon offset, but drawn as one of a few steps:
// the software rasteriser compiles code for every distinct offset of a frame.
TEST(MapDrawing, ItemsDrawWithFewDistinctPolygonOffsets)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    mount_one_cell_model(scratch, "md_offset");

    Map map;
    for (int i = 0; i < 300; i++)
        map.add_prop("md_offset", glm::vec3(float(i % 20) * 8.0f, float(i / 20) * 8.0f, 0.0f), 1.0f);
    begin_2d();
    std::set<float> drawn;
    for (MapObject* item : map.props) {
        glPolygonOffset(0.0f, 0.0f);
        item->draw();
        float factor = 0.0f, units = 0.0f;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        EXPECT_GE(factor, 0.5f);
        EXPECT_LT(factor, 1.0f);
        EXPECT_EQ(units, polygon_offset_units(factor));
        drawn.insert(factor);
    }
    EXPECT_LE(drawn.size(), 16u);
    // Still spread, so coincident faces of two items mostly differ.
    EXPECT_GE(drawn.size(), 8u);
    unmount_data(scratch);
}

TEST(MapDrawing, PolygonOffsetStepsOfAThirtySecond)
{
    struct Case
    {
        float random, drawn;
    } cases[] = {
        {0.5f, 0.5f},
        {0.515f, 0.5f},
        {0.53125f, 0.53125f},
        {0.7f, 0.6875f},
        {std::nextafter(0.75f, 0.0f), 0.71875f},
        {std::nextafter(1.0f, 0.0f), 0.96875f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawn_polygon_offset(c.random), c.drawn) << c.random;
}

// Props that overlap or touch never share a step; props apart keep their own.
TEST(MapDrawing, TouchingPropsGetOffsetsApart)
{
    auto box = [](float x0, float x1, float random) {
        return OffsetItem {random, glm::vec3(x0, 0, 0), glm::vec3(x1, 10, 10)};
    };
    const float own = drawn_polygon_offset(0.6f);
    std::vector<float> o = spread_polygon_offsets({
        box(0, 10, 0.6f),    // 0
        box(10, 20, 0.6f),   // 1 touches 0
        box(100, 110, 0.6f), // 2 apart from all
        box(5, 15, 0.6f),    // 3 overlaps 0 and 1
        box(20.5f, 30, 0.6f) // 4 half a unit from 1
    });
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0], own);
    EXPECT_EQ(o[2], own);
    EXPECT_EQ(o[4], own);
    EXPECT_NE(o[1], o[0]);
    EXPECT_NE(o[3], o[0]);
    EXPECT_NE(o[3], o[1]);

    // Twenty props in one place: sixteen apart, and every offset a step in [0.5, 1).
    std::vector<OffsetItem> pile(20, box(0, 10, 0.97f));
    o = spread_polygon_offsets(pile);
    EXPECT_EQ(std::set<float>(o.begin(), o.begin() + 16).size(), 16u);
    for (float offset : o) {
        EXPECT_GE(offset, 0.5f);
        EXPECT_LT(offset, 1.0f);
        EXPECT_EQ(offset, drawn_polygon_offset(offset));
    }
}

// The polygon offset of each model where Map::draw draws it, read from GL.
std::vector<std::pair<const MapObject*, glm::vec2>> drawn_offsets;

void record_offset(const MapObject& item)
{
    glm::vec2 drawn(0.0f);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &drawn.x);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &drawn.y);
    drawn_offsets.push_back({&item, drawn});
}

// Map::draw gives props that touch, with the same random offset, offsets
// apart where it draws them; a prop apart from them keeps its own step.
TEST(MapDrawing, TouchingPropsAreDrawnWithOffsetsApart)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    mount_one_cell_model(scratch, "md_touching");

    Map map;
    // 8-unit cubes: the first two share a face, the third stands apart.
    MapObject* a = map.add_prop("md_touching", glm::vec3(0, 0, 0), 1.0f);
    MapObject* b = map.add_prop("md_touching", glm::vec3(0, 8, 0), 1.0f);
    MapObject* c = map.add_prop("md_touching", glm::vec3(100, 0, 0), 1.0f);
    for (MapObject* prop : map.props)
        prop->polygon_offset = 0.7f;
    drawn_offsets.clear();
    map_prop_drawing = record_offset;
    begin_2d();
    map.draw(true);
    map_prop_drawing = nullptr;
    ASSERT_EQ(drawn_offsets.size(), 3u);
    EXPECT_EQ(drawn_offsets[0].first, a);
    EXPECT_EQ(drawn_offsets[1].first, b);
    EXPECT_EQ(drawn_offsets[2].first, c);
    const glm::vec2 da = drawn_offsets[0].second, db = drawn_offsets[1].second, dc = drawn_offsets[2].second;
    EXPECT_NE(da.x, db.x);
    EXPECT_NE(da.y, db.y);
    EXPECT_EQ(dc.x, drawn_polygon_offset(0.7f));
    for (const auto& drawn : drawn_offsets)
        EXPECT_EQ(drawn.second.y, polygon_offset_units(drawn.second.x));
    unmount_data(scratch);
}

TEST(MapDrawing, IconsLoadOnlyFromSafeNames)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    write_png(scratch.path() + "/data/gfx/md_icon.png", 2, 2, 4, std::vector<uint8_t>(16, 255));
    write_png(scratch.path() + "/data/outside.png", 2, 2, 4, std::vector<uint8_t>(16, 255));
    Map map;
    MapObject* item = map.add_object("intel", glm::vec3(0.0f), 1.0f);
    EXPECT_EQ(item->get_icon(), nullptr);
    item->icon = "md_icon";
    Image* icon = item->get_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->hot_x, 1.0f);
    item->icon = "../outside";
    EXPECT_EQ(item->get_icon(), nullptr);
}

TEST(MapDrawing, ReferencePointTranslatesJustPastThePoint)
{
    REQUIRE_WINDOW();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ReferencePoint point("gun", 3, -4, 5);
    point.translate();
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 3.01f);
    EXPECT_FLOAT_EQ(m[13], -3.99f);
    EXPECT_FLOAT_EQ(m[14], 5.01f);
}

} // namespace
