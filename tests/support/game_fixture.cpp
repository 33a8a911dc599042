// Shared set-up of the game scene tests.
#include "game_fixture.h"

#include <unistd.h>

#include <physfs.h>

#include <algorithm>

#include "audiomanager.h"
#include "configfile.h"
#include "datastream.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "timer.h"

// The lambda runs on the first call only, as a function-local static, so PhysFS is ready before
// the manager is built. The manager is never deleted.
GameManager* game_manager()
{
    static GameManager* manager = [] {
        PHYSFS_init(nullptr);
        return new GameManager();
    }();
    return manager;
}

// cond is checked before each frame. On timeout it is evaluated once more, so a condition met by
// the last frame still counts.
bool run_frames_until(const std::function<bool()>& cond, double timeout, FrameRunner runner)
{
    GameManager* manager = game_manager();
    const std::function<void()> frame = [manager] { manager->update(); };
    double end = bf_get_time() + timeout;
    while (!cond()) {
        if (bf_get_time() > end)
            return cond();
        // A runner wraps the frame, for example to serve scripted clients during it.
        if (runner != nullptr)
            runner(frame);
        else
            frame();
        // Sleeps 5 ms between frames.
        usleep(5000);
    }
    return true;
}

// The timeout is a second longer than the run, so the loop ends through cond. A call with 0.5 runs
// about 0.5 s with a 1.5 s limit.
void run_frames(double seconds)
{
    double end = bf_get_time() + seconds;
    run_frames_until([&] { return bf_get_time() > end; }, seconds + 1.0);
}

SentPackets::SentPackets()
{
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0; // the system picks a free one
    // Takes one peer and CHANNEL_COUNT channels with no bandwidth limits. It uses enet's range
    // coder, which both ends of a connection must use alike.
    host = enet_host_create(&address, 1, CHANNEL_COUNT, 0, 0);
    if (host != nullptr)
        enet_host_compress_with_range_coder(host);
}

SentPackets::~SentPackets()
{
    if (host != nullptr)
        enet_host_destroy(host);
}

int SentPackets::port() const
{
    // Returns 0 when the host could not be created.
    return host != nullptr ? host->address.port : 0;
}

void SentPackets::poll()
{
    if (host == nullptr)
        return;
    ENetEvent event;
    // A zero timeout drains the events already queued without blocking.
    while (enet_host_service(host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            peer = event.peer;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            const char* data = reinterpret_cast<const char*>(event.packet->data);
            // The bytes are copied out before the packet is destroyed.
            messages.emplace_back(data, data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            peer = nullptr;
        }
    }
}

void SentPackets::decode(const std::vector<char>& bytes, Packet& packet)
{
    // Laid over a copy as a fixed stream; the type byte is skipped.
    std::vector<char> copy(bytes);
    DataStream stream(copy.data(), copy.size());
    stream.read_uint8();
    // The packet reads the rest of the stream after the skipped type byte.
    packet.read(stream);
}

void GameSceneTest::capture_sends()
{
    // The listening host exists first, so the scene can be ended and restarted with manager->port
    // pointing at it.
    sent = std::make_unique<SentPackets>();
    ASSERT_NE(sent->host, nullptr);
    scene->on_end();
    manager->port = uint16_t(sent->port());
    scene->on_start();
    ASSERT_NE(scene->world, nullptr);
    double end = bf_get_time() + 10.0;
    // Both ends must see the connection, so the scene's host and this one are serviced in turn
    // every 2 ms for up to 10 s.
    while ((scene->peer == nullptr || sent->peer == nullptr) && bf_get_time() < end) {
        scene->host->update(0);
        sent->poll();
        usleep(2000);
    }
    ASSERT_NE(scene->peer, nullptr);
    static_cast<ClientPeer*>(scene->peer)->id = 3;
    wait_for_sends(); // the ConnectionInfo of the connection
}

void GameSceneTest::wait_for_sends()
{
    // The counter spans all tests, so a marker from an earlier wait never matches a later one.
    static int markers = 0;
    std::string marker = "sent marker " + std::to_string(++markers);
    scene->send_chat(marker, false);
    scene->host->flush();
    double end = bf_get_time() + 10.0;
    size_t checked = 0;
    while (bf_get_time() < end) {
        sent->poll();
        // checked carries over between polls, so each message is examined only once.
        for (; checked < sent->messages.size(); ++checked) {
            const std::vector<char>& bytes = sent->messages[checked];
            if (bytes.empty() || (unsigned char)(bytes[0]) != PacketInfo<ClientChatPacket>::type)
                continue;
            ClientChatPacket chat;
            SentPackets::decode(bytes, chat);
            if (chat.text == marker) {
                // The marker is removed so that indices taken by sent_mark count only the scene's
                // own messages.
                sent->messages.erase(sent->messages.begin() + long(checked));
                return;
            }
        }
        // Keeps the connection answered while waiting.
        scene->host->update(0);
        usleep(1000);
    }
    // Reached when the marker has not arrived within 10 s.
    ADD_FAILURE() << "the scene's messages did not arrive";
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
    // Port 9 is the discard port.
    manager->port = 9;
    scene->on_start();
    ASSERT_NE(scene->world, nullptr);
    // The scene outlives each test: keys held or a camera turned by an
    // earlier test would make this test's first key a change of walk.
    scene->move_up = scene->move_down = scene->move_left = scene->move_right = false;
    scene->target_yaw = 0.0f;
    // The test's own peer replaces scene->peer, so messages passed to receive reach the scene
    // through it.
    client = new ClientPeer(scene, scene->host, nullptr);
    client->id = 3;
    scene->peer = client;
}

void GameSceneTest::TearDown()
{
    // on_end runs only if a world exists, which a SetUp that failed early may not have made.
    if (scene->world != nullptr)
        scene->on_end();
    delete client;
    // One audio update with no elapsed time after the scene has ended.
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
    // The id is truncated to a byte: 259 becomes 3. With no name given, id 5 is named "player5".
    packet.id = uint8_t(id);
    packet.team = team;
    packet.dead = dead;
    packet.position = position;
    packet.name = name.empty() ? "player" + std::to_string(id) : name;
    receive(packet);
    return scene->get_character(uint8_t(id));
}

void GameSceneTest::load_map(const std::string& name)
{
    ServerInfo info;
    info.map_id = name;
    receive(info);
}

glm::vec3 GameSceneTest::ground_at(float x, float y)
{
    // The ray runs from z = 3000 down to z = -3000, so surfaces outside that range are not found.
    glm::vec3 hit(x, y, 0.0f), normal(0.0f);
    EXPECT_NE(
        scene->world->test_ray(glm::vec3(x, y, 3000.0f), glm::vec3(x, y, -3000.0f), hit, normal), nullptr)
        << x << ", " << y;
    return hit;
}

size_t GameSceneTest::sound_count()
{
    return manager->audio->sounds.size();
}

size_t GameSceneTest::effect_count()
{
    size_t count = 0;
    for (World::WorldObject* object : scene->world->objects) {
        // Objects already marked destroyed but still listed are not counted.
        if (object->type == World::EFFECT_OBJECT && !object->destroyed)
            count++;
    }
    return count;
}

void GameSceneTest::step(double seconds)
{
    // Any partial frame counts as a whole one: 0.04 s runs three steps, at t = 0, 1/60 and 2/60.
    for (double t = 0.0; t < seconds; t += 1.0 / 60.0)
        scene->world->update(1.0f / 60.0f);
}
