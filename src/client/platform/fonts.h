// Text drawing with the one game font.
#pragma once

#include <FTGL/ftgl.h>

#include <string>

// An FTGL texture font with the game's placement rules. A font whose file could
// not be loaded draws nothing and measures 0.
class TextFont
{
public:
    FTTextureFont* font; // owned; null when the file could not be loaded

    TextFont(const std::string& path, int size);
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    bool is_loaded() const { return font != nullptr; }

    // The pen starts at (x, y), the baseline origin of the first glyph.
    void draw(const std::string& text, float x, float y);
    // Right end at x, baseline y.
    void draw_right(const std::string& text, float x, float y);
    // Centred horizontally on x and (by half the ascender) vertically on y.
    void draw_center(const std::string& text, float x, float y);
    // From x, centred vertically on y.
    void draw_left_center(const std::string& text, float x, float y);

    FTBBox get_box(const std::string& text);
    float get_advance(const std::string& text);
    float get_ascender();
    float get_line_height();

private:
    void render(const std::string& text, double pen_x, double pen_y);
    float get_width(const std::string& text);
};

extern TextFont* fixedsys_font;

// The font "data/fonts/" + name + ".ttf" at size pixels (72 dots per inch).
TextFont* load_font(const std::string& name, int size);
void initialize_fonts();
