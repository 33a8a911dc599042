// Text drawing with the one game font.
#include "fonts.h"

#include <GL/glew.h>

#include <cstdio>

TextFont* fixedsys_font = nullptr;

TextFont::TextFont(const std::string& path, int size) : font(new FTTextureFont(path.c_str()))
{
    // FTGL crashes when asked to lay out text with a face that failed to open.
    if (font->Error() != 0 || !font->FaceSize(unsigned(size), 72)) {
        printf("Could not load font %s\n", path.c_str());
        delete font;
        font = nullptr;
    }
}

TextFont::~TextFont()
{
    delete font;
}

FTBBox TextFont::get_box(const std::string& text)
{
    if (font == nullptr)
        return FTBBox();
    return font->BBox(text.c_str(), int(text.size()), FTPoint(), FTPoint());
}

float TextFont::get_advance(const std::string& text)
{
    if (font == nullptr)
        return 0.0f;
    return font->Advance(text.c_str(), -1, FTPoint());
}

float TextFont::get_ascender()
{
    return font == nullptr ? 0.0f : font->Ascender();
}

float TextFont::get_line_height()
{
    return font == nullptr ? 0.0f : font->LineHeight();
}

float TextFont::get_width(const std::string& text)
{
    FTBBox box = get_box(text);
    return float(box.Upper().X() - box.Lower().X());
}

void TextFont::render(const std::string& text, double pen_x, double pen_y)
{
    if (font == nullptr || text.empty())
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // FTGL forgets its last bound glyph texture at the start of every render.
    font->Render(text.c_str(), int(text.size()), FTPoint(pen_x, pen_y), FTPoint());
    glPopAttrib();
}

// Offsets are whole numbers so text placed at whole coordinates stays on pixels.
void TextFont::draw(const std::string& text, float x, float y)
{
    render(text, x, y);
}

void TextFont::draw_right(const std::string& text, float x, float y)
{
    if (font == nullptr)
        return;
    float w = get_width(text);
    render(text, x - float(int(w)), y);
}

void TextFont::draw_center(const std::string& text, float x, float y)
{
    if (font == nullptr)
        return;
    float w = get_width(text);
    float asc = font->Ascender();
    render(text, x - float(int(float(int(w)) * 0.5f)), y - float(int(asc * 0.5f)));
}

void TextFont::draw_left_center(const std::string& text, float x, float y)
{
    if (font == nullptr)
        return;
    float asc = font->Ascender();
    render(text, x, y - float(int(asc * 0.5f)));
}

TextFont* load_font(const std::string& name, int size)
{
    return new TextFont("data/fonts/" + name + ".ttf", size);
}

void initialize_fonts()
{
    fixedsys_font = load_font("04B03", 16);
}
