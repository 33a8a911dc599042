// The players of the server load benchmarks: scripted clients that walk in
// turning circles, jump now and then and shoot the handgun twice a second,
// each starting its rhythm at a different moment.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "testclient.h"

// Position of a player in the latest snapshot a client received.
inline bool snapshot_position(const TestClient& client, glm::vec3& position)
{
    for (size_t i = client.received.size(); i-- > 0;) {
        const Packet* packet = client.received[i].packet.get();
        if (packet->type != PacketInfo<WorldPacket>::type)
            continue;
        for (const PlayerData& player : static_cast<const WorldPacket*>(packet)->players) {
            if (player.id == client.player_id) {
                position = player.position;
                return true;
            }
        }
        return false;
    }
    return false;
}

class Bots
{
public:
    std::vector<std::unique_ptr<TestClient>> clients;

    // Joins count players to the server on port, alternating teams, each
    // holding the handgun; waits for their respawn and first snapshots.
    bool join(int port, int count)
    {
        for (int i = 0; i < count; i++) {
            auto client = std::make_unique<TestClient>();
            if (!client->connect(port) || !client->join("bot" + std::to_string(i)))
                return false;
            client->set_team(1 + i % 2);
            client->set_tool(2);
            clients.push_back(std::move(client));
        }
        if (!clients.empty())
            clients[0]->pump(4.0);
        int n = int(clients.size());
        next_move.resize(clients.size());
        next_shot.resize(clients.size());
        for (int i = 0; i < n; i++) {
            next_move[i] = test_now() + 0.2 * i / n;
            next_shot[i] = test_now() + 0.5 * i / n;
        }
        return true;
    }

    // Plays for the given seconds, servicing every client.
    void play(double seconds)
    {
        double end = test_now() + seconds;
        while (test_now() < end) {
            double now = test_now();
            for (size_t i = 0; i < clients.size(); i++) {
                TestClient& client = *clients[i];
                glm::vec3 position;
                if (now >= next_move[i] && snapshot_position(client, position)) {
                    next_move[i] += 0.2;
                    angle += 0.7f;
                    bool jump = std::fmod(now * 3.0 + double(i), 5.0) < 0.2;
                    client.move(position, true, angle + float(i), angle, jump);
                }
                if (now >= next_shot[i]) {
                    next_shot[i] += 0.5;
                    float a = angle * 1.3f + float(i);
                    client.shoot(glm::vec3(std::cos(a), std::sin(a), -0.1f));
                }
            }
            if (!clients.empty())
                clients[0]->pump(0.002);
            else
                usleep(2000);
        }
    }

    void disconnect()
    {
        for (auto& client : clients)
            client->disconnect();
    }

private:
    std::vector<double> next_move, next_shot;
    float angle = 0.0f;
};
