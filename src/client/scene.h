// The scene interface that GameManager drives.
#pragma once

#include <string>

class GameManager;
class AudioManager;

// One screen of the client (menu, game, an editor). Scenes are created once at
// start-up and live for the whole run; the GameManager calls the operations of
// the current one.
class Scene
{
public:
    GameManager* manager;
    AudioManager* audio; // the manager's, taken at construction
    double time;         // seconds since this scene last became current

    explicit Scene(GameManager* manager);

    virtual void on_start();
    virtual void on_end();
    virtual void update(float dt) = 0;
    virtual void draw() = 0;
    virtual void on_mouse_key(int button, bool down);
    // Display coordinates, y up from the bottom edge.
    virtual void on_mouse_move(int x, int y);
    virtual void on_mouse_scroll(double dx, double dy);
    virtual void on_key(int key, bool down);
    virtual void on_text(const std::string& text);
    virtual void on_resize(int width, int height);
    // True lets Escape or a window-close request end the client.
    virtual bool on_quit();
    // Scenes are never deleted; declared last so the slots above keep their order.
    virtual ~Scene();

    // Recorded only: the switch happens at the start of the next frame.
    void set_scene(Scene* scene);
    void play_select();
    float get_time();
};
