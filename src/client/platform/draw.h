// Drawing helpers: lighting, cubes, rectangles and the pointer.
#pragma once

struct RGBColor;

// Lights 0 and 1 and the ambient light model; positions go through the current
// model-view matrix, so set the view first for lights fixed in the world.
void setup_lighting();
// What those lights give a face with that unit normal (in world space):
// colour x (ambient + diffuse), clamped to 1, as GL lights it with colour
// material; for geometry that bakes the lighting into its colours.
void light_factors(float nx, float ny, float nz, float& ambient, float& diffuse);

// Axis-aligned box between two corners (x1 < x2 etc. for outward faces). Leaves
// the vertex, colour and normal arrays enabled.
void draw_cube(float x1, float y1, float z1, float x2, float y2, float z2, unsigned char r, unsigned char g,
    unsigned char b, unsigned char a);
// The same box centred on (x, y, z) with edge length size.
void draw_cube(float x, float y, float z, float size, unsigned char r, unsigned char g, unsigned char b,
    unsigned char a);

// The current colour, for what is drawn next: the colour with that alpha.
void set_color(const RGBColor& colour, unsigned char alpha);

// A plain filled rectangle from (x1, y1) to (x2, y2) in one colour.
void draw_rect(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g, unsigned char b,
    unsigned char a);

void draw_rounded_rect(float x1, float y1, float x2, float y2, unsigned char r, unsigned char g,
    unsigned char b, unsigned char a, float radius);
void draw_rounded_rect(int x1, int y1, int x2, int y2, unsigned char r, unsigned char g, unsigned char b,
    unsigned char a, float radius);
void draw_rounded_rect(
    float x1, float y1, float x2, float y2, const RGBColor& colour, unsigned char alpha, float radius);
void draw_rounded_rect(
    int x1, int y1, int x2, int y2, const RGBColor& colour, unsigned char alpha, float radius);

// A 5 x 5 pixel marker with a black frame around (x, y).
void draw_pointer(float x, float y, unsigned char r, unsigned char g, unsigned char b);
void draw_pointer(float x, float y);

// The game's fixed OpenGL state, set once when its window opens: alpha
// blending, depth comparison (the test itself off), back-face culling, flat
// shading, two lights with colour material.
void set_fixed_gl_state();
