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

const QuickChatEntry quick_chat_entries[2] = {
    {"Hello!", "hello"},
    {"It's only a game!", "it is only a game"},
};

static const size_t max_chat_lines = 15;
static const size_t max_kill_lines = 5;

static int wrap16(int value)
{
    return ((value % 16) + 16) % 16;
}

ChatLine::ChatLine(HUD* hud, const std::string& name, const std::string& text, const RGBColor& color)
    : name(name), text(text), hud(hud), age(0.0f), color(color)
{ }

float ChatLine::get_strength() const
{
    return std::min(1.0f, std::max(0.0f, 2.0f - 0.25f * age) + hud->chat_fade);
}

KillLine::KillLine(const std::string& left_name, VoxelModel* icon, const std::string& right_name)
    : left_name(left_name), right_name(right_name), icon(icon), age(0.0f)
{ }

float KillLine::get_strength() const
{
    return std::min(1.0f, 2.0f - 0.25f * age);
}

void get_line_alphas(float strength, unsigned char& text_alpha, unsigned char& box_alpha)
{
    float a = std::max(0.0f, std::min(1.0f, strength));
    text_alpha = a == 1.0f ? 255 : static_cast<unsigned char>(255.0f * a);
    box_alpha = static_cast<unsigned char>(100.0f * a);
}

std::string format_map_time(float seconds)
{
    int s = static_cast<int>(seconds);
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
    chat_fade += (chat_open ? 2.0f : -2.0f) * dt;
    chat_fade = std::max(0.0f, std::min(1.0f, chat_fade));
    for (ChatLine& line : chat_lines)
        line.age += dt;
    for (KillLine& line : kill_lines)
        line.age += dt;
    shown_hp += 3.0f * dt * (hp - shown_hp);
}

void HUD::on_text(const std::string& text)
{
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

void HUD::add_chat(const std::string& text)
{
    chat_lines.emplace_back(this, "", text, server_color);
    if (chat_lines.size() > max_chat_lines)
        chat_lines.erase(chat_lines.begin());
}

void HUD::set_hp(int value)
{
    hp = static_cast<float>(value);
}

void HUD::set_map_time(float seconds)
{
    map_end_time = scene->time + seconds;
}

float HUD::get_map_time()
{
    return static_cast<float>(map_end_time - scene->time);
}

void HUD::set_color(const RGBColor& color)
{
    if (palette_voxel != nullptr) {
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
    return palette_voxel->palette[wrap16(x) + 16 * wrap16(y)];
}

void HUD::set_palette_index(int dx, int dy)
{
    palette_x = wrap16(palette_x + dx);
    palette_y = wrap16(palette_y - dy);
}

void HUD::add_chat(Character*, const std::string& text, int)
{
    add_chat(text);
}

void HUD::add_kill(Character*, Character*)
{ }

void HUD::on_key(int, bool)
{ }

void HUD::draw()
{ }

void HUD::draw_lists()
{ }

void HUD::draw_map()
{ }

void HUD::draw_status()
{ }

void HUD::draw_palette()
{ }

void HUD::draw_map_time()
{ }

void HUD::draw_quick_chat()
{ }

void ChatLine::draw()
{ }

void KillLine::draw()
{ }

void draw_hud_tool(VoxelModel*, float, float, float, float)
{ }

void draw_list(int, int, int, int, int, const CharacterTable&)
{ }

bool compare_score(Character*, Character*)
{
    return false;
}
