// The main menu scene.
#include "menu.h"

#include <GL/glew.h>

#include <cmath>
#include <string>

#include "assets.h"
#include "audiomanager.h"
#include "draw.h"
#include "fonts.h"
#include "game.h"
#include "image.h"
#include "run.h"
#include "scenes.h"
#include "voxel.h"
#include "voxel_mesh.h"

namespace {

// Fading out takes 1 / fade_rate seconds.
const float fade_rate = 5.0f;

// A missing animation file leaves no frames: the figure is not drawn then.
VoxelModel* first_frame(const Animation* animation)
{
    return animation != nullptr ? animation->get_frame(0) : nullptr;
}

void draw_backdrop(float t)
{
    // Without the tile image the backdrop still covers the screen, untextured.
    bool textured = tile_image != nullptr;
    if (textured) {
        tile_image->upload_texture();
        textured = tile_image->texture != 0;
    }
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tile_image->texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glColor4f(0.7f + 0.15f * (1.0f + std::sin(t / 1.2f)), 0.7f + 0.15f * (1.0f + std::sin(t / 2.3f)),
        0.7f + 0.15f * (1.0f + std::sin(t / 3.1f)), 1.0f);
    // The texture coordinates turn the tiles by 45 degrees: the diagonal of the
    // quad crosses 3 tiles, and the pattern drifts 0.2 tiles per second. The
    // quad's upper 200 units lie above the screen.
    const float s = 0.2f * t;
    glBegin(GL_QUADS);
    glTexCoord2f(1.5f + s, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s, 1.5f);
    glVertex2f(800.0f, 0.0f);
    glTexCoord2f(s - 1.5f, 0.0f);
    glVertex2f(800.0f, 800.0f);
    glTexCoord2f(s, -1.5f);
    glVertex2f(0.0f, 800.0f);
    glEnd();
    if (textured)
        glDisable(GL_TEXTURE_2D);
}

// Joins whatever server the manager holds: the master server host, the
// command line's address, or the local server once that button was used.
void on_play(ControlBase*, void* user_data)
{
    MainMenu* menu = static_cast<MainMenu*>(user_data);
    menu->next = game_scene;
    menu->play_select();
}

// The local server stays the one to join for the rest of the run.
void on_local(ControlBase*, void* user_data)
{
    MainMenu* menu = static_cast<MainMenu*>(user_data);
    menu->manager->host = "127.0.0.1";
    menu->manager->port = default_server_port;
    menu->next = game_scene;
    menu->play_select();
}

void on_edit(ControlBase*, void* user_data)
{
    MainMenu* menu = static_cast<MainMenu*>(user_data);
    menu->next = voxel_editor_scene;
    menu->play_select();
}

} // namespace

MainMenu::MainMenu(GameManager* manager)
    : Scene(manager), official_button("Connect to official server", 240, 295, 320, 50),
      editor_button("Editor", 240, 165, 320, 50), local_button("Connect to local server", 240, 230, 320, 50),
      next(nullptr), fade(0.0f)
{
    official_button.set_callback(on_play, this);
    editor_button.set_callback(on_edit, this);
    local_button.set_callback(on_local, this);
    list.add(&official_button);
    list.add(&editor_button);
    list.add(&local_button);
}

void MainMenu::on_start()
{
    next = nullptr;
    fade = 0.0f;
    // Keeps playing when it already is (back from a scene that left it on).
    audio->play_music("Brackenfall", 1.0f);
    manager->set_hidden_mouse();
    // The buttons kept their hover from the last visit (the button that
    // left the menu is still hovered): a press before the first move would
    // fire it again. They take it from where the cursor is now.
    int x = 0, y = 0;
    manager->get_mouse_pos(x, y);
    list.on_mouse_move(x, y);
}

void MainMenu::update(float dt)
{
    list.update(dt);
    if (next != nullptr && fade < 1.0f)
        fade += fade_rate * dt;
    // Asked every frame until it happens, which is at the next frame start.
    if (fade >= 1.0f)
        set_scene(next);
}

// Once a button has chosen, the menu ignores the mouse.
void MainMenu::on_mouse_key(int button, bool down)
{
    if (next == nullptr)
        list.on_mouse_key(button, down);
}

void MainMenu::on_mouse_move(int x, int y)
{
    if (next == nullptr)
        list.on_mouse_move(x, y);
}

void MainMenu::draw_character(int team, float x)
{
    VoxelModel* frame = first_frame(team == 2 ? character2walk_animation : characterwalk_animation);
    if (frame == nullptr)
        return;
    const float heading = team == 2 ? -135.0f : -45.0f;
    VoxelModel* weapon = team == 2 ? gun_model : rpg_model;

    glPushMatrix();
    glTranslatef(x, 100.0f, 0.0f);
    glRotatef(-50.0f, 1.0f, 0.0f, 0.0f); // tilted towards the viewer
    glScalef(12.0f, 12.0f, 12.0f);
    glRotatef(heading, 0.0f, 0.0f, 1.0f);
    frame->draw();
    // A frame without its hand point holds nothing.
    ReferencePoint* hand = frame->get_point("gun");
    if (weapon != nullptr && hand != nullptr) {
        hand->translate();
        glScalef(0.975f, 0.975f, 0.975f);
        weapon->draw();
    }
    glPopMatrix();
}

void MainMenu::draw()
{
    const float t = get_time();
    draw_scene(t);
    manager->post_process(2.0f, 15.0f);
    draw_overlay(t);
    draw_cursor();
}

// The backdrop and the lit models, before the post-processing.
void MainMenu::draw_scene(float t)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 800.0, 0.0, 600.0, -400.0, 150.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The backdrop covers the colour buffer.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    draw_backdrop(t);

    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
    setup_lighting();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);

    draw_character(1, 80.0f);
    draw_character(2, 720.0f);
    if (table_model != nullptr) {
        glPushMatrix();
        glTranslatef(400.0f, 210.0f, 0.0f);
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glScalef(30.0f, 30.0f, 30.0f);
        table_model->draw();
        glPopMatrix();
    }

    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

// The flat layer over the post-processed scene, up to the fade.
void MainMenu::draw_overlay(float t)
{
    draw_rect(0.0f, 0.0f, 800.0f, 600.0f, 255, 255, 255, 40);

    if (splash_image != nullptr) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        const float scale = 1.0f + 0.03f * std::sin(3.0f * t);
        splash_image->draw(400.0, 500.0, 0.0, scale, scale);
    }

    list.draw();

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fixedsys_font->draw_right("For other servers, see " + get_master_server_host() + "/bf", 780.0f, 20.0f);

    if (next != nullptr) {
        const float alpha = std::fmin(255.0f * fade, 255.0f);
        draw_rect(0.0f, 0.0f, 800.0f, 600.0f, 0, 0, 0, static_cast<unsigned char>(alpha));
    }
}

void MainMenu::draw_cursor()
{
    if (cursor_image != nullptr) {
        int mouse_x = 0, mouse_y = 0;
        manager->get_mouse_pos(mouse_x, mouse_y);
        glColor4f(1.0f, 1.0f, 1.0f, 0.8f);
        // The image's anchor is its lower-left corner; the pointer's tip is
        // the top-left one.
        cursor_image->draw(mouse_x, mouse_y - 2.0 * cursor_image->height, 0.0, 2.0, 2.0);
    }
}
