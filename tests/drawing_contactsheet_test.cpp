// The contact sheet tool: run on a small fixture data set and on the game's
// own data set, its pictures must show something.
#include <GL/glew.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>

#include "drawing_fixture.h"
#include "read_file.h"
#include "image.h"

using namespace drawing_test;

namespace {

// inspect counts a pixel as drawn when any of its R, G or B values differs from these.
const uint8_t BACKGROUND[3] = {38, 42, 52}; // the tool's background

struct Picture
{
    int width = 0, height = 0;
    size_t drawn = 0;   // pixels that differ from the background
    size_t colours = 0; // distinct colours
};

// Decodes a PNG with the game's own loader and reads its texture back.
Picture inspect(const std::string& path)
{
    // A failed load leaves width 0, which makes expect_not_blank's ASSERT_GT fail with "missing or
    // undecodable".
    Picture picture;
    Image image(path, 0.0f, 0.0f, false);
    if (image.texture == 0)
        return picture;
    picture.width = image.width;
    picture.height = image.height;
    std::vector<uint8_t> rgba(size_t(image.width) * image.height * 4);
    glBindTexture(GL_TEXTURE_2D, image.texture);
    // Pack alignment 1 keeps the rows tightly packed, so the readback fills exactly width x height
    // x 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::set<uint32_t> colours;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i] != BACKGROUND[0] || rgba[i + 1] != BACKGROUND[1] || rgba[i + 2] != BACKGROUND[2])
            picture.drawn++;
        // Colours are keyed on RGB only, ignoring alpha, and packed into the low 24 bits.
        colours.insert(uint32_t(rgba[i]) | uint32_t(rgba[i + 1]) << 8 | uint32_t(rgba[i + 2]) << 16);
    }
    picture.colours = colours.size();
    return picture;
}

int run_tool(const std::string& game_dir, const std::string& out_dir)
{
    // Each path is wrapped in single quotes for the shell, and both output streams go to out_dir +
    // ".log".
    std::string command = std::string("'") + CONTACTSHEET_EXE + "' '" + game_dir + "' '" + out_dir + "' > '"
        + out_dir + ".log' 2>&1";
    int status = system(command.c_str());
    // The log is printed only on failure, so a passing run stays quiet.
    if (status != 0) {
        printf("contact sheet output:\n%s\n", read_file(out_dir + ".log").c_str());
    }
    // The raw status from system is returned, so callers can only compare it with zero.
    return status;
}

void expect_not_blank(const std::string& path, int width, int height, size_t min_colours = 8)
{
    SCOPED_TRACE(path);
    Picture p = inspect(path);
    ASSERT_GT(p.width, 0) << "missing or undecodable";
    // A width of 0 skips the size check, for the game's data set, whose picture sizes vary.
    if (width > 0) {
        EXPECT_EQ(p.width, width);
        EXPECT_EQ(p.height, height);
    }
    // Something is drawn over a good part of the picture, in many shades.
    EXPECT_GT(p.drawn, size_t(p.width) * p.height / 50);
    EXPECT_GE(p.colours, min_colours);
}

// A model of xs x ys x zs cells all of palette entry 1, with a "hud" point.
std::string solid_model(int xs, int ys, int zs, uint8_t r, uint8_t g, uint8_t b, bool hud)
{
    VoxFixture vox;
    vox.xs = xs;
    vox.ys = ys;
    vox.zs = zs;
    // These offsets put the model's x and y origin near its middle: a 16-wide model spans -8 to 7.
    vox.xo = -xs / 2;
    vox.yo = -ys / 2;
    vox.cells.assign(size_t(xs) * ys * zs, 1);
    // Bytes 3 to 5 of the palette are entry 1's red, green and blue, the entry every cell uses.
    vox.palette[3] = r;
    vox.palette[4] = g;
    vox.palette[5] = b;
    std::string bytes = vox_bytes(vox);
    if (hud) {
        // This overwrites the last byte of vox_bytes' output, the point count, and then appends
        // the point itself.
        bytes.back() = 1; // one point: "hud" at (1, 0, 2)
        // The name's terminating NUL is included, four bytes in all. The coordinates follow as
        // three 4-byte ints in host byte order.
        bytes += std::string("hud", 4);
        for (int v : {1, 0, 2})
            bytes += std::string(reinterpret_cast<const char*>(&v), 4);
    }
    return bytes;
}

// The map has a spawn, an intel and a node object, plus two props that refer to the floor and tool
// models written by the test.
const char* fixture_map = R"({
  "name": "Fixture",
  "objects": [
    {"type": "spawn", "team": 1, "pos": [-100, 0, 0]},
    {"type": "intel", "team": 2, "pos": [100, 0, 0]},
    {"type": "node", "id": "n1", "pos": [0, 100, 0]}
  ],
  "props": [
    {"model": "floor", "pos": [0, 0, 0], "scale": 16},
    {"model": "tool", "pos": [0, -50, 0], "scale": 8}
  ]
})";

} // namespace

TEST(ContactSheet, FixtureDataSetGivesEveryPicture)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    // Eight non-walk models in all (floor, tool and six tools) give models.png its eight 224-pixel
    // columns.
    scratch.write("data/gfx/floor.vox", solid_model(16, 16, 1, 60, 160, 60, false));
    scratch.write("data/gfx/tool.vox", solid_model(6, 2, 3, 200, 200, 210, true));
    for (const char* tool : {"pickaxe", "block", "gun", "lazergun", "rpg", "selfkill"})
        scratch.write(std::string("data/gfx/") + tool + ".vox", solid_model(5, 2, 3, 150, 150, 160, true));
    // Two characterwalk frames give two columns; character2walk has one frame and so one column.
    scratch.write("data/gfx/characterwalk0000.vox", solid_model(4, 3, 9, 80, 200, 80, false));
    scratch.write("data/gfx/characterwalk0001.vox", solid_model(5, 3, 8, 80, 200, 80, false));
    scratch.write("data/gfx/character2walk0000.vox", solid_model(4, 3, 9, 80, 80, 200, false));
    scratch.write("data/maps/fixture.json", fixture_map);
    std::string out = scratch.path() + "/out";
    EXPECT_EQ(run_tool(scratch.path(), out), 0);

    // Flat-coloured boxes and no font: few colours, but never the background alone.
    expect_not_blank(out + "/models.png", 8 * 224, 224 + 36, 4); // eight models, one row
    expect_not_blank(out + "/tools.png", 6 * 192, 192 + 36, 4);
    expect_not_blank(out + "/characterwalk.png", 2 * 192, 2 * 192 + 36, 4);
    expect_not_blank(out + "/character2walk.png", 192, 2 * 192 + 36, 4);
    expect_not_blank(out + "/map_fixture_top.png", 1024, 1024, 4);
    expect_not_blank(out + "/map_fixture_view.png", 1024, 768, 4);
}

TEST(ContactSheet, EmptyDirectoryFailsWithoutPictures)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    std::string out = scratch.path() + "/out";
    // An empty directory must make the tool exit non-zero; stat must then fail on models.png,
    // showing it was never written.
    EXPECT_NE(run_tool(scratch.path(), out), 0);
    struct stat st;
    EXPECT_NE(stat((out + "/models.png").c_str(), &st), 0);
}

// The pictures people look at to judge the game's data set.
TEST(ContactSheet, GameDataSet)
{
    REQUIRE_WINDOW();
    std::string game = BF_GAME_DIR;
    struct stat st;
    // The game's data set is generated by the build, so without data/gfx the test skips instead of
    // failing.
    if (stat((game + "/data/gfx").c_str(), &st) != 0)
        GTEST_SKIP() << "the data set has not been generated into " << game;
    ScratchDir scratch;
    std::string out = scratch.path() + "/out";
    EXPECT_EQ(run_tool(game, out), 0);
    expect_not_blank(out + "/models.png", 0, 0);
    expect_not_blank(out + "/tools.png", 0, 0);
    expect_not_blank(out + "/characterwalk.png", 0, 0);
    expect_not_blank(out + "/character2walk.png", 0, 0);
    std::vector<std::string> maps;
    if (DIR* dir = opendir((game + "/data/maps").c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The size check above 5 excludes a bare ".json"; the rest of the name becomes the map
            // name in the picture paths.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
                maps.push_back(name.substr(0, name.size() - 5));
        }
        closedir(dir);
    }
    EXPECT_FALSE(maps.empty());
    for (const std::string& map : maps) {
        expect_not_blank(out + "/map_" + map + "_top.png", 1024, 1024);
        expect_not_blank(out + "/map_" + map + "_view.png", 1024, 768);
    }
}
