// Client drawing of maps: props, object boxes, items whose model is missing, icons and reference points.
#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <physfs.h>

#include <cmath>
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drawing_fixture.h"
#include "draw.h"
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

// One-cell models named name0, name1, ... in scratch, each of its own
// colour (unlit, as the pictures are drawn), mounted.
std::vector<Pixel> mount_coloured_models(ScratchDir& scratch, const std::string& name, int count)
{
    std::vector<Pixel> colours;
    for (int i = 0; i < count; i++) {
        VoxFixture cube;
        cube.xs = cube.ys = cube.zs = 1;
        cube.cells = {0};
        const Pixel c {uint8_t(40 + 9 * i), uint8_t(230 - 9 * i), uint8_t(100 + 5 * i), 255};
        cube.palette[0] = c.r;
        cube.palette[1] = c.g;
        cube.palette[2] = c.b;
        scratch.write("data/gfx/" + name + std::to_string(i) + ".vox", vox_bytes(cube));
        colours.push_back(c);
    }
    mount_data(scratch);
    return colours;
}

// Pixels of the square window area of the given half size around the centre
// that are exactly the colour, and that are not.
void count_colour(const std::vector<Pixel>& pixels, const Pixel& colour, int half, int& same, int& other)
{
    same = other = 0;
    for (int y = HEIGHT / 2 - half; y < HEIGHT / 2 + half; y++) {
        for (int x = WIDTH / 2 - half; x < WIDTH / 2 + half; x++) {
            const Pixel p = pixel_at(pixels, x, y);
            (p.r == colour.r && p.g == colour.g && p.b == colour.b ? same : other)++;
        }
    }
}

// Props of one size in one place, drawn by Map::draw in their map order with
// the depth test of the game (a later face wins a tie): only the first shows,
// seen face-on near and at the far end of the game's depth range and at an
// angle. Two props, then twenty (more than there are steps), and a prop in
// the place of a block drawn before it without an offset, where the block
// shows.
TEST(MapDrawing, CoplanarPropsShowOnlyTheFirstListed)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    const std::vector<Pixel> colours = mount_coloured_models(scratch, "md_pile", 20);
    const Pixel block_colour {200, 90, 0, 255};
    const struct
    {
        const char* label;
        int props;
        bool block;
    } arrangements[]
        = {{"two", 2, false}, {"twenty", 20, false}, {"block", 1, true}, {"block_and_two", 2, true}};
    // A 32-unit cube at the origin seen from +y: the eye's distance and
    // heading, and the half size of the window square it covers at least.
    // From 377 units away a prop one depth unit behind a block showed
    // through it.
    const struct
    {
        const char* label;
        float distance, yaw, pitch;
        int half;
    } views[] = {{"near", 100.0f, 0.0f, 0.0f, 40}, {"mid", 377.0f, 0.0f, 0.0f, 10},
        {"far", 2900.0f, 0.0f, 0.0f, 1}, {"angle", 150.0f, 40.0f, 30.0f, 10}};
    const glm::mat4 projection = glm::perspective(glm::radians(50.0f), 1.0f, 50.0f, 3000.0f);
    for (const auto& arrangement : arrangements) {
        Map map;
        for (int i = 0; i < arrangement.props; i++)
            map.add_prop("md_pile" + std::to_string(i), glm::vec3(-16.0f), 1.0f)->scale = 32.0f;
        for (const auto& view : views) {
            SCOPED_TRACE(std::string(arrangement.label) + " " + view.label);
            const float yaw = glm::radians(view.yaw), pitch = glm::radians(view.pitch);
            const glm::vec3 eye = view.distance
                * glm::vec3(
                    std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch));
            begin_2d();
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(glm::value_ptr(projection));
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(glm::value_ptr(glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0, 0, 1))));
            if (arrangement.block)
                draw_cube(-16.0f, -16.0f, -16.0f, 16.0f, 16.0f, 16.0f, block_colour.r, block_colour.g,
                    block_colour.b, 255);
            map.draw(false);
            glDepthFunc(GL_LESS);
            glDisable(GL_DEPTH_TEST);
            int same = 0, other = 0;
            count_colour(
                read_pixels(), arrangement.block ? block_colour : colours[0], view.half, same, other);
            EXPECT_EQ(other, 0) << same << " of the front colour";
        }
    }
    unmount_data(scratch);
}

// Every polygon offset that Map::draw and an item drawn on its own use, as
// GL has it where the model is drawn.
std::set<std::pair<float, float>> seen_offsets;
std::vector<std::pair<float, float>> offsets_in_order;

void record_offset(const MapObject&)
{
    std::pair<float, float> drawn(0.0f, 0.0f);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &drawn.first);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &drawn.second);
    seen_offsets.insert(drawn);
    offsets_in_order.push_back(drawn);
}

// Hundreds of props, many of them touching, drawn with few distinct offsets
// (the software rasteriser compiles code for every one in a frame), whether
// the map draws them or each draws itself; and a prop added at the end of
// the map leaves the offset of every prop before it as it was.
TEST(MapDrawing, PropsDrawWithFewOffsetsThatAnAddedPropLeavesAlone)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    mount_one_cell_model(scratch, "md_offset");

    Map map;
    // 8-unit cubes 8 apart in rows, so each touches up to eight others.
    for (int i = 0; i < 300; i++)
        map.add_prop("md_offset", glm::vec3(float(i % 20) * 8.0f, float(i / 20) * 8.0f, 0.0f), 1.0f);
    seen_offsets.clear();
    offsets_in_order.clear();
    map_prop_drawing = record_offset;
    begin_2d();
    map.draw(false);
    const std::vector<std::pair<float, float>> before = offsets_in_order;
    for (MapObject* item : map.props)
        item->draw();
    EXPECT_LE(seen_offsets.size(), 16u);

    // One overlapping four props, one beside the first.
    for (const glm::vec3& at : {glm::vec3(4.0f, 4.0f, 0.0f), glm::vec3(-8.0f, 0.0f, 0.0f)}) {
        SCOPED_TRACE(at.x);
        map.add_prop("md_offset", at, 1.0f);
        offsets_in_order.clear();
        map.draw(false);
        ASSERT_EQ(offsets_in_order.size(), map.props.size());
        const size_t moved = size_t(
            std::mismatch(before.begin(), before.end(), offsets_in_order.begin()).first - before.begin());
        EXPECT_EQ(moved, before.size()) << "the first prop whose offset moved";
    }
    map_prop_drawing = nullptr;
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
