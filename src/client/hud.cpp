// The heads-up display of the game scene: state, feeds and input.
#include "hud.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets.h"
#include "configfile.h"
#include "game.h"
#include "run.h"
#include "voxel.h"
#include "voxel_mesh.h"
#include "world_character.h"

// The two entries match the index check in on_key and the two rows that draw_quick_chat shows.
const QuickChatEntry quick_chat_entries[2] = {
    {"Hello!", "hello"},
    {"It's only a game!", "it is only a game"},
};

static const size_t max_chat_lines = 15;
static const size_t max_kill_lines = 5;

static int wrap16(int value)
{
    // A true modulo into 0..15: -1 gives 15, 16 gives 0 and -17 gives 15.
    return ((value % 16) + 16) % 16;
}

ChatLine::ChatLine(HUD* hud, const std::string& name, const std::string& text, const RGBColor& color)
    : name(name), text(text), hud(hud), age(0.0f), color(color)
{ }

float ChatLine::get_strength() const
{
    // Full for the first 4 s, then falling to 0 at 8 s, so age 6 gives 0.5. Adding chat_fade shows
    // every line fully while the chat is open.
    return std::min(1.0f, std::max(0.0f, 2.0f - 0.25f * age) + hud->chat_fade);
}

KillLine::KillLine(const std::string& left_name, VoxelModel* icon, const std::string& right_name)
    : left_name(left_name), right_name(right_name), icon(icon), age(0.0f)
{ }

float KillLine::get_strength() const
{
    // With no fade term this goes below 0 after 8 s; get_line_alphas clamps it, and HUD::draw
    // skips such lines.
    return std::min(1.0f, 2.0f - 0.25f * age);
}

void get_line_alphas(float strength, unsigned char& text_alpha, unsigned char& box_alpha)
{
    float a = std::max(0.0f, std::min(1.0f, strength));
    // Strength 0.5 gives a text alpha of 127 and a box alpha of 50.
    text_alpha = a == 1.0f ? 255 : static_cast<unsigned char>(255.0f * a);
    box_alpha = static_cast<unsigned char>(100.0f * a);
}

std::string format_map_time(float seconds)
{
    // Clamped before the conversion: a time beyond an int's range (or not a
    // number) would make it undefined.
    if (!(seconds > 0.0f))
        seconds = 0.0f;
    // Whole seconds are truncated: 125.9 gives 125, shown as "2:05".
    int s = static_cast<int>(std::min(seconds, MAX_MAP_TIME));
    char text[32];
    std::snprintf(text, sizeof(text), "%d:%02d", s / 60, s % 60);
    return text;
}

glm::vec3 round_to(const glm::vec3& v, float step)
{
    return glm::vec3(
        std::round(v.x / step) * step, std::round(v.y / step) * step, std::round(v.z / step) * step);
}

HUD::HUD(GameScene* scene)
    : scene(scene), chat_open(false), skip_text(false), chat_fade(0.0f), hp(0.0f), shown_hp(0.0f),
      show_scores(false), palette_x(8), palette_y(8), custom_color(0, 0, 0), show_map(false),
      map_end_time(0.0), team_chat(0), disconnect_prompt(false), quick_chat_open(false)
{ }

void HUD::update(float dt)
{
    // The fade moves 2 per second, so it needs half a second to go fully up or down.
    chat_fade += (chat_open ? 2.0f : -2.0f) * dt;
    chat_fade = std::max(0.0f, std::min(1.0f, chat_fade));
    for (ChatLine& line : chat_lines)
        line.age += dt;
    for (KillLine& line : kill_lines)
        line.age += dt;
    // A long frame (a map load) would carry the eased value past hp.
    shown_hp += std::min(1.0f, 3.0f * dt) * (hp - shown_hp);
}

void HUD::on_text(const std::string& text)
{
    // Drops exactly one text event: the character of the key that opened the chat.
    if (skip_text) {
        skip_text = false;
        return;
    }
    chat_input += text;
}

void HUD::close_chat_input()
{
    chat_input.clear();
    chat_open = false;
}

void HUD::append_chat(const std::string& name, const std::string& text, const RGBColor& color)
{
    chat_lines.emplace_back(this, name, text, color);
    // Dropping the oldest keeps the newest 15 lines.
    if (chat_lines.size() > max_chat_lines)
        chat_lines.erase(chat_lines.begin());
}

void HUD::add_chat(const std::string& text)
{
    append_chat("", text, server_color);
}

void HUD::set_hp(int value)
{
    hp = static_cast<float>(value);
}

void HUD::set_map_time(float seconds)
{
    // A time that is not a number is no time; one out of range is clamped.
    if (std::isnan(seconds))
        return;
    // Stores an absolute end time, so the remaining time falls with scene->time and needs no
    // updates. A NaN is ignored and out-of-range values are clamped.
    map_end_time = scene->time + double(std::max(-MAX_MAP_TIME, std::min(seconds, MAX_MAP_TIME)));
}

float HUD::get_map_time()
{
    // Before the server sends a time this is -scene->time, which is negative, so the timer stays
    // hidden.
    return static_cast<float>(map_end_time - scene->time);
}

void HUD::set_color(const RGBColor& color)
{
    if (palette_voxel != nullptr) {
        // The palette is indexed x + 16*y, and the first matching entry wins. A colour not in the
        // palette becomes the custom colour with both coordinates -1.
        for (int x = 0; x < 16; x++) {
            for (int y = 0; y < 16; y++) {
                if (palette_voxel->palette[x + 16 * y] == color) {
                    palette_x = x;
                    palette_y = y;
                    return;
                }
            }
        }
    }
    custom_color = color;
    palette_x = palette_y = -1;
}

RGBColor HUD::get_palette_color(int x, int y)
{
    if (x == -1)
        x = palette_x;
    if (y == -1)
        y = palette_y;
    if (x == -1 || y == -1)
        return custom_color;
    if (palette_voxel == nullptr)
        return RGBColor(0, 0, 0);
    // Wrapping keeps an out-of-range coordinate inside the 16x16 palette.
    return palette_voxel->palette[wrap16(x) + 16 * wrap16(y)];
}

void HUD::set_palette_index(int dx, int dy)
{
    palette_x = wrap16(palette_x + dx);
    // dy is subtracted because row 0 is at the top: dy=1 from row 0 moves to row 15.
    palette_y = wrap16(palette_y - dy);
}

void HUD::add_chat(Character* sender, const std::string& text, int team)
{
    if (sender == nullptr) {
        add_chat(text);
        return;
    }
    // The team colour is multiplied by 1.5 for the sender's name.
    RGBColor color = get_team_color(sender->team);
    color.multiply(1.5f);
    append_chat(team == 1 ? sender->name + " (Team)" : sender->name, text, color);
}

void HUD::add_kill(Character* victim, Character* killer)
{
    if (victim == nullptr)
        return;
    if (killer == nullptr) {
        kill_lines.emplace_back(victim->name, selfkill_model, "");
    } else {
        VoxelModel* icon = killer->tool != nullptr ? killer->tool->model : nullptr;
        kill_lines.emplace_back(killer->name, icon, victim->name);
    }
    if (kill_lines.size() > max_kill_lines)
        kill_lines.erase(kill_lines.begin());
}

void HUD::on_key(int key, bool down)
{
    // While the prompt is open it takes every key. Y disconnects, and N closes the prompt and
    // captures the mouse again.
    if (disconnect_prompt) {
        if (key == GLFW_KEY_Y) {
            scene->disconnect();
        } else if (key == GLFW_KEY_N) {
            disconnect_prompt = false;
            scene->manager->set_captured_mouse();
        }
        return;
    }
    // Any digit from 1 to 9 closes the menu, but only 1 and 2 send a message; key 1 maps to entry
    // 0.
    if (quick_chat_open && key >= GLFW_KEY_1 && key <= GLFW_KEY_9) {
        quick_chat_open = false;
        int index = key - GLFW_KEY_1;
        if (index >= 2)
            return;
        scene->send_chat(quick_chat_entries[index].message, quick_chat_entries[index].sample, 0);
    }
    // While typing, keys only edit or send. Characters arrive through on_text, and Enter with
    // empty input just closes the chat.
    if (chat_open) {
        if (key == GLFW_KEY_BACKSPACE && down) {
            if (!chat_input.empty())
                chat_input.pop_back();
        } else if (key == GLFW_KEY_ENTER && down) {
            if (!chat_input.empty())
                scene->send_chat(chat_input, team_chat);
            close_chat_input();
        }
        return;
    }

    const ConfigFile* config = scene->manager->config;
    // Wrapping both coordinates also turns a custom selection into a palette cell: from (-1, -1),
    // Right gives (0, 15).
    if (down && scene->is_tool(BLOCK_TOOL)) {
        if (key == GLFW_KEY_LEFT) {
            palette_x = wrap16(palette_x - 1);
            palette_y = wrap16(palette_y);
        } else if (key == GLFW_KEY_RIGHT) {
            palette_x = wrap16(palette_x + 1);
            palette_y = wrap16(palette_y);
        } else if (key == GLFW_KEY_UP) {
            palette_x = wrap16(palette_x);
            palette_y = wrap16(palette_y - 1);
        } else if (key == GLFW_KEY_DOWN) {
            palette_x = wrap16(palette_x);
            palette_y = wrap16(palette_y + 1);
        }
    }
    if (down && (key == config->chat || key == config->team_chat)) {
        chat_open = true;
        skip_text = true;
        // team_chat is 0 for the chat key and 1 for the team-chat key.
        team_chat = key == config->chat ? 0 : 1;
    } else if (key == GLFW_KEY_TAB) {
        // Tab sets the flag on both press and release, so scores show only while it is held.
        show_scores = down;
    } else if (down && key == GLFW_KEY_ESCAPE) {
        disconnect_prompt = true;
        scene->manager->set_normal_mouse();
    } else if (down && key == config->quick_chat) {
        quick_chat_open = !quick_chat_open;
    }
}
