// What the frame loop drives, and what the game supplies to it: the one place
// where the platform meets the game. The platform sees no game header; the
// game's Scene is this interface, and the game creates the scenes.
#pragma once

#include <string>

class GameManager;

// One screen as the GameManager sees it: the eleven operations it calls on the
// current scene, and the scene time it keeps.
class FrameScene
{
public:
    double time = 0.0; // seconds since this scene last became current

    virtual void on_start() = 0;
    virtual void on_end() = 0;
    virtual void update(float dt) = 0;
    virtual void draw() = 0;
    virtual void on_mouse_key(int button, bool down) = 0;
    // Display coordinates, y up from the bottom edge.
    virtual void on_mouse_move(int x, int y) = 0;
    virtual void on_mouse_scroll(double dx, double dy) = 0;
    virtual void on_key(int key, bool down) = 0;
    virtual void on_text(const std::string& text) = 0;
    virtual void on_resize(int width, int height) = 0;
    // True lets Escape or a window-close request end the client.
    virtual bool on_quit() = 0;
    // Scenes are never deleted; declared last so the slots above keep their order.
    virtual ~FrameScene() = default;
};

// Defined by the game: builds its scenes once, from the GameManager
// constructor after the audio manager, the assets and the font exist.
void initialize_scenes(GameManager* manager);
