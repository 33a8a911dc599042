// What the game scene sends to the server, seen over a real loopback
// connection: movement only when the walk changes, the jump at once, and no
// shot from a look direction that was never aimed.
#include "game_fixture.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "configfile.h"
#include "hud.h"
#include "run.h"

namespace {

class GameSendsTest : public GameSceneTest
{
protected:
    void SetUp() override
    {
        GameSceneTest::SetUp();
        if (!HasFatalFailure())
            capture_sends();
    }
    ConfigFile* config() { return manager->config; }

    // Puts the player on the ground of a map, frames run as the client runs them.
    Character* spawn_on_ground()
    {
        load_map("republic");
        // Without snapshots the local character is held near its spawn
        // position: put it on the ground there.
        Character* player = spawn(3, 1, ground_at(-820.0f, 0.0f) + glm::vec3(0.0f, 0.0f, 1.0f));
        for (int i = 0; i < 600 && !player->on_ground; i++)
            scene->update(1.0f / 60.0f);
        return player;
    }
};

struct KeyStep
{
    const char* what;
    int key; // 'W', 'S', 'A', 'D' for the movement bindings, else a key code
    bool down;
    int packets;
    bool walking;
    float angle;
};

TEST_F(GameSendsTest, MovementIsSentOnlyWhenTheWalkChanges)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    ASSERT_EQ(scene->player, player);
    scene->target_yaw = 30.0f;
    const KeyStep steps[] = {
        {"right", 'D', true, 1, true, 330.0f},
        {"right again (a repeat)", 'D', true, 0, true, 330.0f},
        {"up as well", 'W', true, 1, true, 15.0f},
        {"down cancels up", 'S', true, 1, true, 330.0f},
        {"a tool key", GLFW_KEY_3, true, 0, true, 330.0f},
        {"the camera switch", 'E', true, 0, true, 330.0f},
        {"down released", 'S', false, 1, true, 15.0f},
        {"left cancels right", 'A', true, 1, true, 60.0f},
        {"up released: all cancel", 'W', false, 1, false, 330.0f},
        {"up released again", 'W', false, 0, false, 330.0f},
        {"left released", 'A', false, 1, true, 330.0f},
        {"right released", 'D', false, 1, false, 330.0f},
    };
    for (const KeyStep& step : steps) {
        SCOPED_TRACE(step.what);
        int key = step.key;
        if (key == 'W')
            key = config()->up;
        else if (key == 'S')
            key = config()->down;
        else if (key == 'A')
            key = config()->left;
        else if (key == 'D')
            key = config()->right;
        else if (key == 'E')
            key = config()->switch_camera;
        size_t from = sent_mark();
        scene->on_key(key, step.down);
        auto moves = sent_since<MovementPacket>(from);
        ASSERT_EQ(moves.size(), size_t(step.packets));
        EXPECT_EQ(player->walking, step.walking);
        EXPECT_NEAR(player->walk_angle, step.angle, 1e-3f);
        if (!moves.empty()) {
            EXPECT_EQ(moves[0]->walking, step.walking);
            if (step.walking) {
                EXPECT_NEAR(moves[0]->walk_angle, step.angle, 1e-3f);
            }
            EXPECT_FALSE(moves[0]->jump);
        }
    }
}

TEST_F(GameSendsTest, MouseTurnChangesTheWalkAngleWithoutAPacket)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    scene->target_yaw = 0.0f;
    scene->on_key(config()->up, true);
    ASSERT_NEAR(player->walk_angle, 90.0f, 1e-3f);

    // The locked camera turns with the mouse at once; so does the walk.
    scene->set_locked_camera(true);
    size_t from = sent_mark();
    scene->on_mouse_move(scene->last_mouse_x + 40, scene->last_mouse_y);
    float locked_turn = 40.0f * config()->locked_sensitivity;
    EXPECT_NEAR(player->walk_angle, 90.0f - locked_turn, 1e-3f);
    // The free camera turns while the orient button is held.
    scene->set_locked_camera(false);
    scene->on_mouse_key(config()->orient, true);
    scene->on_mouse_move(scene->last_mouse_x + 20, scene->last_mouse_y);
    scene->on_mouse_key(config()->orient, false);
    float angle = 90.0f - locked_turn - 20.0f * config()->rotation_sensitivity;
    EXPECT_NEAR(player->walk_angle, angle, 1e-3f);
    EXPECT_TRUE(sent_since<MovementPacket>(from).empty());

    // The new angle goes with the next periodic packet.
    scene->movement_timer = 0.0f;
    scene->update(1.0f / 60.0f);
    auto moves = sent_since<MovementPacket>(from);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(moves[0]->walking);
    EXPECT_NEAR(moves[0]->walk_angle, angle, 1e-3f);
}

TEST_F(GameSendsTest, JumpIsSentInTheNextFrameBeforeThePeriod)
{
    Character* player = spawn_on_ground();
    ASSERT_TRUE(player->on_ground);
    scene->movement_timer = 0.2f;
    size_t from = sent_mark();
    scene->on_key(config()->jump, true);
    EXPECT_TRUE(sent_since<MovementPacket>(from).empty());

    // The jump starts in the first frame's step and is reported in the next.
    float elapsed = 0.0f;
    std::vector<std::unique_ptr<MovementPacket>> moves;
    for (int frame = 0; frame < 4 && moves.empty(); frame++) {
        scene->update(1.0f / 60.0f);

        elapsed += 1.0f / 60.0f;
        moves = sent_since<MovementPacket>(from);
    }
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(moves[0]->jump);
    EXPECT_LE(elapsed, 2.5f / 60.0f);
    EXPECT_FALSE(player->jumped);
    scene->on_key(config()->jump, false);

    // The periodic packet that follows no longer carries it.
    from = sent_mark();
    for (int frame = 0; frame < 30 && moves.size() < 2; frame++) {
        scene->update(1.0f / 60.0f);
        moves = sent_since<MovementPacket>(from);
    }
    ASSERT_FALSE(moves.empty());
    EXPECT_FALSE(moves[0]->jump);
}

// One key row's messages: the team asked for, the tool chosen, the command.
struct RowCase
{
    const char* what;
    int team; // of the player
    bool chat_open;
    int key;
    bool down;
    int asked_team;      // ClientSetTeam, or -1 for none
    int chosen_tool;     // ClientSetTool, or -1 for none
    const char* command; // ClientChatPacket text, or null for none
};

TEST_F(GameSendsTest, KeyRowsSendTheirMessages)
{
    manager->config->bindings[GLFW_KEY_F1] = "kill";
    const int comma = GLFW_KEY_COMMA; // the change_team binding of the game's config.txt
    const RowCase cases[] = {
        {"1 as a spectator", 0, false, GLFW_KEY_1, true, 1, -1, nullptr},
        {"1 released as a spectator", 0, false, GLFW_KEY_1, false, 1, -1, nullptr},
        {"2 as a spectator", 0, false, GLFW_KEY_2, true, 2, -1, nullptr},
        {"3 as a spectator", 0, false, GLFW_KEY_3, true, -1, 2, nullptr},
        {"change team as a spectator", 0, false, comma, true, -1, -1, nullptr},
        {"1 in a team", 1, false, GLFW_KEY_1, true, -1, 0, nullptr},
        {"1 released in a team", 1, false, GLFW_KEY_1, false, -1, -1, nullptr},
        {"5 in a team", 2, false, GLFW_KEY_5, true, -1, 4, nullptr},
        {"change team in a team", 2, false, comma, true, 0, -1, nullptr},
        {"change team released", 2, false, comma, false, -1, -1, nullptr},
        {"a bound key", 1, false, GLFW_KEY_F1, true, -1, -1, "/kill"},
        {"a bound key released", 1, false, GLFW_KEY_F1, false, -1, -1, nullptr},
        {"an unbound key", 1, false, GLFW_KEY_F2, true, -1, -1, nullptr},
        {"1 with the chat open", 0, true, GLFW_KEY_1, true, -1, -1, nullptr},
        {"3 with the chat open", 1, true, GLFW_KEY_3, true, -1, -1, nullptr},
        {"a bound key with the chat open", 1, true, GLFW_KEY_F1, true, -1, -1, nullptr},
    };
    ASSERT_EQ(config()->change_team, comma);
    Character* player = spawn(3, 0, glm::vec3(0.0f, 0.0f, 100.0f));
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        player->team = char(c.team);
        if (c.chat_open)
            scene->hud->chat_open = true;
        size_t from = sent_mark();
        scene->on_key(c.key, c.down);
        scene->hud->close_chat_input();
        auto teams = sent_since<ClientSetTeam>(from);
        auto tools = sent_since<ClientSetTool>(from);
        auto chats = sent_since<ClientChatPacket>(from);
        ASSERT_EQ(teams.size(), c.asked_team >= 0 ? 1u : 0u);
        if (!teams.empty()) {
            EXPECT_EQ(int(teams[0]->team), c.asked_team);
        }
        ASSERT_EQ(tools.size(), c.chosen_tool >= 0 ? 1u : 0u);
        if (!tools.empty()) {
            EXPECT_EQ(int(tools[0]->tool), c.chosen_tool);
        }
        ASSERT_EQ(chats.size(), c.command != nullptr ? 1u : 0u);
        if (!chats.empty()) {
            EXPECT_EQ(chats[0]->text, c.command);
            EXPECT_EQ(int(chats[0]->team), 0);
        }
    }
    manager->config->bindings.erase(GLFW_KEY_F1);
}

// The quick-chat menu: 1 and 2 send their message with its voice to
// everybody, and the digit goes on to the scene (a spectator's 1 and 2 join a
// side); any other digit only closes the menu.
TEST_F(GameSendsTest, QuickChatKeysSendTheirMessageAndVoice)
{
    struct Case
    {
        int key;
        const char* text; // null: nothing sent
        const char* sample;
        int asked_team;
    };
    const Case cases[] = {
        {GLFW_KEY_1, "Hello!", "hello", 1},
        {GLFW_KEY_2, "It's only a game!", "it is only a game", 2},
        {GLFW_KEY_5, nullptr, nullptr, -1},
    };
    Character* player = spawn(3, 0, glm::vec3(0.0f, 0.0f, 100.0f), true);
    ASSERT_EQ(scene->player, player);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << char(c.key));
        scene->on_key(config()->quick_chat, true);
        scene->on_key(config()->quick_chat, false);
        ASSERT_TRUE(scene->hud->quick_chat_open);
        size_t from = sent_mark();
        scene->on_key(c.key, true);
        EXPECT_FALSE(scene->hud->quick_chat_open);
        auto chats = sent_since<ClientChatPacket>(from);
        auto teams = sent_since<ClientSetTeam>(from);
        ASSERT_EQ(chats.size(), c.text != nullptr ? 1u : 0u);
        if (!chats.empty()) {
            EXPECT_EQ(chats[0]->text, c.text);
            EXPECT_EQ(chats[0]->sample, c.sample);
            EXPECT_EQ(int(chats[0]->team), 0);
        }
        ASSERT_EQ(teams.size(), c.asked_team >= 0 ? 1u : 0u);
        if (!teams.empty()) {
            EXPECT_EQ(int(teams[0]->team), c.asked_team);
        }
    }
}

// A shot at spread 2 leaves within the cone of a 0.12 jitter around the look
// direction, and the cone is used to its edge.
TEST_F(GameSendsTest, ShotsAtSpreadTwoScatterInTheirCone)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 2000.0f));
    player->set_tool(HANDGUN_TOOL)->set(100);
    const glm::vec3 look = glm::normalize(glm::vec3(0.6f, 0.8f, -0.1f));
    player->set_look_direction(look);
    size_t from = sent_mark();
    for (int i = 0; i < 60; i++) {
        player->cooldown = 0.0f;
        player->get_tool(HANDGUN_TOOL)->set(100);
        scene->spread = 2.0f;
        scene->on_mouse_key(config()->shoot, true);
    }
    auto shots = sent_since<ClientShootPacket>(from);
    ASSERT_EQ(shots.size(), 60u);
    // The widest a jitter of length 0.12 can turn a unit vector.
    const float edge = 2.0f * std::sin(std::asin(0.12f) / 2.0f);
    float widest = 0.0f;
    for (const auto& shot : shots) {
        float off = glm::distance(shot->direction, look);
        EXPECT_LE(off, edge + 1e-4f);
        widest = std::max(widest, off);
    }
    EXPECT_GT(widest, 0.75f * edge);
}

struct ShotCase
{
    ToolType tool;
    glm::vec3 look;
};

size_t live_objects(World::World* world)
{
    size_t count = 0;
    for (World::WorldObject* object : world->objects)
        count += object->destroyed ? 0 : 1;
    return count;
}

TEST_F(GameSendsTest, NoShotWithoutAnAimedDirection)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ShotCase cases[] = {
        {PICKAXE_TOOL, glm::vec3(0.0f)},
        {HANDGUN_TOOL, glm::vec3(0.0f)},
        {LAZER_TOOL, glm::vec3(0.0f)},
        {RPG_TOOL, glm::vec3(0.0f)},
        {HANDGUN_TOOL, glm::vec3(nan, 0.0f, 0.0f)},
        {RPG_TOOL, glm::vec3(0.0f, inf, 0.0f)},
    };
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << " look " << c.look.x << "," << c.look.y);
        player->set_tool(c.tool)->set(10);
        player->cooldown = 0.0f;
        player->look_direction = c.look;
        scene->spread = 1.0f;
        size_t objects = live_objects(scene->world);
        size_t from = sent_mark();
        scene->on_mouse_key(config()->shoot, true);
        EXPECT_TRUE(sent_since<ClientShootPacket>(from).empty());
        EXPECT_EQ(live_objects(scene->world), objects);
        EXPECT_FLOAT_EQ(scene->spread, 1.0f);
        EXPECT_FLOAT_EQ(player->cooldown, 0.0f);
    }

    // Once aimed, the first shot at rest goes exactly where the player looks.
    for (ToolType tool : {PICKAXE_TOOL, HANDGUN_TOOL}) {
        player->set_tool(tool)->set(10);
        player->cooldown = 0.0f;
        player->set_look_direction(glm::normalize(glm::vec3(0.6f, 0.8f, -0.1f)));
        scene->spread = 1.0f;
        size_t from = sent_mark();
        scene->on_mouse_key(config()->shoot, true);
        auto shots = sent_since<ClientShootPacket>(from);
        ASSERT_EQ(shots.size(), 1u) << "tool " << tool;
        EXPECT_NEAR(glm::distance(shots[0]->direction, player->look_direction), 0.0f, 1e-6f);
    }
}

TEST_F(GameSendsTest, BlockIsAskedForOnlyWherePreviewed)
{
    Character* player = spawn(3, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    player->set_tool(BLOCK_TOOL)->set(10);
    player->cooldown = 0.0f;
    // Out of reach or blocked: no preview, nothing asked for.
    scene->build_valid = false;
    size_t from = sent_mark();
    scene->on_mouse_key(config()->shoot, true);
    EXPECT_TRUE(sent_since<BuildBlock>(from).empty());
    EXPECT_FLOAT_EQ(player->cooldown, 0.0f);

    scene->build_valid = true;
    scene->build_pos = glm::vec3(48.0f, -16.0f, 80.0f);
    from = sent_mark();
    scene->on_mouse_key(config()->shoot, true);
    auto asked = sent_since<BuildBlock>(from);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]->position, scene->build_pos);
    EXPECT_EQ(asked[0]->color, scene->hud->get_palette_color(-1, -1));
    EXPECT_TRUE(sent_since<ClientShootPacket>(from).empty());
    // The client places nothing itself.
    for (World::WorldObject* object : scene->world->objects)
        EXPECT_NE(object->type, World::BLOCK_OBJECT);
}

} // namespace
