// The scene interface that GameManager drives.
#include "scene.h"

#include "audiomanager.h"
#include "run.h"

// Reads the manager's audio at once, so the manager must be non-null and already hold its audio
// manager when a scene is built.
Scene::Scene(GameManager* manager) : manager(manager), audio(manager->audio)
{ }

Scene::~Scene() = default;

// Every event handler here does nothing, so a scene overrides only the events it reacts to.
void Scene::on_start()
{ }
void Scene::on_end()
{ }
void Scene::on_mouse_key(int, bool)
{ }
void Scene::on_mouse_move(int, int)
{ }
void Scene::on_mouse_scroll(double, double)
{ }
void Scene::on_key(int, bool)
{ }
void Scene::on_text(const std::string&)
{ }
void Scene::on_resize(int, int)
{ }

// Unless overridden, a scene never objects to quitting.
bool Scene::on_quit()
{
    return true;
}

void Scene::set_scene(Scene* scene)
{
    manager->set_scene(scene);
}

void Scene::play_select()
{
    audio->play_sample("select", 0.5f);
}

float Scene::get_time()
{
    return static_cast<float>(time);
}
