// The heads-up display of the game scene: drawing.
#include "hud.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "assets.h"
#include "draw.h"
#include "fonts.h"
#include "game.h"
#include "voxel.h"
#include "voxel_mesh.h"

static int get_line_height()
{
    // The font's line height, truncated to an int.
    return static_cast<int>(fixedsys_font->get_line_height());
}

static float get_text_width(const std::string& text)
{
    // Measures the ink bounding box of the text, the same way as the text widths in the edit
    // boxes.
    FTBBox box = fixedsys_font->get_box(text);
    return static_cast<float>(box.Upper().X() - box.Lower().X());
}

// The feed lines' box around a line of text whose right end is at x2.
static void draw_line_box(int x2, unsigned char alpha)
{
    int lh = get_line_height();
    // The box spans from 6 px left of the origin to 6 px past x2 and sits around the vertical
    // centre. With lh=16 it spans -13 to 11.
    draw_rounded_rect(-6, -(lh / 2) - 5, x2 + 6, lh - lh / 2 + 3, hud_color, alpha, 5.0f);
}

void ChatLine::draw()
{
    unsigned char text_alpha, box_alpha;
    get_line_alphas(get_strength(), text_alpha, box_alpha);
    // The box is sized from name and text joined by a space, which matches where the text is drawn
    // below.
    std::string shown = name.empty() ? text : name + " " + text;
    draw_line_box(static_cast<int>(get_text_width(shown)), box_alpha);
    if (name.empty()) {
        color.set_current(text_alpha);
        fixedsys_font->draw_left_center(text, 0.0f, 0.0f);
        return;
    }
    // The name is drawn in the sender's colour, and the message in white mixed toward that colour
    // by 0.2.
    color.set_current(text_alpha);
    fixedsys_font->draw_left_center(name, 0.0f, 0.0f);
    RGBColor text_color = white_color;
    text_color.mix(color, 0.2f);
    text_color.set_current(text_alpha);
    fixedsys_font->draw_left_center(text, fixedsys_font->get_advance(name + " "), 0.0f);
}

void KillLine::draw()
{
    float a = get_strength();
    unsigned char text_alpha, box_alpha;
    get_line_alphas(a, text_alpha, box_alpha);
    float lw = get_text_width(left_name);
    float rw = get_text_width(right_name);
    // The left name starts at 0, the icon is centred at lw+23 and the right name starts at lw+50.
    // With widths 40 and 60 the box ends at 150; with no right name the box ends 20 px earlier.
    int right = static_cast<int>(50.0f + lw + rw) - (right_name.empty() ? 20 : 0);
    draw_line_box(right, box_alpha);
    white_color.set_current(text_alpha);
    fixedsys_font->draw_left_center(left_name, 0.0f, 0.0f);
    draw_hud_tool(icon, lw + 23.0f, -1.0f, 15.0f, a);
    white_color.set_current(text_alpha);
    fixedsys_font->draw_left_center(right_name, 50.0f + lw, 0.0f);
}

void draw_hud_tool(VoxelModel* model, float x, float y, float size, float alpha)
{
    if (model == nullptr || model->file == nullptr)
        return;
    const VoxelFile* file = model->file;
    // Scales the model's average dimension to size, treating anything under 4 as 4. An 8x8x8 model
    // at size 15 gives k 1.875, and a 2x2x2 one gives 3.75.
    float avg = static_cast<float>(file->x_size + file->y_size + file->z_size) / 3.0f;
    float k = size / std::max(4.0f, avg);
    // The self-kill icon is turned -90 degrees about x and z, and every other model -45.
    float angle = model == selfkill_model ? -90.0f : -45.0f;
    // Lighting and depth testing are on only while the model draws and are turned off again after
    // the matrix pop.
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glScalef(k, k, k);
    glRotatef(angle, 1.0f, 0.0f, 0.0f);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    // A "hud" reference point, when present, is moved onto (x, y).
    if (ReferencePoint* point = model->get_point("hud"))
        glTranslatef(
            -static_cast<float>(point->x), -static_cast<float>(point->y), -static_cast<float>(point->z));
    model->draw_immediate(alpha, true);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

void HUD::draw()
{
    // The prompt, the scores and the map each replace the whole HUD, tried in that order;
    // coordinates assume an 800x600 screen.
    if (disconnect_prompt) {
        draw_rect(0.0f, 0.0f, 800.0f, 600.0f, 0, 0, 0, 127);
        white_color.set_current(static_cast<unsigned char>(255));
        fixedsys_font->draw_center("Disconnect? Y/N", 400.0f, 300.0f);
        return;
    }
    if (show_scores) {
        draw_lists();
        return;
    }
    if (show_map) {
        draw_map();
        return;
    }
    setup_lighting();
    Character* player = scene->player;
    // The status box is shown only to living players on team 1 or 2.
    if (player != nullptr && (player->team == 1 || player->team == 2) && !player->dead)
        draw_status();

    float y = 90.0f;
    // The newest line sits at y=90 and older ones 25 px higher each. A hidden line still uses its
    // slot, because y advances in the loop header.
    for (auto line = chat_lines.rbegin(); line != chat_lines.rend(); ++line, y += 25.0f) {
        if (line->get_strength() <= 0.0f)
            continue;
        glPushMatrix();
        glTranslatef(25.0f, y, 0.0f);
        line->draw();
        glPopMatrix();
    }
    y = 575.0f;
    // The kill feed starts at the top, newest first, and goes down 25 px per line.
    for (auto line = kill_lines.rbegin(); line != kill_lines.rend(); ++line, y -= 25.0f) {
        if (line->get_strength() <= 0.0f)
            continue;
        glPushMatrix();
        glTranslatef(25.0f, y, 0.0f);
        line->draw();
        glPopMatrix();
    }

    if (scene->is_tool(BLOCK_TOOL))
        draw_palette();
    // A negative remaining time, including the time before the server sends one, hides the timer.
    if (get_map_time() >= 0.0f)
        draw_map_time();
    if (quick_chat_open)
        draw_quick_chat();
    if (chat_open) {
        white_color.set_current(static_cast<unsigned char>(255));
        fixedsys_font->draw_left_center("Chat: " + chat_input, 25.0f, 65.0f);
    }
}

// The hit-point bar and the box with the tool in hand.
void HUD::draw_status()
{
    Character* player = scene->player;
    // The half-width is shown_hp capped at 100 and centred on 400, so 50 HP spans 350 to 450. The
    // label rounds to the nearest whole number.
    float hw = std::min(shown_hp / 100.0f, 1.0f) * 100.0f;
    draw_rect(400.0f - hw, 24.0f, 400.0f + hw, 56.0f, 210, 72, 72, 127);
    white_color.set_current(static_cast<unsigned char>(255));
    fixedsys_font->draw_center(
        "HP " + std::to_string(static_cast<int>(std::floor(shown_hp + 0.5f))), 400.0f, 41.0f);

    Tool* tool = player->tool;
    if (tool == nullptr)
        return;
    RGBColor box_color = get_team_color(player->team);
    // The box whitens in proportion to cooldown over delay; a zero delay avoids the division and
    // leaves the team colour.
    box_color.mix(white_color, tool->delay > 0.0f ? player->cooldown / tool->delay : 0.0f);
    draw_rounded_rect(637, 15, 781, 65, box_color, 127, 5.0f);
    // The block icon shows the colour that will be built.
    if (tool->type == BLOCK_TOOL && tool->model != nullptr && tool->model->file != nullptr)
        tool->model->file->palette[0] = get_palette_color(-1, -1);
    // A max of -1 means unlimited: the icon moves to the box centre and no ammo count is drawn.
    bool unlimited = tool->max == -1;
    draw_hud_tool(tool->model, unlimited ? 709.0f : 673.0f, 40.0f, 33.0f, 1.0f);
    if (!unlimited) {
        white_color.set_current(static_cast<unsigned char>(255));
        fixedsys_font->draw_center(std::to_string(tool->ammo), 735.0f, 40.0f);
    }
}

void HUD::draw_palette()
{
    if (palette_voxel == nullptr)
        return;
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++) {
            // Entry i*16+j is row i and column j, with rows drawn downward from the top, which
            // matches the x + 16*y indexing of the cursor. Cells are 8 px on a 9 px pitch.
            const RGBColor& c = palette_voxel->palette[i * 16 + j];
            float x = 637.0f + 9.0f * j, y = 80.0f + 9.0f * (15 - i);
            draw_rect(x, y, x + 8.0f, y + 8.0f, c.r, c.g, c.b, 255);
        }
    }
    // A custom colour has no cell, so no cursor is drawn.
    if (palette_x < 0 || palette_y < 0)
        return;
    // The cursor brightness cycles with sin(10 t), a period of about 0.63 s.
    auto g = static_cast<unsigned char>(255.0 * (std::sin(10.0 * scene->time) + 1.0) / 2.0);
    float x = 637.0f + 9.0f * palette_x, y = 80.0f + 9.0f * (15 - palette_y);
    // The four 1 px edges of the selected 8x8 cell.
    draw_rect(x, y, x + 1.0f, y + 8.0f, g, g, g, 255);
    draw_rect(x + 7.0f, y, x + 8.0f, y + 8.0f, g, g, g, 255);
    draw_rect(x + 1.0f, y, x + 7.0f, y + 1.0f, g, g, g, 255);
    draw_rect(x + 1.0f, y + 7.0f, x + 7.0f, y + 8.0f, g, g, g, 255);
}

void HUD::draw_map_time()
{
    draw_rounded_rect(680, 560, 780, 580, hud_color, 200, 5.0f);
    white_color.set_current(static_cast<unsigned char>(255));
    fixedsys_font->draw_center(format_map_time(get_map_time()), 730.0f, 571.0f);
}

void HUD::draw_quick_chat()
{
    draw_rounded_rect(300, 200, 500, 400, hud_color, 200, 5.0f);
    white_color.set_current(static_cast<unsigned char>(255));
    for (int i = 0; i < 2; i++) {
        std::string line = std::to_string(i + 1) + ". " + quick_chat_entries[i].message;
        fixedsys_font->draw_left_center(line, 315.0f, 385.0f - 15.0f * i);
    }
}

void HUD::draw_lists()
{
    // Team 1 is on the left and team 2 on the right; draw_list puts spectators into team 1's
    // panel.
    draw_list(25, 25, 400, 575, 1, scene->characters);
    draw_list(400, 25, 775, 575, 2, scene->characters);
}

bool compare_score(Character* a, Character* b)
{
    return a->score > b->score;
}

void draw_list(int x1, int y1, int x2, int y2, int team, const CharacterTable& characters)
{
    draw_rounded_rect(x1, y1, x2, y2, hud_color, 240, 5.0f);
    std::vector<Character*> players;
    for (const auto& entry : characters) {
        Character* character = entry.second;
        if (character->team == team || (team == 1 && character->team == 0))
            players.push_back(character);
    }
    // An empty team shows an empty panel with no header.
    if (players.empty())
        return;
    // std::sort is not stable, so players with equal scores may appear in any order.
    std::sort(players.begin(), players.end(), compare_score);

    const float columns[3] = {x1 + 15.0f, x1 + 140.0f, x1 + 265.0f};
    int step = get_line_height() + 5;
    // The header takes the top row, and each player goes one line-height-plus-5 step lower.
    int y = y2 - step;
    glColor4f(0.8f, 0.8f, 0.8f, 1.0f);
    fixedsys_font->draw("Name", columns[0], static_cast<float>(y));
    fixedsys_font->draw("Score", columns[1], static_cast<float>(y));
    fixedsys_font->draw("Ping", columns[2], static_cast<float>(y));
    for (Character* character : players) {
        y -= step;
        RGBColor color = get_team_color(character->team);
        color.mix(white_color, 0.4f);
        color.set_current(static_cast<unsigned char>(255));
        fixedsys_font->draw(character->name, columns[0], static_cast<float>(y));
        fixedsys_font->draw(std::to_string(character->score), columns[1], static_cast<float>(y));
        fixedsys_font->draw(std::to_string(character->ping), columns[2], static_cast<float>(y));
    }
}

void HUD::draw_map()
{
    draw_rect(0.0f, 0.0f, 800.0f, 600.0f, 127, 127, 127, 200);
    glm::vec3 center(0.0f);
    if (scene->player != nullptr) {
        glm::vec3 position = scene->player->get_position();
        // The player's position is divided by 4 and rounded. The translation of -4 times that, in
        // quarter-scale space, puts the nearest multiple of 4 of the position at the screen
        // centre: x=10 gives centre 3 and puts world x 12 there.
        center = glm::vec3(std::round(position.x / 4.0f), std::round(position.y / 4.0f), 0.0f);
    }
    // Without a world only the grey backdrop is drawn.
    if (scene->world == nullptr)
        return;
    glEnable(GL_DEPTH_TEST);
    glPushMatrix();
    glTranslatef(400.0f, 300.0f, 0.0f);
    glScalef(0.25f, 0.25f, 0.25f);
    glTranslatef(-4.0f * center.x, -4.0f * center.y, 0.0f);
    scene->world->draw();
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
}
