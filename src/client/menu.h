// The main menu scene.
#pragma once

#include "gui.h"
#include "scene.h"

// The first screen without a server address, and where every other scene
// returns to: three buttons over an animated backdrop; a chosen button fades
// the screen to black and then switches scene. Built once by
// initialize_scenes and kept for the whole run.
class MainMenu : public Scene
{
public:
    Button official_button;
    Button editor_button;
    Button local_button;
    ControlList list; // official, editor, local
    Scene* next;      // the scene a button chose; null while none is chosen
    float fade;       // fade-out progress, 0 to 1

    explicit MainMenu(GameManager* manager);

    void on_start() override;
    void update(float dt) override;
    void draw() override;
    void on_mouse_key(int button, bool down) override;
    void on_mouse_move(int x, int y) override;

    // A figure of team 1 or 2 standing at x, holding its weapon.
    void draw_character(int team, float x);

private:
    // draw's steps: the scene under the post-processing, then what lies over it.
    void draw_scene(float t);
    void draw_overlay(float t);
    void draw_cursor();
};
