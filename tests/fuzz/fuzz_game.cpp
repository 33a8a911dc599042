// Fuzz target: a sequence of server messages, each decoded by the client's
// reader, through the game scene's message handler, with world updates between
// them and after them, on a small map of its own. Input: records of a 16-bit
// little-endian length and that many bytes of one message; a length of 0 is
// one frame's update instead. The scene runs without a window: nothing is
// drawn. Every input is a game of its own on the run's one world, reset
// between games rather than built anew (a new physics world costs more than
// most inputs).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "assets.h"
#include "audiomanager.h"
#include "configfile.h"
#include "fuzz_vfs.h"
#include "game.h"
#include "hud.h"
#include "map.h"
#include "packet.h"
#include "run.h"
#include "scenes.h"
#include "voxel.h"
#include "world_mesh.h"

namespace {

const float FRAME = 1.0f / 30.0f;
const int FRAMES_AFTER = 3;

GameManager* manager = nullptr;

void save_model(const char* name, int x, int y, int z, unsigned char color)
{
    VoxelFile model(x, y, z);
    for (int i = 0; i < x; i++)
        for (int j = 0; j < y; j++)
            for (int k = 0; k < z; k++)
                model.set(i, j, k, color);
    FUZZ_CHECK(model.save(std::string("data/gfx/") + name + ".vox"));
}

// The models that melt (characters, rockets, model entities) and a map with
// spawn points, intels, train nodes and a prop to stand on.
void make_runtime()
{
    mount_scratch();
    save_model("characterwalk0000", 4, 3, 9, 1);
    save_model("characterwalk0001", 4, 3, 8, 1);
    save_model("character2walk0000", 4, 3, 9, 2);
    save_model("rocket", 6, 2, 2, 3);
    save_model("box", 8, 8, 2, 4);

    Map map;
    map.name = "Fuzz";
    map.timer = 300.0f;
    for (int team = 1; team <= 2; team++) {
        MapObject* spawn = map.add_object("spawn", glm::vec3(100.0f * float(team), 0.0f, 40.0f), 0.0f);
        spawn->team = team;
        MapObject* intel = map.add_object("intel", glm::vec3(-100.0f * float(team), 0.0f, 40.0f), 0.0f);
        intel->team = team;
    }
    map.add_object("node", glm::vec3(0.0f, 200.0f, 40.0f), 0.0f);
    map.add_object("node", glm::vec3(200.0f, 200.0f, 40.0f), 0.0f);
    map.add_prop("box", glm::vec3(-300.0f, -300.0f, 0.0f), 0.0f);
    FUZZ_CHECK(map.save("data/maps/fuzz.json"));
}

// What GameScene::on_start does for a game, on the world and host that the
// scene keeps for the whole run.
void start_game(GameScene* scene)
{
    scene->time = 0.0;
    scene->locked_camera = false;
    scene->player = nullptr;
    scene->joined = false;
    scene->peer = nullptr;
    scene->map = nullptr;
    scene->status = "Connecting...";
    scene->mesh = new WorldMesh(scene->world);
    scene->world->block_listener = scene->mesh;
    scene->hud = new HUD(scene);
}

// What GameScene::on_end does, but the world is reset instead of deleted and
// the host stays.
void end_game(GameScene* scene)
{
    scene->audio->stop_samples();
    delete scene->hud;
    scene->hud = nullptr;
    scene->hidden_models.clear();
    scene->aimed = nullptr;
    scene->player = nullptr;
    scene->world->block_listener = nullptr;
    delete scene->mesh;
    scene->mesh = nullptr;
    scene->world->reset();
    scene->peer = nullptr;
    scene->characters.clear();
    scene->entities.clear();
    scene->map = nullptr;
}

void frame(GameScene* scene)
{
    scene->time += FRAME;
    manager->audio->update(FRAME);
    scene->update_frame(FRAME);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    make_runtime();
    manager = new GameManager();
    manager->config->particles = true;
    manager->config->smoke = true;
    characterwalk_animation = load_animation("characterwalk");
    character2walk_animation = load_animation("character2walk");
    rocket_model = load_model("rocket");
    game_scene = new GameScene(manager);
    manager->scene = game_scene;
    // The world and host of the whole run; start_game and end_game then make
    // and end each game on them.
    game_scene->on_start();
    FUZZ_CHECK(game_scene->world != nullptr && game_scene->host != nullptr);
    game_scene->world->block_listener = nullptr;
    delete game_scene->mesh;
    delete game_scene->hud;
    manager->next_scene = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameScene* scene = game_scene;
    start_game(scene);
    // The connection as the server would see it, the local player's id 3.
    ClientPeer* peer = new ClientPeer(scene, scene->host, nullptr);
    peer->id = 3;
    scene->peer = peer;

    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length == 0) {
            frame(scene);
            continue;
        }
        if (length > size - at)
            length = size - at;
        std::unique_ptr<Packet> packet(read_packet(data + at, length));
        at += length;
        if (packet)
            peer->on_packet(*packet);
    }
    for (int i = 0; i < FRAMES_AFTER; i++)
        frame(scene);

    end_game(scene);
    delete peer;
    manager->next_scene = nullptr;
    manager->audio->update(0.0f);
    return 0;
}
