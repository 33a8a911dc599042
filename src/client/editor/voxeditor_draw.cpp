// Voxel editor: drawing the model with its box, floor and axes, the side
// panel with the palette and colour picker, the tools and the status line.
#include "voxeditor.h"

#include <cmath>
#include <vector>

#include <GL/glew.h>

#include "draw.h"
#include "fonts.h"
#include "voxel.h"
#include "voxel_mesh.h"

namespace {

const float TWO_PI = 6.28318530718f;

void line(const glm::vec3& a, const glm::vec3& b)
{
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
}

// One colour from the picker's HSV, each component scaled and truncated.
void hsv_bytes(float h, float s, float v, unsigned char& r, unsigned char& g, unsigned char& b)
{
    float fr = 0.0f, fg = 0.0f, fb = 0.0f;
    hsv_to_rgb(h, s, v, fr, fg, fb);
    r = static_cast<unsigned char>(int(fr * 255.0f));
    g = static_cast<unsigned char>(int(fg * 255.0f));
    b = static_cast<unsigned char>(int(fb * 255.0f));
}

// The edges of the box from lo to hi, four along each axis.
void draw_box(const glm::vec3& lo, const glm::vec3& hi)
{
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    for (int i = 0; i < 4; i++) {
        bool a = (i & 1) != 0, b = (i & 2) != 0;
        line(glm::vec3(a ? hi.x : lo.x, b ? hi.y : lo.y, lo.z),
            glm::vec3(a ? hi.x : lo.x, b ? hi.y : lo.y, hi.z));
        line(glm::vec3(lo.x, a ? hi.y : lo.y, b ? hi.z : lo.z),
            glm::vec3(hi.x, a ? hi.y : lo.y, b ? hi.z : lo.z));
        line(glm::vec3(a ? hi.x : lo.x, lo.y, b ? hi.z : lo.z),
            glm::vec3(a ? hi.x : lo.x, hi.y, b ? hi.z : lo.z));
    }
    glEnd();
}

// Axes: x red, y blue, z green; the negative halves grey.
void draw_axes()
{
    glBegin(GL_LINES);
    glColor4ub(75, 75, 75, 255);
    line(glm::vec3(-200.0f, 0.0f, 0.0f), glm::vec3(0.0f));
    line(glm::vec3(0.0f, -200.0f, 0.0f), glm::vec3(0.0f));
    glColor4ub(248, 0, 53, 255);
    line(glm::vec3(0.0f), glm::vec3(200.0f, 0.0f, 0.0f));
    glColor4ub(30, 117, 255, 255);
    line(glm::vec3(0.0f), glm::vec3(0.0f, 200.0f, 0.0f));
    glColor4ub(154, 200, 2, 255);
    line(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 200.0f));
    glEnd();
}

} // namespace

void VoxelEditor::draw()
{
    begin_3d_view();
    glColor4ub(255, 255, 255, 255);
    // The grid's box.
    draw_box(file->min, file->max);
    // Only the cells that can show are sent, and where cells are smaller
    // than a pixel a coarser level of them, so even the largest models keep
    // the editor answering.
    // The model and the floor are opaque (alpha 255): blended, each sample
    // would read the one behind it only to give it a weight of 0. Close up
    // the model covers every pixel, so that read is a large part of the
    // rasteriser's frame. The plain drawing keeps the blending, the picture
    // the usual one is compared with.
    if (!plain_drawing)
        glDisable(GL_BLEND);
    draw_model();
    draw_floor();
    glEnable(GL_BLEND);
    draw_axes();
    glDisable(GL_DEPTH_TEST);
    draw_selected_point();

    // The 2D layer: projection units are window pixels.
    glLoadIdentity();
    draw_panel();
    panel_list.draw();
    nav_list.draw();
    draw_tools();
    glColor4ub(255, 255, 255, 255);
    fixedsys_font->draw(status, 20.0f, 20.0f);
}

// A checkerboard floor under the model, grey 100 on the columns whose x + y
// index is even and 180 on the others: a 2 x 2 texture repeated every two
// columns on one quad, so a floor of any size costs one quad.
void VoxelEditor::draw_floor()
{
    glDisable(GL_LIGHTING);
    if (file->x_size <= 0 || file->y_size <= 0)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    if (floor_texture == 0) {
        const unsigned char greys[4] = {100, 180, 180, 100};
        glGenTextures(1, &floor_texture);
        glBindTexture(GL_TEXTURE_2D, floor_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, greys);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, floor_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4ub(255, 255, 255, 255);
    float x0 = file->min.x, y0 = file->min.y, z = file->min.z - 0.01f;
    float x1 = x0 + float(file->x_size), y1 = y0 + float(file->y_size);
    float s = float(file->x_size) * 0.5f, t = float(file->y_size) * 0.5f;
    glNormal3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x0, y0, z);
    glTexCoord2f(s, 0.0f);
    glVertex3f(x1, y0, z);
    glTexCoord2f(s, t);
    glVertex3f(x1, y1, z);
    glTexCoord2f(0.0f, t);
    glVertex3f(x0, y1, z);
    glEnd();
    glPopAttrib();
}

void VoxelEditor::draw_selected_point()
{
    ListItem* shown = ref_list.get_item();
    if (shown != nullptr && ref_list.index >= 0 && size_t(ref_list.index) < file->points.size()) {
        const ReferencePoint& point = file->points[size_t(ref_list.index)];
        float x = float(point.x), y = float(point.y), z = float(point.z);
        draw_cube(x, y, z, 0.5f, 127, 127, 127, 127);
        draw_cube(x, y, z, 0.2f, 0, 0, 255, 255);
    }
}

void VoxelEditor::draw_tools()
{
    // The selected tool's highlight lies behind the buttons.
    if (tool != nullptr) {
        int x = tool->x + tools_list.offset_x, y = tool->y + tools_list.offset_y;
        draw_rect(x - 3, y - 3, x + tool->w + 3, y + tool->h + 3, 80, 200, 80, 200);
    }
    tools_list.draw();
}

// Saturation across, value up, at the current hue: 160 x 160 pixels, each
// its own colour. One texel a pixel, texel centres on pixel centres and no
// filtering give each pixel exactly the colour of its own quad.
void VoxelEditor::draw_square()
{
    unsigned char r, g, b;
    if (plain_drawing) {
        for (int i = 0; i < 160; i++)
            for (int k = 0; k < 160; k++) {
                hsv_bytes(hue, float(i) / 160.0f, float(k) / 160.0f, r, g, b);
                draw_rect(849 + i, 190 + k, 850 + i, 191 + k, r, g, b, 255);
            }
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    if (square_texture == 0 || square_hue != hue) {
        if (square_texture == 0)
            glGenTextures(1, &square_texture);
        std::vector<unsigned char> texels(160 * 160 * 3);
        for (int k = 0; k < 160; k++)
            for (int i = 0; i < 160; i++) {
                unsigned char* t = &texels[size_t(k * 160 + i) * 3];
                hsv_bytes(hue, float(i) / 160.0f, float(k) / 160.0f, t[0], t[1], t[2]);
            }
        glBindTexture(GL_TEXTURE_2D, square_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 160, 160, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        square_hue = hue;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, square_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The texture has no alpha: the pixels take the colour's, opaque as the
    // quads' own.
    glColor4ub(255, 255, 255, 255);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(849.0f, 190.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1009.0f, 190.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1009.0f, 350.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(849.0f, 350.0f);
    glEnd();
    glPopAttrib();
}

void VoxelEditor::draw_panel()
{
    glPushMatrix();
    glTranslatef(float(panel_list.offset_x), float(panel_list.offset_y), 0.0f);
    draw_rect(844, 10, 1014, 758, 140, 140, 140, 255);

    // Palette: entry 0 at the top left; entry 255 (empty) dark.
    for (int j = 0; j < 256; j++) {
        int x = 849 + (j % 16) * 10, y = 520 - (j / 16) * 10;
        RGBColor c = j == 255 ? RGBColor(20, 20, 20) : file->palette[j];
        draw_rect(x, y, x + 10, y + 10, c.r, c.g, c.b, 255);
    }
    // The current entry's border pulses from black to white.
    float t = std::fmod(get_time() / 0.1f, TWO_PI);
    unsigned char g = static_cast<unsigned char>(int((std::sin(t) + 1.0f) * 0.5f * 255.0f));
    int cx = 849 + (palette_index % 16) * 10, cy = 520 - (palette_index / 16) * 10;
    draw_rect(cx, cy, cx + 10, cy + 1, g, g, g, 255);
    draw_rect(cx, cy + 9, cx + 10, cy + 10, g, g, g, 255);
    draw_rect(cx, cy + 1, cx + 1, cy + 9, g, g, g, 255);
    draw_rect(cx + 9, cy + 1, cx + 10, cy + 9, g, g, g, 255);

    draw_square();
    unsigned char r, gr, b;
    for (int i = 0; i < 160; i++) {
        hsv_bytes(float(i) / 160.0f * 360.0f, 1.0f, 1.0f, r, gr, b);
        draw_rect(849 + i, 355, 850 + i, 365, r, gr, b, 255);
    }
    draw_pointer(hue / 360.0f * 160.0f + 849.0f, 360.0f);
    draw_pointer(160.0f * saturation + 849.0f, 160.0f * value + 190.0f);
    glPopMatrix();
}
