// RGB colours, team colours, mixing and HSV conversion.
#include "color.h"

#include <cmath>

// Truncates towards zero and keeps the result in [0, 255]; NaN gives 0. The
// clamp happens before the conversion so no out-of-range float reaches an int.
static unsigned char clamp_component(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(value));
}

// Truncates towards zero and keeps the low 8 bits, as an int would.
static unsigned char low_byte(float value)
{
    if (!std::isfinite(value) || value >= 2147483648.0f || value < -2147483648.0f)
        return 0;
    return static_cast<unsigned char>(static_cast<int>(value) & 0xFF);
}

unsigned char unit_to_byte(float unit)
{
    return low_byte(unit * 255.0f);
}

RGBColor::RGBColor(float r, float g, float b) : r(unit_to_byte(r)), g(unit_to_byte(g)), b(unit_to_byte(b))
{ }

void RGBColor::multiply(float f)
{
    r = clamp_component(r * f);
    g = clamp_component(g * f);
    b = clamp_component(b * f);
}

void RGBColor::mix(const RGBColor& other, float t)
{
    r = clamp_component(r + (other.r - r) * t);
    g = clamp_component(g + (other.g - g) * t);
    b = clamp_component(b + (other.b - b) * t);
}

const RGBColor& get_team_color(int team)
{
    switch (team) {
    case 1:
        return team1_color;
    case 2:
        return team2_color;
    default:
        return spec_color;
    }
}

void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v)
{
    float max = std::fmax(r, std::fmax(g, b));
    float min = std::fmin(r, std::fmin(g, b));
    v = max;
    float delta = max - min;
    if (delta == 0.0f) {
        h = 0.0f;
        s = 0.0f;
        v = min;
        return;
    }
    s = delta / max;
    if (r == max)
        h = (g - b) / delta;
    else if (g == max)
        h = 2.0f + (b - r) / delta;
    else
        h = 4.0f + (r - g) / delta;
    h *= 60.0f;
    if (h < 0.0f)
        h += 360.0f;
}

void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b)
{
    if (s == 0.0f) {
        r = g = b = v;
        return;
    }
    float x = h / 60.0f;
    float i = std::floor(x);
    float f = x - i;
    float p = v * (1.0f - s);
    float q = v * (1.0f - s * f);
    float t = v * (1.0f - s * (1.0f - f));
    // Sectors 0 to 5; anything else (h outside [0, 360), NaN) leaves the output alone.
    if (!(i >= 0.0f && i < 6.0f))
        return;
    switch (static_cast<int>(i)) {
    case 0:
        r = v;
        g = t;
        b = p;
        break;
    case 1:
        r = q;
        g = v;
        b = p;
        break;
    case 2:
        r = p;
        g = v;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = v;
        break;
    case 4:
        r = t;
        g = p;
        b = v;
        break;
    case 5:
        r = v;
        g = p;
        b = q;
        break;
    }
}
