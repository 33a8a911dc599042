// End-to-end tests of the server's projectiles, objectives and master-server
// link: real server processes on a small map, scripted test clients and a
// stand-in master server.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

#include "masterlistener.h"
#include "serverprocess.h"
#include "testclient.h"
#include "e2e_helpers.h"

namespace {

constexpr int INTEL = 0;
constexpr int CRATE = 4;
constexpr int HANDGUN = 2;
constexpr int BLOCKS = 1;
constexpr int RPG = 4;

// Where things stand on the test map (fixtures/objectives/objectives.json).
const glm::vec3 GREEN_SPAWN(-150.0f, 0.0f, 0.0f);
const glm::vec3 BLUE_SPAWN(150.0f, 0.0f, 0.0f);
const glm::vec3 BLUE_INTEL(-150.0f, 120.0f, 0.0f);
const glm::vec3 NEAR_CRATE(0.0f, 150.0f, 0.0f);

// The bundled game scripts with some settings changed ("NAME = value").
std::string bundled_script(const std::map<std::string, std::string>& settings)
{
    std::string text = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
    for (const auto& s : settings) {
        std::regex line("(^|\n)" + s.first + " = [^\n#]*");
        text = std::regex_replace(
            text, line, "$1" + s.first + " = " + s.second + " ", std::regex_constants::format_first_only);
    }
    return text;
}

// A server on the test map "objectives" (then "testmap") with the bundled
// rules; timer: the map's seconds.
class MapServer : public ServerProcess
{
public:
    MapServer(std::map<std::string, std::string> settings, int timer = 600, const std::string& env = "")
        : ServerProcess(script_for(settings), env)
    {
        std::string map = read_file(std::string(BF_TEST_SOURCE_DIR) + "/fixtures/objectives/objectives.json");
        map = std::regex_replace(map, std::regex("\"timer\": [0-9]+"), "\"timer\": " + std::to_string(timer));
        std::ofstream(dir + "/data/maps/objectives.json") << map;
    }

private:
    static std::string script_for(std::map<std::string, std::string> settings)
    {
        settings.emplace("MAP_ROTATION", "[\"objectives\", \"testmap\"]");
        settings.emplace("ROUND_END_DELAY", "1.0");
        return bundled_script(settings);
    }
};

// Puts players on teams at once and waits for their respawns (3 s).
bool spawn_teams(const std::vector<std::pair<TestClient*, int>>& players)
{
    std::vector<size_t> from;
    for (const auto& p : players) {
        from.push_back(p.first->received.size());
        p.first->set_team(p.second);
    }
    bool ok = true;
    for (size_t i = 0; i < players.size(); ++i)
        ok = wait_alive(*players[i].first, from[i]) && ok;
    return ok;
}

// The muzzle of a character looking along +x (look angle 0).
glm::vec3 gun_of(const glm::vec3& position)
{
    return position + glm::vec3(20.0f, -10.0f, 40.0f);
}

// Fires the handgun at another player's body; shots counts the trigger pulls.
void shoot_at(TestClient& shooter, TestClient& target, int shots)
{
    glm::vec3 from = position(shooter), to(0.0f);
    ASSERT_TRUE(position_of(shooter, target.player_id, to));
    glm::vec3 direction = glm::normalize(to + glm::vec3(0.0f, 0.0f, 20.0f) - gun_of(from));
    for (int i = 0; i < shots; ++i) {
        shooter.shoot(direction);
        shooter.pump(0.15); // handgun cooldown 0.1 s
    }
}

// The id of the intel of a team, from the entity messages a client saw.
int intel_id(const TestClient& client, int team)
{
    std::map<int, int> types;
    int found = -1;
    for (const Received& r : client.received) {
        if (r.packet->type == PacketInfo<CreateEntity>::type) {
            auto* create = static_cast<CreateEntity*>(r.packet.get());
            types[create->id] = create->entity_type;
        } else if (r.packet->type == PacketInfo<ChangeEntity>::type) {
            auto* change = static_cast<ChangeEntity*>(r.packet.get());
            if (types[change->id] == INTEL && change->team == team)
                found = change->id;
        }
    }
    return found;
}

std::vector<ChangeEntity*> changes_of(const TestClient& client, int id, size_t from)
{
    std::vector<ChangeEntity*> out;
    for (ChangeEntity* change : client.all<ChangeEntity>(from)) {
        if (change->id == id)
            out.push_back(change);
    }
    return out;
}

bool has_chat(const TestClient& client, const std::string& text, size_t from = 0)
{
    for (ServerChatPacket* chat : client.all<ServerChatPacket>(from)) {
        if (chat->text == text)
            return true;
    }
    return false;
}

bool has_sample(const TestClient& client, const std::string& name, bool event, size_t from = 0)
{
    for (PlaySample* sample : client.all<PlaySample>(from)) {
        if (sample->name == name && sample->event == event)
            return true;
    }
    return false;
}

} // namespace

// A whole round on the bundled rules: two teams, a kill that scores, the
// enemy intel picked up, carried home and captured, a spawn point healing its
// team, and the timer ending the round and starting the next map.
TEST(ObjectivesTest, MatchOnTheBundledRules)
{
    MapServer server({}, 24);
    ASSERT_TRUE(server.start()) << server.err();
    auto green = join(server, "green");
    auto blue = join(server, "blue");
    ASSERT_TRUE(spawn_teams({{green.get(), 1}, {blue.get(), 2}}));
    double round_start = test_now();
    // Landing on their own spawn points heals both at once.
    EXPECT_TRUE(green->wait_until(
        [&] { return has_sample(*green, "heal", false) && has_sample(*blue, "heal", false); }, 5.0));

    // A handgun bullet takes 10 of 100 hit points: the tenth kills.
    walk_to(*green, glm::vec3(0.0f, 0.0f, 0.0f));
    walk_to(*blue, glm::vec3(60.0f, 0.0f, 0.0f));
    green->set_tool(HANDGUN);
    size_t g = green->received.size(), b = blue->received.size();
    shoot_at(*green, *blue, 9);
    blue->wait_until([&] { return blue->count<HPPacket>(b) >= 9 && green->count<HitPacket>(g) >= 9; }, 5.0);
    std::vector<int> hp;
    for (HPPacket* packet : blue->all<HPPacket>(b)) {
        EXPECT_TRUE(packet->damaged);
        hp.push_back(packet->hp);
    }
    EXPECT_EQ(hp, (std::vector<int> {90, 80, 70, 60, 50, 40, 30, 20, 10})) << server.out();
    EXPECT_EQ(green->count<HitPacket>(g), 9u);
    EXPECT_EQ(blue->count<KillPacket>(b), 0u);
    shoot_at(*green, *blue, 1);
    KillPacket* kill = blue->wait_for<KillPacket>(b, 2.0);
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->victim, blue->player_id);
    EXPECT_EQ(kill->killer, green->player_id);
    ASSERT_TRUE(green->wait_until(
        [&] {
            auto scores = green->all<ScorePacket>(g);
            return !scores.empty() && scores.back()->id == green->player_id && scores.back()->score == 1;
        },
        2.0))
        << "a kill scores one point";

    // The blue intel: picked up by green, carried home and captured.
    int intel = intel_id(*green, 2);
    ASSERT_GE(intel, 0);
    g = green->received.size();
    b = blue->received.size();
    walk_to(*green, BLUE_INTEL);
    blue->wait_until(
        [&] {
            auto changes = changes_of(*blue, intel, b);
            return !changes.empty() && changes.back()->carrier == green->player_id
                && has_chat(*blue, "green of the Greenites has the Bluekins intel!", b);
        },
        5.0);
    auto carried = changes_of(*blue, intel, b);
    ASSERT_FALSE(carried.empty()) << server.out();
    EXPECT_EQ(carried.back()->carrier, green->player_id);
    EXPECT_TRUE(has_chat(*blue, "green of the Greenites has the Bluekins intel!", b));

    size_t before_capture = green->received.size();
    walk_to(*green, GREEN_SPAWN);
    ASSERT_TRUE(green->wait_until([&] { return has_sample(*green, "capture", true, before_capture); }, 2.0));
    blue->wait_until(
        [&] {
            auto changes = changes_of(*blue, intel, b);
            auto told = blue->all<ScorePacket>(b);
            return !changes.empty() && changes.back()->carrier == 255
                && has_chat(*blue, "green captured the intel for the Greenites! (1 - 0)", b) && !told.empty()
                && told.back()->score == 11;
        },
        5.0);
    auto home = changes_of(*blue, intel, b);
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(home.back()->carrier, 255);
    EXPECT_NEAR(glm::length(home.back()->position - BLUE_INTEL), 0.0f, 0.01f) << "the intel is home";
    EXPECT_TRUE(has_chat(*blue, "green captured the intel for the Greenites! (1 - 0)", b));
    EXPECT_FALSE(has_chat(*blue, "green dropped the intel.", b)) << "a capture is no loss";
    auto scores = blue->all<ScorePacket>(b);
    ASSERT_FALSE(scores.empty());
    EXPECT_EQ(scores.back()->id, green->player_id);
    EXPECT_EQ(scores.back()->score, 11);

    // Blue, respawned, hurts green standing on the green spawn point; the
    // spawn point heals green once its heal timer (10 s) has run out.
    glm::vec3 green_at = position(*green);
    ASSERT_LT(glm::length(glm::vec2(green_at - GREEN_SPAWN)), 20.0f);
    ASSERT_TRUE(wait_alive(*blue, b, 4.0)) << "the killed player respawns";
    walk_to(*blue, glm::vec3(-90.0f, 0.0f, 0.0f));
    blue->set_tool(HANDGUN);
    g = green->received.size();
    shoot_at(*blue, *green, 3);
    green->wait_until([&] { return green->count<HPPacket>(g) > 0; }, 5.0);
    auto hurt = green->all<HPPacket>(g);
    ASSERT_FALSE(hurt.empty());
    EXPECT_LE(hurt.back()->hp, 90);
    EXPECT_TRUE(hurt.back()->damaged);
    ASSERT_TRUE(green->wait_until(
        [&] {
            auto now = green->all<HPPacket>(g);
            return now.back()->hp == 100 && !now.back()->damaged;
        },
        12.0))
        << "the own spawn point heals";
    EXPECT_GE(test_now() - round_start, 9.5) << "not before the heal timer ran out";

    // The timer runs out: the round is green's, and the next map follows.
    g = green->received.size();
    ServerInfo* next = green->wait_for<ServerInfo>(g, 20.0);
    ASSERT_NE(next, nullptr) << server.out();
    EXPECT_EQ(next->map_id, "testmap");
    EXPECT_TRUE(has_chat(*green, "The Greenites win the round!", g));
    EXPECT_TRUE(has_chat(*green, "Next map: testmap", g));
    EXPECT_TRUE(has_sample(*green, "roundend", true, g));
    EXPECT_NE(green->wait_for<TimerPacket>(g, 2.0), nullptr);
    EXPECT_EQ(server.err(), "");
}

// Crates stand on the slot nearest the drawn team, give 4 rockets each (at
// most 10), and the next one comes a spawn period after the last was taken.
// The rockets then explode at a row of blocks: blocks and players in the open
// around the blast are hurt, and every client removes the same blocks.
TEST(ObjectivesTest, CratesGiveRocketsThatBlastBlocksAndPlayers)
{
    MasterListener master;
    ASSERT_TRUE(master.open());
    MapServer server({{"MAX_CRATES", "1"}, {"CRATE_SPAWN_TIME", "1.0"}}, 600,
        "BF_MASTER=127.0.0.1:" + std::to_string(master.port));
    ASSERT_TRUE(server.start()) << server.err();
    auto green = join(server, "green");
    auto blue = join(server, "blue");
    ASSERT_TRUE(spawn_teams({{green.get(), 1}, {blue.get(), 2}}));
    // Healed on landing, before the heals counted below.
    ASSERT_TRUE(green->wait_until([&] { return has_sample(*green, "heal", false); }, 5.0));

    size_t g = green->received.size();
    walk_to(*green, NEAR_CRATE);
    ASSERT_TRUE(green->wait_until(
        [&] {
            auto ammo = green->all<SetAmmo>(g);
            return !ammo.empty() && ammo.back()->tool == RPG && ammo.back()->ammo == 10;
        },
        12.0))
        << server.out();
    std::vector<int> rockets;
    for (SetAmmo* ammo : green->all<SetAmmo>(g)) {
        if (ammo->tool == RPG)
            rockets.push_back(ammo->ammo);
    }
    EXPECT_EQ(rockets, (std::vector<int> {4, 8, 10})) << "4 a crate, 10 at most";
    int heals = 0;
    for (PlaySample* sample : green->all<PlaySample>(g))
        heals += sample->name == "heal" && !sample->event;
    EXPECT_EQ(heals, 3);
    // Each crate at the near slot; each after the last one was taken.
    std::map<int, bool> crates;
    double taken = -1.0;
    std::vector<double> gaps;
    for (size_t i = 0; i < green->received.size(); ++i) {
        const Received& r = green->received[i];
        if (r.packet->type == PacketInfo<CreateEntity>::type) {
            auto* create = static_cast<CreateEntity*>(r.packet.get());
            crates[create->id] = create->entity_type == CRATE;
            if (create->entity_type == CRATE && taken >= 0.0)
                gaps.push_back(r.time - taken);
        } else if (r.packet->type == PacketInfo<ChangeEntity>::type) {
            auto* change = static_cast<ChangeEntity*>(r.packet.get());
            if (crates[change->id]) {
                EXPECT_NEAR(glm::length(change->position - NEAR_CRATE), 0.0f, 0.01f);
            }
        } else if (r.packet->type == PacketInfo<DestroyEntity>::type) {
            if (crates[static_cast<DestroyEntity*>(r.packet.get())->id])
                taken = r.time;
        }
    }
    ASSERT_GE(gaps.size(), 2u);
    for (double gap : gaps) {
        EXPECT_GT(gap, 0.9);
        EXPECT_LT(gap, 3.0);
    }

    // A row of blocks in front of green, two block widths apart, and one block
    // far to the side.
    green->set_tool(BLOCKS);
    green->pump(0.1);
    const glm::vec3 row[] = {{20.0f, 290.0f, 16.0f}, {116.0f, 290.0f, 16.0f}, {-76.0f, 290.0f, 16.0f}};
    const glm::vec3 far_block(-160.0f, 150.0f, 16.0f);
    size_t w = blue->received.size();
    for (const glm::vec3& spot : row) {
        green->build(spot, RGBColor(200, 10, 10));
        green->pump(0.25);
    }
    green->build(far_block, RGBColor(10, 10, 200));
    blue->wait_until(
        [&] {
            size_t n = 0;
            for (BuildBlocks* built : blue->all<BuildBlocks>(w))
                n += built->blocks.size();
            return n >= 4;
        },
        5.0);
    std::vector<glm::vec3> blocks; // the blue client's block list, in its order
    for (BuildBlocks* built : blue->all<BuildBlocks>(w)) {
        for (const ColorBlock& block : built->blocks)
            blocks.push_back(block.position);
    }
    ASSERT_EQ(blocks.size(), 4u);

    walk_to(*blue, glm::vec3(150.0f, 260.0f, 0.0f));
    green->set_tool(RPG);
    green->pump(0.1);
    g = green->received.size();
    w = blue->received.size();
    // Aimed at the ground some 40 units short of the row: a rocket that met a
    // block's face, or sank a step into it, would put the blast centre so close
    // behind that block that it shields a side block from the blast.
    glm::vec3 gun = gun_of(position(*green));
    green->shoot(glm::normalize(glm::vec3(gun.x, 225.0f, 0.0f) - gun));
    // The flight takes well under a second; a busy machine may stretch it.
    // The blast's messages (blocks removed, hit points, the hit marker) are
    // all sent in the same pass.
    green->wait_until(
        [&] {
            return green->count<RemoveBlocks>(g) >= 3 && blue->count<RemoveBlocks>(w) >= 3
                && blue->count<HPPacket>(w) >= 1 && green->count<HPPacket>(g) >= 1
                && green->count<HitPacket>(g) >= 1;
        },
        5.0);

    auto removed_green = green->all<RemoveBlocks>(g);
    auto removed_blue = blue->all<RemoveBlocks>(w);
    ASSERT_EQ(removed_green.size(), 3u) << "the row is blown away, the far block stays";
    ASSERT_EQ(removed_blue.size(), removed_green.size());
    for (size_t i = 0; i < removed_blue.size(); ++i) {
        EXPECT_EQ(removed_blue[i]->indices, removed_green[i]->indices);
        for (uint32_t index : removed_blue[i]->indices) {
            ASSERT_LT(index, blocks.size());
            blocks.erase(blocks.begin() + index);
        }
    }
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NEAR(glm::length(blocks[0] - far_block), 0.0f, 0.01f) << "the ordinals name the right blocks";
    // A newcomer is sent the same one block.
    auto late = join(server, "late");
    std::vector<glm::vec3> late_blocks;
    for (BuildBlocks* built : late->all<BuildBlocks>()) {
        for (const ColorBlock& block : built->blocks)
            late_blocks.push_back(block.position);
    }
    ASSERT_EQ(late_blocks.size(), 1u);
    EXPECT_NEAR(glm::length(late_blocks[0] - far_block), 0.0f, 0.01f);

    // Blue, in the open about 130 units away, and green itself are hurt.
    auto blue_hp = blue->all<HPPacket>(w);
    ASSERT_EQ(blue_hp.size(), 1u);
    EXPECT_TRUE(blue_hp[0]->damaged);
    EXPECT_GT(blue_hp[0]->hp, 15);
    EXPECT_LT(blue_hp[0]->hp, 55);
    auto green_hp = green->all<HPPacket>(g);
    ASSERT_EQ(green_hp.size(), 1u) << "the owner is not spared";
    EXPECT_TRUE(green_hp[0]->damaged);
    auto hits = green->all<HitPacket>(g);
    ASSERT_EQ(hits.size(), 1u) << "a hit marker for blue, none for oneself";
    EXPECT_EQ(hits[0]->id, blue->player_id);
    // A crate may refill the launcher meanwhile; the shot itself leaves 9.
    bool shot_counted = false;
    for (SetAmmo* ammo : green->all<SetAmmo>(g))
        shot_counted = shot_counted || (ammo->tool == RPG && ammo->ammo == 9);
    EXPECT_TRUE(shot_counted) << "the shot takes one of the 10 rockets";

    // The bundled scripts leave the master link off: nothing was announced.
    master.pump(0.2);
    EXPECT_EQ(master.connects, 0);
    EXPECT_EQ(server.err(), "");
}

// The intel of a carrier who is shot dead lies where he died and its own team
// cannot take it; a carrier who falls to his death sends it home at once.
TEST(ObjectivesTest, IntelDroppedWhereItsCarrierDies)
{
    MapServer server({});
    ASSERT_TRUE(server.start()) << server.err();
    auto green = join(server, "green");
    auto blue = join(server, "blue");
    ASSERT_TRUE(spawn_teams({{green.get(), 1}, {blue.get(), 2}}));
    int intel = intel_id(*blue, 2);
    ASSERT_GE(intel, 0);

    walk_to(*green, BLUE_INTEL);
    glm::vec3 died = walk_to(*green, glm::vec3(-60.0f, 120.0f, 0.0f));
    ASSERT_FALSE(changes_of(*blue, intel, 0).empty());
    ASSERT_EQ(changes_of(*blue, intel, 0).back()->carrier, green->player_id) << server.out();
    walk_to(*blue, glm::vec3(10.0f, 120.0f, 0.0f));
    blue->set_tool(HANDGUN);
    size_t b = blue->received.size(), g = green->received.size();
    shoot_at(*blue, *green, 10);
    ASSERT_NE(green->wait_for<KillPacket>(g, 2.0), nullptr);
    blue->wait_until(
        [&] {
            return !changes_of(*blue, intel, b).empty() && has_chat(*blue, "green dropped the intel.", b);
        },
        5.0);
    auto dropped = changes_of(*blue, intel, b);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->carrier, 255);
    EXPECT_LT(glm::length(dropped[0]->position - died), 5.0f) << "it lies where the carrier died";
    EXPECT_TRUE(has_chat(*blue, "green dropped the intel.", b));

    // Its own team walks over it: nothing happens, and it does not go home early.
    walk_to(*blue, died);
    blue->pump(1.5);
    EXPECT_EQ(changes_of(*blue, intel, b).size(), 1u);
    EXPECT_FALSE(has_chat(*blue, "The intel has returned home.", b));
    walk_to(*blue, glm::vec3(100.0f, 0.0f, 0.0f));

    // Green, respawned, takes it again and runs off the edge of the map.
    ASSERT_TRUE(wait_alive(*green, g));
    walk_to(*green, died);
    blue->wait_until([&] { return changes_of(*blue, intel, b).back()->carrier == green->player_id; }, 5.0);
    ASSERT_EQ(changes_of(*blue, intel, b).back()->carrier, green->player_id);
    b = blue->received.size();
    g = green->received.size();
    // Off the edge of the floor (256 units out); then gravity alone.
    glm::vec3 edge = walk_to(*green, glm::vec3(-60.0f, 245.0f, 0.0f));
    for (int i = 1; i <= 3; ++i) {
        green->move(edge + glm::vec3(0.0f, 15.0f * float(i), 0.0f), false, 0.0f, 0.0f, false);
        green->pump(0.05);
    }
    KillPacket* fall = green->wait_for<KillPacket>(g, 10.0);
    ASSERT_NE(fall, nullptr) << "the fall kills";
    EXPECT_EQ(fall->killer, 255);
    blue->wait_until(
        [&] {
            return !changes_of(*blue, intel, b).empty() && has_chat(*blue, "green dropped the intel.", b);
        },
        5.0);
    auto home = changes_of(*blue, intel, b);
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0]->carrier, 255);
    EXPECT_NEAR(glm::length(home[0]->position - BLUE_INTEL), 0.0f, 0.01f) << "a fall sends it home at once";
    EXPECT_TRUE(has_chat(*blue, "green dropped the intel.", b));
    EXPECT_EQ(server.err(), "");
}

// The master link: registration with the port really listened on, player
// counts on joins and leaves (players only), and a new registration 20 s
// after the master server dropped the link. Runs alone (tests/objectives.cmake):
// the retry counts the server's passes, and a starved server counts late.
TEST(ObjectivesTest, MasterServerLink)
{
    MasterListener master;
    ASSERT_TRUE(master.open());
    MapServer server({{"MASTER", "True"}, {"SERVER_NAME", "\"Objectives test\""}}, 600,
        "BF_MASTER=127.0.0.1:" + std::to_string(master.port));
    ASSERT_TRUE(server.start()) << server.err();
    ASSERT_TRUE(master.wait_for(0, 0, 5.0)) << server.out();
    ASSERT_EQ(master.messages.size(), 1u);
    EXPECT_EQ(master.messages[0].name, "Objectives test");
    EXPECT_EQ(master.messages[0].port, server.port) << "the port the server listens on";
    EXPECT_NE(server.port, 7777);
    EXPECT_EQ(master.messages[0].reserved, 0);
    EXPECT_EQ(master.refused, 0) << "connect data 41";
    EXPECT_TRUE(server.wait_output("Connected to master server, adding to server list\n"));

    auto count_after = [&](size_t from) {
        if (!master.wait_for(1, from, 3.0))
            return -1;
        for (size_t i = from; i < master.messages.size(); ++i) {
            if (master.messages[i].type == 1)
                return master.messages[i].player_count;
        }
        return -1;
    };
    size_t m = master.messages.size();
    auto first = join(server, "first");
    EXPECT_EQ(count_after(m), 1);
    TestClient lurker; // connected, never joins: no player
    ASSERT_TRUE(lurker.connect(server.port));
    m = master.messages.size();
    auto second = join(server, "second");
    EXPECT_EQ(count_after(m), 2);
    m = master.messages.size();
    first->disconnect();
    EXPECT_EQ(count_after(m), 1);

    // The master server drops the link; the server tries again in 20 s.
    master.pump(0.2);
    m = master.messages.size();
    master.drop();
    double dropped = test_now();
    ASSERT_TRUE(server.wait_output("Disconnected from master, reconnecting in 20 seconds...\n", 3.0))
        << server.out();
    bool again = false;
    while (!again && test_now() - dropped < 26.0) {
        master.pump(0.05);
        second->pump(0.05); // keeps the players' connections alive
        again = !master.all(0).empty() && master.all(0).back().time > dropped;
    }
    ASSERT_TRUE(again) << server.out();
    double retry = master.all(0).back().time - dropped;
    EXPECT_GT(retry, 19.5);
    EXPECT_LT(retry, 23.0);
    EXPECT_EQ(master.all(1).size(), 3u) << "no count until the next join or leave";
    m = master.messages.size();
    second->disconnect();
    EXPECT_EQ(count_after(m), 0);
    EXPECT_EQ(server.err(), "");
}

// A server bound to a free port of its own choosing (PORT=0) announces the
// port it really got, and a name with a NUL in it does not spoil the fields.
TEST(ObjectivesTest, MasterServerLearnsTheBoundPort)
{
    MasterListener master;
    ASSERT_TRUE(master.open());
    MapServer server({{"MASTER", "True"}, {"SERVER_NAME", "\"Objectives\\x00 tail\""}}, 600,
        "PORT=0 BF_MASTER=127.0.0.1:" + std::to_string(master.port));
    ASSERT_TRUE(server.start()) << server.err();
    ASSERT_TRUE(master.wait_for(0, 0, 5.0)) << server.out();
    const MasterMessage& add = master.messages[0];
    EXPECT_EQ(add.name, "Objectives");
    EXPECT_EQ(add.reserved, 0);
    ASSERT_NE(add.port, 0);
    TestClient client;
    EXPECT_TRUE(client.connect(add.port)) << "players reach the server at the announced port";
}
