// Drawing helpers: lighting, cubes, rectangles and the pointer.
#include "draw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "color.h"

namespace {

// The two fixed directional lights (directions in world space when the view
// is loaded) and the light levels, shared with the geometry that bakes them.
const GLfloat light_position0[4] = {0.3094264f, -0.7219949f, -0.6188528f, 0.0f};
const GLfloat light_position1[4] = {-0.3094264f, 0.7219949f, -0.6188528f, 0.0f};
// Both levels feed setup_lighting and light_factors alike, so changing one here keeps the GL
// lights and the colours baked from light_factors in step.
const float LIGHT_DIFFUSE = 0.6f;
const float LIGHT_AMBIENT = 0.6f;

} // namespace

// Adds the fixed ambient level to the two lights' Lambert terms, each clamped at zero. For normal
// (0, 0, -1) both dot products are 0.6188528, so diffuse is 2 x 0.6 x 0.6188528, about 0.743. For
// (0, 0, 1) both are negative and diffuse is 0. For (0, -1, 0) only light 0 counts, giving 0.6 x
// 0.7219949, about 0.433.
void light_factors(float nx, float ny, float nz, float& ambient, float& diffuse)
{
    ambient = LIGHT_AMBIENT;
    diffuse = 0.0f;
    for (const GLfloat* l : {light_position0, light_position1})
        diffuse += LIGHT_DIFFUSE * std::max(0.0f, nx * l[0] + ny * l[1] + nz * l[2]);
}

void setup_lighting()
{
    const GLfloat* position0 = light_position0;
    const GLfloat* position1 = light_position1;
    const GLfloat diffuse[4] = {LIGHT_DIFFUSE, LIGHT_DIFFUSE, LIGHT_DIFFUSE, 1.0f};
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat ambient[4] = {LIGHT_AMBIENT, LIGHT_AMBIENT, LIGHT_AMBIENT, 1.0f};
    const GLenum lights[2] = {GL_LIGHT0, GL_LIGHT1};
    const GLfloat* positions[2] = {position0, position1};
    // Each light gets black ambient and specular, so the only ambient term is the light model's,
    // the single LIGHT_AMBIENT that light_factors adds; per-light ambient would count it three
    // times.
    for (int i = 0; i < 2; i++) {
        glLightfv(lights[i], GL_POSITION, positions[i]);
        glLightfv(lights[i], GL_DIFFUSE, diffuse);
        glLightfv(lights[i], GL_AMBIENT, black);
        glLightfv(lights[i], GL_SPECULAR, black);
    }
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void draw_cube(float x1, float y1, float z1, float x2, float y2, float z2, unsigned char r, unsigned char g,
    unsigned char b, unsigned char a)
{
    // Interleaved position (3), colour (4), normal (3): 40 bytes per vertex.
    // Static because the arrays stay enabled and pointed at it after the call.
    static GLfloat data[24 * 10];
    // The two Z faces carry inward normals; with the downward lights this is
    // what lights the upper faces.
    const float faces[6][4][3] = {{{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}},
        {{x1, y1, z1}, {x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}},
        {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}},
        {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}},
        {{x2, y1, z1}, {x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}},
        {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}};
    const float normals[6][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}};
    // Bytes become 0 to 1 floats, e.g. 128 gives about 0.502; with colour material on, these
    // become the ambient and diffuse material.
    const float colour[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    GLfloat* out = data;
    // Six faces of four vertices fill all 24 x 10 floats, matching the 24 vertices drawn below.
    for (int f = 0; f < 6; f++) {
        for (int v = 0; v < 4; v++) {
            for (int i = 0; i < 3; i++)
                *out++ = faces[f][v][i];
            for (int i = 0; i < 4; i++)
                *out++ = colour[i];
            for (int i = 0; i < 3; i++)
                *out++ = normals[f][i];
        }
    }
    const GLsizei stride = 10 * sizeof(GLfloat);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Colour starts 3 floats and the normal 7 floats into each 10-float vertex.
    glVertexPointer(3, GL_FLOAT, stride, data);
    glColorPointer(4, GL_FLOAT, stride, data + 3);
    glNormalPointer(GL_FLOAT, stride, data + 7);
    glDrawArrays(GL_QUADS, 0, 24);
}

void draw_cube(
    float x, float y, float z, float size, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // For size 2 at the origin the corners are (-1, -1, -1) and (1, 1, 1).
    float h = size / 2.0f;
    draw_cube(x - h, y - h, z - h, x + h, y + h, z + h, r, g, b, a);
}

// Emits quarter-circle points from start in 0.1 radian steps, stopping before pi/2, so about 16
// points; the caller's next straight-edge vertex closes the quarter exactly.
static void arc(float cx, float cy, float start, float radius)
{
    const float quarter = float(M_PI) / 2.0f;
    for (float a = 0.0f; a < quarter; a += 0.1f)
        glVertex2f(cx + radius * std::cos(start + a), cy + radius * std::sin(start + a));
}

void draw_rounded_rect(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g,
    unsigned char b, unsigned char a, float radius)
{
    const float pi = float(M_PI);
    glColor4ub(r, g, b, a);
    // The outline runs from x1 to x2 along y1 first, then up the x2 side, each corner's arc
    // beginning where the previous edge ended; e.g. the arc at 1.5 pi runs from (x2 - radius, y1)
    // toward (x2, y1 + radius).
    glBegin(GL_POLYGON);
    glVertex2f(x1 + radius, y1);
    glVertex2f(x2 - radius, y1);
    arc(x2 - radius, y1 + radius, 1.5f * pi, radius);
    glVertex2f(x2, y1 + radius);
    glVertex2f(x2, y2 - radius);
    arc(x2 - radius, y2 - radius, 0.0f, radius);
    glVertex2f(x2 - radius, y2);
    glVertex2f(x1 + radius, y2);
    arc(x1 + radius, y2 - radius, 0.5f * pi, radius);
    glVertex2f(x1, y2 - radius);
    glVertex2f(x1, y1 + radius);
    arc(x1 + radius, y1 + radius, pi, radius);
    glEnd();
}

void draw_rounded_rect(int x1, int y1, int x2, int y2, unsigned char r, unsigned char g, unsigned char b,
    unsigned char a, float radius)
{
    draw_rounded_rect(float(x1), float(y1), float(x2), float(y2), r, g, b, a, radius);
}

static void draw_quad(float x1, float y1, float x2, float y2)
{
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}

void set_color(const RGBColor& colour, unsigned char alpha)
{
    glColor4ub(colour.r, colour.g, colour.b, alpha);
}

void draw_rect(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g, unsigned char b,
    unsigned char a)
{
    glColor4ub(r, g, b, a);
    draw_quad(x1, y1, x2, y2);
}

void draw_pointer(float x, float y, unsigned char r, unsigned char g, unsigned char b)
{
    // Flooring snaps the marker to whole pixels: x = 10.3 gives fx = 7, a black square from 7 to
    // 12 with the colour from 8 to 11 inside a one-pixel frame.
    float fx = std::floor(x - 2.5f);
    float fy = std::floor(y - 2.5f);
    glColor4ub(0, 0, 0, 255);
    draw_quad(fx, fy, fx + 5.0f, fy + 5.0f);
    glColor4ub(r, g, b, 255);
    draw_quad(fx + 1.0f, fy + 1.0f, fx + 4.0f, fy + 4.0f);
}

void draw_pointer(float x, float y)
{
    draw_pointer(x, y, 255, 255, 255);
}

void draw_rounded_rect(
    float x1, float y1, float x2, float y2, const RGBColor& colour, unsigned char alpha, float radius)
{
    draw_rounded_rect(x1, y1, x2, y2, colour.r, colour.g, colour.b, alpha, radius);
}

void draw_rounded_rect(
    int x1, int y1, int x2, int y2, const RGBColor& colour, unsigned char alpha, float radius)
{
    draw_rounded_rect(
        float(x1), float(y1), float(x2), float(y2), colour.r, colour.g, colour.b, alpha, radius);
}

void set_fixed_gl_state()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The comparison only takes effect where the depth test is enabled later.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearDepth(1.0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_LINE_SMOOTH);
    glShadeModel(GL_FLAT);
    // Renormalising keeps lighting correct when the model-view matrix scales normals.
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    // Colour material makes the current colour, or draw_cube's colour array, the ambient and
    // diffuse material, which is what light_factors reproduces.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}
