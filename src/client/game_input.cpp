// The game scene's frame work, input handling and cameras.
#include "game.h"

#include <algorithm>

#include "hud.h"

void GameScene::update_frame(float dt)
{
    hud->update(dt);
    if (peer != nullptr && player != nullptr) {
        movement_timer -= dt;
        if (movement_timer <= 0.0f || player->jumped) {
            movement_timer += 0.2f;
            send_movement();
            player->jumped = false;
        }
    }
    world->update(dt);
    hit_flash = std::max(hit_flash - dt, 0.0f);
    heal_flash = std::max(heal_flash - dt, 0.0f);
    host->flush();
}

void GameScene::update_walk_angle(bool)
{ }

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
    send_chat("/" + text, false);
}

void GameScene::update_camera(float)
{ }

void GameScene::update_locked_camera(float)
{ }

void GameScene::set_locked_camera(bool on)
{
    if (on == locked_camera)
        return;
    locked_camera = on;
    if (on)
        target_pitch = -80.0f;
}

void GameScene::update_build(float)
{ }

void GameScene::on_mouse_key(int, bool)
{ }

void GameScene::on_mouse_move(int, int)
{ }

void GameScene::on_mouse_scroll(double, double)
{ }

void GameScene::on_key(int key, bool down)
{
    if (hud != nullptr)
        hud->on_key(key, down);
}

void GameScene::on_text(const std::string& text)
{
    if (hud != nullptr && hud->chat_open)
        hud->on_text(text);
}
