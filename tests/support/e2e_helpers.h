// Shared by the end-to-end tests: joining a real server process with a
// scripted client, connecting a watcher unthrottled, waiting for a client's
// player to be alive, and where the server has a player.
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

// Connects a watcher whose snapshots time the server: they count its game
// time only if none is lost. enet's throttle drops unreliable messages to a
// peer whose round trips grow, as they do on a busy machine, so the watcher
// asks the server never to throttle what it sends it.
inline bool connect_unthrottled(TestClient& client, int port)
{
    if (!client.connect(port))
        return false;
    enet_peer_throttle_configure(
        client.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
    return true;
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

// Where the server has the client's own player now.
inline glm::vec3 position(TestClient& client)
{
    glm::vec3 at(0.0f);
    EXPECT_TRUE(position_of(client, client.player_id, at)) << client.name;
    return at;
}

// Walks a player to (x, y) in steps the server accepts; the final position.
// Every few steps it starts again from where the server has the player, so
// a step the server refused (a slow pass, a bump) does not stall the walk.
inline glm::vec3 walk_to(TestClient& client, const glm::vec3& target)
{
    glm::vec3 at = position(client);
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 100; ++i) {
            glm::vec3 step = glm::vec3(target.x, target.y, at.z) - at;
            if (glm::length(step) <= 1.0f)
                break;
            if (glm::length(step) > 15.0f)
                step *= 15.0f / glm::length(step);
            at += step;
            client.move(at, false, 0.0f, 0.0f, false);
            client.pump(0.03);
            if (i % 5 == 4)
                at = position(client);
        }
        client.pump(0.1);
        at = position(client);
        if (glm::length(glm::vec2(target) - glm::vec2(at)) < 3.0f)
            break;
    }
    return at;
}
