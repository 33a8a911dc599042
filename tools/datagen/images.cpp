// The game's images: sky box net, menu tile, cursor, crosshairs, icons and the title.
#include "datagen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace datagen {

namespace {

const double PI = 3.14159265358979323846;

// Colour channels and alpha are straight values meant to lie in 0..1; arithmetic may leave that
// range, and save clamps them.
struct Pixel
{
    double r, g, b, a;
};

// A row-major buffer of w·h pixels that starts fully transparent black. Makers fill it through at,
// set, blend or stamp and then write it as an RGBA PNG with save.
class Canvas
{
public:
    int w, h;
    std::vector<Pixel> px;
    Canvas(int w, int h) : w(w), h(h), px((size_t)w * h, Pixel {0, 0, 0, 0}) { }
    // Has no bounds check, so callers must pass coordinates inside the canvas; set and blend
    // silently drop anything outside.
    Pixel& at(int x, int y) { return px[(size_t)y * w + x]; }
    void set(int x, int y, Pixel p)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            at(x, y) = p;
    }
    // Paints p over the pixel with p.a as coverage.
    void blend(int x, int y, Pixel p)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        Pixel& d = at(x, y);
        // Source-over compositing on straight (not premultiplied) colour. Example: white at a=0.5
        // over opaque black gives a = 0.5 + 1·0.5 = 1 and r = (1·0.5 + 0)/1 = 0.5. Over a fully
        // transparent pixel the result is p itself.
        double a = p.a + d.a * (1 - p.a);
        // Both the source and the destination are fully transparent, so there is no colour to
        // divide out and the pixel stays as it was.
        if (a <= 0)
            return;
        d.r = (p.r * p.a + d.r * d.a * (1 - p.a)) / a;
        d.g = (p.g * p.a + d.g * d.a * (1 - p.a)) / a;
        d.b = (p.b * p.a + d.b * d.a * (1 - p.a)) / a;
        d.a = a;
    }
    bool save(const std::string& path) const
    {
        std::vector<unsigned char> bytes((size_t)w * h * 4);
        for (size_t i = 0; i < px.size(); i++) {
            const Pixel& p = px[i];
            double v[4] = {p.r, p.g, p.b, p.a};
            for (int k = 0; k < 4; k++)
                bytes[i * 4 + k] = (unsigned char)std::lround(std::clamp(v[k], 0.0, 1.0) * 255);
        }
        // Tightly packed 8-bit RGBA with a stride of w·4 bytes; stbi_write_png returns zero on
        // failure.
        if (!stbi_write_png(path.c_str(), w, h, 4, bytes.data(), w * 4)) {
            std::printf("Could not write %s\n", path.c_str());
            return false;
        }
        return true;
    }
};

// Takes 0..255 channel values and converts them to the canvas's 0..1 range.
Pixel rgb(int r, int g, int b, double a = 1)
{
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

Pixel lerp(Pixel a, Pixel b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Draws a pixel-art picture from rows of characters through a legend.
void stamp(Canvas& c, const std::vector<std::string>& rows, int ox, int oy, const std::string& keys,
    const std::vector<Pixel>& colors)
{
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[y].size(); x++) {
            // Characters missing from keys, such as spaces, leave the pixel untouched, so the
            // background stays transparent. colors must have an entry for every key character.
            size_t k = keys.find(rows[y][x]);
            if (k != std::string::npos)
                c.set(ox + (int)x, oy + (int)y, colors[k]);
        }
}

// ------------------------------------------------------------------ sky box

struct Face
{
    int col, row;
    // A point on the face is the bilinear blend of these four corners, so the corner order fixes
    // how the face is oriented in the net.
    double corner[4][3]; // positions at (s,t) = (0,0), (1,0), (1,1), (0,1): s right, t down
};

// The cross net: squares of 256 px; each face's corners as the game textures them.
const Face SKY_FACES[6] = {
    {1, 1, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},     // +y
    {3, 1, {{1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}}, // -y
    {1, 0, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},     // +z
    {1, 2, {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}}, // -z
    {0, 1, {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}}, // -x
    {2, 1, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},     // +x
};

// The direction need not be unit length because it is normalised first; z points up. Layers are
// painted in order: sky or ground, then hills over both, then the sun over everything.
Pixel sky_color(double x, double y, double z)
{
    double len = std::sqrt(x * x + y * y + z * z);
    x /= len, y /= len, z /= len;
    Pixel zenith = rgb(70, 120, 200), horizon = rgb(200, 214, 222), haze = rgb(250, 214, 130);
    Pixel c;
    if (z >= 0) {
        // The exponent below 1 pulls the gradient towards the zenith colour quickly; for example z
        // = 0.25 gives t ≈ 0.47.
        double t = std::pow(z, 0.55);
        c = lerp(horizon, zenith, t);
        // Haze weight is (0.35 − z)·1.6: 0.56 at the horizon, falling to 0 from z = 0.35 upwards.
        c = lerp(c, haze, std::max(0.0, 0.35 - z) * 1.6);
        // Clouds: noise over the direction, thinning towards the horizon.
        double n = fractal_noise3(x * 3 + 11, y * 3 + 7, z * 3 + 3, 901, 5);
        // Cover ramps from 0 at n = 0.5 to full at n = 0.75. It is scaled by z·4, so clouds fade
        // out completely at the horizon and reach full strength from z = 0.25.
        double cover = std::clamp((n - 0.5) * 4.0, 0.0, 1.0) * std::clamp(z * 4, 0.0, 1.0);
        // Dense cloud (n ≥ 0.75) is white, and thinner parts shade towards grey.
        Pixel cloud = lerp(rgb(255, 255, 255), rgb(190, 196, 210), std::clamp((0.75 - n) * 3, 0.0, 1.0));
        c = lerp(c, cloud, cover * 0.85);
    } else {
        // Below the horizon the haze turns into ground colour, reaching it fully at z = −0.5.
        c = lerp(haze, rgb(150, 140, 110), std::min(1.0, -z * 2));
    }
    // Two ranges of distant hills round the horizon, paler with distance.
    double around = (std::atan2(y, x) / (2 * PI) + 0.5) * 24;
    // around spans 0..24 over a full turn of the azimuth, and the noise period of 24 (36 for the
    // 1.5× near range) joins the hill line seamlessly where atan2 wraps at ±π.
    double far_hills = 0.03 + 0.16 * fractal_noise2(around, 0.5, 611, 4, 24);
    double near_hills = 0.0 + 0.1 * fractal_noise2(around * 1.5, 3.5, 612, 3, 36);
    // The near hills are tested first so they hide the far range. Any direction below the hill
    // line is covered, including directions under the horizon.
    if (z < near_hills)
        c = lerp(rgb(100, 128, 90), haze, 0.35 + 0.3 * std::clamp(-z * 3, 0.0, 1.0));
    else if (z < far_hills)
        c = lerp(rgb(115, 130, 170), haze, 0.5);
    // Sun, low in the south-west, with a soft glow.
    double sx = -0.5, sy = -0.6, sz = 0.62;
    double sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    // d is the cosine of the angle to the sun. The disc is d > 0.9985 (about 3°), and the glow
    // reaches to d = 0.9 (about 26°). At d = 0.95 the glow weight is (0.05/0.0985)³·0.8 ≈ 0.10.
    double d = (x * sx + y * sy + z * sz) / sl;
    if (d > 0.9985)
        c = rgb(255, 252, 235);
    else if (d > 0.9)
        c = lerp(c, rgb(255, 245, 210), std::pow((d - 0.9) / 0.0985, 3) * 0.8);
    // Forces full opacity so the sky box has no transparent pixels.
    c.a = 1;
    return c;
}

bool make_skybox(const std::string& path)
{
    // The net is a 4 × 3 grid of 256 px squares, giving 1024 × 768 pixels.
    const int S = 256;
    Canvas c(4 * S, 3 * S);
    for (int py = 0; py < c.h; py++)
        for (int px = 0; px < c.w; px++) {
            // Pixels outside the six squares continue the nearest face so that the linear
            // filter finds matching colours at every face border.
            int col = px / S, row = py / S;
            const Face* best = nullptr;
            double best_d = 1e9;
            for (const Face& f : SKY_FACES) {
                // Distance along x from the pixel centre to the face's square; it is zero when the
                // pixel lies inside the square's column span. dy below is the same along y.
                double dx = std::max({0.0, f.col * S - (px + 0.5), (px + 0.5) - (f.col + 1) * S});
                double dy = std::max({0.0, f.row * S - (py + 0.5), (py + 0.5) - (f.row + 1) * S});
                // The −1 bias lets a pixel's own square win over a neighbour at distance 0.
                // Outside the net, ties go to the earlier face in SKY_FACES because the comparison
                // is strict.
                double d = dx + dy + ((f.col == col && f.row == row) ? -1 : 0);
                if (d < best_d)
                    best_d = d, best = &f;
            }
            // For pixels outside the chosen square, s or t falls outside 0..1. The interpolation
            // then extrapolates the face's plane past its edge, so colours continue smoothly
            // across the border.
            double s = (px + 0.5 - best->col * S) / S, t = (py + 0.5 - best->row * S) / S;
            double p[3];
            for (int k = 0; k < 3; k++) {
                double top = best->corner[0][k] + (best->corner[1][k] - best->corner[0][k]) * s;
                double bottom = best->corner[3][k] + (best->corner[2][k] - best->corner[3][k]) * s;
                p[k] = top + (bottom - top) * t;
            }
            c.at(px, py) = sky_color(p[0], p[1], p[2]);
        }
    return c.save(path);
}

// ------------------------------------------------------------------ small images

bool make_tile(const std::string& path)
{
    // Seamless: every pattern repeats every 64 px (noise period 8 at 1/8 px frequency).
    const int N = 64;
    Canvas c(N, N);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            // Position inside a 16 px block; the 64 px tile holds a 4 × 4 grid of blocks.
            int bx = x % 16, by = y % 16;
            // x/8 with period 8 makes the noise repeat every 64 px, the same as the tile size, so
            // opposite edges match.
            double n = fractal_noise2(x / 8.0, y / 8.0, 55, 3, 8);
            Pixel base = lerp(rgb(62, 82, 54), rgb(92, 110, 70), n);
            // Alternate blocks are tinted brown in a checkerboard.
            if (((x / 16) + (y / 16)) & 1)
                base = lerp(base, rgb(110, 92, 60), 0.35);
            // A bevel: a light first row and column, and a dark last row and column in each block.
            if (bx == 0 || by == 0)
                base = lerp(base, rgb(255, 255, 255), 0.25);
            else if (bx == 15 || by == 15)
                base = lerp(base, rgb(0, 0, 0), 0.3);
            c.at(x, y) = base;
        }
    return c.save(path);
}

bool make_iconbox(const std::string& path)
{
    Canvas c(12, 14);
    // Both colours are semi-transparent, so the box lets the scene show through.
    stamp(c,
        {
            " xxxxxxxxxx ",
            "xoooooooooox",
            "xoooooooooox",
            "xoooooooooox",
            "xoooooooooox",
            "xoooooooooox",
            "xoooooooooox",
            "xoooooooooox",
            "xoooooooooox",
            "xoooooooooox",
            " xxxxoooxxxx",
            "     xoox   ",
            "      xx    ",
            "            ",
        },
        0, 0, "xo", {rgb(230, 230, 230, 0.9), rgb(20, 24, 30, 0.6)});
    return c.save(path);
}

bool make_pencil(const std::string& path)
{
    Canvas c(16, 16);
    stamp(c,
        {
            "                ",
            "           kk   ",
            "          kppk  ",
            "         kwppk  ",
            "        kyywk   ",
            "       kyyyk    ",
            "      kyyyk     ",
            "     kyyyk      ",
            "    kyyyk       ",
            "   ktyyk        ",
            "   kttk         ",
            "  kttk          ",
            "  kkk           ",
            "  kk            ",
            "                ",
            "                ",
        },
        0, 0, "kpwyt",
        {rgb(20, 20, 20), rgb(240, 120, 140), rgb(200, 200, 200), rgb(250, 200, 60), rgb(230, 190, 140)});
    return c.save(path);
}

bool make_block_icon(const std::string& path)
{
    Canvas c(16, 16);
    stamp(c,
        {
            "                ",
            "       kk       ",
            "     kkttkk     ",
            "   kkttttttkk   ",
            "  kttttttttttk  ",
            "  kkkttttttkkk  ",
            "  klllkttkrrrk  ",
            "  kllllkkrrrrk  ",
            "  kllllkrrrrrk  ",
            "  kllllkrrrrrk  ",
            "  kllllkrrrrrk  ",
            "   kkllkrrrkk   ",
            "     kkkrkk     ",
            "       kk       ",
            "                ",
            "                ",
        },
        0, 0, "ktlr", {rgb(20, 20, 20), rgb(240, 200, 120), rgb(200, 150, 80), rgb(150, 100, 50)});
    return c.save(path);
}

bool make_shadow(const std::string& path)
{
    Canvas c(9, 9);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++) {
            // d is the distance from the image centre divided by the radius of 4.5. Alpha = (1 −
            // d)·2 is full out to d = 0.5 and zero from d = 1; the centre pixel gets alpha 1 and
            // the corners get 0.
            double d = std::hypot(x + 0.5 - 4.5, y + 0.5 - 4.5) / 4.5;
            c.at(x, y) = {0, 0, 0, std::clamp((1.0 - d) * 2.0, 0.0, 1.0)};
        }
    return c.save(path);
}

bool make_crosshair(const std::string& path)
{
    Canvas c(16, 16);
    Pixel w = rgb(255, 255, 255), k = rgb(0, 0, 0, 0.5);
    // Four ticks around an open centre, each with a dark rim for bright backgrounds.
    for (int i = 2; i < 6; i++)
        for (int side = 0; side < 2; side++) {
            // Tick positions: 2..5 from the top or left, mirrored to 10..13 on the other side.
            int a = side ? 15 - i : i;
            for (int d = -1; d <= 1; d++) {
                // The dark rim is blended in first; the white tick pixels below are then set,
                // replacing whatever lies under them.
                c.blend(a, 7 + d * 2 - (d > 0), k);
                c.blend(7 + d * 2 - (d > 0), a, k);
            }
        }
    for (int i = 2; i < 6; i++)
        for (int side = 0; side < 2; side++) {
            int a = side ? 15 - i : i;
            c.set(a, 7, w), c.set(a, 8, w);
            c.set(7, a, w), c.set(8, a, w);
        }
    // The two centre pixels are not covered by any tick and are given dimmed white.
    c.set(7, 7, rgb(255, 255, 255, 0.6));
    c.set(8, 8, rgb(255, 255, 255, 0.6));
    return c.save(path);
}

bool make_build_crosshair(const std::string& path)
{
    Canvas c(16, 16);
    // A 14 × 14 pattern placed at (1,1) leaves a one-pixel transparent border in the 16 × 16
    // canvas.
    stamp(c,
        {
            "wwwww    wwwww",
            "w            w",
            "w            w",
            "w            w",
            "w            w",
            "              ",
            "      ww      ",
            "      ww      ",
            "              ",
            "w            w",
            "w            w",
            "w            w",
            "w            w",
            "wwwww    wwwww",
        },
        1, 1, "w", {rgb(255, 255, 255)});
    return c.save(path);
}

bool make_intel_icon(const std::string& path)
{
    Canvas c(8, 8);
    stamp(c,
        {
            "        ",
            "  kkkk  ",
            "  k  k  ",
            "kkkkkkkk",
            "kyyggyyk",
            "kyyyyyyk",
            "kyyyyyyk",
            "kkkkkkkk",
        },
        0, 0, "kyg", {rgb(40, 30, 20), rgb(250, 210, 70), rgb(255, 255, 255)});
    return c.save(path);
}

bool make_transmitter(const std::string& path)
{
    Canvas c(8, 8);
    stamp(c,
        {
            "b  w  b ",
            " b w b  ",
            "b  r  b ",
            "   w    ",
            "  w w   ",
            "  w w   ",
            " w   w  ",
            " w   w  ",
        },
        0, 0, "wrb", {rgb(240, 240, 240), rgb(255, 60, 50), rgb(120, 200, 255)});
    return c.save(path);
}

bool make_cursor(const std::string& path)
{
    // Arrow whose tip is the top-left pixel (the menu draws the image's top-left at the mouse).
    Canvas c(12, 16);
    stamp(c,
        {
            "k           ",
            "kk          ",
            "kwk         ",
            "kwwk        ",
            "kwwwk       ",
            "kwwwwk      ",
            "kwwwwwk     ",
            "kwwwwwwk    ",
            "kwwwwwwwk   ",
            "kwwwwwwwwk  ",
            "kwwwwwkkkkk ",
            "kwwkwwk     ",
            "kwk kwwk    ",
            "kk  kwwk    ",
            "k    kwwk   ",
            "     kkkk   ",
        },
        0, 0, "kw", {rgb(10, 10, 10), rgb(255, 255, 255)});
    return c.save(path);
}

bool make_grass(const std::string& path)
{
    Canvas c(16, 16);
    // The fixed seed makes the blades identical on every run.
    Rng rng(7);
    for (int blade = 0; blade < 9; blade++) {
        // Blades start at x in [2, 14) and drift by lean pixels per row. Their length is 6..13,
        // growing up from the bottom row; pixels that lean off the canvas are dropped by set.
        double x = 2 + rng.range(0, 12), lean = rng.range(-0.4, 0.4);
        int len = 6 + rng.below(8);
        Pixel col = lerp(rgb(50, 120, 40), rgb(140, 200, 80), rng.uniform());
        for (int i = 0; i < len; i++)
            c.set((int)(x + lean * i), 15 - i, col);
    }
    return c.save(path);
}

// ------------------------------------------------------------------ title

// 5 x 7 letters of the title, drawn by hand.
const char* glyph(char ch)
{
    // Each glyph is 35 characters: 7 rows of 5 columns in row-major order, where '1' is lit. Any
    // other character draws as blank.
    switch (ch) {
    case 'B':
        return "11110100011000111110100011000111110";
    case 'r':
        return "00000000001011011001100001000010000";
    case 'a':
        return "00000000000111000001011111000101111";
    case 'c':
        return "00000000000111010000100001000101110";
    case 'k':
        return "10000100001001010100110001010010010";
    case 'e':
        return "00000000000111010001111111000001110";
    case 'n':
        return "00000000001011011001100011000110001";
    case 'f':
        return "00110010010100011100010000100001000";
    case 'l':
        return "01100001000010000100001000010001110";
    default:
        return "00000000000000000000000000000000000";
    }
}

bool make_splash(const std::string& path)
{
    const std::string title = "Brackenfall";
    const int S = 9, W = 640, H = 100;
    // Each letter takes 5 columns plus a 1-column gap, with no gap after the last. That is 11·6 −
    // 1 = 65 grid columns, or 585 px at S = 9, so ox = (640 − 585)/2 = 27.
    int cols = (int)title.size() * 6 - 1;
    int ox = (W - cols * S) / 2, oy = 16;
    Canvas c(W, H);
    // Maps a grid cell to the title. Column 5 of each letter is the gap, and cells outside the 7
    // rows or past the last letter are unlit.
    auto lit = [&](int gx, int gy) {
        if (gy < 0 || gy >= 7 || gx < 0)
            return false;
        int letter = gx / 6, lx = gx % 6;
        if (letter >= (int)title.size() || lx == 5)
            return false;
        return glyph(title[letter])[gy * 5 + lx] == '1';
    };
    // Extruded shadow first (down and right), then an outline, then the lit face.
    for (int depth = 6; depth >= 1; depth--)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // C++ division truncates towards zero, so small negative offsets would land in
                // cell 0; subtracting 1 for negatives keeps every negative offset negative, and
                // lit then rejects it.
                int gx = (x - ox - depth) / S - ((x - ox - depth) < 0);
                int gy = (y - oy - depth) / S - ((y - oy - depth) < 0);
                if (lit(gx, gy))
                    c.set(x, y, lerp(rgb(70, 40, 20), rgb(30, 18, 10), depth / 6.0));
            }
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int fx = x - ox, fy = y - oy;
            int gx = fx >= 0 ? fx / S : -1, gy = fy >= 0 ? fy / S : -1;
            if (!lit(gx, gy))
                continue;
            int ix = fx % S, iy = fy % S;
            // A vertical gradient over the 63 px letter height, from yellow at the top to green at
            // the bottom.
            double t = (double)fy / (7 * S);
            Pixel face = lerp(rgb(236, 214, 92), rgb(120, 170, 60), t);
            if (ix == 0 || iy == 0)
                face = lerp(face, rgb(255, 255, 255), 0.35);
            else if (ix == S - 1 || iy == S - 1)
                face = lerp(face, rgb(0, 0, 0), 0.25);
            c.set(x, y, face);
        }
    // Dark rim around everything drawn.
    Canvas rim = c;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (c.at(x, y).a > 0)
                continue;
            bool near = false;
            // Searches a 5 × 5 neighbourhood, so the rim is up to 2 px wide around anything with
            // alpha above 0.
            for (int dy = -2; dy <= 2 && !near; dy++)
                for (int dx = -2; dx <= 2 && !near; dx++)
                    if (x + dx >= 0 && y + dy >= 0 && x + dx < W && y + dy < H && c.at(x + dx, y + dy).a > 0)
                        near = true;
            if (near)
                rim.at(x, y) = rgb(20, 12, 6, 0.75);
        }
    return rim.save(path);
}

} // namespace

bool generate_images(const std::string& game)
{
    std::string dir = game + "/data/gfx/";
    // Every later maker is called before the && ok, so every image is still attempted after an
    // earlier failure. Nothing in this function creates the directory.
    bool ok = make_skybox(dir + "skybox.png");
    ok = make_tile(dir + "tile.png") && ok;
    ok = make_iconbox(dir + "iconbox.png") && ok;
    ok = make_pencil(dir + "pencil_tool.png") && ok;
    ok = make_block_icon(dir + "block_tool.png") && ok;
    ok = make_shadow(dir + "shadow.png") && ok;
    ok = make_crosshair(dir + "crosshair.png") && ok;
    ok = make_build_crosshair(dir + "build_crosshair.png") && ok;
    ok = make_intel_icon(dir + "intel.png") && ok;
    ok = make_transmitter(dir + "transmitter.png") && ok;
    ok = make_cursor(dir + "cursor.png") && ok;
    ok = make_splash(dir + "splash.png") && ok;
    ok = make_grass(dir + "grass.png") && ok;
    return ok;
}

} // namespace datagen
