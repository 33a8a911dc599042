// Shared by the end-to-end tests: joining a real server process with a
// scripted client, waiting for that client's player to be alive, and where
// the server has a player.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "serverprocess.h"
#include "testclient.h"

// Joins a fresh client; fails the test when it cannot.
inline std::unique_ptr<TestClient> join(ServerProcess& server, const std::string& name)
{
    auto client = std::make_unique<TestClient>();
    EXPECT_TRUE(client->connect(server.port)) << name;
    EXPECT_TRUE(client->join(name)) << name;
    return client;
}

// Waits until the client's player has spawned alive (after message index from).
inline bool wait_alive(TestClient& client, size_t from, double timeout = 6.0)
{
    return client.wait_until(
        [&] {
            auto spawns = client.all<SpawnPacket>(from);
            for (auto it = spawns.rbegin(); it != spawns.rend(); ++it) {
                if ((*it)->id == client.player_id)
                    return !(*it)->dead;
            }
            return false;
        },
        timeout);
}

// Where the server has a player now, from the next snapshot seen by client.
inline bool position_of(TestClient& client, int id, glm::vec3& out)
{
    size_t from = client.received.size();
    bool found = false;
    client.wait_until(
        [&] {
            for (WorldPacket* world : client.all<WorldPacket>(from)) {
                for (const PlayerData& p : world->players) {
                    if (p.id == id) {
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
