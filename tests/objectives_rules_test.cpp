// The server's objectives and projectiles on a real ServerHost in this
// process, where game time can be stepped: the intel's return timer, rocket
// blast numbers and cover, block removal, crates and spawn points.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "server_fixture.h"
#include "serverprocess.h"

namespace {

// Records the objective hooks; PICKUP and CAPTURE set what the handlers answer.
const char* RECORDING_SCRIPT = R"PY(
from bflib import server, constants

log = []
PICKUP = True
CAPTURE = True

class Player(object):
    def __init__(self, capsule):
        self.character = server.Character(capsule)
    def on_hit(self, attacker):
        return True
    def on_death(self, killer=None):
        pass
    def on_team(self, team):
        return True
    def on_chat(self, text, sample):
        return True
    def on_team_chat(self, text, sample):
        return True
    def on_intel_pickup(self):
        log.append(("pickup", self.character.get_name()))
        if PICKUP == "raise":
            raise RuntimeError("on_intel_pickup fails")
        return PICKUP
    def on_intel_capture(self):
        log.append(("capture", self.character.get_name()))
        if CAPTURE == "raise":
            raise RuntimeError("on_intel_capture fails")
        return CAPTURE
    def on_intel_lose(self):
        log.append(("lose", self.character.get_name()))
    def on_destroy(self):
        pass

class Game(object):
    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.master = False
        self.name = "objectives"
        self.max_crates = 0
        self.crate_spawn_time = 1000.0
    def on_start(self):
        self.server.set_map("objectives")
    def update(self, dt):
        pass
    def create_character(self, capsule):
        return Player(capsule)
    def on_intel_return(self):
        log.append(("return",))

def create_server(capsule):
    return Game(capsule)
)PY";

const glm::vec3 GREEN_SPAWN(-150.0f, 0.0f, 1.0f);
const glm::vec3 BLUE_INTEL(-150.0f, 120.0f, 0.0f);

class ObjectivesRulesTest : public ::testing::Test
{
protected:
    std::unique_ptr<InProcessServer> server;
    TestClient* ca = nullptr;
    TestClient* cb = nullptr;
    Character* a = nullptr; // team 1
    Character* b = nullptr; // team 2

    void SetUp() override
    {
        std::string map = read_file(std::string(BF_TEST_SOURCE_DIR) + "/fixtures/objectives/objectives.json");
        server = std::make_unique<InProcessServer>(RECORDING_SCRIPT,
            std::vector<std::pair<std::string, std::string>> {{"data/maps/objectives.json", map}});
        ASSERT_EQ(server->host->get_map()->name, "Objectives");
        ASSERT_TRUE(server->spawn_opponents(ca, cb, a, b));
    }

    ServerWorld* world() { return server->host->world; }
    std::string log() { return server->py_eval("log"); }

    Intel* intel_of(int team)
    {
        for (World::WorldObject* o : world()->objects) {
            if (o->type != World::ENTITY_OBJECT || o->destroyed)
                continue;
            auto* e = static_cast<World::Entity*>(o);
            if (e->entity_type == World::INTEL_ENTITY && e->team == team)
                return static_cast<Intel*>(e);
        }
        return nullptr;
    }
};

float distance(const glm::vec3& p, const glm::vec3& q)
{
    return glm::length(p - q);
}

} // namespace

// Dropped by a shot carrier: home after 60 s with one on_intel_return. A fall
// sends it home at once; a capture after a new pickup cancels the old countdown.
TEST_F(ObjectivesRulesTest, IntelReturnTimer)
{
    Intel* intel = intel_of(2);
    ASSERT_NE(intel, nullptr);
    const glm::vec3 away(0.0f, -120.0f, 0.0f);

    // A fall: home at once, no countdown.
    intel->set_character(a);
    a->last_velocity = glm::vec3(0.0f, 0.0f, -2500.0f);
    a->kill();
    EXPECT_EQ(intel->carrier, nullptr);
    EXPECT_LT(distance(intel->get_position(true), BLUE_INTEL), 0.01f);
    EXPECT_LE(intel->return_timer, 0.0f);
    EXPECT_EQ(log(), "[('lose', 'a')]");

    // Shot: it lies where the carrier was and counts down from 60.
    server->run_for(RESPAWN_TIME + 0.1f);
    ASSERT_FALSE(a->dead);
    a->set_position(away);
    a->last_velocity = glm::vec3(0.0f);
    intel->set_character(a);
    a->kill();
    EXPECT_LT(distance(intel->get_position(true), away), 1.0f);
    EXPECT_FLOAT_EQ(intel->return_timer, 60.0f);

    // Picked up again after 30 s: the countdown pauses while carried, and the
    // capture that follows takes it home for good.
    server->run_for(30.0f);
    ASSERT_FALSE(a->dead);
    a->set_position(away + glm::vec3(0.0f, -60.0f, 0.0f)); // off its spawn point
    intel->set_character(a);
    server->run_for(40.0f);
    EXPECT_EQ(intel->carrier, a) << "no return while carried";
    intel->reset();
    EXPECT_EQ(intel->carrier, nullptr);
    EXPECT_LT(distance(intel->get_position(true), BLUE_INTEL), 0.01f);
    server->run_for(35.0f);
    EXPECT_EQ(log(), "[('lose', 'a'), ('lose', 'a')]")
        << "a capture is no loss, and the old countdown died with it";

    // A fresh drop: home after 60 s, announced once.
    a->set_position(away);
    a->last_velocity = glm::vec3(0.0f);
    intel->set_character(a);
    a->kill();
    size_t from = cb->received.size();
    server->run_for(59.5f);
    EXPECT_LT(distance(intel->get_position(true), away), 1.0f);
    EXPECT_EQ(log().find("return"), std::string::npos);
    server->run_for(1.0f);
    EXPECT_LT(distance(intel->get_position(true), BLUE_INTEL), 0.01f);
    EXPECT_EQ(server->py_eval("[e for e in log if e[0] == 'return']"), "[('return',)]");
    auto changes = cb->all<ChangeEntity>(from);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back()->id, intel->id);
    EXPECT_LT(distance(changes.back()->position, BLUE_INTEL), 0.01f);
    server->run_for(2.0f);
    EXPECT_EQ(server->py_eval("len([e for e in log if e[0] == 'return'])"), "1");
}

// A blast 100 units from a player in the open takes 75 hit points; a player
// behind a block takes nothing; blocks take whole points and go at the sixth.
TEST_F(ObjectivesRulesTest, RocketBlastByDistanceAndCover)
{
    // Everything at one height, standing in the air for the instant of the blast.
    b->set_position(glm::vec3(100.0f, -150.0f, 200.0f));
    const glm::vec3 center = b->get_center(true) - glm::vec3(100.0f, 0.0f, 0.0f);
    const glm::vec3 diagonal = glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f));
    a->set_position(a->get_position() + (center + diagonal * 254.0f) - a->get_center(true));
    ASSERT_LT(distance(a->get_center(true), center + diagonal * 254.0f), 0.01f);
    // The shield: 178 units out on the way to a, f = 0.555, 5 points: it stays.
    auto* shield = new BlockObject(server->host, center + diagonal * 178.0f, RGBColor(1, 1, 1));
    // 100 units out the other way: 7 points, removed.
    auto* near_block
        = new BlockObject(server->host, center + glm::vec3(0.0f, -100.0f, 0.0f), RGBColor(2, 2, 2));
    size_t fb = cb->received.size();
    auto* rocket = new Rocket(world(), center, glm::vec3(1.0f, 0.0f, 0.0f), a);
    rocket->set_position(center);
    rocket->set_velocity(glm::vec3(0.0f));
    rocket->destroy();

    EXPECT_FLOAT_EQ(b->hp, 25.0f) << "int((1 - 100/400) x 10 x 10) = 75";
    EXPECT_FLOAT_EQ(a->hp, 100.0f) << "behind a block";
    EXPECT_EQ(shield->damage, 5);
    EXPECT_FALSE(shield->destroyed);
    EXPECT_EQ(near_block->damage, 7);
    EXPECT_TRUE(near_block->destroyed);
    server->pump(0.05);
    auto removed = cb->all<RemoveBlocks>(fb);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->indices, (std::vector<uint32_t> {1})) << "the second block of the list";

    // One bullet point more: 6 is more than 5, the shield goes too.
    fb = cb->received.size();
    Bullet* bullet = new Bullet(world(), glm::vec3(0.0f, 0.0f, 3000.0f), glm::vec3(0.0f, 0.0f, 1.0f), a);
    bullet->on_hit(shield);
    bullet->destroy();
    EXPECT_TRUE(shield->destroyed);
    server->pump(0.05);
    removed = cb->all<RemoveBlocks>(fb);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->indices, (std::vector<uint32_t> {0}));
    // A removed block takes no more damage and is not announced twice.
    fb = cb->received.size();
    shield->apply_damage(10.0f, nullptr);
    server->pump(0.05);
    EXPECT_EQ(cb->count<RemoveBlocks>(fb), 0u);

    // A rocket in flight at 1000 units/s bursts one sub-step (16.7 units)
    // back from its body: with the body 116.7 units from b, b is 100 away.
    b->hp = 100.0f;
    auto* flying = new Rocket(world(), center, glm::vec3(1.0f, 0.0f, 0.0f), a);
    flying->set_position(center + glm::vec3(1000.0f / 60.0f, 0.0f, 0.0f) * -1.0f);
    flying->set_velocity(glm::vec3(-1000.0f, 0.0f, 0.0f));
    flying->destroy();
    EXPECT_FLOAT_EQ(b->hp, 25.0f);
}

// A crate gives 4 rockets (up to 10) to whoever touches it first, a dead
// spectator included, and frees its slot; a spawn point heals its own team only.
TEST_F(ObjectivesRulesTest, CratesAndSpawnPoints)
{
    ASSERT_EQ(server->host->crates.size(), 2u);
    TestClient* cc = server->join("spectator");
    ASSERT_NE(cc, nullptr);
    Character* spectator = server->character(cc);
    ASSERT_TRUE(spectator->dead);
    CrateData* slot = &server->host->crates[0];
    struct Case
    {
        const char* who;
        TestClient* client;
        Character* character;
        int rockets_before, rockets_after;
    } cases[] = {{"a dead spectator", cc, spectator, 0, 4}, {"a player with 8 rockets", ca, a, 8, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const glm::vec3 spot = c.character->get_position(true);
        new Crate(server->host, spot, slot);
        EXPECT_EQ(server->host->crate_count, 1);
        EXPECT_TRUE(slot->present);
        Tool* rpg = c.character->get_tool(RPG_TOOL);
        rpg->set(c.rockets_before);
        size_t from = c.client->received.size();
        c.character->set_position(spot, false);
        server->run_for(0.2f);
        EXPECT_EQ(rpg->ammo, c.rockets_after);
        EXPECT_EQ(server->host->crate_count, 0);
        EXPECT_FALSE(slot->present);
        auto ammo = c.client->all<SetAmmo>(from);
        ASSERT_EQ(ammo.size(), 1u);
        EXPECT_EQ(ammo[0]->tool, RPG_TOOL);
        EXPECT_EQ(ammo[0]->ammo, c.rockets_after);
        auto samples = c.client->all<PlaySample>(from);
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0]->name, "heal");
        EXPECT_FALSE(samples[0]->event);
    }

    // Both hurt, both on the green spawn point: only green is healed.
    a->hp = 50.0f;
    b->hp = 50.0f;
    a->heal_timer = 0.0f;
    b->heal_timer = 0.0f;
    a->set_position(GREEN_SPAWN + glm::vec3(0.0f, 0.0f, 5.0f));
    b->set_position(GREEN_SPAWN + glm::vec3(0.0f, 5.0f, 5.0f));
    server->run_for(0.3f);
    EXPECT_FLOAT_EQ(a->hp, 100.0f);
    EXPECT_FLOAT_EQ(b->hp, 50.0f);
    EXPECT_GT(a->heal_timer, 9.0f) << "the next heal waits 10 s";
}

// A failing pickup or capture hook vetoes it; a vetoed capture keeps the
// intel with its carrier.
TEST_F(ObjectivesRulesTest, ObjectiveHooksVeto)
{
    Intel* intel = intel_of(2);
    ASSERT_NE(intel, nullptr);
    struct Case
    {
        const char* answer;
    } cases[] = {{"False"}, {"'raise'"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(server->py_exec(std::string("PICKUP = ") + c.answer + "\nlog[:] = []"));
        a->set_position(BLUE_INTEL + glm::vec3(0.0f, 0.0f, 5.0f));
        server->run_for(0.2f);
        EXPECT_EQ(intel->carrier, nullptr) << c.answer;
        EXPECT_EQ(server->py_eval("log[0]"), "('pickup', 'a')") << c.answer;
    }
    // Its own team cannot take it.
    ASSERT_TRUE(server->py_exec("PICKUP = True\nlog[:] = []"));
    a->set_position(GREEN_SPAWN + glm::vec3(0.0f, -80.0f, 5.0f));
    b->set_position(BLUE_INTEL + glm::vec3(0.0f, 0.0f, 5.0f));
    server->run_for(0.2f);
    EXPECT_EQ(intel->carrier, nullptr);
    EXPECT_EQ(log(), "[]");
    b->set_position(glm::vec3(150.0f, 0.0f, 5.0f));
    // Nor can a dead enemy.
    Intel* green_intel = intel_of(1);
    ASSERT_NE(green_intel, nullptr);
    b->kill();
    b->set_position(green_intel->get_position(true) + glm::vec3(0.0f, 0.0f, 5.0f));
    server->run_for(0.2f);
    EXPECT_EQ(green_intel->carrier, nullptr);
    EXPECT_EQ(log(), "[]");

    a->set_position(BLUE_INTEL + glm::vec3(0.0f, 0.0f, 5.0f));
    server->run_for(0.2f);
    ASSERT_EQ(intel->carrier, a);
    for (const Case& c : cases) {
        ASSERT_TRUE(server->py_exec(std::string("CAPTURE = ") + c.answer + "\nlog[:] = []"));
        a->set_position(GREEN_SPAWN + glm::vec3(0.0f, 0.0f, 5.0f));
        server->run_for(0.2f);
        EXPECT_EQ(intel->carrier, a) << c.answer;
        EXPECT_EQ(server->py_eval("log[0]"), "('capture', 'a')") << c.answer;
    }
    ASSERT_TRUE(server->py_exec("CAPTURE = True\nlog[:] = []"));
    server->run_for(0.2f);
    EXPECT_EQ(intel->carrier, nullptr);
    EXPECT_LT(distance(intel->get_position(true), BLUE_INTEL), 0.01f);
    EXPECT_EQ(log(), "[('capture', 'a')]");
}
