// The heads-up display in a match: the client's game scene in-process against
// a real server process, with scripted players, driven through the window
// callbacks as a player would.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "screen_png.h"
#include "assets.h"
#include "private_manager.h"
#include "configfile.h"
#include "game.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "serverprocess.h"
#include "steps.h"
#include "testclient.h"
#include "e2e_helpers.h"

namespace {

GameManager* the_manager()
{
    static GameManager* manager = open_private_manager();
    return manager;
}

// The bundled rules on the small test map "objectives" (green spawn at
// x = -150, blue spawn at x = 150, open ground between them).
class MatchServer : public ServerProcess
{
public:
    MatchServer() : ServerProcess(script())
    {
        std::ofstream(dir + "/data/maps/objectives.json")
            << read_file(std::string(BF_TEST_SOURCE_DIR) + "/fixtures/objectives/objectives.json");
    }

private:
    static std::string script()
    {
        std::string text = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
        return std::regex_replace(text, std::regex("(^|\n)MAP_ROTATION = [^\n#]*"),
            "$1MAP_ROTATION = [\"objectives\", \"testmap\"] ", std::regex_constants::format_first_only);
    }
};

// Fires the handgun at a player's body (the muzzle of a character looking
// along +x or -x sits 20 units ahead, 10 aside and 40 up).
void shoot_at(TestClient& shooter, int target_id, int shots)
{
    glm::vec3 from(0.0f), to(0.0f);
    ASSERT_TRUE(position_of(shooter, shooter.player_id, from));
    ASSERT_TRUE(position_of(shooter, target_id, to));
    glm::vec3 muzzle = from + glm::vec3(20.0f, -10.0f, 40.0f);
    glm::vec3 direction = glm::normalize(to + glm::vec3(0.0f, 0.0f, 20.0f) - muzzle);
    for (int i = 0; i < shots; ++i) {
        shooter.shoot(direction);
        shooter.pump(0.15);
    }
}

bool has_chat(const TestClient& client, const std::string& text, const std::string& sample, size_t from)
{
    for (ServerChatPacket* chat : client.all<ServerChatPacket>(from)) {
        if (chat->text == text && chat->sample == sample)
            return true;
    }
    return false;
}

void save_screen(const std::string& name)
{
    EXPECT_TRUE(save_screen_png(name, read_back_buffer_rgb(800, 600).data(), 800, 600)) << name;
}

class HudMatchTest : public testing::Test
{
protected:
    GameManager* manager = nullptr;
    std::vector<TestClient*> bots;

    // Frames of the client until cond holds; the scripted players are
    // serviced during and between them so the server keeps them.
    bool frames_until(const std::function<bool()>& cond, double timeout = 5.0)
    {
        double end = test_now() + timeout;
        while (test_now() < end) {
            TestClient::serve_while([this] { manager->update(); });
            for (TestClient* bot : bots)
                bot->pump(0.005);
            if (cond())
                return true;
        }
        return false;
    }
    void frames(double seconds)
    {
        frames_until([] { return false; }, seconds);
    }
    void key(int code)
    {
        manager->on_key(code, true);
        manager->on_key(code, false);
    }
    void type(const std::string& text)
    {
        for (char c : text)
            manager->on_text(std::string(1, c));
    }
    HUD* hud() { return game_scene->hud; }
    // The scene's frame with the display over it, kept for people to look at.
    void screenshot(const std::string& name)
    {
        manager->draw();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 800, 0, 600, -5000, 5000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        hud()->draw();
        save_screen(name);
    }
};

TEST_F(HudMatchTest, AMatchThroughTheHud)
{
    MatchServer server;
    ASSERT_TRUE(server.start()) << server.err();
    manager = the_manager();
    // The client reads the server's map from its own data: lend it the test map.
    std::string maps = std::string(BF_TEST_SOURCE_DIR) + "/fixtures/objectives";
    ASSERT_NE(PHYSFS_mount(maps.c_str(), "data/maps", 1), 0);
    ConfigFile* config = manager->config;
    manager->host = "127.0.0.1";
    manager->port = static_cast<uint16_t>(server.port);
    manager->set_scene(game_scene);
    step("hud: the game joins");
    ASSERT_TRUE(frames_until([&] { return game_scene->joined && game_scene->player != nullptr; }))
        << server.out();
    ASSERT_NE(hud(), nullptr);

    step("hud: green and blue join");
    auto green = join(server, "green");
    auto blue = join(server, "blue");
    bots = {green.get(), blue.get()};
    size_t g = green->received.size(), b = blue->received.size();
    green->set_team(1);
    blue->set_team(2);
    ASSERT_TRUE(wait_alive(*green, g));
    ASSERT_TRUE(wait_alive(*blue, b));

    step("hud: the map timer");
    // The timer counts down from the server's time.
    ASSERT_TRUE(frames_until([&] { return hud()->get_map_time() > 0.0f; }));
    float before = hud()->get_map_time();
    EXPECT_LE(before, 600.0f);
    // A slow (sanitizer) build may take a while to draw enough frames.
    EXPECT_TRUE(frames_until([&] { return hud()->get_map_time() < before - 0.3f; }, 5.0))
        << hud()->get_map_time() << " from " << before;

    game_scene->set_team(1);
    Character* me = game_scene->player;
    ASSERT_TRUE(frames_until([&] { return me->team == 1 && !me->dead; }, 6.0)) << server.out();
    int my_id = me->id;

    step("hud: a chat line");
    // A scripted player's chat line.
    blue->chat("hello from blue", false);
    ASSERT_TRUE(frames_until(
        [&] { return !hud()->chat_lines.empty() && hud()->chat_lines.back().text == "hello from blue"; }));
    EXPECT_EQ(hud()->chat_lines.back().name, "blue");

    step("hud: typed chat");
    // Typed chat reaches the other players; the chat key's own t does not.
    b = blue->received.size();
    manager->on_key(config->chat, true);
    type("tgg wp");
    manager->on_key(config->chat, false);
    EXPECT_EQ(hud()->chat_input, "gg wp");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(hud()->chat_open);
    ASSERT_TRUE(frames_until([&] { return has_chat(*blue, "gg wp", "", b); })) << server.out();

    step("hud: quick chat");
    // Quick chat carries its voice sample.
    b = blue->received.size();
    key(config->quick_chat);
    EXPECT_TRUE(hud()->quick_chat_open);
    key(GLFW_KEY_1);
    EXPECT_FALSE(hud()->quick_chat_open);
    ASSERT_TRUE(frames_until([&] { return has_chat(*blue, "Hello!", "hello", b); })) << server.out();

    step("hud: a shot of the handgun");
    // Ammunition drops after a shot of the handgun: the server's count, as
    // the tool box shows it.
    me->set_tool(HANDGUN_TOOL);
    game_scene->send_tool();
    ASSERT_TRUE(frames_until([&] { return me->tool->ammo > 0; })) << "the server's SetAmmo";
    int ammo = me->tool->ammo;
    ClientShootPacket shot;
    shot.direction = glm::vec3(0.0f, 1.0f, 0.0f);
    game_scene->peer->send_packet(shot);
    EXPECT_TRUE(frames_until([&] { return me->tool->ammo < ammo; })) << server.out();

    step("hud: hit points");
    // Hit points drop after a hit.
    ASSERT_TRUE(frames_until([&] { return hud()->hp == 100.0f; }));
    walk_to(*blue, glm::vec3(-60.0f, 0.0f, 0.0f));
    blue->set_tool(HANDGUN_TOOL);
    // On a busy machine a pair of shots may leave before the aim settles:
    // a few more pairs, each followed by frames to see the hit arrive.
    bool hit = false;
    for (int pair = 0; pair < 4 && !hit; ++pair) {
        shoot_at(*blue, my_id, 2);
        hit = frames_until([&] { return hud()->hp < 100.0f; }, 3.0);
    }
    EXPECT_TRUE(hit) << server.out();
    frames(0.5);
    screenshot("hud_e2e_hit");

    step("hud: a kill line");
    // A kill line with the killer's tool after green shoots blue dead.
    walk_to(*green, glm::vec3(-20.0f, 0.0f, 0.0f));
    green->set_tool(HANDGUN_TOOL);
    size_t kills = hud()->kill_lines.size();
    for (int i = 0; i < 4 && hud()->kill_lines.size() == kills; i++) {
        shoot_at(*green, blue->player_id, 5);
        frames(0.2);
    }
    ASSERT_TRUE(frames_until([&] { return hud()->kill_lines.size() > kills; })) << server.out();
    const KillLine& kill = hud()->kill_lines.back();
    EXPECT_EQ(kill.left_name, "green");
    EXPECT_EQ(kill.right_name, "blue");
    EXPECT_EQ(kill.icon, gun_model);

    step("hud: the score lists");
    // Tab: both teams with the scores the server announced.
    Character* green_character = game_scene->get_character(static_cast<uint8_t>(green->player_id));
    ASSERT_NE(green_character, nullptr);
    ASSERT_TRUE(frames_until([&] { return green_character->score == 1; }));
    manager->on_key(GLFW_KEY_TAB, true);
    EXPECT_TRUE(hud()->show_scores);
    frames(0.2);
    screenshot("hud_e2e_scores");
    manager->on_key(GLFW_KEY_TAB, false);
    EXPECT_FALSE(hud()->show_scores);

    step("hud: Escape, then N");
    // Escape, then N: still playing. The Escape tap asks to quit, and the game
    // refuses: a player leaves only through the question.
    key(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(hud()->disconnect_prompt);
    EXPECT_TRUE(manager->quit_requested);
    manager->update();
    EXPECT_FALSE(manager->quit_flag);
    EXPECT_FALSE(manager->quit_requested);
    EXPECT_EQ(manager->scene, game_scene);
    screenshot("hud_e2e_prompt");
    key(GLFW_KEY_N);
    EXPECT_FALSE(hud()->disconnect_prompt);
    frames(0.5);
    EXPECT_EQ(manager->scene, game_scene);
    EXPECT_NE(game_scene->peer, nullptr);

    step("hud: Escape, then Y");
    // Escape, then Y: the server sees the player leave and the main menu follows.
    key(GLFW_KEY_ESCAPE);
    manager->on_key(GLFW_KEY_Y, true);
    ASSERT_TRUE(frames_until([&] { return manager->scene == main_menu_scene; }));
    manager->on_key(GLFW_KEY_Y, false);
    EXPECT_TRUE(server.wait_output(config->name + " disconnected.")) << server.out();
    bots.clear();
}

} // namespace
