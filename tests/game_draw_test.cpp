// The game scene's drawing: the sky colour, the crosshair on the cursor at its
// scale, the flashes' colours, and screenshots of a game for people to look at.
#include "screen_png.h"
#include "game_fixture.h"

#include <GL/glew.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "assets.h"
#include "configfile.h"
#include "hud.h"
#include "run.h"

namespace {

struct Rgb
{
    int r, g, b;
};

// The back buffer, rows from the bottom as the display space counts them.
std::vector<unsigned char> read_screen()
{
    return read_back_buffer_rgb(800, 600);
}

Rgb pixel(const std::vector<unsigned char>& screen, int x, int y)
{
    const unsigned char* p = &screen[(size_t(y) * 800 + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

// The back buffer as a PNG under the build's tests/screens/.
void save_screen(const std::string& name)
{
    EXPECT_TRUE(save_screen_png(name, read_screen().data(), 800, 600)) << name;
}

void expect_colour(const Rgb& seen, const Rgb& want, int tolerance, const std::string& where)
{
    EXPECT_NEAR(seen.r, want.r, tolerance) << where;
    EXPECT_NEAR(seen.g, want.g, tolerance) << where;
    EXPECT_NEAR(seen.b, want.b, tolerance) << where;
}

const Rgb sky = {125, 158, 191}; // (0.49, 0.62, 0.75)

// The box of the pixels in which two drawings of the same frame differ.
struct Difference
{
    size_t count = 0;
    int left = 800, bottom = 600, right = -1, top = -1; // right and top exclusive

    float centre_x() const { return (left + right) * 0.5f; }
    float centre_y() const { return (bottom + top) * 0.5f; }
    int width() const { return right - left; }
    int height() const { return top - bottom; }
};

Difference difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    Difference d;
    for (int y = 0; y < 600; y++) {
        for (int x = 0; x < 800; x++) {
            Rgb p = pixel(a, x, y), q = pixel(b, x, y);
            if (p.r == q.r && p.g == q.g && p.b == q.b)
                continue;
            d.count++;
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x + 1);
            d.bottom = std::min(d.bottom, y);
            d.top = std::max(d.top, y + 1);
        }
    }
    return d;
}

} // namespace

class GameDrawTest : public GameSceneTest
{
protected:
    Image* skybox = nullptr;

    void SetUp() override
    {
        GameSceneTest::SetUp();
        skybox = skybox_image;
    }
    void TearDown() override
    {
        skybox_image = skybox;
        GameSceneTest::TearDown();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++) {
            scene->update(1.0f / 60.0f);
            scene->draw();
        }
    }
    // The crosshair alone: the frame drawn with and without it.
    Difference crosshair(float spread)
    {
        scene->spread = spread;
        scene->draw();
        std::vector<unsigned char> with = read_screen();
        Image* normal = crosshair_image;
        Image* build = build_crosshair_image;
        crosshair_image = build_crosshair_image = nullptr;
        scene->draw();
        crosshair_image = normal;
        build_crosshair_image = build;
        return difference(with, read_screen());
    }
};

TEST_F(GameDrawTest, SkyColourWhereNothingIsDrawn)
{
    // No map, no player and no sky box image: nothing but the clear colour.
    skybox_image = nullptr;
    frames(2);
    std::vector<unsigned char> screen = read_screen();
    for (int x : {5, 400, 795}) {
        for (int y : {100, 300, 595})
            expect_colour(pixel(screen, x, y), sky, 1, std::to_string(x) + "," + std::to_string(y));
    }
}

TEST_F(GameDrawTest, CrosshairCentredOnTheCursorAtItsScale)
{
    skybox_image = nullptr;
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    player->set_tool(HANDGUN_TOOL);
    scene->cursor_x = 180.0f;
    scene->cursor_y = 430.0f;
    frames(3);
    // Scene time 0: the crosshair is not turned. Its picture covers the
    // middle 12 of its 16 pixels, the build crosshair's the middle 14.
    scene->time = 0.0;
    for (float spread : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "spread " << spread);
        Difference d = crosshair(spread);
        float size = 12.0f * 2.0f * spread;
        EXPECT_NEAR(d.centre_x(), 180.0f, 0.5f);
        EXPECT_NEAR(d.centre_y(), 430.0f, 0.5f);
        EXPECT_NEAR(d.width(), size, 1.0f);
        EXPECT_NEAR(d.height(), size, 1.0f);
    }

    // The build crosshair keeps scale 2 whatever the spread.
    player->set_tool(BLOCK_TOOL);
    scene->cursor_x = 620.0f;
    scene->cursor_y = 150.0f;
    for (float spread : {1.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "build, spread " << spread);
        Difference d = crosshair(spread);
        EXPECT_NEAR(d.centre_x(), 620.0f, 0.5f);
        EXPECT_NEAR(d.centre_y(), 150.0f, 0.5f);
        EXPECT_NEAR(d.width(), 28.0f, 1.0f);
        EXPECT_NEAR(d.height(), 28.0f, 1.0f);
    }
}

struct FlashCase
{
    float hit, heal;
    Rgb colour;
    int alpha;
};

TEST_F(GameDrawTest, FlashColoursCoverTheScreen)
{
    skybox_image = nullptr;
    frames(1);
    const FlashCase cases[] = {
        {1.0f, 0.0f, {255, 0, 0}, 127}, {0.5f, 0.0f, {255, 0, 0}, 63}, {0.0f, 1.0f, {70, 70, 200}, 127},
        {1.0f, 1.0f, {255, 0, 0}, 127}, // the hit flash wins
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << c.hit << " heal " << c.heal);
        scene->hit_flash = c.hit;
        scene->heal_flash = c.heal;
        // A shaking screen is still covered to its edges.
        scene->shake_x = 4.0f;
        scene->shake_y = -4.0f;
        scene->draw();
        std::vector<unsigned char> screen = read_screen();
        auto mix = [&](int flash, int under) { return (flash * c.alpha + under * (255 - c.alpha)) / 255; };
        Rgb want = {mix(c.colour.r, sky.r), mix(c.colour.g, sky.g), mix(c.colour.b, sky.b)};
        for (int x : {0, 400, 799}) {
            for (int y : {0, 300, 599})
                expect_colour(pixel(screen, x, y), want, 2, std::to_string(x) + "," + std::to_string(y));
        }
    }
}

// Name labels: players of both teams carry their name in the team colour
// mixed 0.6 toward white; spectators carry none.
TEST_F(GameDrawTest, NameLabelsForTeamPlayersOnly)
{
    skybox_image = nullptr;
    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 3000.0f));
    Character* blue = spawn(4, 2, glm::vec3(-150.0f, 80.0f, 3000.0f), false, "Bluebell");
    Character* green = spawn(5, 1, glm::vec3(150.0f, 80.0f, 3000.0f), false, "Fernando");
    Character* watcher = spawn(6, 0, glm::vec3(0.0f), true, "Watcher");
    watcher->set_snapshot_position(glm::vec3(0.0f, -100.0f, 3000.0f), false);
    for (Character* c : {me, blue, green})
        c->set_gravity(glm::vec3(0.0f));
    // No flash over the labels (an earlier test may have left one).
    scene->hit_flash = scene->heal_flash = 0.0f;
    frames(20); // the labels fade in
    watcher->visibility = 1.0f;

    struct Case
    {
        Character* character;
        bool labelled;
        Rgb colour;
    };
    const Case cases[] = {
        {blue, true, {181, 180, 223}},
        {green, true, {181, 223, 180}},
        {watcher, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character->name);
        scene->draw();
        std::vector<unsigned char> with = read_screen();
        std::string name = c.character->name;
        c.character->name = "";
        scene->draw();
        std::vector<unsigned char> without = read_screen();
        c.character->name = name;
        Difference d = difference(with, without);
        if (!c.labelled) {
            EXPECT_EQ(d.count, 0u);
            continue;
        }
        ASSERT_GT(d.count, 0u);
        // Text edges blend into what lies under them, so the label's
        // brightest pixel reaches its colour without passing it.
        Rgb best = {0, 0, 0};
        for (int y = d.bottom; y < d.top; y++) {
            for (int x = d.left; x < d.right; x++) {
                Rgb p = pixel(with, x, y), q = pixel(without, x, y);
                if ((p.r != q.r || p.g != q.g || p.b != q.b) && p.r + p.g + p.b > best.r + best.g + best.b)
                    best = p;
            }
        }
        for (auto channel : {std::make_pair(best.r, c.colour.r), std::make_pair(best.g, c.colour.g),
                 std::make_pair(best.b, c.colour.b)}) {
            EXPECT_LE(channel.first, channel.second + 3);
            EXPECT_GE(channel.first, channel.second - 30);
        }
    }
}

// The prompts to join a side show once joined, and only while the player has
// no side.
TEST_F(GameDrawTest, JoinPromptsOnlyWithoutASide)
{
    skybox_image = nullptr;
    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 3000.0f));
    me->set_gravity(glm::vec3(0.0f));
    scene->status.clear();
    scene->hit_flash = scene->heal_flash = 0.0f;
    frames(2);
    for (int team : {1, 2, 0}) {
        SCOPED_TRACE(team);
        me->team = char(team);
        scene->joined = false;
        scene->draw();
        std::vector<unsigned char> before = read_screen();
        scene->joined = true;
        scene->draw();
        Difference d = difference(before, read_screen());
        if (team != 0) {
            EXPECT_EQ(d.count, 0u);
            continue;
        }
        EXPECT_GT(d.count, 0u);
        EXPECT_GE(d.left, 500);
        EXPECT_LE(d.top, 60);
    }
    scene->joined = false;
}

// Fixed moments of a game on the default map, saved for people to look at.
TEST_F(GameDrawTest, ScreenshotsOfAGame)
{
    load_map("republic");
    glm::vec3 here = ground_at(-820.0f, 0.0f);
    Character* player = spawn(3, 1, here + glm::vec3(0.0f, 0.0f, 1.0f));
    HPPacket hp;
    hp.hp = 100;
    receive(hp);
    scene->hit_flash = scene->heal_flash = 0.0f;
    player->set_tool(HANDGUN_TOOL);
    scene->target_yaw = 0.0f;
    scene->zoom = 500.0f;
    scene->cursor_x = 470.0f;
    scene->cursor_y = 360.0f;
    frames(90);
    save_screen("game_free_camera");

    scene->set_locked_camera(true);
    frames(90);
    save_screen("game_locked_camera");
    scene->set_locked_camera(false);

    // The block tool pointed at the top of a block ahead: the preview sits on it.
    glm::vec3 block_at = ground_at(here.x, here.y + 96.0f) + glm::vec3(0.0f, 0.0f, 16.0f);
    auto* block = new World::BlockObject(scene->world, block_at, RGBColor(200, 60, 40));
    player->set_tool(BLOCK_TOOL);
    for (int i = 0; i < 5; i++) {
        frames(20);
        float x, y;
        ASSERT_TRUE(scene->project(block_at + glm::vec3(0.0f, 0.0f, 16.0f), x, y));
        scene->cursor_x = x;
        scene->cursor_y = y;
    }
    frames(2);
    EXPECT_EQ(scene->aimed, block);
    EXPECT_TRUE(scene->build_valid);
    EXPECT_EQ(scene->build_pos, block_at + glm::vec3(0.0f, 0.0f, 32.0f));
    save_screen("game_block_preview");

    // A remote player close by, with its name over it.
    player->set_tool(HANDGUN_TOOL);
    spawn(4, 2, ground_at(here.x + 90.0f, here.y + 40.0f), false, "Remote");
    scene->zoom = 250.0f;
    scene->cursor_x = 400.0f;
    scene->cursor_y = 300.0f;
    frames(90);
    save_screen("game_name_tag");

    scene->show_hit();
    frames(1);
    save_screen("game_hit_flash");
}
