// A whole game end to end: the real game scene in this process joins a real
// server process while scripted clients play, and its mirrored world must
// match what the server announced.
#include "game_fixture.h"

#include <iomanip>
#include <map>
#include <memory>
#include <sstream>

#include "configfile.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "serverprocess.h"
#include "testclient.h"
#include "timer.h"

namespace {

// The server's announcements as one client received them, applied by the
// rules of the messages themselves.
struct Announced
{
    struct Player
    {
        std::string name;
        int team = 0;
        int score = 0;
        bool dead = true;
    };
    struct Thing
    {
        int kind = 0;
        int team = 255;
        int carrier = 255;
    };
    std::map<int, Player> players;
    std::map<int, Thing> entities;
    std::vector<ColorBlock> blocks;
    size_t removed = 0; // blocks the server removed

    explicit Announced(const TestClient& client)
    {
        for (const Received& r : client.received)
            apply(*r.packet.get());
    }

    void apply(Packet& packet)
    {
        switch (ServerPacketType(packet.type)) {
        case ServerPacketType::ServerInfo:
            entities.clear();
            blocks.clear();
            break;
        case ServerPacketType::SpawnPacket: {
            auto& p = static_cast<SpawnPacket&>(packet);
            if (p.id == 255)
                break;
            if (players.count(p.id) == 0) {
                players[p.id].name = p.name;
                players[p.id].team = p.team;
            }
            players[p.id].dead = p.dead;
            break;
        }
        case ServerPacketType::DestroyPacket:
            players.erase(static_cast<DestroyPacket&>(packet).id);
            break;
        case ServerPacketType::KillPacket: {
            auto found = players.find(static_cast<KillPacket&>(packet).victim);
            if (found != players.end())
                found->second.dead = true;
            break;
        }
        case ServerPacketType::ScorePacket: {
            auto& p = static_cast<ScorePacket&>(packet);
            if (players.count(p.id))
                players[p.id].score = p.score;
            break;
        }
        case ServerPacketType::ServerSetTeam: {
            auto& p = static_cast<ServerSetTeam&>(packet);
            if (players.count(p.id))
                players[p.id].team = p.team;
            break;
        }
        case ServerPacketType::CreateEntity: {
            auto& p = static_cast<CreateEntity&>(packet);
            entities[p.id] = Thing {p.entity_type, 255, 255};
            break;
        }
        case ServerPacketType::ChangeEntity: {
            auto& p = static_cast<ChangeEntity&>(packet);
            auto found = entities.find(p.id);
            if (found == entities.end())
                break;
            found->second.team = p.team;
            found->second.carrier = players.count(p.carrier) ? p.carrier : 255;
            break;
        }
        case ServerPacketType::DestroyEntity:
            entities.erase(static_cast<DestroyEntity&>(packet).id);
            break;
        case ServerPacketType::BuildBlocks: {
            auto& p = static_cast<BuildBlocks&>(packet);
            blocks.insert(blocks.end(), p.blocks.begin(), p.blocks.end());
            break;
        }
        case ServerPacketType::RemoveBlocks: {
            auto& p = static_cast<RemoveBlocks&>(packet);
            std::vector<bool> gone(blocks.size(), false);
            for (uint32_t index : p.indices) {
                if (index < blocks.size() && !gone[index]) {
                    gone[index] = true;
                    removed++;
                }
            }
            std::vector<ColorBlock> kept;
            for (size_t i = 0; i < blocks.size(); i++) {
                if (!gone[i])
                    kept.push_back(blocks[i]);
            }
            blocks.swap(kept);
            break;
        }
        default:
            break;
        }
    }
};

// The latest snapshot position of a player as a client received it.
glm::vec3 last_position(const TestClient& client, int id)
{
    glm::vec3 position(0.0f);
    for (WorldPacket* world : client.all<WorldPacket>()) {
        for (const PlayerData& p : world->players) {
            if (p.id == id)
                position = p.position;
        }
    }
    return position;
}

class GameEndToEnd : public ::testing::Test
{
protected:
    GameManager* manager = game_manager();
    ServerProcess server;
    std::vector<std::unique_ptr<TestClient>> clients;
    // The game services its connection once a frame and nowhere else: the
    // longest time between two frames is the longest the server went
    // unanswered by this process.
    double started = bf_get_time();
    double last_frame = 0.0;
    double longest_gap = 0.0;
    double longest_gap_at = 0.0;    // seconds into the test
    bool connected = false;         // the game's connection was established once
    enet_uint32 heard = 0;          // enet time the game last heard from the server; 0 never
    double dropped_at = -1.0;       // seconds into the test when it ended; -1 while it lasts
    double unheard = 0.0;           // seconds the game had not heard from the server when it ended
    mutable bool explained = false; // a failure has said why it ended

    void TearDown() override
    {
        if (dropped_at >= 0.0 && !explained)
            ADD_FAILURE() << why_dropped() << server.out();
        if (manager->scene == game_scene)
            game_scene->disconnect();
        run_frames_until([&] { return manager->scene == main_menu_scene; }, 2.0);
    }

    // Notes the game's frames and the state of its connection; called before
    // every frame.
    void watch_game()
    {
        double now = bf_get_time();
        if (last_frame > 0.0 && now - last_frame > longest_gap) {
            longest_gap = now - last_frame;
            longest_gap_at = now - started;
        }
        last_frame = now;
        if (manager->scene == game_scene && game_scene->peer != nullptr) {
            connected = true;
            if (game_scene->peer->peer != nullptr)
                heard = game_scene->peer->peer->lastReceiveTime;
        } else if (connected && dropped_at < 0.0) {
            dropped_at = now - started;
            unheard = heard != 0 ? (enet_time_get() - heard) / 1000.0 : -1.0;
        }
    }

    // What the frames say about a connection the test did not end (the
    // test ends it only in TearDown).
    std::string why_dropped() const
    {
        std::ostringstream text;
        text << std::fixed << std::setprecision(1) << "the game's connection to the server ended "
             << dropped_at << " s into the test, ";
        if (unheard >= 0.0)
            text << "the game having last heard from the server " << unheard << " s before; ";
        else
            text << "the game having never heard from the server; ";
        // enet may give up on a connection that has acknowledged nothing for
        // 5 s, its least time-out (silence_deadline.h: when it must give up).
        if (longest_gap >= 4.5)
            text << "this process went " << longest_gap << " s without a frame (" << longest_gap_at
                 << " s into the test): the machine starved it past the connection's time-out of 5 s";
        else
            text << "its frames were at most " << longest_gap << " s apart: this process did not starve it";
        text << "; the \"Peer\" lines of the game and of the server say which side ended it and when "
             << "each last heard from the other\n";
        explained = true;
        return text.str();
    }

    // Frames of the game and service of every scripted client together, so
    // that nobody waits unserved.
    bool until(const std::function<bool()>& cond, double timeout = 10.0)
    {
        return run_frames_until(
            [&] {
                watch_game();
                if (!clients.empty())
                    clients.front()->pump(0.0);
                return cond();
            },
            timeout, TestClient::serve_while);
    }
    void settle(double seconds)
    {
        double end = bf_get_time() + seconds;
        until([&] { return bf_get_time() > end; }, seconds + 1.0);
    }

    TestClient* join(const std::string& name)
    {
        clients.push_back(std::make_unique<TestClient>());
        TestClient* client = clients.back().get();
        // Started here and waited for among the game's frames: a wait of the
        // client's own would leave the game's connection unanswered.
        client->connect(server.port, PROTOCOL_VERSION, 0.0);
        EXPECT_TRUE(until([&] { return client->connected || client->disconnected; })) << name;
        EXPECT_TRUE(client->connected) << name;
        client->name = name;
        ConnectionInfo info;
        info.name = name;
        client->send(info);
        EXPECT_TRUE(until([&] { return client->count<TimerPacket>() > 0; })) << name;
        // ServerInfo first, its own spawn, one BuildBlocks, the timer last.
        EXPECT_EQ(join_fault(*client), "") << name;
        return client;
    }

    glm::vec3 spawn_on_team(TestClient* client, int team)
    {
        size_t from = client->received.size();
        client->set_team(team);
        glm::vec3 position(0.0f);
        until([&] {
            for (SpawnPacket* spawn : client->all<SpawnPacket>(from)) {
                if (spawn->id == client->player_id && !spawn->dead) {
                    position = spawn->position;
                    return true;
                }
            }
            return false;
        });
        return position;
    }

    size_t live_blocks() const
    {
        size_t count = 0;
        for (World::WorldObject* object : game_scene->world->objects)
            count += object->type == World::BLOCK_OBJECT && !object->destroyed;
        return count;
    }

    // The world of the game scene against what the observer saw announced.
    // The two take the same messages each in their own time (a crate may
    // spawn between them), so the check waits until they agree in number.
    // seen: where to keep what the observer had been told.
    void expect_mirror(const TestClient& observer, const std::string& when, Announced* seen = nullptr)
    {
        SCOPED_TRACE(when);
        until(
            [&] {
                Announced now(observer);
                return game_scene->characters.size() == now.players.size()
                    && game_scene->entities.size() == now.entities.size()
                    && live_blocks() == now.blocks.size();
            },
            10.0);
        Announced announced(observer);
        if (seen != nullptr)
            *seen = announced;
        ASSERT_EQ(game_scene->characters.size(), announced.players.size());
        for (const auto& entry : announced.players) {
            Character* c = game_scene->get_character(uint8_t(entry.first));
            ASSERT_NE(c, nullptr) << entry.first;
            EXPECT_EQ(c->name, entry.second.name);
            EXPECT_EQ(int(c->team), entry.second.team) << c->name;
            EXPECT_EQ(c->score, entry.second.score) << c->name;
            EXPECT_EQ(c->dead, entry.second.dead) << c->name;
        }
        ASSERT_EQ(game_scene->entities.size(), announced.entities.size());
        for (const auto& entry : announced.entities) {
            World::Entity* e = game_scene->get_entity(uint8_t(entry.first));
            ASSERT_NE(e, nullptr) << entry.first;
            EXPECT_EQ(int(e->entity_type), entry.second.kind) << entry.first;
            EXPECT_EQ(int(e->team), entry.second.team) << entry.first;
            auto* carrier = static_cast<Character*>(e->carrier);
            EXPECT_EQ(carrier != nullptr ? int(carrier->id) : 255, entry.second.carrier) << entry.first;
        }
        std::vector<World::BlockObject*> blocks;
        for (World::WorldObject* object : game_scene->world->objects) {
            if (object->type == World::BLOCK_OBJECT && !object->destroyed)
                blocks.push_back(static_cast<World::BlockObject*>(object));
        }
        ASSERT_EQ(blocks.size(), announced.blocks.size());
        for (size_t i = 0; i < blocks.size(); i++) {
            EXPECT_EQ(blocks[i]->get_position(), announced.blocks[i].position) << i;
            EXPECT_EQ(blocks[i]->color, announced.blocks[i].color) << i;
        }
    }
};

} // namespace

TEST_F(GameEndToEnd, MirroredWorldMatchesTheServer)
{
    ASSERT_TRUE(server.start()) << server.err();
    TestClient* observer = join("observer");

    manager->host = "127.0.0.1";
    manager->port = uint16_t(server.port);
    manager->set_scene(game_scene);
    ASSERT_TRUE(until([&] { return game_scene->player != nullptr; }, 15.0))
        << (dropped_at >= 0.0 ? why_dropped() : "") << server.out();
    EXPECT_TRUE(game_scene->joined);
    EXPECT_NE(game_scene->map, nullptr);
    EXPECT_EQ(game_scene->player->name, manager->config->name);
    game_scene->set_team(1);
    // A dropped connection takes the player away: that ends the wait too.
    ASSERT_TRUE(until([&] {
        return game_scene->player == nullptr || (game_scene->player->team == 1 && !game_scene->player->dead);
    }));
    ASSERT_NE(game_scene->player, nullptr) << why_dropped() << server.out();

    TestClient* green = join("green");
    TestClient* blue = join("blue");
    // Teams stay balanced, or the server's rules refuse the change.
    glm::vec3 at = spawn_on_team(green, 2);
    ASSERT_NE(at, glm::vec3(0.0f)) << server.out();
    spawn_on_team(blue, 1);
    settle(0.5);

    // Moving: the game sees the green player approach the announced place.
    green->move(at + glm::vec3(10.0f, 0.0f, 0.0f), true, 0.0f, 0.0f, false);
    settle(0.3);
    green->move(at + glm::vec3(15.0f, 0.0f, 0.0f), false, 0.0f, 0.0f, true);
    settle(0.5);

    // Every tool once (the rocket launcher stays empty until a crate is picked up).
    for (int tool = 0; tool < 5; tool++) {
        green->set_tool(tool);
        settle(0.1);
        green->shoot(glm::vec3(0.0f, 0.0f, 1.0f));
        settle(0.3);
    }
    // A wall of blocks in front of green, then Lazer shots that take three
    // of them in quick succession (each announced by its live ordinal).
    glm::vec3 here = last_position(*observer, green->player_id);
    green->move(here, false, 0.0f, 0.0f, false);
    green->set_tool(1);
    settle(0.2);
    for (int y = -1; y <= 1; y++) {
        for (int z = 0; z < 3; z++) {
            green->build(
                here + glm::vec3(96.0f, 32.0f * y, 32.0f + 32.0f * z), RGBColor(10 * (y + 2), 20 * z, 200));
            settle(0.05);
        }
    }
    EXPECT_TRUE(until([&] { return Announced(*observer).blocks.size() >= 5; })) << server.out();
    expect_mirror(*observer, "after building");
    green->set_tool(3);
    settle(0.2);
    glm::vec3 gun = here + glm::vec3(20.0f, -10.0f, 40.0f);
    for (int y = -1; y <= 1; y++) {
        glm::vec3 target = here + glm::vec3(96.0f, 32.0f * y, 32.0f);
        green->shoot(glm::normalize(target - gun));
        green->shoot(glm::normalize(target - gun));
    }
    EXPECT_TRUE(until([&] { return Announced(*observer).removed >= 2; }));
    expect_mirror(*observer, "after the shots");
    // Standing still, green is drawn where the snapshots put it.
    Character* seen = game_scene->get_character(uint8_t(green->player_id));
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(until([&] {
        return glm::distance(seen->get_position(), last_position(*observer, green->player_id)) < 1.0f;
    })) << glm::distance(seen->get_position(), last_position(*observer, green->player_id));

    green->chat("hello all", false);
    blue->chat("blue only", true);
    EXPECT_TRUE(until([&] {
        for (const auto& line : game_scene->hud->chat_lines) {
            if (line.text == "hello all")
                return true;
        }
        return false;
    }));

    // Blue leaves the teams for spectating; a newcomer joins late; green leaves.
    blue->set_team(0);
    TestClient* late = join("late");
    green->disconnect();
    settle(1.5);

    Announced announced(*observer);
    expect_mirror(*observer, "at the end", &announced);
    EXPECT_TRUE(until([&] { return Announced(*late).blocks.size() == announced.blocks.size(); }))
        << Announced(*late).blocks.size() << " vs " << announced.blocks.size();
}
