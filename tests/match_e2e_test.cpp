// A whole match as people play it: two real client processes, each driven only
// through its window (keys, mouse moves and clicks), against a real server
// with the bundled rules on a small map; a scripted watcher on the server and
// the server's console check from outside what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client_process.h"
#include "e2e_helpers.h"
#include "serverprocess.h"
#include "testclient.h"

namespace fs = std::filesystem;

namespace {

constexpr int BLOCK_TOOL = 1;
constexpr int HANDGUN = 2;
constexpr int LAZER = 3;

// The map tests/data/duel.json: both spawn points on the line x = 150 (green
// at y = -180 facing blue at y = 180), the intel of both teams on the line
// x = -150, and the watch tower at the origin that holds spectators' bodies.
const float LINE_X = 150.0f;
const float INTEL_X = -150.0f;
const float BLUE_INTEL_Y = 180.0f;
const float GREEN_SPAWN_Y = -180.0f;
// Where the players stand for the fight: off their spawn points (which heal),
// about 200 units apart, so the locked camera's centre line meets the
// target's body.
const float GREEN_STAND_Y = -80.0f;
const float BLUE_STAND_Y = 110.0f;

std::string duel_map()
{
    return std::string(BF_TEST_SOURCE_DIR) + "/data/duel.json";
}

// The bundled rules on the duel map. They announce a capture by chat alone;
// a few lines added after them print it on the server's console too.
class DuelServer : public ServerProcess
{
public:
    DuelServer() : ServerProcess(script())
    {
        fs::copy_file(duel_map(), fs::path(dir) / "data" / "maps" / "duel.json");
    }

private:
    static std::string script()
    {
        std::string text = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
        text = std::regex_replace(text, std::regex("(^|\n)MAP_ROTATION = [^\n#]*"),
            "$1MAP_ROTATION = [\"duel\"] ", std::regex_constants::format_first_only);
        return text + R"(

import sys
_bundled_capture = Game.capture


def _printed_capture(self, player):
    print("Capture: " + player.character.get_name())
    sys.stdout.flush()
    _bundled_capture(self, player)


Game.capture = _printed_capture
)";
    }
};

// A client's own runtime directory: the game's data (hard links), the duel
// map and a config.txt that names the player. Owned by its Player.
struct ClientHome
{
    std::string dir;

    explicit ClientHome(const std::string& name)
    {
        char pattern[] = "/tmp/bf-client-XXXXXX";
        char* made = mkdtemp(pattern);
        dir = made != nullptr ? made : "/tmp";
        std::error_code ec;
        fs::copy(fs::path(BF_GAME_DIR) / "data", fs::path(dir) / "data",
            fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
        if (ec)
            fs::copy(fs::path(BF_GAME_DIR) / "data", fs::path(dir) / "data", fs::copy_options::recursive, ec);
        fs::copy_file(duel_map(), fs::path(dir) / "data" / "maps" / "duel.json", ec);
        std::string config = read_file(std::string(BF_GAME_DIR) + "/config.txt");
        config = std::regex_replace(config, std::regex("\nname = [^\n]*"), "\nname = " + name);
        std::ofstream(fs::path(dir) / "config.txt") << config;
    }

    ~ClientHome()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// One player: a real client process, its hands the window driver.
struct Player
{
    std::string name;
    ClientHome home;
    Client client;
    int id = -1;

    explicit Player(const std::string& player_name) : name(player_name), home(player_name) { }

    bool start(int port)
    {
        client.log = working_directory() + "/match_client_" + name + ".log";
        return client.start(home.dir, {"bf://127.0.0.1:" + std::to_string(port)});
    }

    std::string picture(const std::string& step) const
    {
        std::string who = name;
        std::transform(who.begin(), who.end(), who.begin(), [](unsigned char c) { return std::tolower(c); });
        return "match_" + step + "_" + who;
    }
    Screenshot shot(const std::string& step) { return client.screenshot(picture(step)); }

    // A key tapped that waits for what it shows; the frame that showed it is
    // kept as step's picture. False (the test has failed) when it did not.
    [[nodiscard]] bool tap(const std::string& key, const Effect& effect, const std::string& step)
    {
        bool shown = tap(key, effect);
        client.save(picture(step), client.seen);
        return shown;
    }
    [[nodiscard]] bool tap(const std::string& key, const Effect& effect)
    {
        return client.act(
            name + " taps " + key,
            [&] {
                client.tap(key);
                return true;
            },
            effect);
    }

    // The joined game with the player's own character, whose picture is
    // kept as step's.
    [[nodiscard]] bool wait_joined(const std::string& step)
    {
        bool shown = client.wait_for_screen(map_timer_shown, 90.0);
        client.save(picture(step), client.seen);
        return shown;
    }
};

// What the keys bring up on the game's display (800 x 600 window pixels,
// y down): the chat line being typed at the bottom left, the quick-chat menu's
// two lines in the middle, the disconnect question across the middle.
//
// The chat line's white ink over the sand below the map, in whole pixels
// (an anti-aliased edge counts by how much lighter than the sand it is); the
// line is drawn from its left end, so a character typed only adds to it.
double chat_line_ink(const Screenshot& shot)
{
    double ink = 0.0;
    for (int y = 527; y < 546 && y < shot.height; ++y) {
        for (int x = 25; x < 290 && x < shot.width; ++x) {
            const unsigned char* p = shot.pixel(x, y);
            int lightest = std::min({p[0], p[1], p[2]});
            ink += lightest > 150 ? (lightest - 150) / 105.0 : 0.0;
        }
    }
    return ink;
}
const Effect chat_line_open = more_text("the chat line \"Chat:\"", 25, 527, 280, 543, 40);
const Effect chat_line_closed {"the chat line closed", [](const Screenshot& before, const Screenshot& now) {
                                   return now.width >= 800
                                       && chat_line_ink(now) < 0.2 * chat_line_ink(before);
                               }};
const Effect quick_chat_menu = more_text("the quick-chat menu", 315, 207, 490, 238, 40);
const Effect disconnect_prompt = more_text("\"Disconnect? Y/N\"", 330, 290, 470, 310, 30);
const Effect locked_camera = shows(
    "the locked camera's view over the horizon", [](const Screenshot& s) { return sky_share(s) > 0.25f; });
const Effect free_camera = shows(
    "the free camera's view down on the ground", [](const Screenshot& s) { return sky_share(s) < 0.05f; });

// A solid block of the palette's blue under the game's cursor at (460, 260),
// where the block tool builds: the preview alone is see-through and shows
// the ground's green.
bool block_under_cursor(const Screenshot& s)
{
    int blue = 0;
    for (int y = 230; y < 290 && y < s.height; ++y) {
        for (int x = 430; x < 490 && x < s.width; ++x) {
            const unsigned char* p = s.pixel(x, y);
            blue += p[2] > p[1] + 40 && p[2] > p[0] + 20 ? 1 : 0;
        }
    }
    return blue >= 150;
}

// The block list as a client is told it: a BuildBlocks appends its blocks, a
// RemoveBlocks names ordinals of the list as it stood when it arrived.
std::vector<ColorBlock> told_blocks(const TestClient& client)
{
    std::vector<ColorBlock> list;
    for (const Received& r : client.received) {
        if (r.type == PacketInfo<BuildBlocks>::type) {
            const auto* build = static_cast<BuildBlocks*>(r.packet.get());
            list.insert(list.end(), build->blocks.begin(), build->blocks.end());
        } else if (r.type == PacketInfo<RemoveBlocks>::type) {
            const auto* remove = static_cast<RemoveBlocks*>(r.packet.get());
            std::vector<bool> gone(list.size(), false);
            for (uint32_t index : remove->indices) {
                if (index < gone.size())
                    gone[index] = true;
            }
            std::vector<ColorBlock> kept;
            for (size_t i = 0; i < list.size(); ++i) {
                if (!gone[i])
                    kept.push_back(list[i]);
            }
            list = kept;
        }
    }
    return list;
}

std::string describe(const std::vector<ColorBlock>& blocks)
{
    std::string text;
    for (const ColorBlock& b : blocks) {
        text += "(" + std::to_string(int(b.position.x)) + " " + std::to_string(int(b.position.y)) + " "
            + std::to_string(int(b.position.z)) + " rgb " + std::to_string(b.color.r) + " "
            + std::to_string(b.color.g) + " " + std::to_string(b.color.b) + ") ";
    }
    return text;
}

size_t built_count(const TestClient& client)
{
    size_t n = 0;
    for (BuildBlocks* build : client.all<BuildBlocks>())
        n += build->blocks.size();
    return n;
}

// The newest score each player was told of.
std::map<int, int> told_scores(const TestClient& client)
{
    std::map<int, int> scores;
    for (ScorePacket* score : client.all<ScorePacket>())
        scores[score->id] = score->score;
    return scores;
}

// The scripted watcher on the server. A thread of its own services it while
// the test waits on the clients' X servers (keys held, screenshots), since
// the server drops a peer that stays silent for a few seconds. Every use of
// the client goes through lock(); the helpers below lock for themselves.
class Watch
{
public:
    std::unique_ptr<TestClient> client;

    explicit Watch(ServerProcess& server) : client(join(server, "Watcher"))
    {
        thread = std::thread([this] { service(); });
    }
    ~Watch()
    {
        stopping = true;
        thread.join();
    }
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex); }
    bool wait(const std::function<bool()>& cond, double timeout)
    {
        if (timeout > 0.0)
            step("up to " + seconds_text(timeout) + " for the watcher to see it");
        auto held = lock();
        return client->wait_until(cond, timeout);
    }
    void pump(double seconds)
    {
        auto held = lock();
        client->pump(seconds);
    }
    size_t mark()
    {
        auto held = lock();
        return client->received.size();
    }

private:
    std::recursive_mutex mutex;
    std::atomic<bool> stopping {false};
    std::thread thread;

    void service()
    {
        while (!stopping) {
            {
                auto held = lock();
                client->poll();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

int id_of(Watch& watch, const std::string& name)
{
    int id = -1;
    watch.wait(
        [&] {
            for (SpawnPacket* spawn : watch.client->all<SpawnPacket>()) {
                if (spawn->name == name)
                    id = spawn->id;
            }
            return id >= 0;
        },
        60.0);
    return id;
}

bool spawned_alive(Watch& watch, int id, int team, size_t from)
{
    return watch.wait(
        [&] {
            for (SpawnPacket* spawn : watch.client->all<SpawnPacket>(from)) {
                if (spawn->id == id && !spawn->dead && spawn->team == team)
                    return true;
            }
            return false;
        },
        60.0);
}

bool console_shows(Watch& watch, const ServerProcess& server, const std::string& text)
{
    return watch.wait([&] { return server.out().find(text) != std::string::npos; }, 60.0);
}

bool chat_seen(Watch& watch, int id, const std::string& text, const std::string& sample, size_t from)
{
    return watch.wait(
        [&] {
            for (ServerChatPacket* chat : watch.client->all<ServerChatPacket>(from)) {
                if (chat->id == id && chat->kind == 0 && chat->text == text && chat->sample == sample)
                    return true;
            }
            return false;
        },
        20.0);
}

bool tool_selected(Watch& watch, int id, int tool, size_t from)
{
    return watch.wait(
        [&] {
            for (ServerSetTool* set : watch.client->all<ServerSetTool>(from)) {
                if (set->id == id && set->tool == tool)
                    return true;
            }
            return false;
        },
        20.0);
}

bool position(Watch& watch, int id, glm::vec3& out)
{
    auto held = watch.lock();
    return position_of(*watch.client, id, out);
}

std::vector<ColorBlock> blocks_seen(Watch& watch)
{
    auto held = watch.lock();
    return told_blocks(*watch.client);
}

// Walks a player along one axis (0 x, 1 y) by its keys until the watcher sees
// it within 25 units of the target, which every place the match walks to
// allows. The key is held until the target is near; the snapshots and the key
// events of a busy machine lag behind, so an overshoot is walked back the
// same way, with the key let go sooner.
bool walk(Player& player, Watch& watch, int axis, float target)
{
    const std::string forward = axis == 0 ? "d" : "w", back = axis == 0 ? "a" : "s";
    for (int leg = 0; leg < 10; ++leg) {
        glm::vec3 at(0.0f);
        if (!position(watch, player.id, at)) {
            std::printf("%s: no position seen\n", player.name.c_str());
            return false;
        }
        std::printf("%s at (%.0f, %.0f), walking to %.0f on axis %d\n", player.name.c_str(), at.x, at.y,
            target, axis);
        const float remaining = target - at[axis];
        if (std::abs(remaining) <= 25.0f)
            return true;
        const float direction = remaining > 0.0f ? 1.0f : -1.0f;
        const float lead = std::abs(remaining) > 80.0f ? 30.0f : 15.0f;
        const std::string key = direction > 0.0f ? forward : back;
        player.client.press(key);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (position(watch, player.id, at) && direction * (target - at[axis]) <= lead)
                break;
        }
        player.client.release(key);
        watch.pump(0.7);
    }
    return false;
}

// Puts the game's cursor at (460, 340) of the screen, which points at the
// ground some 70 units ahead of the player and to its right, clear of its
// body: first into the bottom-left corner, where the cursor stops, then up
// and right by known amounts.
void aim_ahead(Player& player, Watch& watch)
{
    for (int i = 0; i < 3; ++i) {
        player.client.nudge(-350, 250);
        watch.pump(0.5);
    }
    // The last two moves must each start from the middle of the window, where
    // the game puts the pointer back in its next frame.
    watch.pump(1.0);
    player.client.nudge(350, -250);
    watch.pump(1.0);
    player.client.nudge(110, -90);
    // The free camera leans toward the cursor and settles in about a second.
    watch.pump(1.5);
}

size_t blocks_built(Watch& watch)
{
    auto held = watch.lock();
    return built_count(*watch.client);
}

// What a frame of the HUD shows while the block tool is in hand.
//
// light: the channels' sum over a patch of the tool box left of the tool's
// icon. The box is the team colour mixed towards white by the cool-down left
// (cool-down / delay, each channel truncated), drawn half see-through over
// the world, so with the world behind it still the light of a ready tool
// comes back exactly, frame after frame. The cool-down runs in physics steps
// of 1/60 s as floats: the block tool's 0.2 s leaves 1/60 s after its 11th
// step, whose box is lighter by 36 in the channels' sum for either team
// ((87, 181, 84) against (72, 175, 69) for the Greenites), 18 on the screen
// behind the half see-through box; after its 12th step a remainder of about
// 1e-8 s is left, a 13th step to wait, and the game still refuses a click
// then while the box already shows the ready colour exactly. No colour tells
// that last step from a ready tool: two frames at the ready light with a
// physics step between them do (the first is at most that step away from
// ready, the second past it).
//
// pulse: the grey of the frame around the selected palette cell (column 8,
// row 8 as the game starts), (sin(10 t) + 1) / 2 of white at the scene time
// t, which changes by at most 1275 levels a second: frames whose pulses
// differ by 23 or more lie at least 1/60 s of game time apart, so a physics
// step ran between them. -1 when the frame is not grey, under the heal flash
// that lightens the whole screen, box included, for a second.
struct ToolBox
{
    long light = 0;
    int pulse = -1;
};

ToolBox read_tool_box(const Screenshot& shot)
{
    ToolBox box;
    if (shot.width < 800 || shot.height < 600)
        return box;
    for (int y = 550; y <= 570; ++y) {
        for (int x = 640; x <= 646; ++x) {
            const unsigned char* p = shot.pixel(x, y);
            box.light += p[0] + p[1] + p[2];
        }
    }
    const unsigned char* frame = shot.pixel(709, 452);
    if (frame[0] == frame[1] && frame[1] == frame[2])
        box.pulse = frame[0];
    return box;
}
constexpr int PULSE_STEP = 23;
constexpr long PATCH_PIXELS = 21 * 7;

// Waits until two frames a physics step apart show the tool box at light, or,
// when light < 0 (the tool has been idle, so it is ready), at one light that
// they agree on, which light then takes. The frame that made it so is kept as
// step's picture; false (the test has failed) when none came.
bool wait_ready(Player& player, long& light, const std::string& step)
{
    long run_light = light;
    int low = 256, high = -1;
    bool ready = player.client.wait_for_screen(
        [&](const Screenshot& s) {
            ToolBox box = read_tool_box(s);
            if (box.pulse < 0)
                return false;
            if (box.light != run_light) {
                if (light >= 0)
                    return false;
                run_light = box.light;
                low = high = box.pulse;
                return false;
            }
            low = std::min(low, box.pulse);
            high = std::max(high, box.pulse);
            return high - low >= PULSE_STEP;
        },
        20.0);
    player.client.save(player.picture(step), player.client.seen);
    if (!ready) {
        ToolBox last = read_tool_box(player.client.seen);
        ADD_FAILURE() << "the tool box did not show "
                      << (light < 0 ? "a steady light" : "the ready light " + std::to_string(light))
                      << " on two frames a physics step apart (last " << last.light << ", pulse "
                      << last.pulse << "; tests/screens/" << player.picture(step) << ".png)";
        return false;
    }
    light = run_light;
    std::printf("%s: the tool box ready at light %ld on frames of pulse %d and %d\n", player.name.c_str(),
        light, low, high);
    return true;
}

// One click of the block tool once it is ready, and the one block it builds,
// as the watcher is told. ready: the tool box's light with the tool ready, or
// -1 to take it from the frames now (the tool has been idle). The game took
// the click when the tool box lights up (the cool-down has started; a busy
// machine may draw none of its frames between two grabs) or the block comes.
// A click it did not take fails the test, with the frame it was made on
// (step_ready) and the last frame after it (step_after). The click is never
// made again: a client that drops clicks fails here.
bool build_block(Player& player, Watch& watch, long& ready, const std::string& step)
{
    size_t before = blocks_built(watch);
    auto built = [&] { return blocks_built(watch) > before; };
    Client& client = player.client;
    if (!wait_ready(player, ready, step + "_ready"))
        return false;
    client.click();
    bool lit = client.wait_for_screen(
        [&](const Screenshot& s) { return read_tool_box(s).light >= ready + 40 * PATCH_PIXELS || built(); },
        5.0, 20);
    client.save(player.picture(step + "_after"), client.seen);
    if (watch.wait(built, 20.0))
        return true;
    ADD_FAILURE() << (lit ? "the game took a click of the ready block tool, but no block came"
                          : "the game did not take a click of the ready block tool")
                  << " (light " << ready << "; the frame clicked on: tests/screens/"
                  << player.picture(step + "_ready")
                  << ".png, the last after: " << player.picture(step + "_after") << ".png)";
    return false;
}

class MatchTest : public testing::Test
{
protected:
    DuelServer server;
    std::unique_ptr<Watch> watch;
    Player green {"Greenhorn"};
    Player blue {"Bluebell"};

    void shots(const std::string& step)
    {
        green.shot(step);
        blue.shot(step);
    }
};

TEST_F(MatchTest, TwoPlayersPlayThroughTheirWindows)
{
    ASSERT_TRUE(server.start()) << server.out() << server.err();
    step("the watcher joins");
    watch = std::make_unique<Watch>(server);

    // Both join from the command line, as "bf://host:port". The clients take
    // tens of seconds to start on a busy machine; the watch's own thread keeps
    // the watcher answered meanwhile.
    ASSERT_TRUE(green.start(server.port) && blue.start(server.port))
        << read_file(green.client.log) << read_file(blue.client.log);
    ASSERT_TRUE(console_shows(*watch, server, "New player: Greenhorn")) << server.out();
    ASSERT_TRUE(console_shows(*watch, server, "New player: Bluebell")) << server.out();
    green.id = id_of(*watch, "Greenhorn");
    blue.id = id_of(*watch, "Bluebell");
    ASSERT_GE(green.id, 0);
    ASSERT_GE(blue.id, 0);
    // The team keys need the player's own character, which the game has
    // once it shows the map timer.
    ASSERT_TRUE(green.wait_joined("01_joined")) << read_file(green.client.log);
    ASSERT_TRUE(blue.wait_joined("01_joined")) << read_file(blue.client.log);

    // Opposite teams: 1 joins the Greenites, 2 the Bluekins.
    size_t from = watch->mark();
    green.client.tap("1");
    blue.client.tap("2");
    ASSERT_TRUE(spawned_alive(*watch, green.id, 1, from)) << server.out() << read_file(green.client.log);
    ASSERT_TRUE(spawned_alive(*watch, blue.id, 2, from)) << server.out() << read_file(blue.client.log);
    watch->pump(1.0);
    shots("02_teams");

    // Walking off the spawn points towards each other.
    ASSERT_TRUE(walk(green, *watch, 1, GREEN_STAND_Y));
    ASSERT_TRUE(walk(blue, *watch, 1, BLUE_STAND_Y));
    shots("03_walked");

    // Chat: a typed line and a quick-chat line with its voice sample.
    from = watch->mark();
    ASSERT_TRUE(green.tap("t", chat_line_open, "04_chat_open"));
    ASSERT_TRUE(green.client.type_text("Hello Bluekins", "the chat line", chat_line_ink));
    green.client.save(green.picture("04_typing"), green.client.seen);
    ASSERT_TRUE(green.tap("Return", chat_line_closed));
    ASSERT_TRUE(blue.tap("v", quick_chat_menu, "04_quick_chat_menu"));
    blue.client.tap("1");
    EXPECT_TRUE(chat_seen(*watch, green.id, "Hello Bluekins", "", from));
    EXPECT_TRUE(chat_seen(*watch, blue.id, "Hello!", "hello", from));
    shots("05_chat");

    // Two blocks stacked in front of green, then shot away with the handgun.
    aim_ahead(green, *watch);
    from = watch->mark();
    green.client.tap("2");
    ASSERT_TRUE(tool_selected(*watch, green.id, BLOCK_TOOL, from));
    green.shot("06_block_preview");
    long ready_light = -1;
    ASSERT_TRUE(build_block(green, *watch, ready_light, "06_block_1")) << "no block built";
    // The second goes on top of the first once green's game has it, or it
    // would go to the place the first took.
    ASSERT_TRUE(green.client.wait_for_screen(block_under_cursor, 20.0)) << "the first block is not drawn";
    ASSERT_TRUE(build_block(green, *watch, ready_light, "07_block_2")) << "no second block built";
    EXPECT_EQ(blocks_seen(*watch).size(), 2u);
    shots("07_built");
    from = watch->mark();
    green.client.tap("3");
    ASSERT_TRUE(tool_selected(*watch, green.id, HANDGUN, from));
    for (int i = 0; i < 80 && !blocks_seen(*watch).empty(); ++i) {
        green.client.click();
        watch->pump(0.3);
    }
    EXPECT_TRUE(blocks_seen(*watch).empty()) << describe(blocks_seen(*watch));
    shots("08_blocks_shot_away");

    // Green locks the camera behind itself, looking down the line at blue,
    // and fires the Lazer until blue dies.
    from = watch->mark();
    ASSERT_TRUE(green.tap("e", locked_camera, "09_locked_camera"));
    green.client.tap("4");
    ASSERT_TRUE(tool_selected(*watch, green.id, LAZER, from));
    auto killed = [&] {
        for (KillPacket* kill : watch->client->all<KillPacket>(from)) {
            if (kill->victim == blue.id && kill->killer == green.id)
                return true;
        }
        return false;
    };
    for (int i = 0; i < 20 && !watch->wait(killed, 0.0); ++i) {
        green.client.click();
        watch->wait(killed, 1.2);
    }
    ASSERT_TRUE(watch->wait(killed, 0.0)) << "blue was not killed";
    shots("10_kill");
    ASSERT_TRUE(green.tap("e", free_camera));

    // Green fetches the blue intel from the far side and carries it home.
    from = watch->mark();
    ASSERT_TRUE(walk(green, *watch, 0, INTEL_X));
    ASSERT_TRUE(walk(green, *watch, 1, BLUE_INTEL_Y));
    auto carried = [&] {
        for (ChangeEntity* change : watch->client->all<ChangeEntity>(from)) {
            if (change->carrier == green.id)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(watch->wait(carried, 10.0)) << "the intel was not picked up";
    shots("11_intel_taken");
    ASSERT_TRUE(walk(green, *watch, 1, GREEN_STAND_Y));
    ASSERT_TRUE(walk(green, *watch, 0, LINE_X));
    ASSERT_TRUE(walk(green, *watch, 1, GREEN_SPAWN_Y));
    EXPECT_TRUE(console_shows(*watch, server, "Capture: Greenhorn")) << server.out();
    EXPECT_TRUE(watch->wait(
        [&] {
            for (ServerChatPacket* chat : watch->client->all<ServerChatPacket>(from)) {
                if (chat->text == "Greenhorn captured the intel for the Greenites! (1 - 0)")
                    return true;
            }
            return false;
        },
        10.0));
    shots("12_captured");

    // One block left standing at home. The walks stop within 25 units of
    // their targets, and the cursor points some 80 units to the right of the
    // player: from 30 units left of the line, the block's place lies well
    // inside the floor's edge at x = 256 (past it there is nothing to build
    // on, and the game rightly refuses the click).
    ASSERT_TRUE(walk(green, *watch, 0, LINE_X - 30.0f));
    aim_ahead(green, *watch);
    from = watch->mark();
    green.client.tap("2");
    ASSERT_TRUE(tool_selected(*watch, green.id, BLOCK_TOOL, from));
    ready_light = -1; // another place, another ground behind the box
    ASSERT_TRUE(build_block(green, *watch, ready_light, "12_block_3")) << "no block built at home";

    // Scores: a kill (1) and a capture (10) for green, nothing for blue.
    std::map<int, int> scores;
    {
        auto held = watch->lock();
        scores = told_scores(*watch->client);
    }
    EXPECT_EQ(scores[green.id], 11);
    EXPECT_EQ(scores[blue.id], 0);

    // Tab shows both score panels over the whole screen while held. Green
    // stands at or on its own spawn point, which heals it every 10 s while it
    // touches it, and the heal's one-second flash lightens the whole screen:
    // the two frames are grabbed together until both show the dark panels,
    // past any flash.
    green.client.press("Tab");
    blue.client.press("Tab");
    Screenshot green_scores, blue_scores;
    watch->wait(
        [&] {
            green_scores = green.client.grab();
            blue_scores = blue.client.grab();
            return score_panels_shown(green_scores) && score_panels_shown(blue_scores);
        },
        30.0);
    green.client.release("Tab");
    blue.client.release("Tab");
    green.client.save(green.picture("13_scores"), green_scores);
    blue.client.save(blue.picture("13_scores"), blue_scores);
    EXPECT_TRUE(score_panels_shown(green_scores)) << "no score panels for green";
    EXPECT_TRUE(score_panels_shown(blue_scores)) << "no score panels for blue";

    // A newcomer is told the same blocks and scores as the watcher saw.
    {
        auto held = watch->lock();
        auto newcomer = join(server, "Newcomer");
        std::vector<ColorBlock> seen = told_blocks(*watch->client), told = told_blocks(*newcomer);
        EXPECT_EQ(seen.size(), 1u) << describe(seen);
        EXPECT_EQ(describe(told), describe(seen));
        std::map<int, int> newcomer_scores = told_scores(*newcomer);
        EXPECT_EQ(newcomer_scores[green.id], scores[green.id]);
        EXPECT_EQ(newcomer_scores[blue.id], scores[blue.id]);
        newcomer->disconnect();
    }

    // Blue leaves through the disconnect prompt, then quits from the menu.
    EXPECT_TRUE(blue.tap("Escape", disconnect_prompt, "14_disconnect_prompt"));
    from = watch->mark();
    blue.client.tap("y");
    EXPECT_TRUE(console_shows(*watch, server, "Bluebell disconnected.")) << server.out();
    EXPECT_TRUE(watch->wait(
        [&] {
            for (DestroyPacket* gone : watch->client->all<DestroyPacket>(from)) {
                if (gone->id == blue.id)
                    return true;
            }
            return false;
        },
        20.0));
    EXPECT_TRUE(blue.client.wait_for_menu_back("match_15_menu_bluebell", 60.0));
    green.shot("15_blue_left");
    EXPECT_EQ(blue.client.quit_with_escape(), 0);

    // Green leaves the same way.
    EXPECT_TRUE(green.tap("Escape", disconnect_prompt));
    green.client.tap("y");
    EXPECT_TRUE(console_shows(*watch, server, "Greenhorn disconnected.")) << server.out();
    EXPECT_TRUE(green.client.wait_for_menu_back("match_16_menu_greenhorn", 60.0));
    EXPECT_EQ(green.client.quit_with_escape(), 0);
    EXPECT_TRUE(server.running());
}

} // namespace
