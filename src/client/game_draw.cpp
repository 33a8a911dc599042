// The game scene's drawing: the world, labels, crosshair, heads-up display and flashes.
#include "game.h"

#include <cmath>
#include <string>

#include <GL/glew.h>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "assets.h"
#include "draw.h"
#include "fonts.h"
#include "hud.h"
#include "image.h"
#include "run.h"

namespace {

// One face of the sky box: four corners with their (u, v) in the 4 x 3 cross.
struct SkyFace
{
    // Each corner is x, y, z, then u, v; draw_skybox sends c[3] and c[4] as the texture coordinate
    // and c[0..2] as the vertex.
    float corners[4][5];
};

// One row of the 4 x 3 cross. The four side faces use the middle row (v from T to 2T) with u
// running 0 to 1 around them. The two ±z faces take the column from u 0.25 to 0.5, in the top and
// bottom rows.
const float T = 1.0f / 3.0f;
const SkyFace sky_faces[6] = {
    {{{-251, 250, 251, 0.25f, T}, {-251, 250, -251, 0.25f, 2 * T}, {251, 250, -251, 0.5f, 2 * T},
        {251, 250, 251, 0.5f, T}}},
    {{{251, -250, 251, 0.75f, T}, {251, -250, -251, 0.75f, 2 * T}, {-251, -250, -251, 1.0f, 2 * T},
        {-251, -250, 251, 1.0f, T}}},
    {{{-251, -251, 250, 0.25f, 0.0f}, {-251, 251, 250, 0.25f, T}, {251, 251, 250, 0.5f, T},
        {251, -251, 250, 0.5f, 0.0f}}},
    {{{-251, 251, -250, 0.25f, 2 * T}, {-251, -251, -250, 0.25f, 1.0f}, {251, -251, -250, 0.5f, 1.0f},
        {251, 251, -250, 0.5f, 2 * T}}},
    {{{-250, -251, 251, 0.0f, T}, {-250, -251, -251, 0.0f, 2 * T}, {-250, 251, -251, 0.25f, 2 * T},
        {-250, 251, 251, 0.25f, T}}},
    {{{250, 251, 251, 0.5f, T}, {250, 251, -251, 0.5f, 2 * T}, {250, -251, -251, 0.75f, 2 * T},
        {250, -251, 251, 0.75f, T}}},
};

// Each face's plane sits 250 units out while its corners reach 251, so neighbouring faces overlap
// by one unit along every edge. The box is moved to the eye, so it keeps its size on screen
// wherever the camera goes. It is drawn with the depth test on, and draw_world clears the depth
// buffer afterwards so the box never hides the world.
void draw_skybox(const glm::vec3& eye)
{
    if (skybox_image == nullptr)
        return;
    // A texture handle of 0 means the image has not been uploaded yet, so the upload happens on
    // the first frame that draws the sky.
    if (skybox_image->texture == 0)
        skybox_image->upload_texture();
    glPushMatrix();
    glTranslatef(eye.x, eye.y, eye.z);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, skybox_image->texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    for (const SkyFace& face : sky_faces) {
        for (const float* c : face.corners) {
            glTexCoord2f(c[3], c[4]);
            glVertex3f(c[0], c[1], c[2]);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

// Maps a sine into 0..1. The phase is t / period radians, so a full cycle takes 2π · period
// seconds: period 0.2 gives about 1.26 s. The fmod keeps the sine's argument small for a large t,
// and the negative branch keeps it in [0, 2π).
float pulse(float t, float period)
{
    float a = std::fmod(t / period, glm::two_pi<float>());
    if (a < 0.0f)
        a += glm::two_pi<float>();
    return (std::sin(a) + 1.0f) * 0.5f;
}

} // namespace

// Draws the 3D world in its own projection, then switches to 800 x 600 screen space for the
// labels, crosshair, HUD, prompts and flash. The map view skips the world and labels but still
// draws the HUD over the cleared sky colour.
void GameScene::draw()
{
    bool map_view = hud != nullptr && hud->show_map;
    if (world == nullptr) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    } else {
        // The colour is cleared too, so the sky colour shows where neither the
        // sky box nor the world draws (the map view, a missing sky image).
        glClearColor(0.49f, 0.62f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (!map_view)
            draw_world();
    }

    // Depth and lighting are turned off so every 2D element lands on top of the world, in the
    // order drawn.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(ortho_matrix));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    if (world != nullptr && !map_view)
        draw_labels();

    if (world != nullptr) {
        // The shake moves the crosshair and HUD. The labels were drawn before this translation, so
        // they stay fixed on their targets.
        glTranslatef(shake_x, shake_y, 0.0f);
        if (player != nullptr) {
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            // The crosshair spins 100 units of angle per second of get_time. The gun crosshair is
            // drawn at 2 × spread, so at rest it is drawn at 2.
            float angle = get_time() * 100.0f;
            if (is_tool(BLOCK_TOOL)) {
                if (build_crosshair_image != nullptr)
                    build_crosshair_image->draw(cursor_x, cursor_y, angle, 2.0, 2.0);
            } else if (crosshair_image != nullptr) {
                crosshair_image->draw(cursor_x, cursor_y, angle, 2.0 * spread, 2.0 * spread);
            }
        }
        if (hud != nullptr)
            hud->draw();
    }

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The team prompt shows only after ServerInfo arrived. Before that, the connection status is
    // drawn right-aligned instead.
    if (joined && has_team_select()) {
        fixedsys_font->draw_center("Press 1 to join Greenites", 650.0f, 40.0f);
        fixedsys_font->draw_center("Press 2 to join Bluekins", 650.0f, 20.0f);
    } else if (!joined) {
        fixedsys_font->draw_right(status, 780.0f, 20.0f);
    }

    // The flash covers the whole screen however the screen shakes.
    glLoadIdentity();
    // A hit flash wins over a heal flash. Alpha is flash × 127, so a flash of 1 tints the screen
    // at about half opacity, and 0.5 gives 63.
    if (hit_flash > 0.0f)
        draw_rect(0.0f, 0.0f, 800.0f, 600.0f, 255, 0, 0, (unsigned char)(hit_flash * 127.0f));
    else if (heal_flash > 0.0f)
        draw_rect(0.0f, 0.0f, 800.0f, 600.0f, 70, 70, 200, (unsigned char)(heal_flash * 127.0f));
}

// Lighting is set up before the sky is drawn. The depth clear after the sky lets the world draw
// over the box wherever it stands.
void GameScene::draw_world()
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(projection_matrix));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(view_matrix));
    setup_lighting();
    draw_skybox(eye);

    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);

    // The fog is linear: nothing below 2500 units, full fog colour at 3000. GL_FOG_DENSITY only
    // matters in the exponential modes.
    const GLfloat fog_color[4] = {0.99f, 0.84f, 0.49f, 1.0f};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, fog_color);
    glFogf(GL_FOG_DENSITY, 0.009f);
    glHint(GL_FOG_HINT, GL_NICEST);
    glFogf(GL_FOG_START, 2500.0f);
    glFogf(GL_FOG_END, 3000.0f);
    glEnable(GL_FOG);
    world->draw(view_projection);
    glDisable(GL_FOG);

    // A translucent cube (alpha 100) in the HUD's palette colour marks the block about to be
    // built.
    if (build_valid && hud != nullptr) {
        RGBColor color = hud->get_palette_color(-1, -1);
        draw_cube(build_min.x, build_min.y, build_min.z, build_max.x, build_max.y, build_max.z, color.r,
            color.g, color.b, 100);
    }

    manager->post_process(50.0f, 3000.0f);

    // The props hiding the player draw at 0.25 opacity, with depth writes off so they neither hide
    // each other nor hide what follows. Every entry is cast to ModelObject.
    glDepthMask(GL_FALSE);
    for (World::WorldObject* object : hidden_models)
        static_cast<World::ModelObject*>(object)->draw(0.25f);
    glDepthMask(GL_TRUE);

    // Depth is cleared again, so the icons carried 100 units above characters show through walls.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (World::WorldObject* object : world->objects) {
        if (object->type != World::CHARACTER_OBJECT || object->destroyed)
            continue;
        World::Character* character = static_cast<World::Character*>(object);
        if (character->entity != nullptr)
            character->entity->draw_overhead(character->get_position(true) + glm::vec3(0.0f, 0.0f, 100.0f));
    }
}

// Gives each live object at most one label. An entity with non-zero health gets a pulsing health
// box. Failing that, an uncarried intel or a node with an icon gets an icon. Otherwise a character
// on a non-zero team gets its name.
void GameScene::draw_labels()
{
    float t = get_time();
    for (World::WorldObject* object : world->objects) {
        if (object->destroyed)
            continue;
        float x, y;
        if (object->type == World::ENTITY_OBJECT) {
            World::Entity* entity = static_cast<World::Entity*>(object);
            if (entity->get_health() != 0) {
                if (!project(entity->get_position(true), x, y))
                    continue;
                // The red channel pulses between 150 and 255 over a cycle of about 1.26 s, inside
                // an 80 × 20 box drawn at alpha 120.
                unsigned char red = (unsigned char)(pulse(t, 0.2f) * 105.0f + 150.0f);
                draw_rect(x - 40.0f, y - 10.0f, x + 40.0f, y + 10.0f, red, 0, 0, 120);
                glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
                fixedsys_font->draw_center(std::to_string(entity->get_health()), x, y + 1.0f);
                continue;
            }
        }
        Image* icon = nullptr;
        if (object->type == World::ENTITY_OBJECT) {
            World::Entity* entity = static_cast<World::Entity*>(object);
            if (entity->entity_type == World::INTEL_ENTITY && entity->carrier == nullptr)
                icon = intel_image;
        } else if (object->type == World::NODE_OBJECT) {
            icon = static_cast<World::Node*>(object)->icon;
        }
        if (icon != nullptr) {
            glm::vec3 position = object->get_position(true);
            if (!project(position + glm::vec3(0.0f, 0.0f, 20.0f), x, y))
                continue;
            // Icons fade in with distance from camera_target: invisible within 400 units, full at
            // 1400. At 900 units the alpha is 0.5.
            float alpha = glm::clamp((glm::distance(position, camera_target) - 400.0f) * 0.001f, 0.0f, 1.0f);
            float ty = y + 50.0f;
            glColor4f(1.0f, 1.0f, 1.0f, alpha);
            if (iconbox_image != nullptr)
                iconbox_image->draw(x, ty - 6.0f, 0.0, 3.0, 3.0);
            // The icon's scale pulses between 2 and 3, over the iconbox drawn at a fixed 3.
            float scale = pulse(t, 0.4f) + 2.0f;
            icon->draw(x, ty, 0.0, scale, scale);
            continue;
        }
        if (object->type == World::CHARACTER_OBJECT) {
            Character* character = static_cast<Character*>(object);
            if (character->team == 0)
                continue;
            if (!project(character->get_position(true) + glm::vec3(0.0f, 0.0f, 60.0f), x, y))
                continue;
            RGBColor color = get_team_color(character->team);
            color.mix(RGBColor(255, 255, 255), 0.6f);
            // The name's alpha follows visibility, so an enemy hidden behind a wall also fades its
            // name out. Its colour is the team colour mixed toward white by 0.6.
            glColor4ub(color.r, color.g, color.b, (unsigned char)(character->visibility * 255.0f));
            fixedsys_font->draw_center(character->name, x, y + 16.0f);
        }
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// Maps clip space to viewport pixels, x = (ndc · 0.5 + 0.5) · width + left. With the viewport (0,
// 0, 800, 600), the centre of view (ndc 0, 0) gives 400, 300. A negative w means the point lies
// behind the eye.
bool GameScene::project(const glm::vec3& point, float& x, float& y)
{
    glm::vec4 clip = view_projection * glm::vec4(point, 1.0f);
    if (clip.w < 0.0f)
        return false;
    x = (clip.x / clip.w * 0.5f + 0.5f) * viewport[2] + viewport[0];
    y = (clip.y / clip.w * 0.5f + 0.5f) * viewport[3] + viewport[1];
    return true;
}
