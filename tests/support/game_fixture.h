// Shared set-up of the game scene tests: one real GameManager with its window,
// configuration, audio and scenes, run from the runtime directory.
#pragma once

#include <enet/enet.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game.h"

class GameManager;

// Built on first use and kept for the whole test program, as in the client.
GameManager* game_manager();

// Runs one frame; tests with scripted clients pass TestClient::serve_while,
// which keeps them answered during the frame.
using FrameRunner = void (*)(const std::function<void()>& frame);

// Runs frames of the real loop (events, update, draw) until cond holds or the
// timeout passes; the final value of cond.
bool run_frames_until(const std::function<bool()>& cond, double timeout = 10.0, FrameRunner runner = nullptr);
// Runs frames for the given time.
void run_frames(double seconds);

// What the game scene sends, as the server would receive it: a listening enet
// host on 127.0.0.1 to which the scene's own host connects. Owned by the test.
class SentPackets
{
public:
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;                // the scene's connection once made
    std::vector<std::vector<char>> messages; // each with its type byte

    SentPackets();
    ~SentPackets();
    SentPackets(const SentPackets&) = delete;
    SentPackets& operator=(const SentPackets&) = delete;

    int port() const;
    // Services the host without waiting, recording every message.
    void poll();
    // Decoded messages of one client message type from index from on.
    template<class T> std::vector<std::unique_ptr<T>> all(size_t from = 0) const
    {
        std::vector<std::unique_ptr<T>> out;
        for (size_t i = from; i < messages.size(); ++i) {
            if (messages[i].empty() || (unsigned char)(messages[i][0]) != PacketInfo<T>::type)
                continue;
            out.push_back(std::make_unique<T>());
            decode(messages[i], *out.back());
        }
        return out;
    }
    // Fills packet from one recorded message.
    static void decode(const std::vector<char>& bytes, Packet& packet);
};

// The game scene current with a world, a HUD and a host whose connection goes
// nowhere, and a ClientPeer of the test's own through which messages are fed
// as the server would send them. The local player's id is 3.
class GameSceneTest : public ::testing::Test
{
protected:
    GameManager* manager = nullptr;
    GameScene* scene = nullptr;
    ClientPeer* client = nullptr;
    std::unique_ptr<SentPackets> sent; // after capture_sends

    // Starts the game again against a SentPackets host and waits for the
    // connection, so that every send of the scene is recorded. The scene's
    // own peer then has the local player's id 3.
    void capture_sends();
    // Flushes what the scene has queued and waits until all of it has
    // arrived (a marker message sent last is seen; it is not kept).
    void wait_for_sends();
    // The index of the next message the scene sends, everything before it
    // received.
    size_t sent_mark()
    {
        wait_for_sends();
        return sent->messages.size();
    }
    // Messages of type T sent from the mark from on, all of them received.
    template<class T> std::vector<std::unique_ptr<T>> sent_since(size_t from)
    {
        wait_for_sends();
        return sent->all<T>(from);
    }

    void SetUp() override;
    void TearDown() override;

    // Delivers one message as received from the server.
    void receive(Packet& packet);
    // Spawns a character through the server's message.
    Character* spawn(
        int id, int team, const glm::vec3& position, bool dead = false, const std::string& name = "");
    // Loads a map through the server's message.
    void load_map(const std::string& name);
    // The highest surface of the world at (x, y); (x, y, 0) when none.
    glm::vec3 ground_at(float x, float y);
    // Sounds the audio manager has handed out and still keeps.
    size_t sound_count();
    // Client effects (particles) alive in the world.
    size_t effect_count();
    // Steps the world in fixed frames of 1/60 s.
    void step(double seconds);
};
