// End to end: a real server on each bundled map, whose snapshots show the
// train running towards its next node at its speed.
#include <gtest/gtest.h>
#include <physfs.h>

#include <map>
#include <regex>

#include "map.h"
#include "serverprocess.h"
#include "testclient.h"
#include "e2e_helpers.h"

namespace {

constexpr int TRAIN_ENTITY = 2;

// The bundled scripts with the given map first in the rotation.
std::string script_starting_on(const std::string& map)
{
    std::string text = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
    return std::regex_replace(text, std::regex("(^|\n)MAP_ROTATION = [^\n#]*"),
        "$1MAP_ROTATION = [\"" + map + "\"] ", std::regex_constants::format_first_only);
}

// Where train1's nodes stand on a bundled map, in travel order.
std::vector<glm::vec3> train_nodes(const std::string& name)
{
    if (!PHYSFS_isInit()) {
        PHYSFS_init(nullptr);
        PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
    }
    Map map;
    map.load("data/maps/" + name + ".json");
    std::map<std::string, glm::vec3> by_id;
    for (MapObject* item : map.objects)
        by_id[item->id] = item->pos;
    std::vector<glm::vec3> nodes;
    for (int n = 1; by_id.count("train1_node" + std::to_string(n)); n++)
        nodes.push_back(by_id["train1_node" + std::to_string(n)]);
    return nodes;
}

// The id of the train a client was told about after message index from.
int announced_train(const TestClient& client, size_t from = 0)
{
    int train = -1;
    for (CreateEntity* e : client.all<CreateEntity>(from)) {
        if (e->entity_type == TRAIN_ENTITY)
            train = e->id;
    }
    return train;
}

// Watches the train for six seconds of the server's time: it must close on the
// node at the speed that covers a leg in 1.2 x distance / 30 s, never faster
// than its own 30 units/s, and be a little further on in every snapshot.
// Timed by the snapshots, one per 1/30 s of the world's time, not by the test's
// clock: a busy machine delays their arrival and may slow the server's world
// down, and neither changes the speed measured (one snapshot period can hold a
// pass of at most 4/60 s, 1 % of the six seconds).
void expect_train_running_towards(TestClient& client, int train, const glm::vec3& node)
{
    const double snapshot_seconds = 1.0 / 30.0;
    const size_t wanted = 180;
    const size_t from = client.received.size();
    client.wait_until([&] { return client.count<WorldPacket>(from) >= wanted; }, 30.0);
    std::vector<std::pair<double, glm::vec3>> track;
    size_t snapshot = 0;
    for (size_t i = from; i < client.received.size() && snapshot < wanted; i++) {
        if (client.received[i].packet->type != PacketInfo<WorldPacket>::type)
            continue;
        auto* world = static_cast<WorldPacket*>(client.received[i].packet.get());
        for (const EntityData& e : world->entities) {
            if (e.id == train)
                track.emplace_back(double(snapshot) * snapshot_seconds, e.position);
        }
        snapshot++;
    }
    ASSERT_GE(track.size(), wanted) << "snapshots without the train";
    const double seconds = track.back().first - track.front().first;
    const float closer = glm::distance(track.front().second, node) - glm::distance(track.back().second, node);
    EXPECT_GE(closer / seconds, 30.0 / 1.2) << closer << " units in " << seconds << " s";
    EXPECT_LE(closer / seconds, 30.5);
    for (size_t i = 1; i < track.size(); i++)
        ASSERT_LT(glm::distance(track[i].second, node), glm::distance(track[i - 1].second, node) + 0.01f)
            << "snapshot " << i;
}

TEST(TrainsE2E, SnapshotsShowTheTrainRunningTowardsItsNextNode)
{
    for (const std::string map : {"republic", "riverside"}) {
        SCOPED_TRACE(map);
        const std::vector<glm::vec3> nodes = train_nodes(map);
        ASSERT_GE(nodes.size(), 2u);
        ServerProcess server(script_starting_on(map));
        ASSERT_TRUE(server.start()) << server.out() << server.err();
        TestClient client;
        ASSERT_TRUE(connect_unthrottled(client, server.port));
        ASSERT_TRUE(client.join("watcher"));
        int train = announced_train(client);
        ASSERT_GE(train, 0) << "no train announced";
        // The train left its first node when the map started: it heads for
        // the second, 1,000 and 700 units away on the two maps.
        expect_train_running_towards(client, train, nodes[1]);
        client.disconnect();
        EXPECT_EQ(server.stop(), 0);
    }
}

// A map asked for from a chat command is in place before the scripts' next
// update looks up its trains, so they run, and no script error follows.
TEST(TrainsE2E, TrainsRunAfterAMapChangeFromAChatCommand)
{
    std::string script = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
    script += R"PY(

_plain_command = Game.command


def _command_with_map(self, player, text):
    words = text.split()
    if len(words) == 2 and words[0] == "map" and words[1] in MAP_ROTATION:
        self.start_map(MAP_ROTATION.index(words[1]))
    else:
        _plain_command(self, player, text)


Game.command = _command_with_map
)PY";
    ServerProcess server(script);
    ASSERT_TRUE(server.start()) << server.out() << server.err();
    TestClient client;
    ASSERT_TRUE(connect_unthrottled(client, server.port));
    ASSERT_TRUE(client.join("watcher"));
    const size_t from = client.received.size();
    client.chat("/map riverside", false);
    ServerInfo* info = client.wait_for<ServerInfo>(from, 10.0);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->map_id, "riverside");
    int train = -1;
    client.wait_until(
        [&] {
            train = announced_train(client, from);
            return train >= 0;
        },
        5.0);
    ASSERT_GE(train, 0) << "no train announced on the new map";
    // The new map's train left its first node when the map started.
    expect_train_running_towards(client, train, train_nodes("riverside")[1]);
    EXPECT_EQ(server.err().find("Traceback"), std::string::npos) << server.err().substr(0, 2000);
    client.disconnect();
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
