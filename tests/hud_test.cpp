// The heads-up display on the client's real game scene, in-process under an X
// server of its own: feeds, input modes, hit points, timer, palette, score
// panels and the map view, with screenshots of each screen.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "screen_png.h"
#include "assets.h"
#include "private_manager.h"
#include "configfile.h"
#include "draw.h"
#include "fonts.h"
#include "game.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "voxel.h"
#include "voxel_mesh.h"
#include "world.h"

namespace {

// One manager for the whole program, as in the client, with its window on an
// X server of its own so that no other test's window covers it.
GameManager* the_manager()
{
    static GameManager* manager = open_private_manager();
    return manager;
}

struct Frame
{
    std::vector<unsigned char> pixels; // RGBA rows from the bottom

    struct Pixel
    {
        int r, g, b;
        bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
        friend std::ostream& operator<<(std::ostream& out, const Pixel& p)
        {
            return out << '(' << p.r << ", " << p.g << ", " << p.b << ')';
        }
    };

    Pixel at(int x, int y) const
    {
        const unsigned char* p = &pixels[(size_t(y) * 800 + x) * 4];
        return Pixel {p[0], p[1], p[2]};
    }

    // Whether every pixel of the box has one colour.
    bool is_uniform(int x1, int y1, int x2, int y2) const
    {
        Pixel first = at(x1, y1);
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++)
                if (!(at(x, y) == first))
                    return false;
        return true;
    }

    // The brightest pixel of the box: where text covers its pixel fully, in
    // the text's own colour.
    Pixel brightest(int x1, int y1, int x2, int y2) const
    {
        Pixel best = at(x1, y1);
        for (int y = y1; y < y2; y++) {
            for (int x = x1; x < x2; x++) {
                Pixel p = at(x, y);
                if (p.r + p.g + p.b > best.r + best.g + best.b)
                    best = p;
            }
        }
        return best;
    }

    void save(const std::string& name) const
    {
        EXPECT_TRUE(save_screen_png(name, pixels.data(), 800, 600, 4)) << name;
    }
};

const RGBColor background(60, 110, 160);

// The HUD drawn as the game scene draws it: over a plain background, in the
// 800 x 600 display space with the deep depth range its icons need.
Frame render(HUD& hud)
{
    glViewport(0, 0, 800, 600);
    glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 0, 600, -5000, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    hud.draw();
    glFinish();
    Frame frame;
    frame.pixels.resize(800 * 600 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
    return frame;
}

class HudTest : public testing::Test
{
protected:
    GameManager* manager = nullptr;
    GameScene* scene = nullptr;
    ConfigFile* config = nullptr;
    HUD* hud = nullptr;

    void SetUp() override
    {
        manager = the_manager();
        scene = game_scene;
        config = manager->config;
        scene->time = 100.0;
        scene->world = new World::World();
        scene->player = nullptr;
        hud = new HUD(scene);
    }

    void TearDown() override
    {
        delete hud;
        // The world deletes its characters with itself; the table only points at them.
        delete scene->world;
        scene->world = nullptr;
        scene->player = nullptr;
        scene->characters.clear();
    }

    Character* add_character(uint8_t id, const std::string& name, int team, bool local = false)
    {
        Character* character = new Character(scene, id, name, glm::vec3(0.0f, 0.0f, 100.0f), team, local);
        character->set_dead(false);
        if (local)
            scene->player = character;
        return character;
    }

    // A local player holding the block tool.
    Character* add_builder()
    {
        Character* player = add_character(1, "Builder", 1, true);
        player->set_tool(BLOCK_TOOL);
        return player;
    }

    void key(int code, bool down = true) { hud->on_key(code, down); }
    void tap(int code)
    {
        key(code, true);
        key(code, false);
    }
};

TEST_F(HudTest, ChatInputLine)
{
    struct Step
    {
        enum Kind { KEY_DOWN, KEY_UP, TEXT } kind;
        int key;
        const char* text;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        bool open;
        const char* input;
        int team_chat;
    };
    const int T = 84, Y = 89; // the default chat and team-chat keys
    ASSERT_EQ(config->chat, T);
    ASSERT_EQ(config->team_chat, Y);
    const std::vector<Case> cases = {
        {"the chat key's own t is dropped, the next text stays",
            {{Step::KEY_DOWN, T, ""}, {Step::TEXT, 0, "t"}, {Step::TEXT, 0, "g"}, {Step::TEXT, 0, "g"}}, true,
            "gg", 0},
        {"team chat key", {{Step::KEY_DOWN, Y, ""}, {Step::TEXT, 0, "y"}, {Step::TEXT, 0, "hi"}}, true, "hi",
            1},
        {"releasing the chat key opens nothing", {{Step::KEY_UP, T, ""}}, false, "", 0},
        {"backspace on an empty input",
            {{Step::KEY_DOWN, T, ""}, {Step::TEXT, 0, "t"}, {Step::KEY_DOWN, GLFW_KEY_BACKSPACE, ""}}, true,
            "", 0},
        {"backspace removes the last character",
            {{Step::KEY_DOWN, T, ""}, {Step::TEXT, 0, "t"}, {Step::TEXT, 0, "ab"},
                {Step::KEY_DOWN, GLFW_KEY_BACKSPACE, ""}, {Step::KEY_DOWN, GLFW_KEY_BACKSPACE, ""},
                {Step::KEY_DOWN, GLFW_KEY_BACKSPACE, ""}},
            true, "", 0},
        {"enter on an empty input only closes",
            {{Step::KEY_DOWN, T, ""}, {Step::TEXT, 0, "t"}, {Step::KEY_DOWN, GLFW_KEY_ENTER, ""}}, false, "",
            0},
        {"enter sends and empties",
            {{Step::KEY_DOWN, T, ""}, {Step::TEXT, 0, "t"}, {Step::TEXT, 0, "x"},
                {Step::KEY_DOWN, GLFW_KEY_ENTER, ""}},
            false, "", 0},
        {"other keys while typing change nothing",
            {{Step::KEY_DOWN, T, ""}, {Step::TEXT, 0, "t"}, {Step::KEY_DOWN, GLFW_KEY_TAB, ""},
                {Step::KEY_DOWN, GLFW_KEY_ESCAPE, ""}, {Step::KEY_DOWN, config->quick_chat, ""}},
            true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete hud;
        hud = new HUD(scene);
        for (const Step& step : c.steps) {
            if (step.kind == Step::TEXT)
                hud->on_text(step.text);
            else
                key(step.key, step.kind == Step::KEY_DOWN);
        }
        EXPECT_EQ(hud->chat_open, c.open);
        EXPECT_EQ(hud->chat_input, c.input);
        if (c.open) {
            EXPECT_EQ(hud->team_chat, c.team_chat);
        }
        EXPECT_FALSE(hud->show_scores);
        EXPECT_FALSE(hud->disconnect_prompt);
        EXPECT_FALSE(hud->quick_chat_open);
    }
}

TEST_F(HudTest, ChatLinesNameAndColour)
{
    Character* green = add_character(3, "Green", 1);
    Character* blue = add_character(4, "Blue", 2);
    Character* watcher = add_character(5, "Watcher", 0);
    struct Case
    {
        Character* sender;
        int team;
        std::string name;
        RGBColor color;
    };
    const std::vector<Case> cases = {
        {green, 0, "Green", RGBColor(108, 255, 103)},
        {green, 1, "Green (Team)", RGBColor(108, 255, 103)},
        {blue, 1, "Blue (Team)", RGBColor(108, 103, 255)},
        {watcher, 0, "Watcher", RGBColor(190, 190, 190)},
        {nullptr, 1, "", server_color},
    };
    for (const Case& c : cases)
        hud->add_chat(c.sender, "hello", c.team);
    hud->add_chat("server says");
    ASSERT_EQ(hud->chat_lines.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hud->chat_lines[i].name, cases[i].name);
        EXPECT_EQ(hud->chat_lines[i].text, "hello");
        EXPECT_EQ(hud->chat_lines[i].color, cases[i].color);
    }
    EXPECT_EQ(hud->chat_lines.back().name, "");
    EXPECT_EQ(hud->chat_lines.back().color, server_color);

    // A player's text is white tinted 0.2 toward the name's colour: the first
    // line, Green's, stands five lines above the newest.
    Frame frame = render(*hud);
    int lh = static_cast<int>(fixedsys_font->get_line_height());
    int y = 90 + 25 * 5;
    int text_x = 25 + static_cast<int>(fixedsys_font->get_advance("Green "));
    Frame::Pixel p = frame.brightest(text_x, y - lh / 2, text_x + 60, y + lh / 2);
    const Frame::Pixel tinted {225, 255, 224};
    for (auto channel :
        {std::make_pair(p.r, tinted.r), std::make_pair(p.g, tinted.g), std::make_pair(p.b, tinted.b)}) {
        EXPECT_LE(channel.first, channel.second + 3);
        EXPECT_GE(channel.first, channel.second - 30);
    }
}

TEST_F(HudTest, FeedsKeepTheNewestLines)
{
    Character* sender = add_character(2, "Sender", 2);
    Character* victim = add_character(3, "Victim", 1);
    // Every kind of chat line counts toward the one bound of 15, whichever
    // kind the oldest line is.
    struct Kind
    {
        const char* name;
        std::function<void(int)> add; // adds the i-th line
    };
    const std::vector<Kind> kinds = {
        {"server messages", [&](int i) { hud->add_chat("line " + std::to_string(i)); }},
        {"players' messages", [&](int i) { hud->add_chat(sender, "line " + std::to_string(i), 0); }},
        {"team messages", [&](int i) { hud->add_chat(sender, "line " + std::to_string(i), 1); }},
        {"both kinds in turn",
            [&](int i) {
                if (i % 2 == 0)
                    hud->add_chat(sender, "line " + std::to_string(i), 0);
                else
                    hud->add_chat("line " + std::to_string(i));
            }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        hud->chat_lines.clear();
        for (int i = 1; i <= 16; i++)
            kind.add(i);
        ASSERT_EQ(hud->chat_lines.size(), 15u);
        EXPECT_EQ(hud->chat_lines.front().text, "line 2");
        EXPECT_EQ(hud->chat_lines.back().text, "line 16");
    }

    for (int i = 1; i <= 6; i++) {
        victim->name = "victim " + std::to_string(i);
        hud->add_kill(victim, nullptr);
    }
    ASSERT_EQ(hud->kill_lines.size(), 5u);
    EXPECT_EQ(hud->kill_lines.front().left_name, "victim 2");
    EXPECT_EQ(hud->kill_lines.back().left_name, "victim 6");

    // Old lines stay in the list, invisible, until pushed out.
    hud->update(60.0f);
    EXPECT_EQ(hud->chat_lines.size(), 15u);
    EXPECT_EQ(hud->kill_lines.size(), 5u);
}

TEST_F(HudTest, KillLines)
{
    Character* victim = add_character(3, "Victim", 2);
    Character* killer = add_character(4, "Killer", 1);
    killer->set_tool(RPG_TOOL);
    ASSERT_NE(killer->tool, nullptr);

    hud->add_kill(victim, killer);
    hud->add_kill(victim, nullptr);
    hud->add_kill(nullptr, killer);
    hud->add_kill(nullptr, nullptr);
    ASSERT_EQ(hud->kill_lines.size(), 2u);
    EXPECT_EQ(hud->kill_lines[0].left_name, "Killer");
    EXPECT_EQ(hud->kill_lines[0].icon, killer->tool->model);
    EXPECT_EQ(hud->kill_lines[0].right_name, "Victim");
    EXPECT_EQ(hud->kill_lines[1].left_name, "Victim");
    EXPECT_EQ(hud->kill_lines[1].icon, selfkill_model);
    EXPECT_NE(selfkill_model, nullptr);
    EXPECT_EQ(hud->kill_lines[1].right_name, "");
}

TEST_F(HudTest, LineStrengthFadesWithAgeButNotWhileTyping)
{
    struct Case
    {
        float age;
        bool typing;
        int text_alpha, box_alpha;
    };
    const std::vector<Case> cases = {
        {0.0f, false, 255, 100},
        {4.0f, false, 255, 100},
        {6.0f, false, 127, 50},
        {8.0f, false, 0, 0},
        {20.0f, false, 0, 0},
        {6.0f, true, 255, 100},
        {20.0f, true, 255, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.age) + (c.typing ? " typing" : ""));
        delete hud;
        hud = new HUD(scene);
        hud->add_chat("old news");
        hud->add_kill(add_character(9, "Nine", 1), nullptr);
        if (c.typing) {
            key(config->chat);
            hud->update(0.5f); // the fade-in takes half a second
            EXPECT_FLOAT_EQ(hud->chat_fade, 1.0f);
        }
        hud->chat_lines[0].age = c.age;
        hud->kill_lines[0].age = c.age;
        unsigned char text_alpha, box_alpha;
        get_line_alphas(hud->chat_lines[0].get_strength(), text_alpha, box_alpha);
        EXPECT_EQ(text_alpha, c.text_alpha);
        EXPECT_EQ(box_alpha, c.box_alpha);
        // Kill lines have no typing exception.
        if (!c.typing) {
            get_line_alphas(hud->kill_lines[0].get_strength(), text_alpha, box_alpha);
            EXPECT_EQ(text_alpha, c.text_alpha);
            EXPECT_EQ(box_alpha, c.box_alpha);
        }
    }
    // The fade falls back after the input closes.
    key(GLFW_KEY_ENTER);
    hud->update(0.25f);
    EXPECT_FLOAT_EQ(hud->chat_fade, 0.5f);
}

TEST_F(HudTest, HitPointsEaseTowardTheServersValue)
{
    add_character(1, "Me", 1, true);
    hud->set_hp(100);
    EXPECT_FLOAT_EQ(hud->hp, 100.0f);
    EXPECT_FLOAT_EQ(hud->shown_hp, 0.0f);
    hud->update(0.1f);
    EXPECT_NEAR(hud->shown_hp, 30.0f, 1e-4f);
    // A frame of a second or more lands on the value instead of overshooting it.
    HUD slow(scene);
    slow.set_hp(100);
    slow.update(1.0f);
    EXPECT_FLOAT_EQ(slow.shown_hp, 100.0f);
    // The bar: 60 units wide around x = 400, in its red.
    Frame frame = render(*hud);
    Frame::Pixel inside = frame.at(400 - 29, 30), outside = frame.at(400 - 31, 30);
    EXPECT_GT(inside.r, outside.r);
    EXPECT_EQ(outside, frame.at(200, 30));
}

// The tool box: the player's team colour, turned toward white by the part of
// the tool's delay still to wait, so it is white right after a use.
TEST_F(HudTest, ToolBoxColourShowsTheCooldown)
{
    Character* me = add_character(1, "Me", 2, true);
    Tool* tool = me->set_tool(HANDGUN_TOOL);
    ASSERT_GT(tool->delay, 0.0f);
    struct Case
    {
        float waiting; // part of the delay
        RGBColor colour;
    };
    const Case cases[] = {
        {0.0f, RGBColor(72, 69, 175)},
        {0.5f, RGBColor(163, 162, 215)},
        {1.0f, RGBColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiting);
        me->cooldown = c.waiting * tool->delay;
        Frame frame = render(*hud);
        // A corner of the box clear of the icon and the count, at alpha 127.
        Frame::Pixel p = frame.at(645, 20);
        auto over = [](int top, int under) { return (top * 127 + under * 128) / 255; };
        EXPECT_NEAR(p.r, over(c.colour.r, background.r), 2);
        EXPECT_NEAR(p.g, over(c.colour.g, background.g), 2);
        EXPECT_NEAR(p.b, over(c.colour.b, background.b), 2);
    }
}

TEST_F(HudTest, MapTimer)
{
    struct Case
    {
        float seconds;
        const char* text;
    };
    const std::vector<Case> cases
        = {{59.5f, "0:59"}, {600.0f, "10:00"}, {125.9f, "2:05"}, {0.0f, "0:00"}, {9.0f, "0:09"}};
    for (const Case& c : cases) {
        hud->set_map_time(c.seconds);
        EXPECT_FLOAT_EQ(hud->get_map_time(), c.seconds);
        EXPECT_EQ(format_map_time(hud->get_map_time()), c.text) << c.seconds;
    }
    // Not shown before the server has sent a time, nor once it has run out.
    HUD fresh(scene);
    EXPECT_LT(fresh.get_map_time(), 0.0f);
    Frame none = render(fresh);
    EXPECT_TRUE(none.is_uniform(680, 560, 780, 580));
    hud->set_map_time(30.0f);
    Frame shown = render(*hud);
    EXPECT_FALSE(shown.is_uniform(680, 560, 780, 580));
}

TEST_F(HudTest, QuickChatMenu)
{
    key(config->quick_chat);
    EXPECT_TRUE(hud->quick_chat_open);
    key(config->quick_chat, false);
    EXPECT_TRUE(hud->quick_chat_open);
    key(GLFW_KEY_5);
    EXPECT_FALSE(hud->quick_chat_open);
    EXPECT_FALSE(hud->chat_open);

    key(config->quick_chat);
    key(config->quick_chat);
    EXPECT_FALSE(hud->quick_chat_open) << "the key toggles";

    key(config->quick_chat);
    key(GLFW_KEY_1);
    EXPECT_FALSE(hud->quick_chat_open);
    EXPECT_STREQ(quick_chat_entries[0].message, "Hello!");
    EXPECT_STREQ(quick_chat_entries[0].sample, "hello");
    EXPECT_STREQ(quick_chat_entries[1].message, "It's only a game!");
    EXPECT_STREQ(quick_chat_entries[1].sample, "it is only a game");
}

TEST_F(HudTest, DisconnectPrompt)
{
    key(GLFW_KEY_ESCAPE);
    ASSERT_TRUE(hud->disconnect_prompt);
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    tap(config->chat);
    tap(config->quick_chat);
    tap(GLFW_KEY_TAB);
    key(GLFW_KEY_TAB);
    EXPECT_FALSE(hud->chat_open);
    EXPECT_FALSE(hud->quick_chat_open);
    EXPECT_FALSE(hud->show_scores);
    EXPECT_TRUE(hud->disconnect_prompt);
    key(GLFW_KEY_N);
    EXPECT_FALSE(hud->disconnect_prompt);
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    // The prompt takes precedence over the quick-chat menu.
    key(config->quick_chat);
    key(GLFW_KEY_ESCAPE);
    key(GLFW_KEY_1);
    EXPECT_TRUE(hud->quick_chat_open);
    EXPECT_TRUE(hud->disconnect_prompt);
    // Y, pressed or released, leaves the game for the main menu.
    EXPECT_EQ(manager->next_scene, nullptr);
    key(GLFW_KEY_Y, false);
    EXPECT_EQ(manager->next_scene, main_menu_scene);
    manager->next_scene = nullptr;
}

TEST_F(HudTest, PaletteSelection)
{
    add_builder();
    ASSERT_TRUE(scene->is_tool(BLOCK_TOOL));
    ASSERT_NE(palette_voxel, nullptr);
    const RGBColor custom(1, 2, 3);
    for (const RGBColor& c : palette_voxel->palette)
        ASSERT_NE(c, custom) << "the custom colour must not be in the palette";

    struct Case
    {
        const char* name;
        int start_x, start_y; // -1, -1: the custom colour
        int key;
        int x, y;
    };
    const std::vector<Case> cases = {
        {"left from a custom colour", -1, -1, GLFW_KEY_LEFT, 14, 15},
        {"right from a custom colour", -1, -1, GLFW_KEY_RIGHT, 0, 15},
        {"up from a custom colour", -1, -1, GLFW_KEY_UP, 15, 14},
        {"down from a custom colour", -1, -1, GLFW_KEY_DOWN, 15, 0},
        {"left", 8, 8, GLFW_KEY_LEFT, 7, 8},
        {"up is a row higher", 8, 8, GLFW_KEY_UP, 8, 7},
        {"right wraps", 15, 3, GLFW_KEY_RIGHT, 0, 3},
        {"down wraps", 3, 15, GLFW_KEY_DOWN, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.start_x == -1)
            hud->set_color(custom);
        else
            hud->set_color(palette_voxel->palette[c.start_x + 16 * c.start_y]);
        if (c.start_x == -1) {
            EXPECT_EQ(hud->palette_x, -1);
            EXPECT_EQ(hud->palette_y, -1);
            EXPECT_EQ(hud->get_palette_color(-1, -1), custom);
        }
        key(c.key);
        key(c.key, false);
        EXPECT_EQ(hud->palette_x, c.x);
        EXPECT_EQ(hud->palette_y, c.y);
        EXPECT_EQ(hud->get_palette_color(-1, -1), palette_voxel->palette[c.x + 16 * c.y]);
    }

    // Without the block tool the arrows are not the palette's.
    scene->player->set_tool(HANDGUN_TOOL);
    hud->set_color(custom);
    key(GLFW_KEY_LEFT);
    EXPECT_EQ(hud->palette_x, -1);

    hud->palette_x = 15;
    hud->palette_y = 0;
    hud->set_palette_index(1, 1);
    EXPECT_EQ(hud->palette_x, 0);
    EXPECT_EQ(hud->palette_y, 15);
    EXPECT_EQ(hud->get_palette_color(2, -1), palette_voxel->palette[2 + 16 * 15]);
}

TEST_F(HudTest, SetColorFindsTheFirstMatchColumnByColumn)
{
    ASSERT_NE(palette_voxel, nullptr);
    // Find a colour that occurs more than once, if the palette has one.
    for (int entry = 0; entry < 256; entry++) {
        hud->set_color(palette_voxel->palette[entry]);
        int x = entry % 16, y = entry / 16;
        // The found cell has the colour and no earlier cell (column first) has it.
        ASSERT_EQ(
            palette_voxel->palette[hud->palette_x + 16 * hud->palette_y], palette_voxel->palette[entry]);
        ASSERT_TRUE(hud->palette_x < x || (hud->palette_x == x && hud->palette_y <= y)) << entry;
    }
}

TEST_F(HudTest, ScorePanels)
{
    add_character(1, "Me", 1, true);
    Character* a = add_character(2, "Alice", 1);
    Character* s = add_character(3, "Sam", 0);
    a->score = 7;
    s->score = 2;
    hud->add_chat("a line under the panels");
    hud->set_map_time(100.0f);
    hud->set_hp(100);
    hud->update(1.0f);

    tap(GLFW_KEY_TAB);
    EXPECT_FALSE(hud->show_scores);
    key(GLFW_KEY_TAB);
    ASSERT_TRUE(hud->show_scores);
    Frame frame = render(*hud);
    frame.save("hud_scores_empty_team");
    // Only the two panels: the margins keep the background, and team 2's
    // panel, without players, has no header.
    EXPECT_TRUE(frame.is_uniform(0, 0, 800, 20));
    EXPECT_TRUE(frame.is_uniform(0, 580, 800, 600));
    EXPECT_TRUE(frame.is_uniform(0, 0, 20, 600));
    EXPECT_TRUE(frame.is_uniform(410, 30, 770, 570));
    EXPECT_FALSE(frame.is_uniform(30, 30, 395, 570));

    std::vector<Character*> order = {s, a};
    std::sort(order.begin(), order.end(), compare_score);
    EXPECT_EQ(order.front(), a);
    EXPECT_FALSE(compare_score(a, a));

    Character* b = add_character(4, "Bob", 2);
    b->score = 3;
    b->ping = 42;
    frame = render(*hud);
    frame.save("hud_scores");
    EXPECT_FALSE(frame.is_uniform(410, 30, 770, 570));
    // Rows in the team colour mixed 0.4 toward white: team 1 and the
    // spectators on the left, team 2 on the right, highest score first.
    struct Row
    {
        const char* who;
        int x1, x2;
        int row; // 1 for the first row under the header
        Frame::Pixel colour;
    };
    const Row rows[] = {
        {"Alice", 25, 400, 1, {145, 207, 143}},
        {"Sam, a spectator", 25, 400, 2, {178, 178, 178}},
        {"Bob", 400, 775, 1, {145, 143, 207}},
    };
    const int step = static_cast<int>(fixedsys_font->get_line_height()) + 5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.who);
        int baseline = 575 - (row.row + 1) * step;
        // Text edges blend into the panel, so the brightest pixel of the row
        // reaches the colour without passing it.
        Frame::Pixel p = frame.brightest(row.x1, baseline - 4, row.x2, baseline + step - 6);
        for (auto channel : {std::make_pair(p.r, row.colour.r), std::make_pair(p.g, row.colour.g),
                 std::make_pair(p.b, row.colour.b)}) {
            EXPECT_LE(channel.first, channel.second + 3);
            EXPECT_GE(channel.first, channel.second - 30);
        }
    }
}

// Runs of rows in one pixel column that differ from the background, as
// (first row, row past the last).
std::vector<std::pair<int, int>> boxed_rows(const Frame& frame, int x, int y1, int y2)
{
    std::vector<std::pair<int, int>> runs;
    Frame::Pixel bg {background.r, background.g, background.b};
    for (int y = y1; y < y2; y++) {
        if (frame.at(x, y) == bg)
            continue;
        if (!runs.empty() && runs.back().second == y)
            runs.back().second = y + 1;
        else
            runs.emplace_back(y, y + 1);
    }
    return runs;
}

// The feeds stack from their anchors, 25 units a line: chat upward from
// y = 90, kills downward from y = 575. An invisible line keeps its place.
TEST_F(HudTest, FeedLinesStackFromTheirAnchorsAndHiddenLinesKeepTheirPlace)
{
    Character* victim = add_character(3, "Victim", 1);
    // Oldest first; a line 20 seconds old is invisible, one 6 seconds old at
    // half strength.
    const float ages[4] = {20.0f, 6.0f, 20.0f, 0.0f};
    for (float age : ages) {
        hud->add_chat("news");
        hud->chat_lines.back().age = age;
    }
    for (int i = 1; i < 4; i++) {
        hud->add_kill(victim, nullptr);
        hud->kill_lines.back().age = ages[i];
    }
    Frame frame = render(*hud);
    frame.save("hud_feed_stacking");
    // The column just inside the boxes' left end, left of every text.
    int lh = static_cast<int>(fixedsys_font->get_line_height());
    auto expected = [lh](int centre) { return centre + (lh - lh / 2 + 3 - (lh / 2) - 5) * 0.5f; };
    struct Feed
    {
        const char* name;
        int y1, y2;
        std::vector<int> centres; // the visible lines, from the newest
    };
    const Feed feeds[] = {
        {"chat", 60, 200, {90, 140}},
        {"kills", 480, 600, {575, 525}},
    };
    for (const Feed& feed : feeds) {
        SCOPED_TRACE(feed.name);
        auto runs = boxed_rows(frame, 24, feed.y1, feed.y2);
        ASSERT_EQ(runs.size(), feed.centres.size());
        std::sort(runs.begin(), runs.end(), [&](auto a, auto b) {
            return feed.centres[0] < feed.centres[1] ? a.first < b.first : a.first > b.first;
        });
        for (size_t i = 0; i < runs.size(); i++) {
            float centre = (runs[i].first + runs[i].second) * 0.5f;
            EXPECT_NEAR(centre, expected(feed.centres[i]), 1.5f) << "line " << i;
        }
    }
    // The boxes at their strength: alpha 100 when new, 50 at half strength.
    auto box = [](int alpha, int under) { return (hud_color.r * alpha + under * (255 - alpha)) / 255; };
    for (auto line : {std::make_pair(90, 100), std::make_pair(140, 50)}) {
        Frame::Pixel p = frame.at(24, line.first);
        EXPECT_NEAR(p.r, box(line.second, background.r), 2) << line.first;
        EXPECT_NEAR(p.g, box(line.second, background.g), 2) << line.first;
        EXPECT_NEAR(p.b, box(line.second, background.b), 2) << line.first;
    }
}

// Cell (column j, row i) shows entry i * 16 + j with row 0 at the top; the
// selected cell alone wears the pulsing frame.
TEST_F(HudTest, PaletteCellsAndTheSelectedFrame)
{
    add_builder();
    ASSERT_NE(palette_voxel, nullptr);
    hud->palette_x = 3;
    hud->palette_y = 2;
    scene->time = 100.0;
    int g = static_cast<int>(255.0 * (std::sin(10.0 * scene->time) + 1.0) / 2.0);
    Frame frame = render(*hud);
    frame.save("hud_palette");
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++) {
            int x = 637 + 9 * j, y = 80 + 9 * (15 - i);
            const RGBColor& c = palette_voxel->palette[i * 16 + j];
            ASSERT_EQ(frame.at(x + 4, y + 4), (Frame::Pixel {c.r, c.g, c.b}))
                << "column " << j << " row " << i;
            Frame::Pixel edge = frame.at(x, y + 4);
            if (j == 3 && i == 2)
                EXPECT_EQ(edge, (Frame::Pixel {g, g, g}));
            else
                EXPECT_EQ(edge, (Frame::Pixel {c.r, c.g, c.b})) << "column " << j << " row " << i;
        }
    }
}

TEST_F(HudTest, RoundTo)
{
    struct Case
    {
        glm::vec3 v;
        float step;
        glm::vec3 out;
    };
    const std::vector<Case> cases = {
        {{1.5f, -1.5f, 0.4f}, 1.0f, {2.0f, -2.0f, 0.0f}},
        {{6.0f, -6.0f, 5.9f}, 4.0f, {8.0f, -8.0f, 4.0f}},
        {{0.0f, 31.0f, -33.0f}, 32.0f, {0.0f, 32.0f, -32.0f}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_to(c.v, c.step), c.out);
}

// Absent assets: nothing drawn, nothing read through a null pointer.
TEST_F(HudTest, MissingAssetsDrawNothing)
{
    add_builder();
    VoxelFile* palette = palette_voxel;
    palette_voxel = nullptr;
    hud->set_color(RGBColor(200, 10, 10));
    EXPECT_EQ(hud->palette_x, -1);
    EXPECT_EQ(hud->get_palette_color(-1, -1), RGBColor(200, 10, 10));
    hud->palette_x = hud->palette_y = 8;
    EXPECT_EQ(hud->get_palette_color(-1, -1), RGBColor(0, 0, 0));
    Frame frame = render(*hud);
    EXPECT_TRUE(frame.is_uniform(637, 80, 781, 224));
    palette_voxel = palette;

    VoxelModel* selfkill = selfkill_model;
    selfkill_model = nullptr;
    hud->add_kill(add_character(5, "Five", 2), nullptr);
    EXPECT_EQ(hud->kill_lines.back().icon, nullptr);
    frame = render(*hud);
    EXPECT_FALSE(frame.is_uniform(20, 560, 200, 590)) << "the names are still drawn";
    selfkill_model = selfkill;

    glClear(GL_COLOR_BUFFER_BIT);
    draw_hud_tool(nullptr, 400.0f, 300.0f, 100.0f, 1.0f);
}

TEST_F(HudTest, Screenshots)
{
    Character* me = add_builder();
    Character* other = add_character(2, "Bluebell", 2);
    Character* friend_ = add_character(3, "Fernando", 1);
    other->set_tool(LAZER_TOOL);
    hud->add_chat("Welcome to the server!");
    hud->add_chat(other, "anyone seen the intel?", 0);
    hud->add_chat(friend_, "defend the base", 1);
    hud->add_kill(me, other);
    hud->add_kill(friend_, nullptr);
    hud->set_hp(80);
    hud->update(3.0f);
    hud->set_map_time(125.9f);
    key(GLFW_KEY_RIGHT);
    key(config->chat);
    hud->on_text("t");
    hud->on_text("on my way");

    VoxelFile* block_icon = me->tool->model->file;
    block_icon->palette[0] = RGBColor(1, 2, 3);
    Frame frame = render(*hud);
    frame.save("hud_feeds_palette");
    EXPECT_EQ(block_icon->palette[0], hud->get_palette_color(-1, -1)) << "the icon shows what will be built";
    // Palette cells, the tool box, the timer and the feeds are all drawn.
    EXPECT_FALSE(frame.is_uniform(637, 80, 781, 224));
    EXPECT_FALSE(frame.is_uniform(637, 15, 781, 65));
    EXPECT_FALSE(frame.is_uniform(20, 80, 300, 150));
    EXPECT_FALSE(frame.is_uniform(20, 520, 300, 590));

    hud->close_chat_input();
    EXPECT_TRUE(render(*hud).is_uniform(305, 205, 495, 395));
    key(config->quick_chat);
    frame = render(*hud);
    frame.save("hud_quick_chat");
    EXPECT_FALSE(frame.is_uniform(305, 205, 495, 395)) << "the menu";
    key(config->quick_chat);

    key(GLFW_KEY_ESCAPE);
    frame = render(*hud);
    frame.save("hud_disconnect_prompt");
    EXPECT_TRUE(frame.is_uniform(0, 0, 800, 250)) << "only the veil and the question";
    Frame::Pixel veiled = frame.at(10, 10);
    EXPECT_EQ(veiled.g, background.g * 128 / 255);
    EXPECT_FALSE(frame.is_uniform(330, 290, 470, 310)) << "the question at the centre";
    key(GLFW_KEY_N);

    scene->world->set_map("riverside");
    hud->show_map = true;
    frame = render(*hud);
    frame.save("hud_map");
    hud->show_map = false;
}

} // namespace
