// Text drawing with the one game font.
#pragma once

#include <FTGL/ftgl.h>

#include <string>
#include <vector>

// An FTGL texture font with the game's placement rules. A font whose file could
// not be loaded draws nothing and measures 0. Text is bytes (a player's name
// or chat line can hold anything): every string is made drawable by one rule
// before FTGL sees it, see get_glyphs.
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
    // Read up to the first zero byte.
    float get_advance(const std::string& text);
    float get_ascender();
    float get_line_height();

private:
    // FTGL reads a char string as UTF-8 without checking it (an invalid
    // sequence sends it after glyphs that do not exist) and draws the font's
    // empty box for a character the face lacks, so glyph presence is asked of
    // a FreeType face of our own on the same file.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    wchar_t replacement = L'?'; // U+FFFD when the face has it
    // Per code point, filled on first use.
    std::vector<bool> glyph_checked;
    std::vector<bool> glyph_present;

    // The characters FTGL is given for text: each invalid or cut-off UTF-8
    // sequence, control character and character without a glyph becomes the
    // replacement glyph.
    std::wstring get_glyphs(const std::string& text);
    bool has_glyph(uint32_t code);
    FTBBox get_box(const std::wstring& glyphs);
    float get_width(const std::wstring& glyphs);
    void render(const std::wstring& glyphs, double pen_x, double pen_y);
};

extern TextFont* fixedsys_font;

// The font "data/fonts/" + name + ".ttf" at size pixels (72 dots per inch).
TextFont* load_font(const std::string& name, int size);
void initialize_fonts();
