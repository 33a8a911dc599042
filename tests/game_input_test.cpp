// The game scene's input: walking directions, key rows, the chat entry taking
// the keys, the wheel and the camera, shooting spread, and drawing without a world.
#include "game_fixture.h"

#include <cmath>
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <string>
#include <utility>
#include <vector>

#include "configfile.h"
#include "hud.h"
#include "run.h"

namespace {

struct WalkCase
{
    bool up, down, left, right;
    float target_yaw;
    bool walking;
    float angle;
};

} // namespace

class GameInputTest : public GameSceneTest
{
protected:
    ConfigFile* config() { return manager->config; }
    void press(int key, bool down) { scene->on_key(key, down); }
};

TEST_F(GameInputTest, WalkAngleFollowsKeysAndYaw)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    ASSERT_EQ(scene->player, player);
    const WalkCase cases[] = {
        {true, false, false, false, 0.0f, true, 90.0f},
        {false, true, false, false, 0.0f, true, 270.0f},
        {false, false, true, false, 0.0f, true, 180.0f},
        {false, false, false, true, 0.0f, true, 0.0f},
        {true, false, false, true, 0.0f, true, 45.0f},
        {true, false, true, false, 0.0f, true, 135.0f},
        {false, true, true, false, 0.0f, true, 225.0f},
        {false, true, false, true, 0.0f, true, 315.0f},
        {true, false, false, true, 30.0f, true, 15.0f},
        {true, true, false, true, 0.0f, true, 0.0f}, // up and down cancel
        {true, true, true, true, 0.0f, false, 0.0f}, // everything cancels
        {false, false, false, false, 90.0f, false, 270.0f},
        {false, false, false, true, 400.0f, true, 320.0f},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << c.down << c.left << c.right << " yaw " << c.target_yaw);
        scene->target_yaw = c.target_yaw;
        scene->move_up = c.up;
        scene->move_down = c.down;
        scene->move_left = c.left;
        scene->move_right = c.right;
        scene->update_walk_angle(false);
        EXPECT_EQ(player->walking, c.walking);
        EXPECT_NEAR(player->walk_angle, c.angle, 1e-3f);
    }
}

TEST_F(GameInputTest, MovementKeysSetFlagsAndChatEntryTakesThem)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    scene->target_yaw = 0.0f;
    press(config()->up, true);
    EXPECT_TRUE(scene->move_up);
    EXPECT_TRUE(player->walking);
    EXPECT_NEAR(player->walk_angle, 90.0f, 1e-3f);
    press(config()->up, false);
    EXPECT_FALSE(player->walking);

    scene->hud->chat_open = true;
    player->set_tool(HANDGUN_TOOL);
    press(config()->up, true);
    press(GLFW_KEY_1, true);
    EXPECT_FALSE(scene->move_up);
    EXPECT_FALSE(player->walking);
    EXPECT_TRUE(player->is_tool(HANDGUN_TOOL));
    scene->hud->close_chat_input();
}

TEST_F(GameInputTest, DigitKeysSelectToolsInATeam)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    const ToolType tools[] = {PICKAXE_TOOL, BLOCK_TOOL, HANDGUN_TOOL, LAZER_TOOL, RPG_TOOL};
    for (int i = 4; i >= 0; i--) {
        press(GLFW_KEY_1 + i, true);
        press(GLFW_KEY_1 + i, false);
        EXPECT_TRUE(player->is_tool(tools[i])) << "key " << i + 1;
    }
}

TEST_F(GameInputTest, SpectatorDigitKeysDoNotSelectTools)
{
    Character* player = spawn(3, 0, glm::vec3(0.0f, 0.0f, 100.0f));
    ASSERT_EQ(scene->player, player);
    ToolType before = player->tool != nullptr ? player->tool->type : -1;
    press(GLFW_KEY_1, true);
    press(GLFW_KEY_1, false);
    EXPECT_EQ(player->tool != nullptr ? player->tool->type : -1, before);
}

TEST_F(GameInputTest, WheelLeavesLockedCameraAndClampsZoom)
{
    spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    press(config()->switch_camera, true);
    press(config()->switch_camera, false);
    EXPECT_TRUE(scene->locked_camera);
    EXPECT_FLOAT_EQ(scene->target_pitch, -80.0f);
    scene->zoom = 500.0f;
    scene->on_mouse_scroll(0.0, 1.0);
    EXPECT_FALSE(scene->locked_camera);
    EXPECT_FLOAT_EQ(scene->zoom, 400.0f);
    scene->on_mouse_scroll(0.0, 10.0);
    EXPECT_FLOAT_EQ(scene->zoom, 250.0f);
    scene->on_mouse_scroll(0.0, -20.0);
    EXPECT_FLOAT_EQ(scene->zoom, 1000.0f);
}

// A slow frame (a busy machine, a page-in) lands each camera value on its
// target instead of swinging past it: 0.2 s at a rate of 15 would step three
// times the way and leave the camera looking up from under the ground.
TEST_F(GameInputTest, ASlowFrameLandsTheCamerasOnTheirTargets)
{
    spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    auto turned_from
        = [](float angle, float target) { return std::fabs(std::remainder(angle - target, 360.0f)); };
    for (float dt : {0.2f, 0.5f, 3.0f}) {
        SCOPED_TRACE(dt);
        scene->set_locked_camera(false);
        scene->pitch = 10.0f;
        scene->distance = 100.0f;
        scene->zoom = 600.0f;
        scene->update(dt);
        EXPECT_LT(turned_from(scene->pitch, -50.0f), 1e-3f) << scene->pitch;
        EXPECT_NEAR(scene->distance, 600.0f, 1e-3f);
        scene->set_locked_camera(true);
        scene->target_pitch = -80.0f;
        scene->update(dt);
        EXPECT_LT(turned_from(scene->pitch, -80.0f), 1e-3f) << scene->pitch;
        EXPECT_NEAR(scene->distance, 150.0f, 1e-3f);
        scene->spread = 2.0f;
        scene->update(dt);
        EXPECT_FLOAT_EQ(scene->spread, 1.0f);
    }
}

TEST_F(GameInputTest, FirstShotAtRestIsExactAndSpreadGrows)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    player->set_tool(HANDGUN_TOOL)->ammo = 10;
    scene->spread = 1.0f;
    // Nothing aimed yet: no shot from a zero direction.
    player->look_direction = glm::vec3(0.0f);
    scene->on_mouse_key(config()->shoot, true);
    EXPECT_FLOAT_EQ(scene->spread, 1.0f);

    player->set_look_direction(glm::vec3(1.0f, 0.0f, 0.0f));
    player->cooldown = 0.0f;
    scene->on_mouse_key(config()->shoot, true);
    EXPECT_FLOAT_EQ(scene->spread, 1.5f);
    player->cooldown = 0.0f;
    scene->on_mouse_key(config()->shoot, true);
    EXPECT_FLOAT_EQ(scene->spread, 2.25f);
}

// The player turns to what the cursor points at. With the free camera the
// body turns so that the gun, 10 units right of its centre, lines up with the
// aimed point; the locked camera faces 90 - yaw, and with nothing aimed it
// looks along the cursor ray, a little raised. The cursor over the player
// itself aims at nothing.
TEST_F(GameInputTest, PlayerTurnsToTheAimedPoint)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 3000.0f));
    player->set_gravity(glm::vec3(0.0f));
    auto* target = new World::BlockObject(scene->world, glm::vec3(0.0f, 0.0f, -3000.0f), RGBColor(1, 2, 3));
    const glm::vec3 centre = player->get_position(true);
    const glm::vec3 aim = centre + glm::vec3(200.0f, 100.0f, -40.0f);

    scene->set_locked_camera(false);
    player->set_look_angle(0.0f);
    glm::vec3 gun;
    player->get_gun_pos(gun);
    scene->aimed = target;
    scene->aim_point = aim;
    scene->turn_player_to_aim(centre);
    EXPECT_NEAR(glm::distance(player->look_direction, glm::normalize(aim - gun)), 0.0f, 1e-5f);
    float a = glm::radians(player->look_angle);
    glm::vec2 facing(std::cos(a), std::sin(a)), right(std::sin(a), -std::cos(a));
    glm::vec2 to_aim(aim.x - centre.x, aim.y - centre.y);
    EXPECT_NEAR(glm::dot(to_aim, right), 10.0f, 1e-2f);
    EXPECT_GT(glm::dot(to_aim, facing), 0.0f);

    scene->set_locked_camera(true);
    scene->yaw = 30.0f;
    scene->aimed = nullptr;
    scene->aim_direction = glm::normalize(glm::vec3(1.0f, 0.0f, -0.2f));
    scene->turn_player_to_aim(centre);
    EXPECT_NEAR(player->look_angle, 60.0f, 1e-4f);
    glm::vec3 raised = glm::normalize(scene->aim_direction + glm::vec3(0.0f, 0.0f, 0.05f));
    EXPECT_NEAR(glm::distance(player->look_direction, raised), 0.0f, 1e-5f);

    // The free camera over the player, the cursor at the centre: the ray
    // meets the player first.
    scene->set_locked_camera(false);
    scene->cursor_x = 400.0f;
    scene->cursor_y = 300.0f;
    scene->camera_offset = glm::vec2(0.0f);
    for (int i = 0; i < 30; i++)
        scene->update(1.0f / 60.0f);
    EXPECT_EQ(scene->aimed, nullptr);
}

TEST_F(GameInputTest, FramesRunAndDrawInBothCameras)
{
    spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    for (int i = 0; i < 30; i++) {
        scene->update(1.0f / 60.0f);
        scene->draw();
    }
    EXPECT_GT(scene->distance, 0.0f);
    scene->set_locked_camera(true);
    for (int i = 0; i < 30; i++) {
        scene->update(1.0f / 60.0f);
        scene->draw();
    }
    EXPECT_FLOAT_EQ(scene->cursor_x, 400.0f);
    EXPECT_FLOAT_EQ(scene->cursor_y, 300.0f);
}

TEST_F(GameInputTest, WithoutAWorldTheScreenIsBlackBehindTheText)
{
    scene->on_end();
    // Lit pixels inside a box of the display space (y up), and in all of it.
    auto lit = [](int left, int bottom, int right, int top) {
        std::vector<unsigned char> pixels(800 * 600 * 3);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        int inside = 0, all = 0;
        for (int y = 0; y < 600; y++) {
            for (int x = 0; x < 800; x++) {
                const unsigned char* p = &pixels[(size_t(y) * 800 + size_t(x)) * 3];
                if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                    continue;
                all++;
                inside += x >= left && x < right && y >= bottom && y < top ? 1 : 0;
            }
        }
        return std::make_pair(inside, all);
    };
    // Not joined: the status, right-aligned at (780, 20).
    scene->draw();
    auto status = lit(600, 5, 782, 36);
    EXPECT_GT(status.first, 20);
    EXPECT_EQ(status.first, status.second);
    // Joined without a player: the two prompts centred at (650, 40) and (650, 20).
    scene->joined = true;
    scene->draw();
    auto prompts = lit(500, 5, 800, 55);
    EXPECT_GT(prompts.first, status.first);
    EXPECT_EQ(prompts.first, prompts.second);
    scene->joined = false;
}

TEST_F(GameInputTest, BlockPreviewCells)
{
    ServerInfo info;
    info.map_id = "republic";
    receive(info);
    Character* player = spawn(3, 1, glm::vec3(-820.0f, 0.0f, 60.0f));
    player->set_tool(BLOCK_TOOL);
    scene->update(1.0f / 60.0f);

    // The top face of a block: the cell straight above it.
    auto* block = new World::BlockObject(scene->world, glm::vec3(-720.0f, 0.0f, 16.0f), RGBColor(1, 2, 3));
    scene->aimed = block;
    scene->aim_point = glm::vec3(-715.0f, 3.0f, 32.0f);
    scene->aim_normal = glm::vec3(0.1f, -0.2f, 0.97f);
    scene->update_build(0.0f);
    EXPECT_TRUE(scene->build_valid);
    EXPECT_EQ(scene->build_pos, glm::vec3(-720.0f, 0.0f, 48.0f));
    EXPECT_EQ(scene->build_min, glm::vec3(-736.0f, -16.0f, 32.0f));
    EXPECT_EQ(scene->build_max, glm::vec3(-704.0f, 16.0f, 64.0f));

    // A map model's ground: on the surface, on the 32-unit grid across it.
    World::WorldObject* ground = nullptr;
    for (World::WorldObject* object : scene->world->objects)
        if (object->type == World::MODEL_OBJECT)
            ground = object;
    ASSERT_NE(ground, nullptr);
    scene->build_valid = false;
    scene->aimed = ground;
    scene->aim_point = glm::vec3(-700.5f, 10.25f, 0.0f);
    scene->aim_normal = glm::vec3(0.0f, 0.0f, 1.0f);
    scene->update_build(0.0f);
    EXPECT_EQ(scene->build_min, glm::vec3(-704.0f, 0.0f, 0.0f));
    EXPECT_EQ(scene->build_max, glm::vec3(-672.0f, 32.0f, 32.0f));
    EXPECT_EQ(scene->build_pos, glm::vec3(-688.0f, 16.0f, 16.0f));

    // 180 units or more from the player: no preview.
    scene->build_valid = true;
    scene->aim_point = glm::vec3(-600.0f, 0.0f, 0.0f);
    scene->update_build(0.0f);
    EXPECT_FALSE(scene->build_valid);

    // A character is never built against.
    scene->aimed = player;
    scene->build_valid = false;
    scene->update_build(0.0f);
    EXPECT_FALSE(scene->build_valid);
}
