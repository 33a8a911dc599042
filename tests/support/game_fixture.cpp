// Shared set-up of the game scene tests.
#include "game_fixture.h"

#include <unistd.h>

#include <physfs.h>

#include "audiomanager.h"
#include "configfile.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "timer.h"

GameManager* game_manager()
{
    static GameManager* manager = [] {
        PHYSFS_init(nullptr);
        return new GameManager();
    }();
    return manager;
}

bool run_frames_until(const std::function<bool()>& cond, double timeout)
{
    GameManager* manager = game_manager();
    double end = bf_get_time() + timeout;
    while (!cond()) {
        if (bf_get_time() > end)
            return cond();
        manager->update();
        usleep(5000);
    }
    return true;
}

void run_frames(double seconds)
{
    double end = bf_get_time() + seconds;
    run_frames_until([&] { return bf_get_time() > end; }, seconds + 1.0);
}

void GameSceneTest::SetUp()
{
    manager = game_manager();
    scene = game_scene;
    ASSERT_NE(scene, nullptr);
    manager->config->particles = true;
    manager->config->smoke = true;
    // Nothing listens on the discard port: the scene's own connection attempt
    // stays pending for the test's length, as the frames are not run.
    manager->host = "127.0.0.1";
    manager->port = 9;
    scene->on_start();
    ASSERT_NE(scene->world, nullptr);
    client = new ClientPeer(scene, scene->host, nullptr);
    client->id = 3;
    scene->peer = client;
}

void GameSceneTest::TearDown()
{
    if (scene->world != nullptr)
        scene->on_end();
    delete client;
    manager->audio->update(0.0f);
}

void GameSceneTest::receive(Packet& packet)
{
    client->on_packet(packet);
}

Character* GameSceneTest::spawn(
    int id, int team, const glm::vec3& position, bool dead, const std::string& name)
{
    SpawnPacket packet;
    packet.id = uint8_t(id);
    packet.team = team;
    packet.dead = dead;
    packet.position = position;
    packet.name = name.empty() ? "player" + std::to_string(id) : name;
    receive(packet);
    return scene->get_character(uint8_t(id));
}

size_t GameSceneTest::sound_count()
{
    return manager->audio->sounds.size();
}

size_t GameSceneTest::effect_count()
{
    size_t count = 0;
    for (World::WorldObject* object : scene->world->objects) {
        if (object->type == World::EFFECT_OBJECT && !object->destroyed)
            count++;
    }
    return count;
}

void GameSceneTest::step(double seconds)
{
    for (double t = 0.0; t < seconds; t += 1.0 / 60.0)
        scene->world->update(1.0f / 60.0f);
}
