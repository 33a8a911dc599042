// The scene interface that GameManager drives.
#pragma once

#include <string>

#include "frame_scene.h"

class GameManager;
class AudioManager;

// One screen of the client (menu, game, an editor). Scenes are created once at
// start-up and live for the whole run; the GameManager calls the operations of
// the current one through FrameScene, whose operations these are, in its order.
class Scene : public FrameScene
{
public:
    GameManager* manager;
    AudioManager* audio; // the manager's, taken at construction

    explicit Scene(GameManager* manager);

    void on_start() override;
    void on_end() override;
    void on_mouse_key(int button, bool down) override;
    void on_mouse_move(int x, int y) override;
    void on_mouse_scroll(double dx, double dy) override;
    void on_key(int key, bool down) override;
    void on_text(const std::string& text) override;
    void on_resize(int width, int height) override;
    bool on_quit() override;
    ~Scene() override;

    // Recorded only: the switch happens at the start of the next frame.
    void set_scene(Scene* scene);
    void play_select();
    float get_time();
};
