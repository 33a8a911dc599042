// The game scene's frame work, input handling and cameras.
#include "game.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <GLFW/glfw3.h>

#include <glm/gtc/matrix_transform.hpp>

#include "audiomanager.h"
#include "configfile.h"
#include "hud.h"
#include "run.h"

namespace {

// A movement packet goes out when this many seconds have run down, or sooner when a jump is
// pending.
const float MOVEMENT_PERIOD = 0.2f;
const float AIM_LENGTH = 3000.0f;
// A block may be placed only if its centre is closer than this to the player's position.
const float BUILD_REACH = 180.0f;
// Edge of one block cell; build positions step and snap by this size.
const float GRID = 32.0f;

// A fall shakes the view: from this downward speed (units/s) on, by this much
// per unit/s beyond it, on top of the hit shake.
const float FALL_SHAKE_SPEED = 800.0f;
// Example: falling at 1000 units/s gives k = (1000 - 800) x 0.0007 = 0.14, so each shake axis gets
// an extra offset in [-0.56, 0.56).
const float FALL_SHAKE_PER_SPEED = 0.0007f;

// One engine, seeded once on first use and shared by every random_unit call.
std::mt19937& rng()
{
    static std::mt19937 engine(std::random_device {}());
    return engine;
}

// Uniform in [0, 1).
float random_unit()
{
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng());
}

// Maps any angle into [0, 360): -30 gives -30 - (-1 x 360) = 330, and 725 gives 5.
float wrap_angle(float a)
{
    return a - std::floor(a / 360.0f) * 360.0f;
}

// Angles approach along the shorter way round.
float approach_angle(float value, float target, float step)
{
    // The result is not wrapped again: value 350, target 10 gives diff -340, corrected to +20, so
    // step 0.5 returns 360; the next call wraps it back to 0.
    value = wrap_angle(value);
    float diff = wrap_angle(target) - value;
    if (diff > 180.0f)
        diff -= 360.0f;
    else if (diff < -180.0f)
        diff += 360.0f;
    return value + diff * step;
}

// Rejects NaN, infinite and zero-length vectors, so glm::normalize is never called on them.
bool usable_direction(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && glm::dot(v, v) > 0.0f;
}

// Rounds first, so only a component of magnitude 0.5 or more counts: 0.7 gives 1, 0.3 gives 0,
// -0.5 rounds away from zero to -1.
float sign_of(float v)
{
    float r = std::round(v);
    return r > 0.0f ? 1.0f : (r < 0.0f ? -1.0f : 0.0f);
}

} // namespace

// Order matters: movement goes out before the world steps, the camera follows the stepped
// position, aim uses the new eye, turning and building use that aim, and flush sends everything
// queued this frame.
void GameScene::update_frame(float dt)
{
    hud->update(dt);
    send_periodic_movement(dt);
    world->update(dt);
    // Both flashes count down in seconds and stop at zero; hit_flash also scales the screen shake.
    hit_flash = std::max(hit_flash - dt, 0.0f);
    heal_flash = std::max(heal_flash - dt, 0.0f);

    glm::vec3 position = player != nullptr ? player->get_position(true) : glm::vec3(0.0f);
    place_camera(position, dt);
    // Spread eases back toward 1 at rate 5; each non-pickaxe shot multiplies it by 1.5.
    spread += (1.0f - spread) * approach_step(5.0f, dt);
    shake_screen();
    update_aim();
    turn_player_to_aim(position);

    // Cleared every frame, so building is allowed only in frames where update_build confirmed a
    // spot.
    build_valid = false;
    if (is_tool(BLOCK_TOOL))
        update_build(dt);
    host->flush();
}

void GameScene::send_periodic_movement(float dt)
{
    if (peer == nullptr || player == nullptr)
        return;
    movement_timer -= dt;
    // Adding the period rather than resetting keeps the cadence; after a long frame the timer
    // stays negative and a packet goes out each frame until it catches up.
    if (movement_timer <= 0.0f || player->jumped) {
        movement_timer += MOVEMENT_PERIOD;
        send_movement();
        // Cleared even when send_movement returned early for a dead player, so each jump is
        // reported once at most.
        player->jumped = false;
    }
}

void GameScene::place_camera(const glm::vec3& position, float dt)
{
    camera_target = position;
    if (locked_camera)
        update_locked_camera(dt);
    else
        update_camera(dt);
    // Height is added after the camera update, so both cameras ease camera_height before it is
    // applied.
    camera_target.z += camera_height;
    // The audio listener sits at the player, not at the eye.
    audio->set_listener(position, yaw);

    float turn = glm::radians(-yaw - 180.0f);
    glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0.0f, 0.0f, 1.0f));
    // The 2D camera_offset is turned about the vertical axis with the view, so dragging the cursor
    // right always moves the view sideways on screen.
    camera_target += glm::vec3(rotation * glm::vec4(camera_offset, 0.0f, 0.0f));
    float p = glm::radians(pitch);
    // The eye sits at radius distance from the target, with pitch measured from straight up.
    eye = camera_target
        + distance * glm::vec3(std::sin(turn) * std::sin(p), -std::cos(turn) * std::sin(p), std::cos(p));

    // Models hidden last frame are shown again first, so only what blocks the view now stays
    // hidden.
    for (World::WorldObject* object : hidden_models)
        static_cast<World::ModelObject*>(object)->set_hide(false);
    hidden_models.clear();
    if (player != nullptr && player->team != 0 && !hud->show_map) {
        // The ray runs from 30 units above the player to the eye and collects the models in
        // between.
        world->test_ray(position + glm::vec3(0.0f, 0.0f, 30.0f), eye, hidden_models);
        for (World::WorldObject* object : hidden_models)
            static_cast<World::ModelObject*>(object)->set_hide(true);
    }
}

void GameScene::shake_screen()
{
    if (hit_flash > 0.0f) {
        // Offset in [-4, 4) scaled by the remaining flash time.
        shake_x = (random_unit() * 8.0f - 4.0f) * hit_flash;
        shake_y = (random_unit() * 8.0f - 4.0f) * hit_flash;
    } else {
        shake_x = shake_y = 0.0f;
    }
    if (player != nullptr && !player->dead) {
        float vz = player->get_velocity().z;
        if (vz <= -FALL_SHAKE_SPEED) {
            float k = (-vz - FALL_SHAKE_SPEED) * FALL_SHAKE_PER_SPEED;
            shake_x += (random_unit() * 8.0f - 4.0f) * k;
            shake_y += (random_unit() * 8.0f - 4.0f) * k;
        }
    }
}

void GameScene::update_aim()
{
    // Shake is a translation applied after lookAt, so it moves the image in view space without
    // moving the eye.
    view_matrix = glm::translate(glm::mat4(1.0f), glm::vec3(shake_x, shake_y, 0.0f))
        * glm::lookAt(eye, camera_target, glm::vec3(0.0f, 0.0f, 1.0f));
    view_projection = projection_matrix * view_matrix;
    inverse_view_projection = glm::inverse(view_projection);

    // Cursor is mapped to -1..1 across the viewport; the cursor itself lives in an 800 x 600
    // space.
    float nx = (cursor_x - viewport[0]) / viewport[2] * 2.0f - 1.0f;
    float ny = (cursor_y - viewport[1]) / viewport[3] * 2.0f - 1.0f;
    glm::vec4 near_point = inverse_view_projection * glm::vec4(nx, ny, -1.0f, 1.0f);
    glm::vec4 far_point = inverse_view_projection * glm::vec4(nx, ny, 1.0f, 1.0f);
    // Points on the near and far planes are unprojected and divided by w to give a world-space
    // ray.
    aim_origin = glm::vec3(near_point) / near_point.w;
    glm::vec3 diff = glm::vec3(far_point) / far_point.w - aim_origin;
    // A degenerate ray falls back to pointing straight down.
    aim_direction = usable_direction(diff) ? glm::normalize(diff) : glm::vec3(0.0f, 0.0f, -1.0f);

    aimed = world->test_ray(aim_origin, aim_origin + aim_direction * AIM_LENGTH, aim_point, aim_normal, true);
    // The player's own character never counts as aimed at.
    if (aimed == player)
        aimed = nullptr;
}

void GameScene::turn_player_to_aim(const glm::vec3& position)
{
    if (player == nullptr)
        return;
    if (locked_camera)
        player->set_look_angle(90.0f - yaw);
    if (aimed != nullptr) {
        glm::vec3 gun;
        player->get_gun_pos(gun);
        glm::vec3 to_aim = aim_point - gun;
        if (usable_direction(to_aim))
            player->set_look_direction(glm::normalize(to_aim));
        if (!locked_camera) {
            float dx = position.x - aim_point.x;
            float dy = position.y - aim_point.y;
            float d = std::sqrt(dx * dx + dy * dy);
            if (d >= 10.0f) {
                // asin needs |10 / d| at most 1, which the d >= 10 check above guarantees.
                float a = std::atan2(dy, dx) - glm::half_pi<float>() - std::asin(-10.0f / d);
                player->set_look_angle(wrap_angle(glm::degrees(a) - 90.0f));
            }
        }
    } else if (locked_camera) {
        // Aiming at nothing with the locked camera: look along the view ray, tilted slightly
        // upward.
        player->set_look_direction(glm::normalize(aim_direction + glm::vec3(0.0f, 0.0f, 0.05f)));
    }
}

void GameScene::update_walk_angle(bool send)
{
    if (player == nullptr)
        return;
    // Opposite keys held together cancel each other.
    bool up = move_up && !move_down;
    bool down = move_down && !move_up;
    bool left = move_left && !move_right;
    bool right = move_right && !move_left;
    bool walking = true;
    float base = 0.0f;
    if (up && right)
        base = 45.0f;
    else if (up && left)
        base = 135.0f;
    else if (down && left)
        base = 225.0f;
    else if (down && right)
        base = 315.0f;
    else if (up)
        base = 90.0f;
    else if (down)
        base = 270.0f;
    else if (left)
        base = 180.0f;
    else if (right)
        base = 0.0f;
    else
        walking = false;
    bool old_walking = player->walking;
    float old_angle = player->walk_angle;
    // The walk angle is relative to the camera: up (90) with target_yaw 30 gives 60.
    player->set_walk(walking, wrap_angle(base - target_yaw));
    // Only sends when walking or angle changed; mouse turns pass send = false and rely on the
    // periodic send.
    if (send && (player->walking != old_walking || player->walk_angle != old_angle))
        send_movement();
}

void GameScene::send_movement()
{
    if (peer == nullptr || player == nullptr || player->dead)
        return;
    MovementPacket packet;
    packet.position = player->get_position(true);
    packet.walking = player->walking;
    packet.walk_angle = player->walk_angle;
    packet.look_angle = player->look_angle;
    packet.jump = player->jumped;
    peer->send_packet(packet);
}

void GameScene::send_tool()
{
    if (peer == nullptr || player == nullptr || player->tool == nullptr)
        return;
    ClientSetTool packet;
    packet.tool = uint8_t(player->tool->type);
    peer->send_packet(packet);
}

void GameScene::set_team(int team)
{
    // Without a player the request is still sent; with one, asking for the current team does
    // nothing.
    if (peer == nullptr || (player != nullptr && player->team == team))
        return;
    ClientSetTeam packet;
    packet.team = uint8_t(team);
    peer->send_packet(packet);
}

bool GameScene::has_team_select()
{
    return player == nullptr || player->team == 0;
}

bool GameScene::is_tool(ToolType type)
{
    return player != nullptr && player->is_tool(type);
}

void GameScene::send_chat(const std::string& text, bool team)
{
    send_chat(text, "", team);
}

void GameScene::send_chat(const std::string& text, const std::string& sample, bool team)
{
    if (peer == nullptr)
        return;
    ClientChatPacket packet;
    packet.team = team ? 1 : 0;
    packet.text = text;
    packet.sample = sample;
    peer->send_packet(packet);
}

void GameScene::send_command(const std::string& text)
{
    // Commands travel as team-less chat with a leading slash.
    send_chat("/" + text, false);
}

void GameScene::update_camera(float dt)
{
    // The free camera always settles at pitch -50.
    target_pitch = -50.0f;
    pitch = approach_angle(pitch, target_pitch, approach_step(15.0f, dt));
    yaw = approach_angle(yaw, target_yaw, approach_step(15.0f, dt));
    distance += (zoom - distance) * approach_step(10.0f, dt);
    // (400, 300) is the centre of the cursor space; at exactly the centre the offset is left where
    // it is rather than pulled back.
    if (cursor_x != 400.0f || cursor_y != 300.0f) {
        glm::vec2 c(cursor_x - 400.0f, cursor_y - 300.0f);
        float length = glm::length(c);
        if (length > 300.0f)
            c *= 300.0f / length;
        // Offset eases toward -0.6 times the cursor's distance from centre, capped at 300: cursor
        // (700, 300) gives c = (300, 0) and a target offset of (-180, 0).
        camera_offset += (-0.6f * c - camera_offset) * approach_step(5.0f, dt);
    }
    camera_height += (0.0f - camera_height) * approach_step(5.0f, dt);
}

void GameScene::update_locked_camera(float dt)
{
    // Keeps the locked camera between -145 and -15 degrees of pitch.
    target_pitch = glm::clamp(target_pitch, -145.0f, -15.0f);
    pitch = approach_angle(pitch, target_pitch, approach_step(15.0f, dt));
    yaw = approach_angle(yaw, target_yaw, approach_step(15.0f, dt));
    distance += (150.0f - distance) * approach_step(10.0f, dt);
    camera_offset += (glm::vec2(0.0f) - camera_offset) * approach_step(5.0f, dt);
    camera_height += (80.0f - camera_height) * approach_step(5.0f, dt);
    // Pinning the cursor at the centre makes the aim ray pass through the middle of the screen.
    cursor_x = 400.0f;
    cursor_y = 300.0f;
}

void GameScene::set_locked_camera(bool on)
{
    if (on == locked_camera)
        return;
    locked_camera = on;
    // Entering locked mode starts from pitch -80; leaving keeps the current targets.
    if (on)
        target_pitch = -80.0f;
}

void GameScene::update_build(float)
{
    // Characters cannot be built on; with nothing aimed, build_valid stays false.
    if (aimed == nullptr || aimed->type == World::CHARACTER_OBJECT)
        return;
    glm::vec3 s(sign_of(aim_normal.x), sign_of(aim_normal.y), sign_of(aim_normal.z));
    if (aimed->type == World::BLOCK_OBJECT) {
        // Next to a block: the adjacent cell along the rounded normal, e.g. block (0,0,0) with
        // normal (0,0,1) gives (0,0,32).
        build_pos = aimed->get_position() + GRID * s;
        build_min = build_pos - glm::vec3(GRID * 0.5f);
        build_max = build_pos + glm::vec3(GRID * 0.5f);
    } else {
        int first = -1;
        for (int i = 0; i < 3; i++) {
            if (s[i] != 0.0f) {
                first = i;
                break;
            }
        }
        for (int i = 0; i < 3; i++) {
            float a = aim_point[i];
            // The first nonzero normal axis keeps the exact hit coordinate and the others snap
            // down to the grid: aim (40,70,0) with normal (0,0,1) gives min (32,64,0), max
            // (64,96,32), centre (48,80,16).
            float base = (first == -1 || i == first) ? a : std::floor(a / GRID) * GRID;
            build_min[i] = std::min(base, base + GRID * s[i]);
            build_max[i] = build_min[i] + GRID;
        }
        build_pos = (build_min + build_max) * 0.5f;
    }
    build_valid = glm::distance(player->get_position(true), build_pos) < BUILD_REACH
        && world->can_place_block(build_pos);
}

void GameScene::on_mouse_key(int button, bool down)
{
    ConfigFile* config = manager->config;
    if (button == config->orient)
        rotating = down;
    if (player == nullptr || player->dead || button != config->shoot || !down || player->tool == nullptr)
        return;
    glm::vec3 gun;
    switch (player->tool->type) {
    case PICKAXE_TOOL:
        // The pickaxe fires along the exact look direction and leaves spread unchanged.
        if (!usable_direction(player->look_direction) || !player->use_tool())
            return;
        player->get_gun_pos(gun);
        player->shoot(gun, player->look_direction);
        {
            ClientShootPacket packet;
            packet.direction = player->look_direction;
            if (peer != nullptr)
                peer->send_packet(packet);
        }
        break;
    case BLOCK_TOOL:
        // Only a spot confirmed by this frame's update_build can be sent.
        if (!build_valid || !player->use_tool())
            return;
        {
            BuildBlock packet;
            packet.position = build_pos;
            packet.color = hud->get_palette_color(-1, -1);
            if (peer != nullptr)
                peer->send_packet(packet);
        }
        break;
    default: {
        if (!usable_direction(player->look_direction) || !player->use_tool())
            return;
        glm::vec3 r;
        vecrand(r);
        // Deviation is 0.12 x (spread - 1): none at rest, about 0.06 right after one shot.
        glm::vec3 direction = player->look_direction + r * (0.04f * 3.0f * (spread - 1.0f));
        direction = usable_direction(direction) ? glm::normalize(direction) : player->look_direction;
        player->get_gun_pos(gun);
        player->shoot(gun, direction);
        ClientShootPacket packet;
        packet.direction = direction;
        if (peer != nullptr)
            peer->send_packet(packet);
        // Spread grows with each shot; update_frame eases it back.
        spread *= 1.5f;
        break;
    }
    }
}

void GameScene::on_mouse_move(int x, int y)
{
    if (player == nullptr)
        return;
    float dx = float(x - last_mouse_x);
    float dy = float(y - last_mouse_y);
    last_mouse_x = x;
    last_mouse_y = y;
    ConfigFile* config = manager->config;
    if (locked_camera) {
        float k = config->locked_sensitivity;
        target_yaw += dx * k;
        // Locked mode moves both target and current angles, so the view turns at once with no
        // easing.
        yaw += dx * k;
        target_pitch -= dy * k;
        pitch -= dy * k;
        update_walk_angle(false);
    } else if (rotating) {
        float k = config->rotation_sensitivity;
        target_yaw += dx * k;
        target_pitch -= dy * k;
        update_walk_angle(false);
    } else {
        float k = config->mouse_sensitivity;
        // Cursor is clamped to the 800 x 600 cursor space.
        cursor_x = glm::clamp(cursor_x + dx * k, 0.0f, 800.0f);
        cursor_y = glm::clamp(cursor_y + dy * k, 0.0f, 600.0f);
    }
}

void GameScene::on_mouse_scroll(double, double dy)
{
    // Scrolling always returns to the free camera; zoom moves 100 per notch and stays within 250
    // to 1000.
    set_locked_camera(false);
    zoom -= float(dy) * 100.0f;
    if (zoom <= 250.0f)
        zoom = 250.0f;
    zoom = std::min(zoom, 1000.0f);
}

void GameScene::on_key(int key, bool down)
{
    if (hud == nullptr)
        return;
    // The HUD sees every key first; while chat is open no game key acts.
    hud->on_key(key, down);
    if (hud->chat_open || player == nullptr)
        return;
    ConfigFile* config = manager->config;
    if (key == config->up || key == config->down || key == config->left || key == config->right) {
        if (key == config->up)
            move_up = down;
        else if (key == config->down)
            move_down = down;
        else if (key == config->left)
            move_left = down;
        else
            move_right = down;
        update_walk_angle(true);
    } else if (key == config->jump) {
        player->set_jump(down);
        update_walk_angle(true);
    } else if (key == GLFW_KEY_1 && player->team == 0) {
        set_team(1);
        update_walk_angle(true);
    } else if (key == GLFW_KEY_2 && player->team == 0) {
        set_team(2);
        update_walk_angle(true);
    } else if (key == config->change_team && down) {
        if (player->team != 0)
            set_team(0);
        update_walk_angle(true);
    } else if (key >= GLFW_KEY_1 && key <= GLFW_KEY_5 && down) {
        // Keys 1 to 5 map to tool indices 0 to 4.
        player->set_tool(ToolType(key - GLFW_KEY_1));
        send_tool();
        update_walk_angle(true);
    } else if (key == config->show_map) {
        hud->show_map = down;
    } else if (key == config->pick_color) {
        if (down && aimed != nullptr && aimed->type == World::BLOCK_OBJECT)
            hud->set_color(static_cast<World::BlockObject*>(aimed)->color);
    } else if (key == config->switch_camera) {
        if (down) {
            set_locked_camera(!locked_camera);
            update_walk_angle(true);
        }
    } else if (down) {
        // Any other pressed key runs its bound command, if it has one.
        const std::string& binding = config->get_binding(key);
        if (!binding.empty())
            send_command(binding);
    }
}

void GameScene::on_text(const std::string& text)
{
    // Typed text reaches the HUD only while chat is open.
    if (hud != nullptr && hud->chat_open)
        hud->on_text(text);
}
