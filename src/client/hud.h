// The heads-up display of the game scene.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "color.h"
#include "tool.h"

class GameScene;
class Character;
class HUD;
class VoxelModel;

// One chat message; owned by its HUD's chat_lines.
struct ChatLine
{
    std::string name; // the sender's shown name; empty for a server message
    std::string text;
    HUD* hud;  // the owner, whose chat_fade keeps the line visible while typing
    float age; // seconds since the line was added
    RGBColor color;

    ChatLine(HUD* hud, const std::string& name, const std::string& text, const RGBColor& color);

    // 0 (hidden) to 1 (full).
    float get_strength() const;
    // Origin at the line's left end and vertical centre.
    void draw();
};

// One kill notice; owned by its HUD's kill_lines.
struct KillLine
{
    std::string left_name;  // the killer, or the victim when there was no killer
    std::string right_name; // the victim, or empty when there was no killer
    VoxelModel* icon;       // the killer's tool, or the self-kill icon; may be null
    float age;

    KillLine(const std::string& left_name, VoxelModel* icon, const std::string& right_name);

    float get_strength() const;
    void draw();
};

// The overlay of the game scene: feeds, hit points, tool, palette, timer,
// menus and the held score and map views. Created by the game scene's
// on_start and deleted by its on_end, so it lives for one game.
class HUD
{
public:
    GameScene* scene; // the owner
    bool chat_open;
    bool skip_text; // drop the next typed text: it is the chat key's own character
    std::string chat_input;
    std::vector<ChatLine> chat_lines; // oldest first, at most 15
    std::vector<KillLine> kill_lines; // oldest first, at most 5
    float chat_fade;                  // 0..1, rises while typing so every chat line shows
    float hp;
    float shown_hp; // eases toward hp
    bool show_scores;
    int palette_x, palette_y; // column and row (row 0 at the top); -1 for a custom colour
    RGBColor custom_color;
    bool show_map;       // set by the game scene from its show-map key
    double map_end_time; // scene time at which the map's time runs out; 0 until the server says
    int team_chat;       // 1 sends the message being typed to the own team only
    bool disconnect_prompt;
    bool quick_chat_open;

    explicit HUD(GameScene* scene);

    void update(float dt);
    void draw();

    void on_key(int key, bool down);
    void on_text(const std::string& text);
    void close_chat_input();

    // A server message.
    void add_chat(const std::string& text);
    // A player message; team 1 marks a team message. A null sender shows as a
    // server message.
    void add_chat(Character* sender, const std::string& text, int team);
    // A null killer shows the self-kill icon; a null victim adds nothing.
    void add_kill(Character* victim, Character* killer);

    void set_hp(int hp);
    void set_map_time(float seconds);
    // Remaining seconds; negative once the time has run out.
    float get_map_time();

    void set_color(const RGBColor& color);
    // -1 stands for the current selection; a custom selection gives
    // custom_color, and a missing palette model black.
    RGBColor get_palette_color(int x, int y);
    void set_palette_index(int dx, int dy);

    void draw_lists();
    void draw_map();

private:
    // Every chat line comes in here, so both kinds share the bound of 15.
    void append_chat(const std::string& name, const std::string& text, const RGBColor& color);
    void draw_status();
    void draw_palette();
    void draw_map_time();
    void draw_quick_chat();
};

// The scene's characters by player id.
typedef std::unordered_map<uint8_t, Character*> CharacterTable;

// A voxel model as a small lit 3D icon centred near (x, y); a null model draws
// nothing.
void draw_hud_tool(VoxelModel* model, float x, float y, float size, float alpha);
// One score panel in (x1, y1)-(x2, y2); team 1's panel also lists the spectators.
void draw_list(int x1, int y1, int x2, int y2, int team, const CharacterTable& characters);
// Orders the score lists from the highest score down.
bool compare_score(Character* a, Character* b);
// Each component to the nearest multiple of step, halves away from zero.
glm::vec3 round_to(const glm::vec3& v, float step);

// The longest map time the timer takes: the largest float below 2^31, so its
// whole seconds fit an int.
const float MAX_MAP_TIME = 2147483520.0f;
// The timer's text for a remaining time: minutes, a colon, two-digit seconds;
// a time below zero shows as 0:00, one beyond MAX_MAP_TIME as that.
std::string format_map_time(float seconds);
// The text alpha and box alpha of a feed line of the given strength.
void get_line_alphas(float strength, unsigned char& text_alpha, unsigned char& box_alpha);

// The two quick-chat messages with their voice samples, for keys 1 and 2.
struct QuickChatEntry
{
    const char* message;
    const char* sample;
};
extern const QuickChatEntry quick_chat_entries[2];
