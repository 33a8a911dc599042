// The ends of a game (no server, bad host, refusal, a killed server, a server
// that drops the client) and a hostile server: the game scene returns to the
// main menu or keeps serving, and never crashes.
#include "game_fixture.h"

#include <signal.h>
#include <stdlib.h>

#include <enet/enet.h>
#include <physfs.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "datastream.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "serverprocess.h"
#include "silence_deadline.h"
#include "timer.h"

namespace {

// A stand-in server on 127.0.0.1: accepts (or refuses) the game's connection
// and sends whatever bytes a test gives it.
class FakeServer
{
public:
    ENetHost* host = nullptr;
    ENetPeer* client = nullptr;
    int port = 0;
    int refuse = -1; // disconnect data for a refusal; -1 accepts

    FakeServer()
    {
        // Port 0: the system picks one as the host binds.
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        host = enet_host_create(&address, 4, 4, 0, 0);
        if (host != nullptr) {
            port = host->address.port;
            enet_host_compress_with_range_coder(host);
        }
    }
    ~FakeServer()
    {
        if (host != nullptr)
            enet_host_destroy(host);
    }

    void service()
    {
        ENetEvent event;
        while (host != nullptr && enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                if (refuse >= 0)
                    enet_peer_disconnect(event.peer, enet_uint32(refuse));
                else
                    client = event.peer;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == client) {
                client = nullptr;
            }
        }
    }

    void send_raw(const std::string& bytes)
    {
        if (client == nullptr)
            return;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(client, 0, packet);
        enet_host_flush(host);
    }

    // Into a fixed buffer of the given size: a growing stream grows by each
    // write, which makes a message of a megabyte cost minutes under the
    // sanitizers.
    static std::string bytes(const Packet& packet, size_t capacity = 65536)
    {
        std::vector<char> buffer(capacity);
        DataStream stream(buffer.data(), buffer.size());
        write_packet(packet, stream);
        return std::string(buffer.data(), stream.pos);
    }
    void send(const Packet& packet) { send_raw(bytes(packet)); }
};

// What the client prints, collected while the test runs. Test results go to
// stdout too: a failed assertion that ends the test inside the capture would
// otherwise take its own report with it, so the end of the scope gives the
// collected text back.
class CapturedOutput
{
public:
    std::string text;

    CapturedOutput() { testing::internal::CaptureStdout(); }
    ~CapturedOutput()
    {
        if (capturing)
            std::fputs(testing::internal::GetCapturedStdout().c_str(), stdout);
    }
    // Shows the failures of a check outside the capture.
    void outside(const std::function<void()>& check)
    {
        end();
        check();
        testing::internal::CaptureStdout();
        capturing = true;
    }
    void end()
    {
        if (capturing)
            text += testing::internal::GetCapturedStdout();
        capturing = false;
    }

private:
    bool capturing = true;
};

class GameEnds : public ::testing::Test
{
protected:
    GameManager* manager = game_manager();

    void start_game(const std::string& host, int port)
    {
        manager->host = host;
        manager->port = uint16_t(port);
        manager->set_scene(game_scene);
        manager->update();
        ASSERT_EQ(manager->scene, game_scene);
    }
    // The game's own connection, watched after every frame (its host has one
    // slot).
    void watch(SilenceDeadline& silence)
    {
        if (manager->scene == game_scene && game_scene->host != nullptr && game_scene->host->host != nullptr)
            silence.watch(game_scene->host->host->peers[0], bf_get_time());
    }
    // Frames until the game is back in the menu, for as long as enet may take
    // to notice that the server fell silent; a fixed deadline would be one
    // that a slow round trip before the silence can outlast.
    void expect_back_after(SilenceDeadline& silence)
    {
        run_frames_until(
            [&] {
                watch(silence);
                return manager->scene == main_menu_scene || bf_get_time() > silence.deadline();
            },
            1e9);
        EXPECT_TRUE(manager->scene == main_menu_scene)
            << "still in the game " << silence.describe(bf_get_time());
    }
    bool back_in_menu(const std::function<void()>& each_frame, double timeout)
    {
        return run_frames_until(
            [&] {
                if (each_frame)
                    each_frame();
                return manager->scene == main_menu_scene;
            },
            timeout);
    }
    void TearDown() override
    {
        if (manager->scene == game_scene)
            game_scene->disconnect();
        run_frames_until([&] { return manager->scene == main_menu_scene; }, 2.0);
        EXPECT_EQ(game_scene->world, nullptr);
        EXPECT_EQ(game_scene->host, nullptr);
        EXPECT_EQ(game_scene->peer, nullptr);
    }
};

} // namespace

TEST_F(GameEnds, HostThatDoesNotResolveOrIsEmpty)
{
    for (const char* host : {"", "no-such-host.invalid"}) {
        start_game(host, 7777);
        EXPECT_TRUE(back_in_menu(nullptr, 10.0)) << host;
    }
}

TEST_F(GameEnds, NoServerListening)
{
    // A port reserved for this process: nothing listens there, so the
    // connect request that the first frame sent goes unanswered.
    start_game("127.0.0.1", reserve_port());
    SilenceDeadline silence;
    silence.silent(bf_get_time());
    EXPECT_EQ(game_scene->status, "Connecting...");
    expect_back_after(silence);
}

TEST_F(GameEnds, ServerRefusesTheVersion)
{
    FakeServer server;
    ASSERT_NE(server.host, nullptr);
    server.refuse = 2;
    start_game("127.0.0.1", server.port);
    EXPECT_TRUE(back_in_menu([&] { server.service(); }, 20.0));
}

TEST_F(GameEnds, ServerDisconnectsTheClient)
{
    FakeServer server;
    ASSERT_NE(server.host, nullptr);
    start_game("127.0.0.1", server.port);
    ASSERT_TRUE(run_frames_until([&] {
        server.service();
        return game_scene->peer != nullptr && server.client != nullptr;
    }));
    ServerInfo info;
    info.map_id = "testmap";
    server.send(info);
    ASSERT_TRUE(run_frames_until([&] {
        server.service();
        return game_scene->joined;
    }));
    enet_peer_disconnect(server.client, 0);
    EXPECT_TRUE(back_in_menu([&] { server.service(); }, 20.0));
}

TEST_F(GameEnds, ServerKilledMidGame)
{
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.err();
    start_game("127.0.0.1", server.port);
    SilenceDeadline silence;
    ASSERT_TRUE(run_frames_until(
        [&] {
            watch(silence);
            return game_scene->player != nullptr;
        },
        20.0))
        << server.out();
    kill(server.pid, SIGKILL);
    silence.silent(bf_get_time());
    expect_back_after(silence);
}

TEST_F(GameEnds, HostileServerValuesAreIgnored)
{
    FakeServer server;
    ASSERT_NE(server.host, nullptr);
    start_game("127.0.0.1", server.port);
    ASSERT_TRUE(run_frames_until([&] {
        server.service();
        return game_scene->peer != nullptr && server.client != nullptr;
    }));
    auto* peer = static_cast<ClientPeer*>(game_scene->peer);

    ServerInfo info;
    info.map_id = "testmap";
    server.send(info);
    SpawnPacket me;
    me.id = peer->id;
    me.team = 1;
    me.position = glm::vec3(0.0f, 0.0f, 100.0f);
    me.name = "me";
    server.send(me);
    SpawnPacket other = me;
    other.id = uint8_t(peer->id + 1);
    other.name = "other";
    server.send(other);
    ASSERT_TRUE(run_frames_until([&] {
        server.service();
        return game_scene->player != nullptr && game_scene->characters.size() == 2;
    }));

    // Each hostile message, then an honest one that must still be served.
    std::vector<std::string> hostile;
    SpawnPacket nobody = me;
    nobody.id = 255;
    hostile.push_back(FakeServer::bytes(nobody));
    for (int tool : {5, 9, 255}) {
        SetAmmo ammo;
        ammo.tool = uint8_t(tool);
        hostile.push_back(FakeServer::bytes(ammo));
        ServerSetTool set;
        set.id = peer->id;
        set.tool = uint8_t(tool);
        hostile.push_back(FakeServer::bytes(set));
    }
    KillPacket kill;
    kill.victim = 200;
    kill.killer = peer->id;
    hostile.push_back(FakeServer::bytes(kill));
    CreateEntity intel;
    intel.id = 1;
    intel.entity_type = 0;
    hostile.push_back(FakeServer::bytes(intel));
    hostile.push_back(FakeServer::bytes(intel)); // the same id again
    WorldPacket snapshot;
    EntityData moved;
    moved.id = 1;
    moved.position = glm::vec3(9999.0f);
    snapshot.entities.push_back(moved);
    hostile.push_back(FakeServer::bytes(snapshot));
    ChangeEntity change;
    change.id = 1;
    change.carrier = other.id;
    change.team = 2;
    hostile.push_back(FakeServer::bytes(change));
    CreateEntity model;
    model.id = 2;
    model.entity_type = 3;
    hostile.push_back(FakeServer::bytes(model));
    ChangeEntity bad_model;
    bad_model.id = 2;
    bad_model.carrier = 255;
    bad_model.model = "../../../etc/passwd";
    bad_model.scale = 1.0f;
    for (int i = 0; i < 3; i++)
        hostile.push_back(FakeServer::bytes(bad_model));
    bad_model.model = "no_such_model";
    hostile.push_back(FakeServer::bytes(bad_model));
    DestroyEntity gone;
    gone.id = 2; // a model entity that never got its model
    hostile.push_back(FakeServer::bytes(gone));
    ServerInfo bad_map;
    bad_map.map_id = "../secret";
    hostile.push_back(FakeServer::bytes(bad_map));
    ServerChatPacket chat;
    chat.kind = 0;
    chat.id = 250;
    chat.text = "x";
    chat.sample = "../../../etc/passwd";
    hostile.push_back(FakeServer::bytes(chat));
    PlaySample sample;
    sample.name = "/etc/passwd";
    hostile.push_back(FakeServer::bytes(sample));
    // Angles, block positions and times that are no numbers or out of range;
    // their cut-short forms read as zeros and add nothing, so they are not cut.
    const size_t uncut_from = hostile.size();
    const float nan = std::nanf(""), inf = INFINITY;
    for (float angle : {nan, inf, -inf, FLT_MAX, -FLT_MAX}) {
        for (bool walk : {true, false}) {
            WorldPacket angles;
            PlayerData entry;
            entry.id = other.id;
            entry.position = glm::vec3(0.0f, 0.0f, 100.0f);
            entry.walking = true;
            (walk ? entry.walk_angle : entry.look_angle) = angle;
            angles.players.push_back(entry);
            hostile.push_back(FakeServer::bytes(angles));
        }
    }
    // Blocks that cannot stand anywhere still take the ordinal the server
    // counts for them: ordinal 2 is the block after the first of them.
    std::map<size_t, std::function<void()>> checks; // run after the row of that index
    auto marked_blocks = [&] {
        std::vector<int> marks;
        for (World::WorldObject* object : game_scene->world->objects) {
            auto* block = dynamic_cast<World::BlockObject*>(object);
            if (block != nullptr && !block->destroyed && block->color.g == 77)
                marks.push_back(block->color.r);
        }
        return marks;
    };
    BuildBlocks build;
    const float places[] = {0.0f, nan, 32.0f, inf, 64.0f};
    for (int i = 0; i < 5; i++)
        build.blocks.push_back({glm::vec3(places[i], 0.0f, 3000.0f), RGBColor(i, 77, 0)});
    hostile.push_back(FakeServer::bytes(build));
    RemoveBlocks remove;
    remove.indices = {2};
    hostile.push_back(FakeServer::bytes(remove));
    checks[hostile.size() - 1] = [&] { EXPECT_EQ(marked_blocks(), (std::vector<int> {0, 4})); };
    remove.indices = {1, 2, 1}; // both place holders
    hostile.push_back(FakeServer::bytes(remove));
    remove.indices = {1};
    hostile.push_back(FakeServer::bytes(remove));
    checks[hostile.size() - 1] = [&] { EXPECT_EQ(marked_blocks(), (std::vector<int> {0})); };
    // A time beyond an int's range is shown clamped; one that is not a number is ignored.
    for (float seconds : {inf, nan, 3.0e9f, -inf, 1.0e38f}) {
        TimerPacket timer;
        timer.seconds = seconds;
        hostile.push_back(FakeServer::bytes(timer));
        if (seconds == 3.0e9f || std::isnan(seconds))
            checks[hostile.size() - 1]
                = [&] { EXPECT_EQ(format_map_time(game_scene->hud->get_map_time()), "35791392:00"); };
    }
    // A model entity of a model without cells but with axes of 2^30 melts
    // into nothing when destroyed, at once.
    char melt_dir[] = "/tmp/bf_melt_XXXXXX";
    ASSERT_NE(mkdtemp(melt_dir), nullptr);
    {
        std::ofstream vox(std::string(melt_dir) + "/longaxes.vox", std::ios::binary);
        const int32_t header[6] = {1 << 30, 1 << 30, 0, 0, 0, 0};
        vox.write(reinterpret_cast<const char*>(header), sizeof(header));
        vox << std::string(256 * 3, '\x40');
    }
    ASSERT_NE(PHYSFS_mount(melt_dir, "data/gfx", 1), 0);
    CreateEntity long_model;
    long_model.id = 3;
    long_model.entity_type = 3;
    hostile.push_back(FakeServer::bytes(long_model));
    ChangeEntity long_change;
    long_change.id = 3;
    long_change.carrier = 255;
    long_change.model = "longaxes";
    long_change.scale = 1.0f;
    hostile.push_back(FakeServer::bytes(long_change));
    checks[hostile.size() - 1] = [&] {
        World::Entity* entity = game_scene->get_entity(3);
        ASSERT_NE(entity, nullptr);
        EXPECT_NE(static_cast<World::ModelEntity*>(entity)->model, nullptr);
    };
    DestroyEntity long_gone;
    long_gone.id = 3;
    hostile.push_back(FakeServer::bytes(long_gone));
    const size_t uncut_to = hostile.size();

    DestroyPacket other_gone;
    other_gone.id = other.id; // the carrier of the intel
    hostile.push_back(FakeServer::bytes(other_gone));
    DestroyPacket self;
    self.id = peer->id;
    hostile.push_back(FakeServer::bytes(self));
    // Every message cut short at every length, and unknown types.
    std::vector<std::string> whole = hostile;
    for (size_t i = 0; i < whole.size(); i++) {
        for (size_t n = 1; n < whole[i].size() && (i < uncut_from || i >= uncut_to); n++)
            hostile.push_back(whole[i].substr(0, n));
    }
    hostile.push_back(std::string("\x14\x01", 2));
    hostile.push_back(std::string("\xff", 1));
    // Many blocks and a removal of a megabyte of ordinals, nearly all of them
    // naming no block: served in one pass, not a walk of the list for each.
    BuildBlocks many;
    for (int i = 0; i < 20000; i++)
        many.blocks.push_back(
            {glm::vec3(32.0f * float(i % 200), 32.0f * float(i / 200), 3200.0f), RGBColor(i % 100, 78, 0)});
    hostile.push_back(FakeServer::bytes(many, 20000 * 15 + 1));
    RemoveBlocks far;
    far.indices.assign(250000, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < 1000; i++)
        far.indices[i * 7] = 100000 + i;
    hostile.push_back(FakeServer::bytes(far, 250000 * 4 + 1));

    CapturedOutput printed;
    size_t served = 0;
    for (const std::string& message : hostile) {
        server.send_raw(message);
        ServerChatPacket honest;
        honest.kind = 2;
        honest.text = "honest " + std::to_string(served);
        server.send(honest);
        // The megabyte messages take seconds to cross and to serve under the
        // sanitizers on a busy machine; the deadline is for a client that
        // stopped serving, which no wait would end.
        ASSERT_TRUE(run_frames_until(
            [&] {
                server.service();
                return !game_scene->hud->chat_lines.empty()
                    && game_scene->hud->chat_lines.back().text == honest.text;
            },
            60.0))
            << served;
        ASSERT_EQ(manager->scene, game_scene);
        for (auto& [id, character] : game_scene->characters) {
            glm::vec3 position = character->get_position();
            if (std::isnan(character->get_angle()) || std::isnan(character->look_angle)
                || std::isnan(character->walk_angle) || std::isnan(position.x) || std::isnan(position.y)
                || std::isnan(position.z))
                printed.outside(
                    [&] { ADD_FAILURE() << "character " << int(id) << " NaN after message " << served; });
        }
        auto check = checks.find(served);
        if (check != checks.end())
            printed.outside([&] {
                SCOPED_TRACE("after message " + std::to_string(served));
                check->second();
            });
        served++;
    }
    PHYSFS_unmount(melt_dir);
    std::filesystem::remove_all(melt_dir);
    printed.end();
    const std::string& out = printed.text;

    // What the values asked for did not happen.
    EXPECT_EQ(game_scene->get_character(255), nullptr);
    EXPECT_EQ(game_scene->player, nullptr); // the own character was removed
    World::Entity* flag = game_scene->get_entity(1);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->carrier, nullptr);
    EXPECT_NE(flag->get_position(), glm::vec3(9999.0f));
    // An id used again leaves no entity behind that the table lost (a cut
    // CreateEntity reads its missing bytes as 0 and makes an intel of id 0).
    size_t live = 0, listed = 0;
    for (World::WorldObject* object : game_scene->world->objects)
        live += dynamic_cast<Intel*>(object) != nullptr && !object->destroyed;
    for (auto& entry : game_scene->entities)
        listed += dynamic_cast<Intel*>(entry.second) != nullptr;
    EXPECT_EQ(live, listed);
    // A refused name is printed once, not once per message.
    size_t refusals = 0;
    for (size_t at = out.find("passwd"); at != std::string::npos; at = out.find("passwd", at + 1))
        refusals++;
    EXPECT_EQ(refusals, 1u) << out;
}
