// The script bridge and the bundled game scripts, on a real ServerHost in this
// process: handler results, bflib's methods and their errors, wrappers of gone
// objects, a server without scripts, and a capture-the-intel match driven
// through the hooks.
#include <gtest/gtest.h>

#include <cmath>

#include "rules_fixture.h"
#include "script.h"
#include "server_fixture.h"
#include "serverprocess.h"

namespace {

// RESULT and UPDATE_EXIT are switched from C++ through py_exec. on_team returns RESULT, raises
// ValueError when it is "raise" and exits with 3 when it is "exit", and update exits with 4 while
// UPDATE_EXIT holds. players gathers Player objects in creation order, so players[0] is the first
// client joined. raises returns the class name of a call's exception, or None. on_start reads the
// map name right after set_map.
const std::string BRIDGE_SCRIPT = R"PY(
import sys
from bflib import server, constants

RESULT = None
UPDATE_EXIT = False
players = []

def raises(call):
    try:
        call()
    except Exception as error:
        return type(error).__name__
    return None

class Player(object):
    def __init__(self, capsule):
        self.capsule = capsule
        self.character = server.Character(capsule)
        players.append(self)
    def on_team(self, team):
        if RESULT == "raise":
            raise ValueError("on_team fails")
        if RESULT == "exit":
            sys.exit(3)
        return RESULT
    def on_hit(self, attacker):
        return True
    def on_death(self, killer=None):
        pass
    def on_chat(self, text, sample):
        return True
    def on_team_chat(self, text, sample):
        return True
    def on_destroy(self):
        pass

class Game(object):
    def __init__(self, capsule):
        self.capsule = capsule
        self.server = server.Server(capsule)
        self.master = False
        self.name = "bridge"
        self.max_crates = 0
        self.crate_spawn_time = 5
        self.seen = None
    def on_start(self):
        self.server.set_map("rules")
        # The change waits for the safe point after this hook.
        self.seen = self.server.get_map_name()
    def update(self, dt):
        if UPDATE_EXIT:
            raise SystemExit(4)
    def create_character(self, capsule):
        return Player(capsule)
)PY";

class BridgeTest : public ::testing::Test
{
protected:
    std::unique_ptr<InProcessServer> server;
    TestClient* ca = nullptr;
    Character* a = nullptr;

    void SetUp() override
    {
        // Each test gets a fresh server built from this script followed by SCRIPT_ENTRY, on the
        // map from rules_map(), with one client "a" joined; the unique_ptr tears it down after the
        // test.
        server = std::make_unique<InProcessServer>(BRIDGE_SCRIPT + SCRIPT_ENTRY, rules_map());
        ca = server->join("a");
        ASSERT_NE(ca, nullptr);
        a = server->character(ca);
        ASSERT_NE(a, nullptr);
    }
    // The result comes back as a repr-style string, which is why strings compare with their
    // quotes, such as "'Rules'".
    std::string eval(const std::string& expression) { return server->py_eval(expression); }
};

} // namespace

TEST_F(BridgeTest, OnlyFalseOrAnErrorVetoes)
{
    struct Case
    {
        const char* result;
        bool allowed;
    } cases[] = {{"None", true}, {"0", true}, {"''", true}, {"True", true}, {"[]", true}, {"False", false},
        {"'raise'", false}};
    // Only the value False or an exception vetoes. None, 0, the empty string and the empty list
    // all allow, so truthiness is not what counts.
    for (const Case& c : cases) {
        ASSERT_TRUE(server->py_exec(std::string("RESULT = ") + c.result));
        EXPECT_EQ(a->script->call_handler("on_team", 1), c.allowed) << c.result;
    }
    // A hook the script object lacks also vetoes (and prints the error).
    EXPECT_FALSE(a->script->call_handler("on_intel_pickup"));
}

TEST_F(BridgeTest, ServerMethods)
{
    // game.seen was taken right after set_map("rules") in on_start; the empty name shows the map
    // had not changed yet at that point.
    EXPECT_EQ(eval("game.seen"), "''") << "set_map waits for the safe point";
    // The map's name reads "Rules", while set_map takes "rules".
    EXPECT_EQ(eval("game.server.get_map_name()"), "'Rules'");
    EXPECT_EQ(eval("game.server.get_entity('nothing')"), "None");
    EXPECT_EQ(eval("game.server.get_entity('crate_a')"), "None") << "crates are not named";
    EXPECT_EQ(eval("type(server.Entity(game.server.get_entity('intel_a'))).__name__"), "'Entity'");
    // Objective 1 has its own text, and every other number, 2 and 7 alike, gets the second text.
    EXPECT_EQ(eval("game.server.get_objective(1)"), "'take theirs'");
    EXPECT_EQ(eval("game.server.get_objective(2)"), "'keep ours'");
    EXPECT_EQ(eval("game.server.get_objective(7)"), "'keep ours'");
    EXPECT_EQ(eval("type(game.server.get_description()).__name__"), "'str'");
    EXPECT_EQ(eval("(constants.TEAM_SPEC, constants.TEAM_1, constants.TEAM_2)"), "(0, 1, 2)");
    // from bflib import server works, but bflib.server cannot be imported as a module of its own.
    EXPECT_EQ(eval("raises(lambda: __import__('bflib.server'))"), "'ModuleNotFoundError'");

    // The map clock keeps running, so the read-back is checked within 0.2 rather than exactly.
    ASSERT_TRUE(server->py_exec("game.server.set_map_time(12.5)"));
    EXPECT_NEAR(server->host->get_map_time(), 12.5f, 0.2f);
    EXPECT_NEAR(std::stof(eval("game.server.get_map_time()")), 12.5f, 0.2f);
}

TEST_F(BridgeTest, WrongArgumentTypesRaiseTypeError)
{
    const char* calls[] = {
        "game.server.set_map(5)",
        "game.server.get_objective('one')",
        "game.server.send_chat(None)",
        "game.server.get_entity(3)",
        "game.server.play_sound(1, 1)",
        "game.server.play_sound('capture', 'loud')",
        "game.server.set_map_time('soon')",
        "players[0].character.set_team('red')",
        "players[0].character.set_score(1.5)",
        "players[0].character.send_chat(42)",
        "server.Entity(game.server.get_entity('intel_a')).get_team_distance('two')",
        "server.Entity(game.server.get_entity('intel_a')).get_entity_distance(game.server)",
        "server.Entity(game.server.get_entity('intel_a')).get_entity_distance(3)",
        "server.Entity(game.server.get_entity('train1')).set_node(5)",
        "server.Entity(game.server.get_entity('train1')).set_node(game.server)",
        // A capsule of the wrong kind, or none, is refused by the wrapper.
        "server.Server(players[0].capsule)",
        "server.Character(game.capsule)",
        "server.Entity(game.capsule)",
        "server.Character(5)",
    };
    // The map name is recorded before the bad calls, so the check below can see that none took
    // effect.
    std::string before = server->host->get_map()->name;
    for (const char* call : calls)
        EXPECT_EQ(eval(std::string("raises(lambda: ") + call + ")"), "'TypeError'") << call;
    // A short run lets any deferred change, such as a map switch, happen before the checks.
    server->run_for(0.05f);
    EXPECT_EQ(server->host->get_map()->name, before) << "a failed call does nothing";
    // a is still a spectator on team 0, so the set_team calls with bad arguments did nothing.
    EXPECT_EQ(a->team, 0);
    // Teams outside 0 to 2 are refused too.
    EXPECT_EQ(eval("raises(lambda: players[0].character.set_team(7))"), "'ValueError'");
}

TEST_F(BridgeTest, TeamDistanceIgnoresTheDead)
{
    // get_team_distance answers None while the team has no living member.
    ASSERT_TRUE(server->py_exec("intel = server.Entity(game.server.get_entity('intel_a'))"));
    EXPECT_EQ(eval("intel.get_team_distance(2)"), "None") << "nobody on team 2";
    TestClient* cb = server->join("b");
    ASSERT_NE(cb, nullptr);
    server->spawn(cb, 2);
    Character* b = server->character(cb);
    ASSERT_FALSE(b->dead);
    // The intel is expected at (-400, 0, 0) on the rules map, and the distance allows 1 unit of
    // slack.
    float expected = glm::length(b->get_position(true) - glm::vec3(-400.0f, 0.0f, 0.0f));
    // players[1] is b, the second client joined; the entity distance to b equals the team
    // distance, since b is team 2's only member.
    EXPECT_NEAR(std::stof(eval("intel.get_team_distance(2)")), expected, 1.0f);
    EXPECT_NEAR(std::stof(eval("intel.get_entity_distance(players[1].character)")), expected, 1.0f);
    // The next call already sees every team-2 character dead.
    b->kill();
    EXPECT_EQ(eval("intel.get_team_distance(2)"), "None") << "every team-2 character dead";
}

TEST_F(BridgeTest, WrappersOfGoneObjectsRaiseReferenceError)
{
    TestClient* cb = server->join("b");
    ASSERT_NE(cb, nullptr);
    // The wrappers are kept in Python globals, so they outlive the objects they point at.
    ASSERT_TRUE(server->py_exec("kept = players[1]\n"
                                "node = server.Entity(game.server.get_entity('train1_node2'))\n"
                                "intel = server.Entity(game.server.get_entity('intel_a'))\n"));
    EXPECT_EQ(eval("kept.character.get_name()"), "'b'");

    // A destroyed node can no longer be found by name, and its wrapper knows.
    ASSERT_TRUE(server->py_exec("node.destroy()"));
    EXPECT_EQ(eval("game.server.get_entity('train1_node2')"), "None");
    server->run_for(0.05f);
    EXPECT_EQ(eval("raises(lambda: node.destroy())"), "'ReferenceError'");

    // The player left: its wrapper raises rather than reach freed memory.
    server->leave(cb);
    server->run_for(0.05f);
    for (const char* call : {"kept.character.get_name()", "kept.character.respawn()", "kept.character.kill()",
             "intel.get_entity_distance(kept.character)"})
        EXPECT_EQ(eval(std::string("raises(lambda: ") + call + ")"), "'ReferenceError'") << call;

    // A new map replaces every entity.
    server->host->set_map("rules");
    for (const char* call : {"intel.get_team_distance(1)", "intel.set_team(2)", "intel.destroy()"})
        EXPECT_EQ(eval(std::string("raises(lambda: ") + call + ")"), "'ReferenceError'") << call;
    EXPECT_EQ(eval("raises(lambda: server.Entity(game.server.get_entity('intel_a')).get_team_distance(1))"),
        "None");
    EXPECT_EQ(eval("players[0].character.get_name()"), "'a'") << "the staying player's wrapper still works";
}

// Settings read as Python 2 read them: an int setting may be written as a
// float or a bool, a float setting as an int; text reads as missing (and its
// error is printed).
TEST_F(BridgeTest, SettingsAcceptEveryNumberButText)
{
    struct Case
    {
        const char* value;
        int as_int;
        float as_float;
    } cases[] = {{"2", 2, 2.0f}, {"2.0", 2, 2.0f}, {"2.5", 2, 2.5f}, {"True", 1, 1.0f}, {"False", 0, 0.0f},
        {"Number()", 3, 3.0f}, {"'2'", -1, -1.0f}, {"None", -1, -1.0f}, {"float('nan')", -1, NAN}};
    // Number reads as 3 through __index__ for an int and through __float__ for a float.
    ASSERT_TRUE(server->py_exec("class Number(object):\n"
                                "    def __index__(self): return 3\n"
                                "    def __float__(self): return 3.0\n"));
    // Each case reads game.setting with get_int and get_float, where -1 marks an unreadable value.
    // An error is printed exactly when get_int gives -1, and NaN reads as NaN for a float but
    // fails as an int.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(server->py_exec(std::string("game.setting = ") + c.value));
        testing::internal::CaptureStderr();
        int as_int = server->host->scripts->get_int("setting");
        float as_float = server->host->scripts->get_float("setting");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(as_int, c.as_int);
        if (std::isnan(c.as_float)) {
            EXPECT_TRUE(std::isnan(as_float));
        } else {
            EXPECT_FLOAT_EQ(as_float, c.as_float);
        }
        EXPECT_EQ(err.find("Error") != std::string::npos, c.as_int == -1) << err;
    }
    // 2 ** 40 is a valid Python int, but it does not fit the int that get_int returns, so it reads
    // as -1.
    ASSERT_TRUE(server->py_exec("game.setting = 2 ** 40"));
    EXPECT_EQ(server->host->scripts->get_int("setting"), -1) << "beyond an int";
}

// sys.exit in a hook is an error like any other: printed, a veto for a
// handler, and the server goes on.
TEST_F(BridgeTest, SystemExitInAHookIsPrintedAndTheServerGoesOn)
{
    // on_team now calls sys.exit(3). The SystemExit is caught like any error, its traceback is
    // printed, and the handler counts as a veto.
    ASSERT_TRUE(server->py_exec("RESULT = 'exit'"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(a->script->call_handler("on_team", 1));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SystemExit: 3"), std::string::npos) << err;
    EXPECT_NE(err.find("Traceback"), std::string::npos) << err;

    // update now raises SystemExit(4) on every pass; run_for keeps running passes, and the error
    // is printed.
    ASSERT_TRUE(server->py_exec("UPDATE_EXIT = True"));
    testing::internal::CaptureStderr();
    server->run_for(0.05f);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SystemExit: 4"), std::string::npos) << err;
    // With both switches back off, a normal handler call succeeds again.
    ASSERT_TRUE(server->py_exec("UPDATE_EXIT = False\nRESULT = True"));
    EXPECT_TRUE(a->script->call_handler("on_team", 1)) << "the scripts still answer";
}

// The map's texts asked for inside create_server, before the world exists,
// are those of no map; a sys.exit while the scripts start leaves a server
// without them.
TEST(ScriptStartTest, CreateServerMayAskForTheMapAndExitIsNoEnd)
{
    // Game reads the map name, both objectives and the description in its constructor, inside
    // create_server, before any map is set. EXIT_AT, which the test puts in front of the script,
    // chooses where sys.exit fires: at import, in create_server or in on_start.
    const std::string early = R"PY(
import sys
from bflib import server

class Game(object):
    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.seen = (self.server.get_map_name(), self.server.get_objective(1),
                     self.server.get_objective(2), self.server.get_description())
        self.master = False
        self.max_crates = 0
        self.crate_spawn_time = 5.0
    def on_start(self):
        if EXIT_AT == "on_start":
            sys.exit(5)
        self.server.set_map("rules")
    def update(self, dt):
        pass
    def create_character(self, capsule):
        return None

def create_server(capsule):
    global game
    if EXIT_AT == "create_server":
        sys.exit(6)
    game = Game(capsule)
    return game
)PY";
    struct Case
    {
        const char* exit_at;
        const char* message;
    } cases[] = {{"nowhere", nullptr}, {"import", "SystemExit: 7"}, {"create_server", "SystemExit: 6"},
        {"on_start", "SystemExit: 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit_at);
        // Each case gets its own script and server; the "import" case adds a top-level sys.exit(7)
        // that runs while the module loads.
        std::string script = std::string("EXIT_AT = '") + c.exit_at + "'\n";
        if (std::string(c.exit_at) == "import")
            script += "import sys\nsys.exit(7)\n";
        // stderr is captured around construction only, which is when the scripts load and start.
        testing::internal::CaptureStderr();
        InProcessServer server(script + early, rules_map());
        std::string err = testing::internal::GetCapturedStderr();
        // The host exists in every case, even when the scripts stopped early.
        ASSERT_NE(server.host, nullptr);
        if (c.message != nullptr) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else {
            // Only without an exit do game and the map exist; all four texts are empty strings,
            // and on_start's set_map has taken effect once construction returns.
            EXPECT_EQ(server.py_eval("game.seen"), "('', '', '', '')");
            EXPECT_EQ(server.host->get_map()->name, "Rules");
        }
        // In every case the server runs a pass and accepts a new client; the server is destroyed
        // at the end of each iteration.
        server.run_for(0.05f);
        EXPECT_NE(server.join("still here"), nullptr);
    }
}

TEST(ScriptlessServerTest, RunsWithTheStatedDefaults)
{
    // With an empty script there is no game object at all.
    InProcessServer server("");
    ServerHost* host = server.host;
    // max_crates and crate_spawn_time stay -1, master reads false, and get_string overwrites the
    // given text with an empty string.
    EXPECT_EQ(host->max_crates, -1);
    EXPECT_FLOAT_EQ(host->crate_spawn_time, -1.0f);
    EXPECT_FALSE(host->scripts->get_bool("master"));
    std::string name = "unchanged";
    host->scripts->get_string("name", name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(host->get_map()->objects.size(), 0u) << "no map without scripts";

    TestClient* client = server.join("lonely");
    ASSERT_NE(client, nullptr);
    // The joining client still gets one ServerInfo, which names no map.
    auto info = client->all<ServerInfo>();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]->map_id, "");
    Character* c = server.character(client);
    ASSERT_NE(c, nullptr);
    // The character has no script object, and every handler call vetoes.
    EXPECT_EQ(c->script->object, nullptr);
    EXPECT_FALSE(c->script->call_handler("on_team", 1)) << "handlers veto";

    // Team requests are vetoed; the loop keeps going.
    ClientSetTeam team;
    team.team = 1;
    client->send(team);
    server.pump(0.05);
    // After the request and half a second of passes, the character is still on team 0 and no crate
    // has appeared.
    server.run_for(0.5f);
    EXPECT_EQ(c->team, 0);
    EXPECT_EQ(host->crate_count, 0);
}

// ---------------------------------------------------------------------------
// The bundled capture-the-intel scripts.

namespace {

class BundledTest : public ::testing::Test
{
protected:
    std::unique_ptr<InProcessServer> server;
    TestClient* ca = nullptr;
    TestClient* cb = nullptr;
    Character* a = nullptr;
    Character* b = nullptr;

    void SetUp() override
    {
        // Runs the bundled base.py, whose on_start loads "republic" before the constructor
        // returns. Two clients join, one spawned on each team, both alive.
        server = std::make_unique<InProcessServer>(read_file(std::string(BF_GAME_DIR) + "/server/base.py"));
        ASSERT_EQ(server->host->get_map()->id, "republic") << "on_start sets the first map";
        ca = server->join("green");
        cb = server->join("blue");
        ASSERT_TRUE(ca != nullptr && cb != nullptr);
        server->spawn(ca, 1);
        server->spawn(cb, 2);
        a = server->character(ca);
        b = server->character(cb);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        ASSERT_FALSE(a->dead);
        ASSERT_FALSE(b->dead);
    }
    std::string eval(const std::string& expression) { return server->py_eval(expression); }

    // Server messages (chat kind 2) received from index from on.
    std::vector<std::string> announcements(TestClient* c, size_t from)
    {
        std::vector<std::string> out;
        // all<ServerChatPacket>(from) gives the packets received from position from onward; only
        // lines of kind 2 are kept.
        for (const ServerChatPacket* chat : c->all<ServerChatPacket>(from)) {
            if (chat->kind == 2)
                out.push_back(chat->text);
        }
        return out;
    }
    // Plain substring match over every line.
    static bool mentions(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(BundledTest, TeamRequestsOutsideTheTeamsAreRefused)
{
    // Teams outside 0 to 2 are refused by the script's own check, while team 0 is allowed.
    for (int team : {3, 7, 255, -1})
        EXPECT_FALSE(a->script->call_handler("on_team", team)) << team;
    EXPECT_TRUE(a->script->call_handler("on_team", 0));
    // Over the wire the server drops them before the hook.
    ClientSetTeam packet;
    packet.team = 7;
    ca->send(packet);
    server->pump(0.1);
    // a stays on team 1, where SetUp put it.
    EXPECT_EQ(a->team, 1);
}

TEST_F(BundledTest, NewcomersAreSteeredToTheSmallerTeam)
{
    TestClient* cc = server->join("third");
    ASSERT_NE(cc, nullptr);
    // Team 1 now has two players and team 2 has one.
    server->spawn(cc, 1);
    ASSERT_EQ(server->character(cc)->team, 1);
    TestClient* cd = server->join("fourth");
    ASSERT_NE(cd, nullptr);
    // Starting from this index skips packets the client had already received.
    size_t from = cd->received.size();
    ClientSetTeam packet;
    packet.team = 1;
    cd->send(packet);
    server->pump(0.2);
    // Joining team 1 would make it 3 against 1, so the player stays a spectator on team 0 and is
    // sent a server message; team 2 is then allowed.
    EXPECT_EQ(server->character(cd)->team, 0) << "team 1 would be two larger";
    EXPECT_FALSE(announcements(cd, from).empty()) << "the player is told why";
    server->spawn(cd, 2);
    EXPECT_EQ(server->character(cd)->team, 2);
}

// BALANCE_MARGIN is the largest lead a join may give a team: with 1 vs 1
// players, that many more may join team 1, the next one is refused there.
TEST_F(BundledTest, ATeamMayLeadByTheBalanceMarginAndNoMore)
{
    // joined keeps client names unique across both margins.
    int joined = 0;
    for (int margin : {1, 2}) {
        SCOPED_TRACE(margin);
        ASSERT_TRUE(server->py_exec("BALANCE_MARGIN = " + std::to_string(margin)));
        std::vector<Character*> extra;
        // There are margin + 1 joins per margin. With margin 1 and teams at 1 vs 1, the first join
        // to team 1 gives 2 vs 1, a lead of 1, and is allowed. The second would give 3 vs 1 and is
        // refused, though team 2 is still allowed. With margin 2, two joins pass and the third is
        // refused.
        for (int i = 0; i <= margin; ++i) {
            TestClient* c = server->join("extra" + std::to_string(joined++));
            ASSERT_NE(c, nullptr);
            Character* character = server->character(c);
            bool allowed = character->script->call_handler("on_team", 1);
            EXPECT_EQ(allowed, i < margin) << "lead " << i + 1;
            if (allowed) {
                character->set_team(1);
                extra.push_back(character);
            } else {
                EXPECT_TRUE(character->script->call_handler("on_team", 2));
            }
        }
        // The allowed joiners move back to team 0, so the next margin starts again from 1 vs 1.
        for (Character* character : extra)
            character->set_team(0);
    }
}

TEST_F(BundledTest, KillsAndCapturesScore)
{
    size_t from = cb->received.size();
    // A 20-point hit from a kills b and gives a one point; b's client also gets the score packet,
    // which names a's player id.
    b->apply_damage(20.0f, a);
    server->pump(0.1);
    EXPECT_TRUE(b->dead);
    EXPECT_EQ(a->score, 1);
    auto scores = cb->all<ScorePacket>(from);
    ASSERT_FALSE(scores.empty());
    EXPECT_EQ(scores.back()->id, ca->player_id);
    EXPECT_EQ(scores.back()->score, 1);

    // Friendly fire is off: a teammate's shot is vetoed.
    server->run_for(3.2f);
    // After 3.2 seconds b is expected to be alive again.
    ASSERT_FALSE(b->dead);
    TestClient* cc = server->join("mate");
    server->spawn(cc, 2);
    Character* mate = server->character(cc);
    ASSERT_NE(mate, nullptr);
    // mate is on team 2 with b; its hit leaves b at 100 hp and earns nothing.
    b->apply_damage(5.0f, mate);
    EXPECT_FLOAT_EQ(b->hp, 100.0f);
    EXPECT_EQ(mate->score, 0);

    from = cb->received.size();
    // A capture called straight through the hook adds 10 to a's score (1 to 11) and counts for
    // team 1. It is announced and plays the "capture" sample with its event flag set.
    EXPECT_TRUE(a->script->call_handler("on_intel_capture"));
    server->pump(0.1);
    EXPECT_EQ(a->score, 11);
    EXPECT_EQ(eval("game.captures[1]"), "1");
    EXPECT_TRUE(mentions(announcements(cb, from), "captured the intel"));
    bool capture_sound = false;
    for (const PlaySample* s : cb->all<PlaySample>(from))
        capture_sound = capture_sound || (s->name == "capture" && s->event);
    EXPECT_TRUE(capture_sound);
}

TEST_F(BundledTest, TheCaptureLimitEndsTheRoundAndTheRotationGoesRound)
{
    // The delay before the next map is shortened so the test can wait it out.
    ASSERT_TRUE(server->py_exec("ROUND_END_DELAY = 0.5"));
    int limit = std::stoi(eval("CAPTURE_LIMIT"));
    size_t from = ca->received.size();
    // CAPTURE_LIMIT captures for team 1 end the round at once.
    for (int i = 0; i < limit; ++i)
        EXPECT_TRUE(a->script->call_handler("on_intel_capture"));
    server->pump(0.1);
    EXPECT_EQ(eval("game.round_over"), "True");
    EXPECT_TRUE(mentions(announcements(ca, from), "win the round"));
    EXPECT_FALSE(a->script->call_handler("on_intel_capture")) << "no captures between rounds";
    // The map changes only after the round-end delay.
    EXPECT_EQ(server->host->get_map()->id, "republic");

    std::vector<std::string> seen;
    // Each round waits 0.7 s, past the 0.5 s delay, then checks the new map's fresh round:
    // captures reset and a made a spectator. end_round(None) then ends that round at once, and the
    // rotation runs republic, riverside, republic.
    for (int round = 0; round < 2; ++round) {
        server->run_for(0.7f);
        seen.push_back(server->host->get_map()->id);
        EXPECT_EQ(eval("game.round_over"), "False");
        EXPECT_EQ(eval("game.captures"), "{1: 0, 2: 0}");
        EXPECT_TRUE(a->dead) << "a new map makes everybody a spectator";
        ASSERT_TRUE(server->py_exec("game.end_round(None)"));
    }
    EXPECT_EQ(seen, (std::vector<std::string> {"riverside", "republic"}));
    // The first ServerInfo sent after the limit names riverside, the first map change.
    auto infos = ca->all<ServerInfo>(from);
    ASSERT_GE(infos.size(), 1u);
    EXPECT_EQ(infos[0]->map_id, "riverside");
}

TEST_F(BundledTest, TheTimerEndsTheRound)
{
    ASSERT_TRUE(server->py_exec("ROUND_END_DELAY = 0.5"));
    ASSERT_TRUE(a->script->call_handler("on_intel_capture"));
    size_t from = ca->received.size();
    // The map timer runs on the clock, the round-end delay on the passes.
    server->host->set_map_time(0.2f);
    server->run_for(0.05f);
    EXPECT_EQ(eval("game.round_over"), "False");
    server->pump(0.25);
    server->run_for(0.05f);
    EXPECT_EQ(eval("game.round_over"), "True");
    auto lines = announcements(ca, from);
    // Team 1 leads by the one capture made above, so it wins, and the next map is announced.
    EXPECT_TRUE(mentions(lines, "win the round")) << "the team ahead wins";
    EXPECT_TRUE(mentions(lines, "Next map: riverside"));
    // 0.6 s of passes covers the 0.5 s delay; the new map's clock then starts from that map's own
    // timer, checked within a second.
    server->run_for(0.6f);
    EXPECT_EQ(server->host->get_map()->id, "riverside");
    EXPECT_NEAR(server->host->get_map_time(), server->host->get_map()->timer, 1.0f);
}

TEST_F(BundledTest, TrainsFollowTheirNodes)
{
    // The script finds train1 and its nodes once the map has loaded, and
    // keeps only the trains the map has.
    server->run_for(0.1f);
    // trains holds one entry, bound to an entity, with four nodes.
    EXPECT_EQ(eval("len(game.trains)"), "1");
    EXPECT_EQ(eval("[t.entity is not None for t in game.trains]"), "[True]");
    EXPECT_EQ(eval("[len(t.nodes) for t in game.trains]"), "[4]");
}
