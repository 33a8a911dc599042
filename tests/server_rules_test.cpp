// The server's character and world rules, on a real ServerHost in this process:
// hit points, damage, kills and respawns, healing, scores, teams, tools and
// ammunition, entity ids and snapshots, leaving with the intel.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "rules_fixture.h"
#include "server_fixture.h"

namespace {

// Records every hook; what the handlers answer is set from the tests.
const std::string RECORDING_SCRIPT = R"PY(
from bflib import server, constants

log = []
HIT = True
MAP = "rules"

def name_of(player):
    return player.character.get_name() if player is not None else None

class Player(object):
    def __init__(self, capsule):
        self.character = server.Character(capsule)
    def on_hit(self, attacker):
        log.append(("hit", self.character.get_name(), name_of(attacker)))
        if HIT == "raise":
            raise RuntimeError("on_hit fails")
        return HIT
    def on_death(self, killer=None):
        log.append(("death", self.character.get_name(), name_of(killer)))
    def on_team(self, team):
        log.append(("team", self.character.get_name(), team))
        return True
    def on_chat(self, text, sample):
        return True
    def on_team_chat(self, text, sample):
        return True
    def on_intel_pickup(self):
        return True
    def on_intel_capture(self):
        return True
    def on_intel_lose(self):
        log.append(("lose", self.character.get_name()))
    def on_destroy(self):
        log.append(("destroy", self.character.get_name()))

class Game(object):
    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.master = False
        self.name = "rules"
        self.max_crates = 0
        self.crate_spawn_time = 100.0
    def on_start(self):
        self.server.set_map(MAP)
    def update(self, dt):
        pass
    def create_character(self, capsule):
        return Player(capsule)
    def on_intel_return(self):
        log.append(("return",))
)PY";

// The test ground with two crates of no name, and a model that loads next to
// one that does not.
const char* const EXTRA_CRATES = R"JSON(,
        {"pos": [0, -300, 0], "type": "crate"},
        {"pos": [600, 600, 0], "type": "crate"})JSON";
const char* const MODELS = R"JSON(,
        {"pos": [0, 200, 0], "type": "model", "model": "tower", "id": "tower"},
        {"pos": [0, -200, 0], "type": "model", "model": "no_such_model", "id": "ghost"})JSON";

// A server on the rules map with the recording script, and two players on
// opposite teams, alive.
class RulesTest : public ::testing::Test
{
protected:
    std::unique_ptr<InProcessServer> server;
    TestClient* ca = nullptr;
    TestClient* cb = nullptr;
    Character* a = nullptr;
    Character* b = nullptr;

    void SetUp() override
    {
        server = std::make_unique<InProcessServer>(
            RECORDING_SCRIPT + SCRIPT_ENTRY, rules_map(EXTRA_CRATES, MODELS));
        ASSERT_EQ(server->host->get_map()->name, "Rules");
        ASSERT_TRUE(server->spawn_opponents(ca, cb, a, b));
        ASSERT_FLOAT_EQ(b->hp, 100.0f);
    }

    std::string last_hook() { return server->py_eval("log[-1] if log else None"); }
    ServerWorld* world() { return server->host->world; }
};

std::string hook(const std::string& kind, const std::string& who, const std::string& other)
{
    return "('" + kind + "', '" + who + "', " + (other.empty() ? "None" : "'" + other + "'") + ")";
}

} // namespace

TEST_F(RulesTest, BulletsTakeTenHitPointsAndTheSecondOneKills)
{
    b->hp = 15.0f;
    size_t fa = ca->received.size(), fb = cb->received.size();
    Bullet* bullet = new Bullet(world(), glm::vec3(0.0f, 0.0f, 3000.0f), glm::vec3(0.0f, 0.0f, 1.0f), a);
    b->apply_damage(1.0f, bullet);
    server->pump_until([&] { return cb->count<HPPacket>(fb) > 0 && ca->count<HitPacket>(fa) > 0; });
    ASSERT_EQ(cb->count<HPPacket>(fb), 1u);
    EXPECT_EQ(cb->all<HPPacket>(fb)[0]->hp, 5);
    EXPECT_TRUE(cb->all<HPPacket>(fb)[0]->damaged);
    ASSERT_EQ(ca->count<HitPacket>(fa), 1u);
    EXPECT_EQ(ca->all<HitPacket>(fa)[0]->id, cb->player_id);
    EXPECT_EQ(last_hook(), hook("hit", "b", "a"));

    fa = ca->received.size();
    fb = cb->received.size();
    b->apply_damage(1.0f, bullet);
    bullet->destroy();
    server->pump_until([&] { return ca->count<KillPacket>(fa) > 0 && cb->count<KillPacket>(fb) > 0; });
    EXPECT_TRUE(b->dead);
    EXPECT_EQ(cb->count<HPPacket>(fb), 0u) << "a kill sends no hit points";
    for (TestClient* c : {ca, cb}) {
        auto kills = c->all<KillPacket>(c == ca ? fa : fb);
        ASSERT_EQ(kills.size(), 1u);
        EXPECT_EQ(kills[0]->victim, cb->player_id);
        EXPECT_EQ(kills[0]->killer, ca->player_id);
    }
    EXPECT_EQ(last_hook(), hook("death", "b", "a"));
    EXPECT_FLOAT_EQ(server->peer(cb)->respawn_time, RESPAWN_TIME);

    // Back three seconds later, healed to 100.
    fb = cb->received.size();
    server->run_for(2.9f);
    EXPECT_TRUE(b->dead);
    server->run_for(0.2f);
    EXPECT_FALSE(b->dead);
    EXPECT_FLOAT_EQ(b->hp, 100.0f);
    auto spawns = cb->all<SpawnPacket>(fb);
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_FALSE(spawns[0]->dead);
    // (Standing on its own spawn point may heal it once more.)
    auto hps = cb->all<HPPacket>(fb);
    ASSERT_GE(hps.size(), 1u);
    EXPECT_EQ(hps[0]->hp, 100);
    EXPECT_FALSE(hps[0]->damaged);
}

TEST_F(RulesTest, DamageSourcesNameTheirAttacker)
{
    Bullet* bullet = new Bullet(world(), glm::vec3(0.0f, 0.0f, 3000.0f), glm::vec3(0.0f, 0.0f, 1.0f), a);
    Rocket* rocket = new Rocket(world(), glm::vec3(0.0f, 0.0f, 3000.0f), glm::vec3(0.0f, 0.0f, 1.0f), a);
    struct Case
    {
        const char* what;
        Character* victim;
        World::WorldObject* source;
        float damage;
        const char* attacker; // "" = none
        float hp_after;
        bool hit_packet;
    } cases[] = {
        {"bullet", b, bullet, 1.0f, "a", 90.0f, true},
        {"rocket", b, rocket, 2.5f, "a", 65.0f, true},
        {"character", b, a, 1.0f, "a", 55.0f, true},
        {"no source", b, nullptr, 1.0f, "", 45.0f, false},
        {"lazer", b, a, 5.0f, "a", -1.0f, true}, // -1: below zero -> killed
        {"own rocket", a, new Rocket(world(), glm::vec3(0.0f, 0.0f, 3000.0f), glm::vec3(0.0f, 0.0f, 1.0f), a),
            1.0f, "a", 90.0f, false},
        // A rocket at the edge of its range: int(0.5) takes nothing, yet it
        // is a hit.
        {"graze", a, b, 0.05f, "b", 90.0f, true},
    };
    for (const Case& c : cases) {
        Character* attacker = c.attacker[0] == 'a' ? a : c.attacker[0] == 'b' ? b : nullptr;
        TestClient* attacker_client = attacker == a ? ca : cb;
        TestClient* victim_client = c.victim == a ? ca : cb;
        size_t fa = attacker_client->received.size(), fv = victim_client->received.size();
        c.victim->apply_damage(c.damage, c.source);
        server->pump(0.05);
        if (c.hp_after < 0.0f) {
            EXPECT_TRUE(c.victim->dead) << c.what;
            EXPECT_EQ(server->py_eval("log[-2]"), hook("hit", c.victim->name, c.attacker)) << c.what;
            EXPECT_EQ(last_hook(), hook("death", c.victim->name, c.attacker)) << c.what;
            continue;
        }
        EXPECT_EQ(last_hook(), hook("hit", c.victim->name, c.attacker)) << c.what;
        EXPECT_FLOAT_EQ(c.victim->hp, c.hp_after) << c.what;
        auto hps = victim_client->all<HPPacket>(fv);
        ASSERT_EQ(hps.size(), 1u) << c.what;
        EXPECT_EQ(hps[0]->hp, int(c.hp_after)) << c.what;
        size_t hits = attacker != c.victim && attacker != nullptr ? attacker_client->count<HitPacket>(fa) : 0;
        EXPECT_EQ(hits, c.hit_packet ? 1u : 0u) << c.what;
    }
    bullet->destroy();
}

TEST_F(RulesTest, HitPointsAreClampedAndZeroKills)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float set;
        float stored;
    } cases[] = {{300.0f, 255.0f}, {255.0f, 255.0f}, {1.0f, 1.0f}, {-7.0f, 0.0f}, {nan, 0.0f}};
    for (const Case& c : cases) {
        server->peer(cb)->respawn();
        size_t fa = ca->received.size(), fb = cb->received.size();
        b->set_hp(c.set, true, nullptr);
        server->pump(0.05);
        EXPECT_FLOAT_EQ(b->hp, c.stored) << c.set;
        if (c.stored > 0.0f) {
            ASSERT_EQ(cb->count<HPPacket>(fb), 2u) << c.set; // the respawn's 100, then ours
            EXPECT_EQ(cb->all<HPPacket>(fb)[1]->hp, int(c.stored));
            EXPECT_FALSE(b->dead);
        } else {
            EXPECT_TRUE(b->dead) << c.set;
            auto kills = ca->all<KillPacket>(fa);
            ASSERT_EQ(kills.size(), 1u) << c.set;
            EXPECT_EQ(kills[0]->killer, 255);
            EXPECT_EQ(last_hook(), hook("death", "b", ""));
        }
    }
    // Zero on a dead character: no message, no second kill.
    size_t fa = ca->received.size(), fb = cb->received.size();
    b->set_hp(0.0f, true, a);
    b->kill(a);
    server->pump(0.05);
    EXPECT_EQ(ca->count<KillPacket>(fa), 0u);
    EXPECT_EQ(cb->received.size(), fb);
}

TEST_F(RulesTest, VetoedOrFailingHitAndDamageToTheDeadChangeNothing)
{
    for (const char* veto : {"False", "'raise'"}) {
        ASSERT_TRUE(server->py_exec(std::string("HIT = ") + veto));
        size_t fa = ca->received.size(), fb = cb->received.size();
        b->apply_damage(3.0f, a);
        server->pump(0.05);
        EXPECT_FLOAT_EQ(b->hp, 100.0f) << veto;
        EXPECT_EQ(cb->count<HPPacket>(fb), 0u) << veto;
        EXPECT_EQ(ca->count<HitPacket>(fa), 0u) << veto;
    }
    ASSERT_TRUE(server->py_exec("HIT = True"));
    b->kill();
    ASSERT_TRUE(server->py_exec("del log[:]"));
    size_t fa = ca->received.size();
    b->apply_damage(3.0f, a);
    server->pump(0.05);
    EXPECT_EQ(server->py_eval("log"), "[]") << "the dead are not asked";
    EXPECT_EQ(ca->count<HitPacket>(fa), 0u);
}

TEST_F(RulesTest, TeamChangesKillTheLivingOnly)
{
    // Living, to the other team: killed, announced, back in 3 s.
    size_t fb = cb->received.size();
    a->set_team(2);
    server->pump(0.05);
    EXPECT_TRUE(a->dead);
    EXPECT_EQ(cb->count<KillPacket>(fb), 1u);
    auto teams = cb->all<ServerSetTeam>(fb);
    ASSERT_EQ(teams.size(), 1u);
    EXPECT_EQ(teams[0]->id, ca->player_id);
    EXPECT_EQ(teams[0]->team, 2);
    EXPECT_FLOAT_EQ(server->peer(ca)->respawn_time, RESPAWN_TIME);

    // Dead: only the team changes.
    fb = cb->received.size();
    a->set_team(1);
    server->pump(0.05);
    EXPECT_EQ(cb->count<KillPacket>(fb), 0u);
    EXPECT_EQ(cb->count<ServerSetTeam>(fb), 1u);

    // Living, to the spectators: killed, and no respawn follows.
    fb = cb->received.size();
    b->set_team(0);
    server->pump(0.05);
    EXPECT_TRUE(b->dead);
    EXPECT_EQ(cb->count<KillPacket>(fb), 1u);
    EXPECT_LT(server->peer(cb)->respawn_time, 0.0f);
    server->run_for(3.5f);
    EXPECT_TRUE(b->dead);
    EXPECT_FALSE(a->dead);
}

// A team change asked for by the player: the respawn follows 3 s of game time
// later, counted from the change (a pending one starts again), in the pass that
// passes them, whatever length the passes have; a change to the spectators
// brings none. Each row is a new player; "a" watches the broadcasts.
TEST_F(RulesTest, ATeamChangeRespawnsThreeSecondsOfGameTimeLaterOnATeamOnly)
{
    enum Before { SPECTATING, ALIVE, DEAD_WITH_RESPAWN_PENDING };
    const struct
    {
        const char* name;
        Before before;
        int team;
        float pass;
    } rows[] = {
        {"spectator to team 1", SPECTATING, 1, PASS_TIME},
        {"spectator to team 2, long passes", SPECTATING, 2, MAX_PASS_TIME},
        {"living, to the other team", ALIVE, 2, PASS_TIME},
        {"living, to the other team, long passes", ALIVE, 2, MAX_PASS_TIME},
        {"dead with a respawn pending, to the other team", DEAD_WITH_RESPAWN_PENDING, 2, PASS_TIME},
        {"living, to the spectators", ALIVE, 0, PASS_TIME},
        {"dead with a respawn pending, to the spectators", DEAD_WITH_RESPAWN_PENDING, 0, PASS_TIME},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestClient* client = server->join("p" + std::to_string(n++));
        ASSERT_NE(client, nullptr);
        Character* c = server->character(client);
        ASSERT_NE(c, nullptr);
        if (row.before != SPECTATING)
            server->spawn(client, 1);
        if (row.before == DEAD_WITH_RESPAWN_PENDING) {
            c->kill();
            server->run_for(2.0f); // a second of the kill's respawn left
            ASSERT_GT(server->peer(client)->respawn_time, 0.0f);
        }

        size_t from = ca->received.size();
        ClientSetTeam change;
        change.team = uint8_t(row.team);
        client->send(change);
        ASSERT_TRUE(server->pump_until([&] { return c->team == row.team; }));
        EXPECT_TRUE(c->dead);

        // Passes as the loop makes them; the game time at the first one that
        // ends with the player alive.
        double elapsed = 0.0;
        double spawned_at = -1.0;
        while (spawned_at < 0.0 && elapsed < 2.0 * RESPAWN_TIME) {
            server->host->update_world(row.pass);
            elapsed += double(row.pass);
            server->pump(0.0);
            if (!c->dead)
                spawned_at = elapsed;
        }
        server->pump(0.02);
        size_t spawns = 0;
        size_t alive_spawns = 0;
        for (SpawnPacket* spawn : ca->all<SpawnPacket>(from)) {
            if (spawn->id == client->player_id) {
                spawns++;
                alive_spawns += spawn->dead ? 0 : 1;
            }
        }
        if (row.team == 0) {
            EXPECT_LT(spawned_at, 0.0);
            EXPECT_EQ(alive_spawns, 0u);
            EXPECT_LT(server->peer(client)->respawn_time, 0.0f);
            // Nothing at all is pending for a living player who leaves the
            // teams (a kill's earlier timer still runs out, as a dead spawn).
            if (row.before == ALIVE) {
                EXPECT_EQ(spawns, 0u);
            }
        } else {
            EXPECT_GE(spawned_at, double(RESPAWN_TIME) - 1e-4);
            EXPECT_LE(spawned_at, double(RESPAWN_TIME + row.pass) + 1e-4);
            EXPECT_EQ(alive_spawns, 1u);
            EXPECT_EQ(c->team, row.team);
        }
    }
}

TEST_F(RulesTest, ToolsAmmunitionScoresAndHealing)
{
    TestClient* cc = server->join("c");
    ASSERT_NE(cc, nullptr);
    size_t fa = ca->received.size(), fb = cb->received.size(), fc = cc->received.size();
    a->set_tool(HANDGUN_TOOL);
    server->pump(0.05);
    EXPECT_EQ(ca->count<ServerSetTool>(fa), 0u) << "not to the player itself";
    for (TestClient* other : {cb, cc}) {
        auto tools = other->all<ServerSetTool>(other == cb ? fb : fc);
        ASSERT_EQ(tools.size(), 1u);
        EXPECT_EQ(tools[0]->id, ca->player_id);
        EXPECT_EQ(tools[0]->tool, HANDGUN_TOOL);
    }

    // A limited tool reports what is left; the pickaxe says nothing.
    int before = a->tool->ammo;
    fa = ca->received.size();
    fb = cb->received.size();
    a->cooldown = 0.0f;
    ASSERT_TRUE(a->use_tool());
    server->pump(0.05);
    auto ammo = ca->all<SetAmmo>(fa);
    ASSERT_EQ(ammo.size(), 1u);
    EXPECT_EQ(ammo[0]->tool, HANDGUN_TOOL);
    EXPECT_EQ(ammo[0]->ammo, before - 1);
    EXPECT_EQ(cb->count<SetAmmo>(fb), 0u);
    a->set_tool(PICKAXE_TOOL);
    a->cooldown = 0.0f;
    fa = ca->received.size();
    EXPECT_TRUE(a->use_tool());
    server->pump(0.05);
    EXPECT_EQ(ca->count<SetAmmo>(fa), 0u);

    // add_ammo is capped at the tool's maximum.
    fa = ca->received.size();
    a->add_ammo(RPG_TOOL, 1000);
    server->pump(0.05);
    ammo = ca->all<SetAmmo>(fa);
    ASSERT_EQ(ammo.size(), 1u);
    EXPECT_EQ(ammo[0]->tool, RPG_TOOL);
    EXPECT_EQ(ammo[0]->ammo, a->get_tool(RPG_TOOL)->max);

    // Healing without an RPG makes one, empty, and reports it.
    delete b->tools[RPG_TOOL];
    b->tools[RPG_TOOL] = nullptr;
    b->hp = 40.0f;
    fb = cb->received.size();
    b->heal();
    server->pump(0.05);
    EXPECT_FLOAT_EQ(b->heal_timer, 10.0f);
    EXPECT_FLOAT_EQ(b->hp, 100.0f);
    bool rpg_reported = false;
    for (const SetAmmo* s : cb->all<SetAmmo>(fb)) {
        if (s->tool == RPG_TOOL) {
            EXPECT_EQ(s->ammo, 0);
            rpg_reported = true;
        }
    }
    EXPECT_TRUE(rpg_reported);
    auto hps = cb->all<HPPacket>(fb);
    ASSERT_EQ(hps.size(), 1u);
    EXPECT_EQ(hps[0]->hp, 100);
    EXPECT_FALSE(hps[0]->damaged);
    auto sounds = cb->all<PlaySample>(fb);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->name, "heal");
    EXPECT_FALSE(sounds[0]->event);

    // Scores go to everybody.
    fc = cc->received.size();
    b->set_score(7);
    server->pump(0.05);
    auto scores = cc->all<ScorePacket>(fc);
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0]->id, cb->player_id);
    EXPECT_EQ(scores[0]->score, 7);
}

TEST_F(RulesTest, FallingTooFastKills)
{
    size_t fb = cb->received.size();
    a->body->setLinearVelocity(btVector3(0.0f, 0.0f, -2500.0f));
    a->update(World::PHYSICS_STEP);
    server->pump(0.05);
    EXPECT_TRUE(a->dead);
    auto kills = cb->all<KillPacket>(fb);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0]->killer, 255);
    EXPECT_EQ(last_hook(), hook("death", "a", ""));
}

TEST_F(RulesTest, LeavingCarrierDropsTheIntelBeforeTheLeaveIsAnnounced)
{
    Intel* intel = nullptr;
    for (World::WorldObject* o : world()->objects) {
        if (o->type == World::ENTITY_OBJECT
            && static_cast<World::Entity*>(o)->entity_type == World::INTEL_ENTITY
            && static_cast<World::Entity*>(o)->team == 2)
            intel = static_cast<Intel*>(o);
    }
    ASSERT_NE(intel, nullptr);
    intel->set_character(a);
    server->pump(0.05);
    ASSERT_EQ(intel->carrier, a);
    size_t fb = cb->received.size();
    int a_id = ca->player_id;
    server->leave(ca);
    server->pump_until([&] { return cb->count<DestroyPacket>(fb) > 0; });
    long drop = -1, leave = -1;
    for (size_t i = fb; i < cb->received.size(); ++i) {
        const Received& m = cb->received[i];
        if (m.type == PacketInfo<ChangeEntity>::type && drop < 0) {
            const ChangeEntity* change = cb->all<ChangeEntity>(i).front();
            if (change->id == intel->id && change->carrier == 255)
                drop = long(i);
        }
        if (m.type == PacketInfo<DestroyPacket>::type && cb->all<DestroyPacket>(i).front()->id == a_id)
            leave = long(i);
    }
    ASSERT_GE(drop, 0) << "the intel is dropped";
    ASSERT_GE(leave, 0);
    EXPECT_LT(drop, leave);
    EXPECT_EQ(intel->carrier, nullptr);
    EXPECT_EQ(server->py_eval("log[-2:]"), "[('lose', 'a'), ('destroy', 'a')]");
}

TEST_F(RulesTest, SnapshotListsPlayersInConnectionOrderAndOnlyMovingEntities)
{
    TestClient* cc = server->join("c"); // a spectator counts too
    ASSERT_NE(cc, nullptr);
    size_t from = cc->received.size();
    server->host->send_world_packet();
    server->pump_until([&] { return cc->count<WorldPacket>(from) > 0; });
    auto snapshots = cc->all<WorldPacket>(from);
    ASSERT_FALSE(snapshots.empty());
    const WorldPacket& snapshot = *snapshots.back();
    std::vector<int> ids, expected;
    for (const PlayerData& p : snapshot.players)
        ids.push_back(p.id);
    for (ServerPeer* p : server->host->get_players())
        expected.push_back(p->id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(ids, (std::vector<int> {ca->player_id, cb->player_id, cc->player_id}));

    std::vector<int> moving;
    for (World::WorldObject* o : world()->objects) {
        if (o->type == World::ENTITY_OBJECT && static_cast<World::Entity*>(o)->dynamic)
            moving.push_back(static_cast<World::Entity*>(o)->id);
    }
    ASSERT_EQ(moving.size(), 1u) << "the train";
    ASSERT_EQ(snapshot.entities.size(), 1u);
    EXPECT_EQ(snapshot.entities[0].id, moving[0]);
}

TEST(IDPoolTest, HandsOutOneByteIdsAndReusesReleasedOnes)
{
    IDPool pool;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(pool.take(), i);
    EXPECT_FALSE(pool.available());
    EXPECT_EQ(pool.take(), -1) << "no id beyond 255";
    pool.release(7);
    pool.release(7);
    EXPECT_TRUE(pool.available());
    EXPECT_EQ(pool.take(), 7);
    EXPECT_EQ(pool.take(), -1);
    pool.release(300); // never handed out
    EXPECT_FALSE(pool.available());
    pool.reset();
    EXPECT_EQ(pool.take(), 0);
}

TEST_F(RulesTest, MapObjectsIdsAndTheMapTimer)
{
    ServerHost* host = server->host;
    // A model whose file is missing is skipped; crates are slots, not named.
    EXPECT_EQ(host->named_entities.count("ghost"), 0u);
    EXPECT_EQ(host->named_entities.count("crate_a"), 0u);
    EXPECT_EQ(host->named_entities.count("tower"), 1u);
    EXPECT_EQ(host->named_entities.count("train1_node2"), 1u);
    EXPECT_EQ(host->crates.size(), 3u);

    // A destroyed entity's id comes back for the next one.
    World::Entity* tower = static_cast<World::Entity*>(host->named_entities["tower"]);
    int tower_id = tower->id;
    tower->destroy();
    server->run_for(0.05f);
    EXPECT_EQ(host->named_entities.count("tower"), 0u);
    Intel* extra = new Intel(host, glm::vec3(0.0f, 0.0f, 500.0f), 1);
    EXPECT_EQ(extra->id, tower_id);
    server->pump(0.05);

    // A new map: players on teams become dead spectators, ids start over,
    // the timer is the map's.
    std::vector<int> first_ids;
    for (const CreateEntity* c : ca->all<CreateEntity>())
        first_ids.push_back(c->id);
    size_t fa = ca->received.size();
    host->set_map("rules");
    server->pump(0.1);
    EXPECT_TRUE(a->dead);
    EXPECT_EQ(a->team, 0);
    EXPECT_NEAR(host->get_map_time(), 30.0f, 0.5f);
    auto timers = ca->all<TimerPacket>(fa);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_FLOAT_EQ(timers[0]->seconds, 30.0f);
    std::vector<int> again;
    for (const CreateEntity* c : ca->all<CreateEntity>(fa))
        again.push_back(c->id);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again, std::vector<int>(first_ids.begin(), first_ids.begin() + long(again.size())));
    EXPECT_EQ(again.front(), 0);
}

TEST_F(RulesTest, CratesComeOnTheirTimerUpToTheLimit)
{
    ServerHost* host = server->host;
    host->max_crates = 2;
    host->crate_spawn_time = 10.0f;
    host->crate_timer = 0.0f;
    size_t from = ca->received.size();
    server->run_for(9.9f);
    EXPECT_EQ(host->crate_count, 0);
    server->run_for(0.2f);
    EXPECT_EQ(host->crate_count, 1);
    bool announced = false;
    for (const CreateEntity* c : ca->all<CreateEntity>(from))
        announced = announced || c->entity_type == World::CRATE_ENTITY;
    EXPECT_TRUE(announced);
    server->run_for(10.1f);
    EXPECT_EQ(host->crate_count, 2);
    server->run_for(15.0f);
    EXPECT_EQ(host->crate_count, 2) << "two at most";
    int present = 0;
    for (const CrateData& slot : host->crates)
        present += slot.present ? 1 : 0;
    EXPECT_EQ(present, 2);

    // A crate taken frees its slot; the next one follows a full period later.
    for (World::WorldObject* o : world()->objects) {
        if (o->type == World::ENTITY_OBJECT
            && static_cast<World::Entity*>(o)->entity_type == World::CRATE_ENTITY) {
            o->destroy();
            break;
        }
    }
    server->run_for(0.1f);
    EXPECT_EQ(host->crate_count, 1);
    server->run_for(9.5f);
    EXPECT_EQ(host->crate_count, 1);
    server->run_for(0.6f);
    EXPECT_EQ(host->crate_count, 2);

    // Nobody alive on either team: no slot has an average, nothing spawns.
    host->max_crates = 3;
    a->kill();
    b->kill();
    server->peer(ca)->respawn_time = -1.0f;
    server->peer(cb)->respawn_time = -1.0f;
    server->run_for(25.0f);
    EXPECT_EQ(host->crate_count, 2);
}

TEST_F(RulesTest, NamesAreMadeUnique)
{
    struct Case
    {
        const char* asked;
        const char* given;
    } cases[] = {{"player", "player"}, {"player", "player1"}, {"player1", "player11"}, {"player", "player2"},
        {"a", "a1"}, {"", ""}, {"", "1"}};
    for (const Case& c : cases) {
        TestClient* client = server->connect();
        ASSERT_NE(client, nullptr);
        ConnectionInfo info;
        info.name = c.asked;
        client->send(info);
        ASSERT_TRUE(server->pump_until([&] { return client->count<TimerPacket>() > 0; })) << c.asked;
        auto spawns = client->all<SpawnPacket>();
        ASSERT_FALSE(spawns.empty());
        // The newcomer's own SpawnPacket comes right after ServerInfo.
        EXPECT_EQ(spawns[0]->name, c.given) << c.asked;
    }
}

TEST_F(RulesTest, TeamRequestsAndJumps)
{
    // Asking for the team one is on does not reach the hook.
    ASSERT_TRUE(server->py_exec("del log[:]"));
    ClientSetTeam same;
    same.team = 1;
    ca->send(same);
    server->pump(0.05);
    EXPECT_EQ(server->py_eval("log"), "[]");
    EXPECT_FALSE(a->dead);

    // On the ground a jump happens and the next snapshot says so, once.
    server->run_for(0.5f);
    glm::vec3 at = a->get_position(true);
    MovementPacket move;
    move.position = at;
    move.jump = true;
    ca->send(move);
    server->pump_until([&] { return a->jumped; }, 1.0);
    EXPECT_TRUE(a->jumped);
    size_t from = ca->received.size();
    server->host->send_world_packet();
    server->host->send_world_packet();
    server->pump_until([&] { return ca->count<WorldPacket>(from) >= 2; });
    auto snapshots = ca->all<WorldPacket>(from);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(snapshots[0]->players[0].jumped);
    EXPECT_FALSE(snapshots[1]->players[0].jumped);

    // In the air a jump is ignored, but walking and looking still apply.
    a->set_position(at + glm::vec3(0.0f, 0.0f, 400.0f), false);
    a->set_velocity(glm::vec3(0.0f));
    move.position = a->get_position(true);
    move.walking = true;
    move.walk_angle = 90.0f;
    move.look_angle = 45.0f;
    ca->send(move);
    server->pump_until([&] { return a->walking; }, 1.0);
    EXPECT_TRUE(a->walking);
    EXPECT_FLOAT_EQ(a->walk_angle, 90.0f);
    EXPECT_FLOAT_EQ(a->look_angle, 45.0f);
    EXPECT_FALSE(a->jumped);
}

TEST_F(RulesTest, ShotsNeedAUsableDirectionAndTravelAsUnitVectors)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    a->set_tool(HANDGUN_TOOL);
    a->get_tool(HANDGUN_TOOL)->set(50);
    struct Case
    {
        glm::vec3 direction;
        bool relayed;
    } cases[] = {
        {glm::vec3(0.0f, 0.0f, 5.0f), true}, // long: relayed as a unit vector
        {glm::vec3(0.0f, 0.3f, 0.4f), true}, // short but usable
        {glm::vec3(0.0f), false},            // no direction
        {glm::vec3(nan, 0.0f, 1.0f), false}, {glm::vec3(0.0f, inf, 0.0f), false},
        {glm::vec3(1e-9f, 0.0f, 0.0f), false}, // as good as zero
    };
    for (const Case& c : cases) {
        a->cooldown = 0.0f;
        int before = a->tool->ammo;
        size_t fa = ca->received.size(), fb = cb->received.size();
        ClientShootPacket shot;
        shot.direction = c.direction;
        ca->send(shot);
        server->pump(0.05);
        auto relayed = cb->all<ServerShootPacket>(fb);
        ASSERT_EQ(relayed.size(), c.relayed ? 1u : 0u) << c.direction.x << " " << c.direction.y;
        EXPECT_EQ(a->tool->ammo, c.relayed ? before - 1 : before) << "no ammunition for an unusable shot";
        EXPECT_EQ(ca->count<SetAmmo>(fa), c.relayed ? 1u : 0u);
        if (c.relayed) {
            EXPECT_NEAR(glm::length(relayed[0]->direction), 1.0f, 1e-5f);
            EXPECT_NEAR(glm::dot(relayed[0]->direction, glm::normalize(c.direction)), 1.0f, 1e-5f);
            EXPECT_EQ(relayed[0]->id, ca->player_id);
        }
    }
}

TEST_F(RulesTest, HostileValuesFromAPlayerAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(server->py_exec("del log[:]"));

    // Teams other than 0 to 2 never reach the hook.
    for (int team : {3, 7, 255}) {
        ClientSetTeam packet;
        packet.team = uint8_t(team);
        ca->send(packet);
    }
    server->pump(0.05);
    EXPECT_EQ(server->py_eval("log"), "[]");
    EXPECT_EQ(a->team, 1);

    // A movement with a non-finite angle is dropped whole.
    glm::vec3 at = a->get_position(true);
    MovementPacket move;
    move.position = at + glm::vec3(5.0f, 0.0f, 0.0f);
    move.walking = true;
    move.walk_angle = nan;
    ca->send(move);
    server->pump(0.05);
    EXPECT_FALSE(a->walking);
    EXPECT_NEAR(glm::length(a->get_position(true) - at), 0.0f, 1.0f);

    // Blocks: only with the block tool, at a finite spot within reach.
    a->set_tool(BLOCK_TOOL);
    a->get_tool(BLOCK_TOOL)->set(20);
    struct Case
    {
        glm::vec3 offset;
        int tool;
        bool built;
    } cases[] = {
        {glm::vec3(64.0f, 64.0f, 32.0f), BLOCK_TOOL, true},
        {glm::vec3(0.0f, 250.0f, 32.0f), BLOCK_TOOL, false}, // out of reach
        {glm::vec3(nan, 0.0f, 0.0f), BLOCK_TOOL, false},
        {glm::vec3(-64.0f, 64.0f, 32.0f), PICKAXE_TOOL, false},
    };
    for (const Case& c : cases) {
        a->set_tool(ToolType(c.tool));
        a->cooldown = 0.0f;
        int blocks_before = a->get_tool(BLOCK_TOOL)->ammo;
        size_t fb = cb->received.size();
        BuildBlock build;
        build.position = a->get_position(true) + c.offset;
        build.color = RGBColor(1, 2, 3);
        ca->send(build);
        server->pump(0.05);
        EXPECT_EQ(cb->count<BuildBlocks>(fb), c.built ? 1u : 0u) << c.offset.y << " tool " << c.tool;
        EXPECT_EQ(a->get_tool(BLOCK_TOOL)->ammo, c.built ? blocks_before - 1 : blocks_before);
    }

    // A second join is ignored: no second world catch-up.
    size_t fa = ca->received.size();
    ConnectionInfo again;
    again.name = "renamed";
    ca->send(again);
    server->pump(0.05);
    EXPECT_EQ(ca->count<ServerInfo>(fa), 0u);
    EXPECT_EQ(a->name, "a");
    EXPECT_FALSE(a->dead);

    // Chat: long text cut, sound names only when plain.
    struct Chat
    {
        std::string sample;
        std::string relayed;
    } chats[] = {{"hello", "hello"}, {"it is only a game", "it is only a game"}, {"../../etc/passwd", ""},
        {"hello.ogg", ""}, {std::string(65, 'x'), ""}};
    for (const Chat& c : chats) {
        size_t fb = cb->received.size();
        ClientChatPacket chat;
        chat.text = std::string(400, 't');
        chat.sample = c.sample;
        ca->send(chat);
        server->pump_until([&] { return cb->count<ServerChatPacket>(fb) > 0; }, 1.0);
        auto lines = cb->all<ServerChatPacket>(fb);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->text.size(), MAX_CHAT_LENGTH);
        EXPECT_EQ(lines[0]->sample, c.relayed);
    }
}

namespace {

// Records the seconds each pass hands to the update hook and every chat line,
// and stalls the hook once for STALL seconds on request.
const char* LOOP_SCRIPT = R"PY(
import time
from bflib import server

STALL = 0.0
dts = []
chats = []

class Player(object):
    def __init__(self, capsule):
        self.character = server.Character(capsule)
    def on_chat(self, text, sample):
        chats.append(text)
        return True
    def on_team_chat(self, text, sample):
        return True

class Game(object):
    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.master = False
        self.max_crates = 0
        self.crate_spawn_time = 100.0
    def on_start(self):
        self.server.set_map("rules")
    def update(self, dt):
        global STALL
        dts.append(dt)
        if STALL:
            time.sleep(STALL)
            STALL = 0.0
    def create_character(self, capsule):
        return Player(capsule)

def create_server(capsule):
    return Game(capsule)
)PY";

// Receives what the server sent, without servicing the server.
void drain(TestClient* client, double seconds)
{
    for (int i = 0; i < int(seconds * 1000.0); ++i) {
        client->poll();
        usleep(1000);
    }
}

} // namespace

// A pass after a stall makes up no more than one world update simulates: at
// most two snapshots and the timers' seconds capped alike; and it still
// handles what arrived meanwhile, although its deadline has long passed.
TEST(ServerLoopTest, APassAfterAStallSendsAtMostTwoSnapshotsAndServicesTheNetwork)
{
    InProcessServer server(LOOP_SCRIPT, rules_map(EXTRA_CRATES, MODELS));
    TestClient* client = server.join("watcher");
    ASSERT_NE(client, nullptr);
    ServerHost* host = server.host;
    for (int i = 0; i < 30; ++i)
        host->run_pass();
    ASSERT_TRUE(server.py_exec("STALL = 0.5"));
    host->run_pass();
    host->flush();
    drain(client, 0.05);
    size_t mark = client->received.size();

    ClientChatPacket chat;
    chat.text = "sent during the stall";
    client->send(chat);
    usleep(5000);
    double owed = host->snapshot_time;
    host->run_pass();
    EXPECT_EQ(server.py_eval("chats"), "['sent during the stall']");
    EXPECT_NEAR(std::stof(server.py_eval("dts[-1]")), MAX_PASS_TIME, 1e-6f);
    // Sent by the pass: what its capped seconds paid off of the snapshot time.
    double sent = (owed + double(MAX_PASS_TIME) - host->snapshot_time) / double(SNAPSHOT_TIME);
    EXPECT_NEAR(sent, std::round(sent), 1e-3);
    EXPECT_GE(std::round(sent), 1.0);
    EXPECT_LE(std::round(sent), 2.0);
    // A slow client may lose some of them, never get more.
    host->flush();
    drain(client, 0.05);
    EXPECT_LE(client->count<WorldPacket>(mark), 2u);

    // Then the rhythm is back: passes of 1/60 s. The shortest of five, so that
    // a busy machine that delays one wake-up does not fail the check.
    host->run_pass();
    float shortest = MAX_PASS_TIME;
    for (int i = 0; i < 5; ++i) {
        host->run_pass();
        shortest = std::min(shortest, std::stof(server.py_eval("dts[-1]")));
    }
    EXPECT_LT(shortest, 2.0f * PASS_TIME);
}
