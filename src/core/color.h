// RGB colours, team colours, mixing and HSV conversion.
#pragma once

#include <cstdint>

// A colour as the three bytes r, g, b: the layout of every colour on the wire
// and in the files.
struct RGBColor
{
    unsigned char r, g, b;

    constexpr RGBColor() : r(0), g(0), b(0) { }
    // Each component keeps its low 8 bits.
    constexpr RGBColor(int r, int g, int b)
        : r(static_cast<unsigned char>(r & 0xFF)), g(static_cast<unsigned char>(g & 0xFF)),
          b(static_cast<unsigned char>(b & 0xFF))
    { }
    constexpr RGBColor(unsigned char r, unsigned char g, unsigned char b) : r(r), g(g), b(b) { }
    // Packed as r = bits 0-7, g = bits 8-15, b = bits 16-23.
    explicit constexpr RGBColor(unsigned int packed)
        : r(static_cast<unsigned char>(packed & 0xFF)), g(static_cast<unsigned char>((packed >> 8) & 0xFF)),
          b(static_cast<unsigned char>((packed >> 16) & 0xFF))
    { }
    // Components in [0, 1], scaled by 255 and truncated.
    RGBColor(float r, float g, float b);

    // Scales each component, truncated and clamped to [0, 255].
    void multiply(float f);
    // Moves each component towards other by t (0 keeps, 1 gives other), clamped.
    void mix(const RGBColor& other, float t);

#ifdef BF_CLIENT
    // Sets the GL current colour with this colour and the given alpha.
    // Defined with the drawing code (color_draw.cpp).
    void set_current(unsigned char alpha) const;
    void set_current(float alpha) const;
#endif
};

// A component in [0, 1] as a byte: times 255, truncated towards zero, the low
// 8 bits kept as an int would keep them; 0 for what no int can hold.
unsigned char unit_to_byte(float unit);

inline bool operator==(const RGBColor& a, const RGBColor& c)
{
    return a.r == c.r && a.g == c.g && a.b == c.b;
}

inline bool operator!=(const RGBColor& a, const RGBColor& c)
{
    return !(a == c);
}

// Every file that includes this header gets its own copy of these.
static constexpr RGBColor team1_color(72, 175, 69);
static constexpr RGBColor team2_color(72, 69, 175);
static constexpr RGBColor spec_color(127, 127, 127);
static constexpr RGBColor server_color(240, 100, 100);
static constexpr RGBColor hud_color(20, 20, 20);
static constexpr RGBColor white_color(255, 255, 255);
static constexpr RGBColor smoke_color(30, 30, 30);
static constexpr RGBColor fire_color(255, 119, 0);

// Team 1 green, team 2 blue, anything else (spectators, 255) grey.
const RGBColor& get_team_color(int team);

// r, g, b, s and v in [0, 1]; h in degrees [0, 360).
void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v);
// Leaves r, g and b untouched for h outside [0, 360).
void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b);
