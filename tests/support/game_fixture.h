// Shared set-up of the game scene tests: one real GameManager with its window,
// configuration, audio and scenes, run from the runtime directory.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "game.h"

class GameManager;

// Built on first use and kept for the whole test program, as in the client.
GameManager* game_manager();

// Runs frames of the real loop (events, update, draw) until cond holds or the
// timeout passes; the final value of cond.
bool run_frames_until(const std::function<bool()>& cond, double timeout = 10.0);
// Runs frames for the given time.
void run_frames(double seconds);

// The game scene current with a world, a HUD and a host whose connection goes
// nowhere, and a ClientPeer of the test's own through which messages are fed
// as the server would send them. The local player's id is 3.
class GameSceneTest : public ::testing::Test
{
protected:
    GameManager* manager = nullptr;
    GameScene* scene = nullptr;
    ClientPeer* client = nullptr;

    void SetUp() override;
    void TearDown() override;

    // Delivers one message as received from the server.
    void receive(Packet& packet);
    // Spawns a character through the server's message.
    Character* spawn(
        int id, int team, const glm::vec3& position, bool dead = false, const std::string& name = "");
    // Sounds the audio manager has handed out and still keeps.
    size_t sound_count();
    // Client effects (particles) alive in the world.
    size_t effect_count();
    // Steps the world in fixed frames of 1/60 s.
    void step(double seconds);
};
