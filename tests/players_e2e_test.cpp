// End-to-end tests of a full server and of failing game scripts: real server
// processes on 127.0.0.1, driven by scripted test clients.
#include <gtest/gtest.h>

#include <memory>

#include "serverprocess.h"
#include "testclient.h"

namespace {

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Every hook raises; on_start does so after asking for a map, and update first
// holds the loop for two seconds.
const char* FAILING_SCRIPT = R"PY(
import time
from bflib import server

class Player(object):
    def __init__(self, capsule):
        self.character = server.Character(capsule)
    def fail(self, *args):
        raise RuntimeError("player hook fails")
    on_hit = on_death = on_team = on_chat = on_team_chat = fail
    on_intel_pickup = on_intel_capture = on_intel_lose = on_destroy = fail

class Game(object):
    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.stalled = False
    @property
    def master(self):
        raise RuntimeError("no master setting")
    @property
    def max_crates(self):
        raise RuntimeError("no crate setting")
    crate_spawn_time = "soon"
    def on_start(self):
        self.server.set_map("republic")
        raise RuntimeError("on_start fails")
    def update(self, dt):
        if not self.stalled:
            self.stalled = True
            end = time.monotonic() + 2.0
            while time.monotonic() < end:
                pass
        raise RuntimeError("update fails")
    def create_character(self, capsule):
        return Player(capsule)
    def on_intel_return(self):
        raise RuntimeError("on_intel_return fails")

def create_server(capsule):
    return Game(capsule)
)PY";

} // namespace

TEST(ScriptFailureTest, RaisingAndStallingScriptsNeverStopTheServer)
{
    ServerProcess server(FAILING_SCRIPT);
    ASSERT_TRUE(server.start());
    TestClient first;
    ASSERT_TRUE(first.connect(server.port, 41, 10.0));
    ASSERT_TRUE(first.join("first", 10.0)) << server.err();
    TestClient second;
    ASSERT_TRUE(second.connect(server.port));
    ASSERT_TRUE(second.join("second"));
    auto info = first.all<ServerInfo>();
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info[0]->map_id, "republic") << "the map asked for before the error is loaded";

    // The first update holds the loop for two seconds; nobody is dropped
    // meanwhile, and snapshots come as before once it is over.
    second.pump(2.5);
    EXPECT_FALSE(first.disconnected);
    EXPECT_FALSE(second.disconnected);
    // (Six snapshots take 0.2 s; the deadline is for a busy machine.)
    size_t snapshots = second.received.size();
    EXPECT_TRUE(second.wait_until([&] { return second.count<WorldPacket>(snapshots) > 5u; }, 5.0));

    // Vetoed by the failing hooks: no team change, no chat relayed. A tool
    // change, which no hook guards, follows them on the same ordered channel:
    // once the second player is told of it, the server has handled the rest.
    size_t from = second.received.size();
    first.set_team(1);
    first.chat("hello", false);
    first.chat("team", true);
    first.set_tool(2);
    ASSERT_NE(second.wait_for<ServerSetTool>(from), nullptr);
    EXPECT_EQ(second.count<ServerSetTeam>(from), 0u);
    EXPECT_EQ(second.count<ServerChatPacket>(from), 0u);

    first.disconnect();
    EXPECT_TRUE(server.wait_output("first disconnected."));
    EXPECT_TRUE(server.running());
    std::string err = server.err();
    for (const char* text : {"Traceback", "on_start fails", "update fails", "player hook fails",
             "no master setting", "no crate setting"})
        EXPECT_NE(err.find(text), std::string::npos) << text;
    EXPECT_EQ(server.stop(3.0), 0);
}

TEST(FullServerTest, ThirtyOnePlayersJoinPlayAndLeaveInTurns)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const int count = 31;
    std::vector<std::unique_ptr<TestClient>> players;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<TestClient>();
        ASSERT_TRUE(client->connect(server.port)) << i;
        ASSERT_TRUE(client->join("p" + std::to_string(i))) << i;
        // Alternating teams keep the bundled balance rule happy.
        client->set_team(1 + i % 2);
        players.push_back(std::move(client));
    }
    // Everybody is back on the field 3 s after choosing a team (a slow,
    // instrumented server takes longer to work through the joins).
    auto alive = [&] {
        int n = 0;
        for (auto& p : players) {
            for (SpawnPacket* spawn : p->all<SpawnPacket>())
                n += spawn->id == p->player_id && !spawn->dead ? 1 : 0;
        }
        return n;
    };
    players.back()->wait_until([&] { return alive() == count; }, 20.0);
    EXPECT_EQ(alive(), count) << "everybody spawned";

    // Play: each moves, shoots and chats; then they leave one at a time
    // while the rest go on.
    for (int turn = 0; turn < count; ++turn) {
        for (int i = turn; i < count; ++i) {
            TestClient& p = *players[size_t(i)];
            p.move(glm::vec3(0.0f), true, float(10 * turn), float(i), turn % 3 == 0);
            p.set_tool(turn % 5);
            p.shoot(glm::vec3(1.0f, 0.0f, 0.1f));
        }
        players[size_t(turn)]->chat("bye", false);
        players[size_t(turn)]->pump(0.02);
        players[size_t(turn)]->disconnect();
    }

    // Still serving: once the last leaver is gone, a newcomer gets the whole
    // join sequence and snapshots (six take 0.2 s; the deadline is for a
    // busy machine).
    ASSERT_TRUE(server.wait_output("p30 disconnected."));
    TestClient late;
    ASSERT_TRUE(late.connect(server.port));
    ASSERT_TRUE(late.join("late"));
    size_t from = late.received.size();
    EXPECT_TRUE(late.wait_until([&] { return late.count<WorldPacket>(from) > 5u; }, 5.0));
    for (WorldPacket* world : late.all<WorldPacket>(from))
        EXPECT_EQ(world->players.size(), 1u) << "the leavers are gone";

    std::string out = server.out();
    EXPECT_EQ(occurrences(out, " connected."), size_t(count) + 1);
    EXPECT_EQ(occurrences(out, " disconnected."), size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string name = "p" + std::to_string(i);
        EXPECT_NE(out.find("New player: " + name + "\n"), std::string::npos) << name;
        EXPECT_NE(out.find(name + " disconnected.\n"), std::string::npos) << name;
    }
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(3.0), 0);
}

// Players who all ask for the same name are told apart by the server (the
// names become "player", "player1", "player2"); each client knows its own
// player by the id its connection was given, and the spawn of that id
// carries the name it got.
TEST(FullServerTest, ClientsWithOneNameEachKnowTheirOwnPlayer)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<TestClient>> players;
    for (int i = 0; i < 3; ++i) {
        players.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(players.back()->connect(server.port)) << i;
        ASSERT_TRUE(players.back()->join("player")) << i;
    }
    const std::string given[] = {"player", "player1", "player2"};
    for (int i = 0; i < 3; ++i) {
        TestClient& p = *players[size_t(i)];
        std::string own;
        for (SpawnPacket* spawn : p.all<SpawnPacket>()) {
            if (spawn->id == p.player_id)
                own = spawn->name;
        }
        EXPECT_EQ(own, given[i]) << "player id " << p.player_id;
    }
    EXPECT_NE(players[0]->player_id, players[1]->player_id);
    EXPECT_NE(players[1]->player_id, players[2]->player_id);
    EXPECT_NE(players[0]->player_id, players[2]->player_id);
    EXPECT_TRUE(server.running());
}
