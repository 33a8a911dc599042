// A GameManager without a window for the game-scene fuzz target: the settings
// and the sound engine of the real one, no GL context, no window events. It
// stands in for the client's own start-up module, which the target does not
// link.
#include "run.h"

#include "audiomanager.h"
#include "configfile.h"
#include "scene.h"

GameManager* global_manager = nullptr;

GameManager::GameManager()
    : port(default_server_port), color_texture(0), depth_texture(0), window_width(800), window_height(600),
      display_width(800), display_height(600), window(nullptr), scene(nullptr), next_scene(nullptr),
      audio(nullptr), config(nullptr), last_time(0.0), quit_flag(false), quit_requested(false)
{
    global_manager = this;
    config = new ConfigFile("config.txt");
    audio = new AudioManager(config);
}

void GameManager::run()
{ }

void GameManager::update()
{ }

void GameManager::quit()
{
    quit_flag = true;
}

void GameManager::draw()
{ }

void GameManager::on_mouse_key(int, bool)
{ }

void GameManager::on_mouse_move(int, int)
{ }

void GameManager::on_mouse_scroll(double, double)
{ }

void GameManager::on_key(int, bool)
{ }

void GameManager::on_text(const std::string&)
{ }

void GameManager::on_resize(int width, int height)
{
    window_width = width;
    window_height = height;
}

void GameManager::transform_mouse_coordinates(int&, int&)
{ }

void GameManager::set_scene(FrameScene* new_scene)
{
    next_scene = new_scene;
}

void GameManager::set_normal_mouse()
{ }

void GameManager::set_hidden_mouse()
{ }

void GameManager::set_captured_mouse()
{ }

void GameManager::set_display_size(int width, int height)
{
    display_width = width;
    display_height = height;
}

void GameManager::resize(int width, int height)
{
    on_resize(width, height);
}

void GameManager::get_mouse_pos(int& x, int& y)
{
    x = y = 0;
}

void GameManager::post_process(float, float)
{ }

const std::string& get_master_server_host()
{
    static const std::string host = "localhost";
    return host;
}
