// Client drawing of maps: props, object boxes, items whose model is missing, icons and reference points.
#include <GL/glew.h>

#include <physfs.h>

#include "drawing_fixture.h"
#include "image.h"
#include "map.h"

using namespace drawing_test;

namespace {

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
