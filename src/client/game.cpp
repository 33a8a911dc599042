// The game scene: what it owns from the start of a game to its end, and its frame.
#include "game.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "audiomanager.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "world_mesh.h"

GameScene::GameScene(GameManager* manager)
    : Scene(manager), joined(false), world(nullptr), hud(nullptr), player(nullptr), host(nullptr),
      peer(nullptr), status("Connecting..."), movement_timer(0.0f), heal_flash(0.0f), hit_flash(0.0f),
      map(nullptr), cursor_x(0.0f), cursor_y(0.0f), spread(1.0f), last_mouse_x(0), last_mouse_y(0),
      camera_offset(0.0f), rotating(false), target_yaw(0.0f), yaw(0.0f), target_pitch(-35.0f), pitch(0.0f),
      zoom(500.0f), distance(0.0f), ortho_matrix(glm::ortho(0.0f, 800.0f, 0.0f, 600.0f, -5000.0f, 5000.0f)),
      projection_matrix(glm::perspective(glm::radians(50.0f), 4.0f / 3.0f, 50.0f, 3000.0f)),
      view_matrix(1.0f), view_projection(1.0f), inverse_view_projection(1.0f), eye(0.0f), camera_target(0.0f),
      viewport(0.0f, 0.0f, 800.0f, 600.0f), move_up(false), move_down(false), move_left(false),
      move_right(false), shake_x(0.0f), shake_y(0.0f), aim_origin(0.0f), aim_direction(0.0f), aimed(nullptr),
      aim_point(0.0f), aim_normal(0.0f), build_valid(false), build_min(0.0f), build_max(0.0f),
      build_pos(0.0f), locked_camera(false), camera_height(0.0f)
{
    manager->get_mouse_pos(last_mouse_x, last_mouse_y);
}

void GameScene::on_start()
{
    locked_camera = false;
    player = nullptr;
    joined = false;
    peer = nullptr;
    map = nullptr;
    status = "Connecting...";
    world = new World::World();
    mesh = new WorldMesh(world);
    world->block_listener = mesh;
    hud = new HUD(this);
    host = new ClientHost(this);
    // A host name that does not resolve (or no host at all) gives no peer and
    // so no disconnect event later: the game ends here instead of waiting on
    // "Connecting..." for ever.
    if (host->connect(manager->host, manager->port) == nullptr) {
        set_scene(main_menu_scene);
        return;
    }
    manager->set_captured_mouse();
}

void GameScene::on_end()
{
    audio->stop_samples();
    delete hud;
    hud = nullptr;
    // The world's objects point into the scene (tables, hidden props): those
    // go with it.
    hidden_models.clear();
    aimed = nullptr;
    player = nullptr;
    // The mesh first, so the objects going with the world report to nothing.
    if (world != nullptr)
        world->block_listener = nullptr;
    delete mesh;
    mesh = nullptr;
    delete world;
    world = nullptr;
    delete host;
    host = nullptr;
    peer = nullptr;
    characters.clear();
    entities.clear();
    map = nullptr;
}

void GameScene::update(float dt)
{
    if (host != nullptr)
        host->update(0);
    if (world != nullptr)
        update_frame(dt);
}

bool GameScene::on_quit()
{
    if (hud != nullptr)
        hud->close_chat_input();
    return false;
}
