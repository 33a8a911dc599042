// A game played through the real client program: joined to a real server
// from the command line and driven only with xdotool keys and mouse, while a
// scripted client on the server watches what the game announces.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <memory>
#include <thread>

#include "client_process.h"
#include "e2e_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean absolute difference per channel over the 800 x 600 window.
float distance(const Screenshot& a, const Screenshot& b)
{
    if (a.width != b.width || a.height != b.height || a.width < 800 || a.height < 600)
        return 255.0f;
    double sum = 0.0;
    for (int y = 0; y < 600; y++) {
        for (int x = 0; x < 800; x++) {
            const unsigned char* p = a.pixel(x, y);
            const unsigned char* q = b.pixel(x, y);
            for (int c = 0; c < 3; c++)
                sum += std::abs(int(p[c]) - int(q[c]));
        }
    }
    return float(sum / (800.0 * 600.0 * 3.0));
}

class GameProcess : public ::testing::Test
{
protected:
    ServerProcess server;
    std::unique_ptr<TestClient> watcher;
    Client client;
    int id = -1; // the client's player id

    std::string logs() { return "client:\n" + read_file(client.log) + "\nserver:\n" + server.out(); }

    // Keeps the watcher answered while the test waits for the client.
    bool until(const std::function<bool()>& cond, double seconds)
    {
        step("up to " + seconds_text(seconds) + " for the watcher to see it");
        return watcher->wait_until(cond, seconds);
    }

    // A key held until cond holds (or the time-out passes), then released.
    bool hold(const std::string& key, const std::function<bool()>& cond, double seconds)
    {
        client.press(key);
        bool held = until(cond, seconds);
        client.release(key);
        return held;
    }

    // Relative mouse steps, each small enough that the captured pointer,
    // put back in the window's middle after every frame, never meets an edge.
    void mouse(int dx, int dy, int steps)
    {
        for (int i = 0; i < steps; i++) {
            client.nudge(dx, dy);
            watcher->pump(0.12);
        }
    }

    void click(int button)
    {
        client.button_down(button);
        watcher->pump(0.3);
        client.button_up(button);
    }

    template<class T> T* announced(size_t from, const std::function<bool(T*)>& match, double seconds)
    {
        T* found = nullptr;
        until(
            [&] {
                for (T* packet : watcher->all<T>(from)) {
                    if (match(packet)) {
                        found = packet;
                        return true;
                    }
                }
                return false;
            },
            seconds);
        return found;
    }

    glm::vec3 position()
    {
        glm::vec3 at(0.0f);
        EXPECT_TRUE(position_of(*watcher, id, at));
        return at;
    }

    // Polls pairs of frames until two in a row agree (the camera has come
    // to rest) and the second meets cond, up to seconds; that frame, the one
    // checked, is kept as name and returned.
    Screenshot settled_until(
        const std::string& name, const std::function<bool(const Screenshot&)>& cond, double seconds = 20.0)
    {
        step("up to " + seconds_text(seconds) + " for the view to settle (" + name + ".png)");
        Screenshot last = client.grab();
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            watcher->pump(0.3);
            Screenshot next = client.grab();
            bool still = distance(last, next) < 1.0f;
            last = next;
            if (still && cond(last))
                break;
        }
        client.save(name, last);
        return last;
    }
    Screenshot settled(const std::string& name)
    {
        return settled_until(name, [](const Screenshot&) { return true; });
    }

    // Screenshots until cond holds for one, up to seconds; the last one
    // checked, kept as name.
    Screenshot screenshot_until(
        const std::string& name, const std::function<bool(const Screenshot&)>& cond, double seconds)
    {
        step("up to " + seconds_text(seconds) + " for " + name + ".png");
        Screenshot shot;
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        do {
            shot = client.grab();
            if (cond(shot))
                break;
            watcher->pump(0.25);
        } while (Clock::now() < end);
        client.save(name, shot);
        return shot;
    }
};

TEST_F(GameProcess, PlayedThroughTheWindowSystem)
{
    ASSERT_TRUE(server.start()) << server.err();
    step("the watcher joins");
    watcher = join(server, "watcher");
    ASSERT_EQ(join_fault(*watcher), "") << "the watcher's join, its own spawn included";
    // The watcher is served while the client starts, which takes tens of
    // seconds on a busy machine: unanswered that long, the server drops it.
    bool started = false;
    TestClient::serve_while(
        [&] { started = client.start(BF_GAME_DIR, {"bf://127.0.0.1:" + std::to_string(server.port)}); });
    ASSERT_TRUE(started) << logs();

    // The client joins as a spectator under its configured name.
    SpawnPacket* spawned = announced<SpawnPacket>(
        0, [](SpawnPacket* p) { return p->name == "Blockhead"; }, 90.0);
    ASSERT_NE(spawned, nullptr) << logs();
    id = spawned->id;
    // Drawn the joined game with the player's own character, which the team
    // keys need: the map timer, which the server sends after that spawn.
    Screenshot joined_view = screenshot_until("game_process_joined", map_timer_shown, 60.0);
    ASSERT_TRUE(map_timer_shown(joined_view)) << logs();

    // 1 joins the Greenites.
    size_t from = watcher->received.size();
    client.tap("1");
    auto team_one = [&](ServerSetTeam* p) { return p->id == id && p->team == 1; };
    ASSERT_NE(announced<ServerSetTeam>(from, team_one, 20.0), nullptr) << logs();
    ASSERT_NE(announced<SpawnPacket>(
                  from, [&](SpawnPacket* p) { return p->id == id && !p->dead; }, 30.0),
        nullptr)
        << logs();

    // The virtual cursor: pushed into the bottom left corner, then moved
    // to 60 pixels below the middle of the screen.
    mouse(-100, 80, 10);
    mouse(100, -60, 4);
    settled("game_process_spawned");

    // W walks the way the camera shows as up: +y while the camera has not turned.
    glm::vec3 start = position();
    glm::vec3 now = start;
    bool walked = hold(
        "w",
        [&] {
            position_of(*watcher, id, now);
            return now.y - start.y > 60.0f;
        },
        30.0);
    EXPECT_TRUE(walked) << "from " << start.x << "," << start.y << " to " << now.x << "," << now.y;
    EXPECT_LT(std::fabs(now.x - start.x), 0.5f * (now.y - start.y));
    client.screenshot("game_process_walked");

    // Space jumps: the server takes the player up.
    watcher->pump(1.0);
    start = position();
    bool jumped = hold(
        "space",
        [&] {
            position_of(*watcher, id, now);
            return now.z > start.z + 15.0f;
        },
        20.0);
    EXPECT_TRUE(jumped) << "z " << start.z << " to " << now.z;

    // 1 to 5 select the tools (1 is the pickaxe within a team).
    for (int key : {2, 3, 4, 5, 1}) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        from = watcher->received.size();
        client.tap(std::to_string(key));
        auto selected = [&](ServerSetTool* p) { return p->id == id && p->tool == key - 1; };
        EXPECT_NE(announced<ServerSetTool>(from, selected, 20.0), nullptr);
    }

    // A click with the handgun shoots.
    from = watcher->received.size();
    client.tap("3");
    EXPECT_NE(announced<ServerSetTool>(
                  from, [&](ServerSetTool* p) { return p->id == id && p->tool == 2; }, 20.0),
        nullptr);
    from = watcher->received.size();
    click(1);
    auto shot = [&](ServerShootPacket* p) { return p->id == id; };
    EXPECT_NE(announced<ServerShootPacket>(from, shot, 20.0), nullptr) << logs();

    // The block tool aimed at the ground near the player: the block lands
    // on the ground on the 32-unit grid across it, within reach.
    from = watcher->received.size();
    client.tap("2");
    EXPECT_NE(announced<ServerSetTool>(
                  from, [&](ServerSetTool* p) { return p->id == id && p->tool == 1; }, 20.0),
        nullptr);
    glm::vec3 feet = position();
    settled("game_process_block_preview");
    from = watcher->received.size();
    click(1);
    BuildBlocks* built = announced<BuildBlocks>(
        from, [](BuildBlocks* p) { return !p->blocks.empty(); }, 20.0);
    ASSERT_NE(built, nullptr) << logs();
    ASSERT_EQ(built->blocks.size(), 1u);
    glm::vec3 block = built->blocks[0].position;
    EXPECT_LT(glm::distance(block, feet), 180.0f);
    EXPECT_FLOAT_EQ(std::fmod(std::fabs(block.x - 16.0f), 32.0f), 0.0f) << block.x;
    EXPECT_FLOAT_EQ(std::fmod(std::fabs(block.y - 16.0f), 32.0f), 0.0f) << block.y;
    EXPECT_NEAR(block.z, feet.z + 16.0f, 8.0f);
    // South of the player, where the cursor below the middle points.
    EXPECT_LT(block.y, feet.y);
    settled("game_process_block_built");

    // The camera switch: from looking down on the player to behind it, with
    // the sky over the horizon.
    auto no_sky = [](const Screenshot& s) { return sky_share(s) < 0.05f; };
    from = watcher->received.size();
    client.tap("1");
    EXPECT_NE(announced<ServerSetTool>(
                  from, [&](ServerSetTool* p) { return p->id == id && p->tool == 0; }, 20.0),
        nullptr);
    Screenshot free_view = settled_until("game_process_free_camera", no_sky);
    EXPECT_LT(sky_share(free_view), 0.05f);
    client.tap("e");
    Screenshot locked_view = screenshot_until(
        "game_process_locked_camera", [](const Screenshot& s) { return sky_share(s) > 0.25f; }, 20.0);
    EXPECT_GT(sky_share(locked_view), 0.25f);

    // The wheel: back to the free camera (zoom 600), out to 1000 and in to
    // 600 again. The cursor stays in the middle where the locked camera put it.
    click(5);
    Screenshot near_view = settled_until("game_process_wheel_free_camera", no_sky);
    EXPECT_LT(sky_share(near_view), 0.05f);
    for (int i = 0; i < 4; i++)
        click(5);
    Screenshot far_view = settled_until(
        "game_process_zoomed_out", [&](const Screenshot& s) { return distance(s, near_view) > 1.0f; });
    for (int i = 0; i < 4; i++)
        click(4);
    Screenshot back_view = settled_until("game_process_zoomed_in",
        [&](const Screenshot& s) { return distance(far_view, near_view) > 3.0f * distance(s, near_view); });
    EXPECT_GT(distance(far_view, near_view), 3.0f * distance(back_view, near_view))
        << distance(far_view, near_view) << " " << distance(back_view, near_view);

    // Escape and Y leave the game for the menu; Escape there ends the client.
    client.tap("Escape");
    client.tap("y");
    EXPECT_NE(announced<DestroyPacket>(
                  0, [&](DestroyPacket* p) { return p->id == id; }, 30.0),
        nullptr);
    EXPECT_TRUE(client.wait_for_menu_back("game_process_menu", 60.0)) << logs();
    EXPECT_EQ(client.quit_with_escape(), 0) << logs();
}

} // namespace
