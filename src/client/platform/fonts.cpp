// Text drawing with the one game font.
#include "fonts.h"

#include <GL/glew.h>

#include <cstdio>

#include "datastream.h"

// Null until initialize_fonts runs.
TextFont* fixedsys_font = nullptr;

// One past the last Unicode code point.
static const uint32_t code_point_count = 0x110000;

// FTGL is checked first, then a FreeType face of our own on the same file. If either fails, the
// FTGL font is deleted and nulled, so every method below returns early, while the destructor still
// releases whatever FreeType parts were made.
TextFont::TextFont(const std::string& path, int size) : font(new FTTextureFont(path.c_str()))
{
    // FTGL crashes when asked to lay out text with a face that failed to open.
    bool loaded = font->Error() == 0 && font->FaceSize(unsigned(size), 72);
    if (loaded)
        loaded = FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0;
    if (!loaded) {
        printf("Could not load font %s\n", path.c_str());
        delete font;
        font = nullptr;
        return;
    }
    // Asked only once the face exists; otherwise the replacement stays '?'.
    if (has_glyph(REPLACEMENT_CHARACTER))
        replacement = wchar_t(REPLACEMENT_CHARACTER);
}

TextFont::~TextFont()
{
    delete font;
    if (face != nullptr)
        FT_Done_Face(face);
    if (library != nullptr)
        FT_Done_FreeType(library);
}

bool TextFont::has_glyph(uint32_t code)
{
    if (face == nullptr || code >= code_point_count || is_control_character(code))
        return false;
    // Both tables of code_point_count entries are allocated on the first lookup; after that each
    // code point costs at most one FreeType query.
    if (glyph_checked.empty()) {
        glyph_checked.assign(code_point_count, false);
        glyph_present.assign(code_point_count, false);
    }
    if (!glyph_checked[code]) {
        glyph_checked[code] = true;
        glyph_present[code] = FT_Get_Char_Index(face, FT_ULong(code)) != 0;
    }
    return glyph_present[code];
}

std::wstring TextFont::get_glyphs(const std::string& text)
{
    std::wstring glyphs;
    glyphs.reserve(text.size());
    // decode_utf8 advances pos past each sequence it reads, so the result holds one character per
    // decoded code point.
    for (size_t pos = 0; pos < text.size();) {
        uint32_t code = decode_utf8(text, pos);
        glyphs += has_glyph(code) ? wchar_t(code) : replacement;
    }
    return glyphs;
}

FTBBox TextFont::get_box(const std::wstring& glyphs)
{
    if (font == nullptr || glyphs.empty())
        return FTBBox();
    return font->BBox(glyphs.c_str(), int(glyphs.size()), FTPoint(), FTPoint());
}

FTBBox TextFont::get_box(const std::string& text)
{
    if (font == nullptr)
        return FTBBox();
    return get_box(get_glyphs(text));
}

float TextFont::get_advance(const std::string& text)
{
    if (font == nullptr)
        return 0.0f;
    // find gives npos when there is no zero byte, so substr keeps the whole text; for "ab\0c" only
    // "ab" is measured.
    std::wstring glyphs = get_glyphs(text.substr(0, text.find('\0')));
    if (glyphs.empty())
        return 0.0f;
    return font->Advance(glyphs.c_str(), int(glyphs.size()), FTPoint());
}

float TextFont::get_ascender()
{
    return font == nullptr ? 0.0f : font->Ascender();
}

float TextFont::get_line_height()
{
    return font == nullptr ? 0.0f : font->LineHeight();
}

float TextFont::get_width(const std::wstring& glyphs)
{
    FTBBox box = get_box(glyphs);
    return float(box.Upper().X() - box.Lower().X());
}

void TextFont::render(const std::wstring& glyphs, double pen_x, double pen_y)
{
    if (font == nullptr || glyphs.empty())
        return;
    // Restoring the saved enable and colour-buffer state undoes FTGL's texture and blend changes;
    // modulate makes the current colour tint the glyphs.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // FTGL forgets its last bound glyph texture at the start of every render.
    font->Render(glyphs.c_str(), int(glyphs.size()), FTPoint(pen_x, pen_y), FTPoint());
    glPopAttrib();
}

// Offsets are whole numbers so text placed at whole coordinates stays on pixels.
void TextFont::draw(const std::string& text, float x, float y)
{
    if (font == nullptr)
        return;
    render(get_glyphs(text), x, y);
}

void TextFont::draw_right(const std::string& text, float x, float y)
{
    if (font == nullptr)
        return;
    std::wstring glyphs = get_glyphs(text);
    float w = get_width(glyphs);
    // A width of 37.6 moves the pen back 37 pixels.
    render(glyphs, x - float(int(w)), y);
}

void TextFont::draw_center(const std::string& text, float x, float y)
{
    if (font == nullptr)
        return;
    std::wstring glyphs = get_glyphs(text);
    float w = get_width(glyphs);
    float asc = font->Ascender();
    // Width 37.6 becomes 37 and its half 18.5 is truncated to 18; an ascender of 11.5 gives a
    // vertical shift of 5.
    render(glyphs, x - float(int(float(int(w)) * 0.5f)), y - float(int(asc * 0.5f)));
}

void TextFont::draw_left_center(const std::string& text, float x, float y)
{
    if (font == nullptr)
        return;
    float asc = font->Ascender();
    render(get_glyphs(text), x, y - float(int(asc * 0.5f)));
}

TextFont* load_font(const std::string& name, int size)
{
    // The caller owns the result, which is never null; a missing file shows only as is_loaded()
    // being false.
    return new TextFont("data/fonts/" + name + ".ttf", size);
}

void initialize_fonts()
{
    fixedsys_font = load_font("04B03", 16);
}
