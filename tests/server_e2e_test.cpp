// End-to-end tests of the dedicated server: real server processes on
// 127.0.0.1, driven by scripted test clients over the real protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "serverprocess.h"
#include "testclient.h"
#include "e2e_helpers.h"
#include "hostile_text.h"
#include "world.h"

namespace {

// Joins a team and waits for the respawn (3 s); the spawn position.
glm::vec3 spawn_on_team(TestClient& client, int team)
{
    size_t from = client.received.size();
    client.set_team(team);
    glm::vec3 position(0.0f);
    client.wait_until(
        [&] {
            for (SpawnPacket* spawn : client.all<SpawnPacket>(from)) {
                if (spawn->id == client.player_id && !spawn->dead) {
                    position = spawn->position;
                    return true;
                }
            }
            return false;
        },
        6.0);
    return position;
}

// Where the server has this player now, from the next snapshot.
bool server_position(TestClient& client, glm::vec3& out)
{
    size_t from = client.received.size();
    bool found = false;
    client.wait_until(
        [&] {
            for (WorldPacket* world : client.all<WorldPacket>(from)) {
                for (const PlayerData& p : world->players) {
                    if (p.id == client.player_id) {
                        out = p.position;
                        found = true;
                    }
                }
            }
            return found;
        },
        2.0);
    return found;
}

class ServerTest : public ::testing::Test
{
protected:
    ServerProcess server;
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.out() << server.err();
        // The bundled scripts load the default map at start-up.
        ASSERT_TRUE(server.wait_output("Running Brackenfall", 5.0));
    }
};

} // namespace

TEST(ServerProcessTest, StartsPrintsAndStopsOnInterrupt)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    EXPECT_NE(server.out().find("Running Brackenfall on " + std::to_string(server.port)), std::string::npos);
    TestClient client;
    EXPECT_TRUE(client.connect(server.port));
    EXPECT_EQ(server.stop(3.0), 0) << "the server must exit 0 soon after SIGINT";
}

TEST(ServerProcessTest, PortFromEnvironmentArgumentOrDefault)
{
    int first_port = reserve_port(), second_port = reserve_port();
    ASSERT_NE(first_port, 0);
    ASSERT_NE(second_port, 0);
    std::string p1 = std::to_string(first_port), p2 = std::to_string(second_port);
    struct Case
    {
        std::string env;
        std::vector<std::string> args;
        std::string port;
    } cases[] = {
        {"PORT=" + p1, {p2}, p1},     // PORT wins over the argument
        {"", {p2}, p2},               // else the first argument
        {"", {}, "7777"},             // else 7777
        {"PORT=nonsense", {p2}, "0"}, // a text without a number reads as 0
    };
    for (const Case& c : cases) {
        ServerProcess server("", c.env);
        server.port = std::stoi(c.port);
        ASSERT_TRUE(server.start(c.args, false)) << c.env << server.out() << server.err();
        EXPECT_NE(server.out().find("Running Brackenfall on " + c.port + "\n"), std::string::npos)
            << c.env << "\n"
            << server.out();
        TestClient client;
        if (c.port == p2) {
            EXPECT_TRUE(client.connect(server.port)) << "listening on the argument's port";
        }
        // Interrupts are the server's to handle once it has started up.
        client.pump(0.7);
        EXPECT_EQ(server.stop(3.0), 0) << c.env;
    }
}

TEST(ServerProcessTest, PortInUseReportsAndKeepsRunning)
{
    ServerProcess first;
    ASSERT_TRUE(first.start());
    ServerProcess second("", "");
    second.port = first.port;
    // Its start-up line comes before the host fails: not taken for started.
    EXPECT_FALSE(second.start()) << second.out() << second.err();
    ASSERT_TRUE(second.running());
    TestClient probe;
    probe.pump(0.5);
    double cpu = second.cpu_seconds();
    probe.pump(1.0);
    EXPECT_TRUE(second.running()) << "no network, but the server runs on";
    EXPECT_LT(second.cpu_seconds() - cpu, 0.5) << "without a network the loop still waits";
    EXPECT_NE(second.err().find("Could not initialize host"), std::string::npos) << second.err();
    EXPECT_EQ(second.stop(3.0), 0);
    TestClient client;
    EXPECT_TRUE(client.connect(first.port)) << "the first server is unaffected";
    EXPECT_TRUE(client.join("still here"));
}

TEST_F(ServerTest, RefusesOtherProtocolVersions)
{
    struct Case
    {
        unsigned version;
        unsigned reason;
    } cases[] = {{40, 1}, {42, 2}};
    for (const Case& c : cases) {
        TestClient client;
        client.connect(server.port, c.version);
        client.wait_until([&] { return client.disconnected; }, 3.0);
        EXPECT_TRUE(client.disconnected) << c.version;
        EXPECT_EQ(client.disconnect_data, c.reason) << c.version;
    }
    EXPECT_EQ(server.out().find("connected."), std::string::npos) << "a refused client never connects";
}

TEST_F(ServerTest, JoinSequenceAndUniqueNames)
{
    auto first = join(server, "player");
    auto second = join(server, "player");
    size_t mark = 0;
    auto third = join(server, "player");
    EXPECT_EQ(first->name, "player");
    for (TestClient* client : {first.get(), second.get(), third.get()})
        EXPECT_EQ(join_fault(*client), "") << "ServerInfo, its own spawn, one BuildBlocks, the timer last";

    // The newcomer's messages, in order: ServerInfo, its own spawn, the
    // others' spawn and score pairs, entity pairs, one BuildBlocks, the timer.
    std::vector<int> types;
    for (size_t i = mark; i < third->received.size(); ++i) {
        int type = third->received[i].packet->type;
        if (type != PacketInfo<WorldPacket>::type)
            types.push_back(type);
    }
    ASSERT_GE(types.size(), 7u);
    EXPECT_EQ(types[0], PacketInfo<ServerInfo>::type);
    EXPECT_EQ(types[1], PacketInfo<SpawnPacket>::type);
    EXPECT_EQ(types[2], PacketInfo<SpawnPacket>::type);
    EXPECT_EQ(types[3], PacketInfo<ScorePacket>::type);
    EXPECT_EQ(types[4], PacketInfo<SpawnPacket>::type);
    EXPECT_EQ(types[5], PacketInfo<ScorePacket>::type);
    size_t i = 6;
    int entities = 0;
    while (i + 1 < types.size() && types[i] == PacketInfo<CreateEntity>::type) {
        EXPECT_EQ(types[i + 1], PacketInfo<ChangeEntity>::type);
        i += 2;
        entities++;
    }
    EXPECT_GT(entities, 0) << "the bundled map has entities";
    ASSERT_LT(i + 1, types.size());
    EXPECT_EQ(types[i], PacketInfo<BuildBlocks>::type);
    EXPECT_EQ(types[i + 1], PacketInfo<TimerPacket>::type);

    auto spawns = third->all<SpawnPacket>();
    ASSERT_FALSE(spawns.empty());
    EXPECT_EQ(spawns[0]->id, third->player_id) << "its own spawn comes first";

    auto infos = third->all<ServerInfo>();
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos[0]->map_id, "republic");

    std::vector<std::string> names;
    for (SpawnPacket* spawn : third->all<SpawnPacket>())
        names.push_back(spawn->name);
    EXPECT_NE(std::find(names.begin(), names.end(), "player1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "player2"), names.end());
    for (SpawnPacket* spawn : third->all<SpawnPacket>()) {
        EXPECT_TRUE(spawn->dead) << "newcomers are spectators";
        EXPECT_EQ(spawn->team, 0);
    }
    EXPECT_TRUE(server.wait_output("New player: player2"));
}

// Counts the loop passes through the update hook, one line per second of the
// clock, and writes down each pass's dt with the clock as the hook reads it
// first thing. Each hook then spends 6 ms of its own (a sleep), work that a
// loop timing its passes from their start would leave out of every dt. A
// window of the game time the hook is given (its summed dt) is marked with
// chat lines to the players: it opens a game second after the first player
// joined, in a pass a whose hook sends "window start" ahead of that pass's
// snapshots; it closes in the first pass b whose earlier passes a..b-1 were
// given at least 4 s: b's hook sends "window end" ahead of b's snapshots. So
// the snapshots between the two marks are those of passes a..b-1, whose dt
// sum to `snapshot_game`. One pass later the hook prints its record of the
// passes so far ("hook CLOCK DT" lines) and reports that sum.
const char* COUNTING_SCRIPT = R"PY(
import sys, time
from bflib import server

class Player(object):
    def __init__(self, capsule):
        self.character = server.Character(capsule)

class Game(object):
    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.master = False
        self.name = "counter"
        self.max_crates = 0
        self.crate_spawn_time = 10.0
        self.passes = 0
        self.second = None
        self.joined = False
        self.state = "settle"
        self.settle = 0.0
        self.hooks = []
    def on_start(self):
        self.server.set_map("republic")
    def create_character(self, capsule):
        self.joined = True
        return Player(capsule)
    def update(self, dt):
        now = time.monotonic()
        self.hooks.append((now, dt))
        self.count(now)
        self.watch(dt)
        time.sleep(0.006)
    def count(self, now):
        if self.second is None:
            self.second = now
        self.passes += 1
        if now - self.second >= 1.0:
            print("passes %d" % self.passes)
            sys.stdout.flush()
            self.passes = 0
            self.second += 1.0
    def watch(self, dt):
        if not self.joined:
            return
        if self.state == "settle":
            self.settle += dt
            if self.settle >= 1.0:
                self.state = "window"
                self.snapshot_game = dt
                self.server.send_chat("window start")
        elif self.state == "window":
            if self.snapshot_game >= 4.0:
                self.state = "report"
                self.server.send_chat("window end")
            else:
                self.snapshot_game += dt
        elif self.state == "report":
            self.state = "done"
            print("".join("hook %.9f %.9f\n" % hook for hook in self.hooks))
            sys.stdout.flush()
            self.server.send_chat("window %.9f" % self.snapshot_game)

def create_server(capsule):
    return Game(capsule)
)PY";

// The loop's pace by what holds on any machine, however busy:
// - Snapshots follow game time: the passes between the marks send
//   floor((r + snapshot_game) / (1/30 s)) of them, r being the remainder
//   [0, 1/30 s) carried in, and keep a remainder of the same range, so the
//   count is 30 x snapshot_game within 1 (the watcher connects unthrottled,
//   so none is dropped on the way, and the marks travel reliably on their
//   channel ahead of the snapshots queued after them).
// - No pass is shorter than 1/60 s: at most 61 begin in any second.
// - Game time follows the clock, pass by pass: each pass's dt is the clock's
//   step from the previous pass's reading to its own, cut to MAX_PASS_TIME.
//   The hook reads the clock e_k after the server did in pass k, so the
//   clock step it sees is the server's plus e_k - e_(k-1): these cancel in
//   the running sum, and between two cut passes the clock minus the summed
//   dt is a constant plus e_k. Above its lowest there, it stays within
//   PACE_BOUND. A loop that timed its passes from their start would leave
//   the hook's 6 ms and the rest of each pass out of every dt, and the gap
//   would grow by more than the bound each pass; one giving dt too long
//   would shrink it. e_k is tens of microseconds (the sanitizer build's up
//   to about 2 ms), unless the server's thread was preempted between the two
//   clock readings, as happens now and then on a busy machine: that delays
//   one hook's reading alone, and the next pass's is back within the bound
//   (beside six busy loops at load 40, one pass in a few hundred read late,
//   by up to 66 ms; two in a row are rarer still), so only a gap that lasts
//   three passes counts. A cut pass's step is at least MAX_PASS_TIME, less
//   the previous hook's delay.
// How close a quiet machine comes to 60 passes a second is a benchmark figure
// (BM_ServerPace in bench_perf_server, docs/performance.md): a busy machine
// slows the passes down.
TEST(ServerLoopTest, SnapshotsFollowGameTimeWhichFollowsTheClock)
{
    // Above a hook's delay when the server is not preempted (below 0.1 ms
    // in the release build, up to 2 ms in the sanitizer build, beside six
    // busy loops at load 40), and half the hook's own work.
    const double PACE_BOUND = 0.003;
    ServerProcess server(COUNTING_SCRIPT);
    ASSERT_TRUE(server.start());
    // The loop runs once the map has loaded, which takes the sanitizer build
    // more than a connection's 5 s on a busy machine.
    ASSERT_TRUE(server.wait_output("passes ", 60.0)) << server.out() << server.err();
    TestClient client;
    ASSERT_TRUE(connect_unthrottled(client, server.port));
    ASSERT_TRUE(client.join("counter"));
    // The report: the one chat line that is neither mark.
    auto report = [&]() -> ServerChatPacket* {
        for (ServerChatPacket* chat : client.all<ServerChatPacket>()) {
            if (chat->text != "window start" && chat->text != "window end")
                return chat;
        }
        return nullptr;
    };
    ASSERT_TRUE(client.wait_until([&] { return report() != nullptr; }, 60.0)) << server.out();
    double snapshot_game = 0.0;
    ASSERT_EQ(std::sscanf(report()->text.c_str(), "window %lf", &snapshot_game), 1) << report()->text;

    // The snapshots between the marks.
    int snapshots = 0;
    bool inside = false, closed = false;
    for (const Received& r : client.received) {
        if (r.type == PacketInfo<ServerChatPacket>::type) {
            const std::string& text = static_cast<ServerChatPacket*>(r.packet.get())->text;
            if (text == "window start")
                inside = true;
            if (text == "window end") {
                closed = inside;
                inside = false;
            }
        } else if (inside && r.type == PacketInfo<WorldPacket>::type) {
            snapshots++;
        }
    }
    ASSERT_TRUE(closed) << "both marks arrived, in order";
    EXPECT_GE(snapshot_game, 4.0);
    // 1/30 s is a single-precision value, a few parts in 10^8 over: the
    // 0.001 covers that and the rounding of the summed dt.
    EXPECT_LT(std::fabs(snapshots - 30.0 * snapshot_game), 1.0 + 1e-3)
        << snapshots << " snapshots in " << snapshot_game << " s of game time";
    // Every snapshot holds the one player.
    for (WorldPacket* world : client.all<WorldPacket>()) {
        ASSERT_EQ(world->players.size(), 1u);
        EXPECT_EQ(world->players[0].id, client.player_id);
    }

    // Game time against the clock, pass by pass.
    std::string out = server.out();
    struct Hook
    {
        double clock, dt;
    };
    std::vector<Hook> hooks;
    for (size_t at = out.find("hook "); at != std::string::npos; at = out.find("hook ", at + 1)) {
        Hook hook {};
        ASSERT_EQ(std::sscanf(out.c_str() + at, "hook %lf %lf", &hook.clock, &hook.dt), 2);
        hooks.push_back(hook);
    }
    ASSERT_GE(hooks.size(), 2u) << out;
    // The most game time one pass makes up: what one world update simulates.
    const double max_pass_time = double(float(World::MAX_SUB_STEPS) * World::PHYSICS_STEP);
    auto cut = [&](size_t k) { return hooks[k].dt >= max_pass_time - 1e-7; };
    // The clock minus the summed dt, above its lowest between cut passes.
    const size_t n = hooks.size();
    std::vector<double> offset(n), gap(n);
    double game = 0.0;
    for (size_t k = 0; k < n; ++k) {
        game += hooks[k].dt;
        offset[k] = hooks[k].clock - game;
    }
    for (size_t begin = 0, k = 1; k <= n; ++k) {
        if (k < n && !cut(k))
            continue;
        const double lowest = *std::min_element(offset.begin() + long(begin), offset.begin() + long(k));
        for (size_t j = begin; j < k; ++j)
            gap[j] = offset[j] - lowest;
        begin = k;
    }
    auto late = [&](size_t k) { return gap[k] > PACE_BOUND; };
    int cuts = 0, late_hooks = 0, faults = 0;
    double widest = 0.0; // the widest gap that lasted three passes
    std::string first_fault;
    for (size_t k = 0; k < n; ++k) {
        EXPECT_LE(hooks[k].dt, max_pass_time + 1e-7) << "pass " << k;
        if (k > 0 && cut(k)) {
            cuts++;
            const double step = hooks[k].clock - hooks[k - 1].clock;
            EXPECT_GT(step + gap[k - 1], max_pass_time - PACE_BOUND)
                << "pass " << k << " was cut to " << hooks[k].dt << " s after a clock step of " << step
                << " s";
        }
        late_hooks += late(k) ? 1 : 0;
        if (k + 2 >= n || cut(k + 1) || cut(k + 2) || !late(k) || !late(k + 1) || !late(k + 2))
            continue;
        widest = std::max(widest, std::min({gap[k], gap[k + 1], gap[k + 2]}));
        if (faults++ == 0) {
            char text[200];
            std::snprintf(text, sizeof text,
                "passes %zu to %zu: game time and the clock %.2f, %.2f and %.2f ms further apart than at "
                "their closest since the last cut pass",
                k, k + 2, 1e3 * gap[k], 1e3 * gap[k + 1], 1e3 * gap[k + 2]);
            first_fault = text;
        }
    }
    std::printf("%d snapshots in %.4f s of game time; %zu passes, %d cut to %g s; game time and the clock "
                "at most %.3f ms apart, %d hooks read the clock late\n",
        snapshots, snapshot_game, n, cuts, max_pass_time, 1e3 * *std::max_element(gap.begin(), gap.end()),
        late_hooks);
    char widest_text[32];
    std::snprintf(widest_text, sizeof widest_text, "%.2f", 1e3 * widest);
    EXPECT_EQ(faults, 0) << faults << " runs of three passes whose dt is not the clock's step within "
                         << 1e3 * PACE_BOUND << " ms, the widest " << widest_text << " ms; first "
                         << first_fault;

    // Passes: never more than 61 begin in a second (each waits 1/60 s).
    std::vector<int> passes;
    for (size_t at = out.find("passes "); at != std::string::npos; at = out.find("passes ", at + 1))
        passes.push_back(std::atoi(out.c_str() + at + 7));
    for (size_t i = 0; i < passes.size(); ++i)
        EXPECT_LE(passes[i], 61) << "second " << i;
    EXPECT_GE(passes.size(), 2u) << "a count each second of the run\n" << out;
    EXPECT_EQ(server.stop(3.0), 0);
}

TEST_F(ServerTest, MovementWithinTwentyUnitsIsAccepted)
{
    auto client = join(server, "walker");
    spawn_on_team(*client, 1);
    glm::vec3 at;
    ASSERT_TRUE(server_position(*client, at));
    client->pump(0.5); // settle on the pad
    ASSERT_TRUE(server_position(*client, at));

    client->move(at + glm::vec3(0.0f, 19.9f, 0.0f), false, 0.0f, 0.0f, false);
    client->pump(0.2);
    glm::vec3 moved;
    ASSERT_TRUE(server_position(*client, moved));
    EXPECT_NEAR(moved.y, at.y + 19.9f, 2.0f) << "19.9 units away is accepted";

    client->move(moved + glm::vec3(0.0f, 20.1f, 0.0f), false, 0.0f, 0.0f, false);
    client->pump(0.2);
    glm::vec3 kept;
    ASSERT_TRUE(server_position(*client, kept));
    EXPECT_NEAR(kept.y, moved.y, 2.0f) << "20.1 units away is not";
}

TEST_F(ServerTest, TeamChatReachesOnlyTheTeam)
{
    auto green = join(server, "green");
    auto blue = join(server, "blue");
    auto mate = join(server, "mate");
    // The bundled scripts keep teams within one player of each other.
    spawn_on_team(*green, 1);
    spawn_on_team(*blue, 2);
    spawn_on_team(*mate, 1);
    size_t g = green->received.size(), b = blue->received.size(), m = mate->received.size();
    green->chat("to my team", true);
    mate->wait_for<ServerChatPacket>(m);
    green->wait_for<ServerChatPacket>(g);
    blue->pump(0.5);
    ASSERT_EQ(mate->count<ServerChatPacket>(m), 1u) << server.out() << server.err();
    EXPECT_EQ(mate->all<ServerChatPacket>(m)[0]->text, "to my team");
    EXPECT_EQ(mate->all<ServerChatPacket>(m)[0]->kind, 1);
    EXPECT_EQ(green->count<ServerChatPacket>(g), 1u) << "the sender hears its own line";
    EXPECT_EQ(blue->count<ServerChatPacket>(b), 0u);
}

TEST_F(ServerTest, EmptyHandgunSendsNothingAndBlocksAreBuilt)
{
    auto shooter = join(server, "shooter");
    auto watcher = join(server, "watcher");
    spawn_on_team(*shooter, 1);
    shooter->set_tool(2);
    shooter->pump(0.2);
    // Shoot the magazine empty.
    size_t from = shooter->received.size();
    for (int i = 0; i < 125; ++i) {
        shooter->shoot(glm::vec3(0.0f, 0.0f, 1.0f));
        if (i % 10 == 0)
            shooter->pump(0.01);
    }
    shooter->pump(0.5);
    auto ammo = shooter->all<SetAmmo>(from);
    ASSERT_FALSE(ammo.empty());
    EXPECT_EQ(ammo.back()->ammo, 0);
    watcher->pump(0.3);
    size_t s = shooter->received.size(), w = watcher->received.size();
    shooter->shoot(glm::vec3(0.0f, 0.0f, 1.0f));
    shooter->pump(0.3);
    watcher->pump(0.3);
    EXPECT_EQ(shooter->count<SetAmmo>(s), 0u);
    EXPECT_EQ(watcher->count<ServerShootPacket>(w), 0u);

    // A block beside the player reaches everybody; the block count drops.
    glm::vec3 at;
    ASSERT_TRUE(server_position(*shooter, at));
    shooter->set_tool(1);
    shooter->pump(0.1);
    s = shooter->received.size();
    w = watcher->received.size();
    glm::vec3 spot = at + glm::vec3(64.0f, 0.0f, 64.0f);
    shooter->build(spot, RGBColor(200, 10, 10));
    BuildBlocks* built = watcher->wait_for<BuildBlocks>(w);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->blocks.size(), 1u);
    EXPECT_EQ(built->blocks[0].color.r, 200);
    SetAmmo* left = shooter->wait_for<SetAmmo>(s);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->tool, 1);
    // A pickaxe in hand builds nothing.
    shooter->set_tool(0);
    shooter->pump(0.1);
    w = watcher->received.size();
    shooter->build(spot + glm::vec3(0.0f, 64.0f, 0.0f), RGBColor(1, 2, 3));
    watcher->pump(0.4);
    EXPECT_EQ(watcher->count<BuildBlocks>(w), 0u);
}

TEST_F(ServerTest, HostileInputLeavesTheServerUp)
{
    auto victim = join(server, "bystander");
    TestClient hostile;
    ASSERT_TRUE(hostile.connect(server.port));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Before the join: everything is ignored.
    hostile.shoot(glm::vec3(1.0f, 0.0f, 0.0f));
    hostile.build(glm::vec3(0.0f), RGBColor(1, 1, 1));
    hostile.set_team(1);
    ASSERT_TRUE(hostile.join(std::string(500, 'x') + "\x1b[31m"));
    hostile.set_team(7);
    hostile.set_team(255);
    hostile.set_tool(9);
    hostile.set_team(1);
    hostile.pump(3.5);
    glm::vec3 bad[] = {glm::vec3(nan), glm::vec3(inf, 0, 0), glm::vec3(0.0f), glm::vec3(1e30f, 1e30f, 1e30f)};
    for (int tool = 0; tool < 5; ++tool) {
        hostile.set_tool(tool);
        for (const glm::vec3& v : bad) {
            hostile.shoot(v);
            hostile.move(v, true, nan, inf, true);
            hostile.build(v, RGBColor(9, 9, 9));
        }
    }
    hostile.join("again");
    hostile.chat(std::string(5000, 'c'), false, "../../etc/passwd");
    for (int i = 0; i < 10000; ++i) {
        MovementPacket move;
        move.position = glm::vec3(float(i), 0.0f, 0.0f);
        move.walking = true;
        move.walk_angle = float(i);
        hostile.send(move);
        if (i % 500 == 0)
            hostile.pump(0.001);
    }
    hostile.pump(1.0);
    for (ServerChatPacket* chat : victim->all<ServerChatPacket>()) {
        EXPECT_LE(chat->text.size(), 255u);
        EXPECT_EQ(chat->sample, "") << "a path is no sound name";
    }
    for (SpawnPacket* spawn : victim->all<SpawnPacket>())
        EXPECT_LE(spawn->name.size(), 32u);

    // The server still serves a newcomer and snapshots.
    auto late = join(server, "late");
    size_t from = late->received.size();
    // The hostile backlog may still be draining on a loaded machine: allow it
    // a few seconds before the snapshots must flow.
    for (int i = 0; i < 50 && late->count<WorldPacket>(from) <= 5u; ++i)
        late->pump(0.1);
    EXPECT_GT(late->count<WorldPacket>(from), 5u);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.out().find('\x1b'), std::string::npos) << "control bytes are not printed";
}

TEST_F(ServerTest, NamesAndChatLinesArriveAsValidText)
{
    using namespace hostile_text;
    auto listener = join(server, "listener");

    // A name needs a connection of its own: a few rows, and the cut at 32
    // bytes, which keeps whole characters and counts the replacements.
    struct Name
    {
        std::string sent, expected;
    } names[] = {
        {"\xFF", R},
        {"a\xC0\xAF"
         "b",
            "a" + R + R + "b"},
        {"\xED\xA0\x80", R + R + R},
        {"\xF4\x90\x80\x80", R + R + R + R},
        {"\x1B[31mred\x07", R + "[31mred" + R},
        {std::string(31, 'n') + "\xC3\xA9", std::string(31, 'n')},
        {std::string(30, 'm') + "\xFF", std::string(30, 'm')},
        {"Plain Name_1 (ok)", "Plain Name_1 (ok)"},
    };
    std::vector<std::unique_ptr<TestClient>> players;
    for (const Name& name : names) {
        size_t from = listener->received.size();
        players.push_back(join(server, name.sent));
        SpawnPacket* spawn = listener->wait_for<SpawnPacket>(from);
        ASSERT_NE(spawn, nullptr) << name.expected;
        EXPECT_EQ(spawn->name, name.expected);
        EXPECT_TRUE(server.wait_output("New player: " + name.expected + "\n")) << name.expected;
    }

    // Every row as a chat line from one player, in order. A zero byte ends a
    // string on the wire, so those rows cannot be sent whole; a line that
    // starts with '/' is a command to the bundled scripts and is not relayed.
    TestClient& talker = *players.back();
    std::vector<std::string> expected;
    for (const Row& row : rows()) {
        if (row.bytes.find('\0') != std::string::npos || row.bytes[0] == '/')
            continue;
        talker.chat(row.bytes, false);
        expected.push_back(cut(row.shown, 255));
    }
    auto heard = [&] {
        std::vector<ServerChatPacket*> lines;
        for (ServerChatPacket* chat : listener->all<ServerChatPacket>())
            if (chat->kind == 0 && chat->id == talker.player_id)
                lines.push_back(chat);
        return lines;
    };
    listener->wait_until([&] { return heard().size() >= expected.size(); }, 20.0);
    std::vector<ServerChatPacket*> lines = heard();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]->text, expected[i]) << "line " << i;
        EXPECT_TRUE(is_valid_utf8(lines[i]->text)) << "line " << i;
        EXPECT_FALSE(has_control(lines[i]->text)) << "line " << i;
    }

    // The console shows the names as they were relayed.
    std::string out = server.out();
    EXPECT_TRUE(is_valid_utf8(out));
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    EXPECT_FALSE(has_control(out));
    EXPECT_TRUE(server.running());
}

// A taken name gets its digits within the 32 bytes: the base gives up whole
// characters to make room. Each row is taken several times over (the first
// into two digits); the expected names are spot checks by join.
TEST_F(ServerTest, TakenLongNamesStayWithin32Bytes)
{
    using namespace hostile_text;
    const std::string A(32, 'A');
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    struct Row
    {
        const char* label;
        std::string name; // 32 bytes
        int joins;
        std::vector<std::pair<int, std::string>> expected; // by join, from 0
    } rows[] = {
        {"ASCII", A, 12,
            {{0, A}, {1, A.substr(0, 31) + "1"}, {9, A.substr(0, 31) + "9"}, {10, A.substr(0, 30) + "10"},
                {11, A.substr(0, 30) + "11"}}},
        {"ends in a 2-byte character", std::string(30, 'b') + e_acute, 3,
            {{0, std::string(30, 'b') + e_acute}, {1, std::string(30, 'b') + "1"},
                {2, std::string(30, 'b') + "2"}}},
        {"ends in a 3-byte character", std::string(29, 'c') + euro, 3,
            {{1, std::string(29, 'c') + "1"}, {2, std::string(29, 'c') + "2"}}},
        {"ends in a 4-byte character", std::string(28, 'd') + smile, 3,
            {{1, std::string(28, 'd') + "1"}, {2, std::string(28, 'd') + "2"}}},
        // The last letter makes room for one digit; two digits cost a whole
        // character before it, and the name comes out shorter than 32.
        {"a letter, 3-byte characters, a letter", "x" + repeat(euro, 10) + "y", 11,
            {{1, "x" + repeat(euro, 10) + "1"}, {9, "x" + repeat(euro, 10) + "9"},
                {10, "x" + repeat(euro, 9) + "10"}}},
    };
    auto listener = join(server, "listener");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_EQ(row.name.size(), 32u);
        std::vector<std::unique_ptr<TestClient>> players;
        std::vector<std::string> names;
        for (int i = 0; i < row.joins; ++i) {
            size_t from = listener->received.size();
            players.push_back(join(server, row.name));
            SpawnPacket* spawn = listener->wait_for<SpawnPacket>(from);
            ASSERT_NE(spawn, nullptr) << "join " << i;
            names.push_back(spawn->name);
            EXPECT_TRUE(server.wait_output("New player: " + spawn->name + "\n")) << "join " << i;
        }
        for (const std::string& name : names) {
            EXPECT_LE(name.size(), 32u) << name;
            EXPECT_TRUE(is_valid_utf8(name)) << name;
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
        }
        for (const auto& [join_index, expected] : row.expected)
            EXPECT_EQ(names[size_t(join_index)], expected) << "join " << join_index;
        // The row's players leave, so the next row has the slots.
        for (auto& player : players)
            player->disconnect();
    }
    EXPECT_TRUE(server.running());
}
