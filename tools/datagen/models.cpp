// The game's voxel models: characters, tools, projectiles, items, the train and map props.
#include "datagen.h"
#include "models.h"
#include "voxel_palette.h"
#include "voxmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace datagen {

const RGB TEAM1 = {72, 175, 69};
const RGB TEAM2 = {72, 69, 175};
const RGB NEUTRAL = {190, 170, 70};

static const RGB SKIN = {232, 184, 140};
static const RGB BOOT = {52, 40, 32};
static const RGB DARK = {28, 28, 32};
static const RGB METAL = {96, 100, 108};
static const RGB STEEL = {150, 155, 165};
static const RGB WOOD = {150, 100, 55};
static const RGB WOOD_DARK = {100, 64, 34};
static const RGB STONE = {140, 138, 130};

// ---------------------------------------------------------------- characters

// One walk frame: 8 frames make one stride (two steps); frame 0 is the standing pose.
// Model units are half world units (drawn at scale 2); +X is forward, -Y is the right side.
static VoxModel character_frame(RGB team, int frame, int frames)
{
    VoxModel m(22, 12, 36, -11, -6, 0);
    const double pi = 3.14159265358979;
    double phase = 2 * pi * frame / frames;
    double swing = 0.62 * std::sin(phase);
    const double leg = 14.0;
    // Lower the hips so that the swung legs still reach the ground.
    int bob = -(int)std::lround(leg * (1 - std::cos(swing)));
    double hip = leg + bob;
    RGB trousers = mix(shade(team, 0.45), {60, 58, 52}, 0.5);
    RGB helmet = shade(team, 0.7);

    // Legs swing about the hips, opposite each other (right leg forward first).
    for (int side = 0; side < 2; side++) {
        double y0 = side == 0 ? -4 : 1;
        double pitch = side == 0 ? -swing : swing;
        double pivot[3] = {0, y0 + 1.5, hip};
        double lo[3] = {-2, y0, hip - leg + 3}, hi[3] = {2, y0 + 3, hip};
        m.part(lo, hi, pivot, pitch, trousers);
        double blo[3] = {-2, y0, hip - leg}, bhi[3] = {3, y0 + 3, hip - leg + 3};
        m.part(blo, bhi, pivot, pitch, BOOT);
    }

    int waist = (int)hip;
    int top = waist + 12; // shoulders
    m.box(-2, -4, waist, 2, 4, top, team);
    m.box(-2, -4, waist, 2, 4, waist + 1, DARK);                 // belt
    m.box(2, -1, waist + 4, 3, 1, waist + 9, shade(team, 1.25)); // chest badge
    m.box(-3, -3, waist + 5, -2, 3, top - 1, shade(team, 0.6));  // pack on the back
    m.box(-1, -1, top, 1, 1, top + 1, SKIN);                     // neck

    // Head with helmet and eyes looking along +X.
    int head = top + 1;
    m.box(-3, -3, head, 3, 3, head + 6, SKIN);
    m.box(-3, -3, head + 4, 3, 3, head + 7, helmet);
    m.box(-3, -3, head + 1, -2, 3, head + 4, helmet);
    m.box(3, -3, head + 4, 4, 3, head + 5, helmet); // brim
    m.set_color(2, -2, head + 2, DARK);
    m.set_color(2, 1, head + 2, DARK);
    m.set_color(2, -1, head + 1, shade(SKIN, 0.8)); // nose
    m.set_color(2, 0, head + 1, shade(SKIN, 0.8));

    // Left arm swings against the left leg.
    {
        double pivot[3] = {0, 5, (double)top - 1};
        double lo[3] = {-1, 4, top - 12.0}, hi[3] = {1, 6, (double)top};
        m.part(lo, hi, pivot, -swing * 0.9, team);
        double hlo[3] = {-1, 4, top - 13.0}, hhi[3] = {1, 6, top - 10.0};
        m.part(hlo, hhi, pivot, -swing * 0.9, SKIN);
    }
    // Right arm holds the tool in front: upper arm down, forearm forward, a little sway.
    double sway = 0.12 * std::sin(phase);
    double upper = 6.0, pitch = -0.35 + sway;
    double ex = -upper * std::sin(pitch), ez = (top - 1) - upper * std::cos(pitch);
    {
        double pivot[3] = {0, -5, (double)top - 1};
        double lo[3] = {-1, -6, top - 1 - upper}, hi[3] = {1, -4, (double)top};
        m.part(lo, hi, pivot, pitch, team);
    }
    int elbow_x = (int)std::lround(ex), elbow_z = (int)std::lround(ez);
    m.box(elbow_x - 1, -6, elbow_z - 2, elbow_x + 4, -4, elbow_z, team);
    m.box(elbow_x + 4, -6, elbow_z - 2, elbow_x + 6, -4, elbow_z, SKIN);
    // The tool's grip sits in the fist.
    m.add_point("gun", elbow_x + 5, -5, elbow_z - 1);
    return m;
}

// ---------------------------------------------------------------- tools (drawn at scale 2 in hand)

static VoxModel make_gun()
{
    VoxModel m(7, 2, 6, -1, -1, -3);
    m.box(-1, -1, 0, 6, 1, 2, METAL);         // slide
    m.box(-1, -1, 2, 6, 1, 3, STEEL);         // top rail
    m.box(5, -1, 1, 6, 1, 2, DARK);           // muzzle
    m.box(-1, -1, -3, 1, 1, 0, {70, 50, 40}); // grip
    m.box(1, -1, -1, 3, 1, 0, DARK);          // trigger guard
    m.set_color(1, -1, -2, DARK);
    m.add_hud_point();
    return m;
}

static VoxModel make_lazergun()
{
    VoxModel m(11, 2, 6, -2, -1, -3);
    RGB shell = {225, 228, 235}, glow = {60, 240, 255};
    m.box(-2, -1, 0, 7, 1, 3, shell);
    m.box(7, -1, 1, 9, 1, 2, glow); // emitter
    for (int x = 1; x < 7; x += 2)
        m.box(x, -1, 0, x + 1, 1, 3, {40, 120, 200}); // coil rings
    m.box(-1, -1, -3, 1, 1, 0, DARK);
    m.box(2, -1, 3, 5, 1, 4, glow); // charge window
    m.add_hud_point();
    return m;
}

static VoxModel make_rpg()
{
    VoxModel m(15, 3, 7, -6, -2, -2);
    RGB tube = {80, 96, 60};
    m.box(-6, -2, 2, 7, 1, 5, tube);
    m.box(-6, -2, 2, -5, 1, 5, DARK);        // rear opening
    m.box(7, -1, 3, 9, 0, 4, {190, 40, 30}); // warhead
    m.box(7, -2, 2, 8, 1, 5, {150, 40, 30});
    m.box(0, -1, -2, 1, 0, 2, DARK);  // grip
    m.box(-3, -1, 0, -2, 0, 2, DARK); // shoulder rest
    m.box(2, -1, 5, 4, 0, 7, METAL);  // sight
    m.add_hud_point();
    return m;
}

static VoxModel make_pickaxe()
{
    VoxModel m(8, 1, 7, -1, 0, -3);
    m.box(-1, 0, 0, 6, 1, 1, WOOD);
    m.box(5, 0, -2, 7, 1, 3, STEEL);
    m.set_color(5, 0, -3, METAL);
    m.set_color(5, 0, 3, METAL);
    m.set_color(6, 0, -2, METAL);
    m.set_color(6, 0, 2, METAL);
    m.add_hud_point();
    return m;
}

static VoxModel make_block_tool()
{
    // Palette entry 0 is the build colour: the HUD overwrites it with the selected colour.
    VoxModel m(4, 4, 4, 0, -2, -2);
    m.set_palette_entry(0, {140, 140, 140});
    m.box_index(0, -2, -2, 4, 2, 2, 0);
    m.add_hud_point();
    return m;
}

static VoxModel make_selfkill()
{
    // A skull looking along +X (the kill line turns +X towards the viewer).
    VoxModel m(7, 7, 7, -3, -3, 0);
    RGB bone = {235, 230, 210};
    m.ellipsoid(0.5, 0.5, 4.0, 3.6, 3.6, 3.3, bone);
    m.box(-1, -2, 0, 3, 3, 2, bone); // jaw
    for (int y : {-2, 1})
        m.box(3, y, 3, 4, y + 2, 5, DARK); // eye sockets
    m.set_color(3, 0, 2, DARK);            // nose
    for (int y = -2; y <= 2; y += 2)
        m.set_color(3, y, 1, DARK); // teeth gaps
    m.add_hud_point();
    return m;
}

// ---------------------------------------------------------------- projectiles and items

static VoxModel make_bullet()
{
    VoxModel m(2, 2, 2, -1, -1, -1);
    m.box(-1, -1, -1, 1, 1, 1, {255, 226, 90});
    m.set_color(0, 0, 0, {255, 250, 200});
    return m;
}

static VoxModel make_rocket()
{
    VoxModel m(6, 2, 2, -3, -1, -1);
    m.box(-3, -1, -1, 3, 1, 1, {220, 220, 210});
    m.box(2, -1, -1, 3, 1, 1, {210, 40, 30}); // nose
    m.box(-3, -1, -1, -2, 1, 1, DARK);        // tail
    m.set_color(-1, -1, 0, {210, 40, 30});
    return m;
}

static VoxModel make_lazertracer()
{
    // x_offset 0 and cells filling 0..x_size: the beam is stretched from start to head.
    VoxModel m(8, 2, 2, 0, -1, -1);
    m.box(0, -1, -1, 8, 1, 1, {255, 70, 60});
    return m;
}

static VoxModel make_intel(RGB team)
{
    // A briefcase; odd x/y sizes with offset -(n+1)/2 are centred by the game's half-cell shift.
    VoxModel m(5, 5, 7, -3, -3, 0);
    RGB trim = {230, 190, 60};
    m.box(-3, -2, 0, 2, 1, 5, team);
    m.box(-3, -2, 2, 2, 1, 3, shade(team, 0.6)); // band
    m.set_color(-1, 0, 3, trim);                 // clasps
    m.set_color(-1, -2, 3, trim);
    m.box(-2, -1, 5, -1, 0, 6, DARK); // handle
    m.box(0, -1, 5, 1, 0, 6, DARK);
    m.box(-2, -1, 6, 1, 0, 7, DARK);
    return m;
}

static VoxModel make_crate()
{
    VoxModel m(16, 16, 12, -8, -8, 0);
    RGB plank = {176, 128, 72};
    m.box(-8, -8, 0, 8, 8, 12, plank);
    for (int x = -8; x < 8; x++)
        for (int y = -8; y < 8; y++)
            for (int z = 0; z < 12; z++) {
                int edges = (x == -8 || x == 7) + (y == -8 || y == 7) + (z == 0 || z == 11);
                if (edges >= 2)
                    m.set_color(x, y, z, WOOD_DARK);
                else if (edges == 1 && (z == 4 || z == 8))
                    m.set_color(x, y, z, shade(plank, 0.8)); // plank seams
            }
    // Orange ammunition marks on the four sides and the lid.
    RGB mark = {235, 110, 30};
    for (int s = -3; s < 3; s++)
        for (int t = 4; t < 8; t++) {
            if ((s >= -1 && s < 1) || (t >= 5 && t < 7)) {
                m.set_color(-8, s, t, mark);
                m.set_color(7, s, t, mark);
                m.set_color(s, -8, t, mark);
                m.set_color(s, 7, t, mark);
            }
        }
    m.box(-3, -1, 11, 3, 1, 12, mark);
    m.box(-1, -3, 11, 1, 3, 12, mark);
    return m;
}

static VoxModel make_base(RGB team)
{
    VoxModel m(12, 12, 2, -6, -6, 0);
    m.box(-6, -6, 0, 6, 6, 1, shade(STONE, 0.8));
    for (int x = -6; x < 6; x++)
        for (int y = -6; y < 6; y++) {
            double r = std::sqrt((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5));
            if (x == -6 || x == 5 || y == -6 || y == 5)
                m.set_color(x, y, 1, STONE);
            else if (r < 2.2)
                m.set_color(x, y, 0, shade(team, 1.3));
            else if (r < 4.2)
                m.set_color(x, y, 0, team);
        }
    return m;
}

static VoxModel make_table()
{
    // The main menu turns +Z to screen-up and draws it at scale 30 under the buttons.
    VoxModel m(10, 4, 5, -5, -2, 0);
    m.box(-5, -2, 4, 5, 2, 5, WOOD);
    m.box(-5, -2, 3, 5, 2, 4, WOOD_DARK);
    for (int x : {-5, 4})
        for (int y : {-2, 1})
            m.box(x, y, 0, x + 1, y + 1, 3, WOOD_DARK);
    return m;
}

static VoxModel make_palette()
{
    VoxModel m(1, 1, 1, 0, 0, 0);
    for (int i = 0; i < 256; i++)
        m.set_palette_entry(i, {STANDARD_PALETTE[i].r, STANDARD_PALETTE[i].g, STANDARD_PALETTE[i].b});
    m.set(0, 0, 0, 15);
    return m;
}

static VoxModel make_train()
{
    // A small locomotive, +X forward, origin at the middle of its floor (drawn at scale 10).
    VoxModel m(22, 8, 10, -11, -4, 0);
    RGB body = {150, 36, 32}, boiler = {40, 42, 48}, brass = {210, 170, 60};
    // Wheels: each side's row is one solid strip (wheels with red axle boxes
    // between them), so the locomotive rests on two long skids: two contact
    // manifolds with the ground instead of one per wheel.
    for (int y : {-4, 3}) {
        m.box(-10, y, 0, 10, y + 1, 2, {96, 28, 24}); // axle boxes
        for (int x = -10; x <= 8; x += 3)
            m.box(x, y, 0, x + 2, y + 1, 2, DARK); // wheels
    }
    m.box(-11, -3, 1, 11, 3, 3, boiler); // frame
    m.box(-11, -4, 2, 11, 4, 3, body);   // running board
    // Boiler: a cylinder along X in front.
    for (int x = -1; x < 10; x++)
        for (int y = -4; y < 4; y++)
            for (int z = 3; z < 9; z++) {
                double dy = y + 0.5, dz = z + 0.5 - 5.5;
                if (dy * dy + dz * dz <= 9.5)
                    m.set_color(x, y, z, (x == 3 || x == 7) ? brass : boiler);
            }
    m.box(6, -1, 9, 8, 1, 10, DARK);             // chimney
    m.box(10, -1, 4, 11, 1, 6, {255, 230, 120}); // lamp
    m.box(10, -4, 1, 11, 4, 2, {200, 40, 30});   // buffer beam
    // Cab at the back with windows.
    m.box(-10, -4, 3, -1, 4, 9, body);
    m.box(-11, -4, 9, 0, 4, 10, DARK); // roof
    for (int y : {-4, 3})
        m.box(-8, y, 5, -3, y + 1, 8, {120, 180, 220});
    m.box(-1, -2, 6, 0, 2, 8, {120, 180, 220});
    // Exhaust under the back buffer: the game puffs the train's smoke from (-11, 0, 1).
    m.box(-11, -1, 1, -10, 1, 2, {70, 70, 74});
    m.set_color(-11, 0, 1, DARK);
    return m;
}

// ---------------------------------------------------------------- props (drawn at scale 8 or more)

static void noisy_fill(
    VoxModel& m, int x0, int y0, int z0, int x1, int y1, int z1, RGB c, double amount, uint32_t seed)
{
    Rng rng(seed);
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            for (int z = z0; z < z1; z++)
                m.set_color(x, y, z, shade(c, 1 - amount + 2 * amount * (rng.below(4) / 3.0)));
}

// A straight stretch painted onto a floor, in world units relative to the floor's origin.
struct Stripe
{
    double x0, y0, x1, y1, half_width;
    RGB color;
};

static double distance_to_segment(double px, double py, const Stripe& s)
{
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    double t = ((px - s.x0) * dx + (py - s.y0) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// Flat floor of grass, one cell thick: the top face is z = 0 at the model origin. Paths and
// the train's track bed are painted on in world units (`scale` per cell).
static VoxModel make_floor(int xs, int ys, uint32_t seed, double scale, const std::vector<Stripe>& stripes)
{
    VoxModel m(xs, ys, 1, -xs / 2, -ys / 2, -1);
    RGB grass = {92, 150, 62}, dry = {140, 160, 70};
    for (int x = -xs / 2; x < xs / 2; x++)
        for (int y = -ys / 2; y < ys / 2; y++) {
            double n = fractal_noise2(x * 0.18, y * 0.18, seed, 3);
            RGB c = mix(grass, dry, std::max(0.0, n - 0.45) * 2.5);
            // Coarse steps of shade keep the palette small and the ground blocky.
            double step = 0.9 + 0.05 * ((x * 7 + y * 13 + (int)(n * 10)) % 3);
            for (const Stripe& s : stripes)
                if (distance_to_segment((x + 0.5) * scale, (y + 0.5) * scale, s) < s.half_width)
                    c = s.color;
            m.set_color(x, y, -1, shade(c, step));
        }
    return m;
}

static VoxModel make_river(int xs, int ys)
{
    // The bed lies one cell below the floors; its outermost columns reach under the banks
    // and close the slit between a bank's underside and the bed with a cell of earth.
    VoxModel m(xs, ys, 2, -xs / 2, -ys / 2, -1);
    for (int x = -xs / 2; x < xs - xs / 2; x++)
        for (int y = -ys / 2; y < ys / 2; y++) {
            double n = value_noise2(x * 0.7, y * 0.3, 77);
            m.set_color(x, y, -1, shade({50, 110, 170}, 0.85 + 0.1 * (int)(n * 3)));
            if (x == -xs / 2 || x == xs - xs / 2 - 1)
                m.set_color(x, y, 0, shade({110, 86, 60}, 0.9 + 0.1 * (y & 1)));
        }
    return m;
}

static VoxModel make_house(RGB walls, RGB roof, uint32_t seed)
{
    // 16 x 16 cells standing on the origin; door on +X, windows all round, gabled roof.
    VoxModel m(16, 16, 17, -8, -8, 0);
    noisy_fill(m, -7, -7, 0, 7, 7, 10, walls, 0.05, seed);
    RGB glass = {90, 130, 170}, frame = {235, 230, 220};
    for (int side = 0; side < 4; side++)
        for (int c = -5; c <= 3; c += 4) {
            for (int dz = 0; dz < 3; dz++)
                for (int dc = 0; dc < 2; dc++) {
                    int z = 5 + dz, s = c + dc;
                    int x = side == 0 ? 6 : side == 1 ? -7 : s;
                    int y = side < 2 ? s : side == 2 ? 6 : -7;
                    m.set_color(x, y, z, glass);
                }
        }
    m.box(6, -1, 0, 7, 1, 4, WOOD_DARK);          // door
    m.box(7, -2, 0, 8, 2, 1, STONE);              // step
    m.box(-7, -7, 0, 7, 7, 1, shade(STONE, 0.7)); // footing
    for (int x : {-7, 6})
        for (int y : {-7, 6})
            m.box(x, y, 0, x + 1, y + 1, 10, frame); // corner posts
    // Roof: ridge along X.
    for (int z = 10; z < 17; z++) {
        int half = 8 - (z - 10);
        m.box(-8, -half, z, 8, half, z + 1, shade(roof, 0.9 + 0.1 * (z & 1)));
    }
    m.box(2, 3, 13, 4, 5, 17, {120, 70, 50}); // chimney
    return m;
}

static VoxModel make_tower()
{
    // A stone watch tower: 10 x 10 cells, 30 high, battlements on top.
    VoxModel m(10, 10, 30, -5, -5, 0);
    noisy_fill(m, -4, -4, 0, 4, 4, 26, STONE, 0.08, 5);
    noisy_fill(m, -5, -5, 24, 5, 5, 27, shade(STONE, 0.9), 0.06, 6);
    for (int x = -5; x < 5; x++)
        for (int y = -5; y < 5; y++)
            if ((x == -5 || x == 4 || y == -5 || y == 4) && ((x + y) & 1) == 0)
                m.box(x, y, 27, x + 1, y + 1, 29, STONE);
    for (int z : {8, 16})
        for (int c = -1; c < 1; c++) {
            m.box(c, -4, z, c + 1, -3, z + 3, DARK);
            m.box(c, 3, z, c + 1, 4, z + 3, DARK);
            m.box(-4, c, z, -3, c + 1, z + 3, DARK);
            m.box(3, c, z, 4, c + 1, z + 3, DARK);
        }
    m.box(3, -1, 0, 4, 1, 4, WOOD_DARK); // door
    m.box(-3, -3, 28, 3, 3, 29, shade(STONE, 0.7));
    m.box(-1, -1, 29, 1, 1, 30, {200, 40, 40}); // pennant base
    return m;
}

static VoxModel make_wall(int length, int height, bool along_y, uint32_t seed)
{
    int xs = along_y ? 2 : length, ys = along_y ? length : 2;
    VoxModel m(xs, ys, height + 1, -xs / 2, -ys / 2, 0);
    Rng rng(seed);
    for (int x = -xs / 2; x < xs - xs / 2; x++)
        for (int y = -ys / 2; y < ys - ys / 2; y++)
            for (int z = 0; z < height; z++) {
                int along = along_y ? y : x;
                // Staggered bricks: mortar every other course boundary.
                bool joint = ((along + (z & 1) * 2) & 3) == 0;
                m.set_color(x, y, z, joint ? shade(STONE, 0.75) : shade(STONE, 0.92 + 0.08 * rng.below(3)));
            }
    for (int a = -length / 2; a < length - length / 2; a += 4) {
        int x0 = along_y ? -1 : a, y0 = along_y ? a : -1;
        m.box(x0, y0, height, x0 + (along_y ? 2 : 2), y0 + (along_y ? 2 : 2), height + 1, shade(STONE, 0.85));
    }
    return m;
}

static VoxModel make_fence(int length)
{
    // Low wooden fence along X: easy to jump, good for crouching behind.
    VoxModel m(length, 1, 5, -length / 2, 0, 0);
    for (int x = -length / 2; x < length - length / 2; x++) {
        if ((x & 3) == 0)
            m.box(x, 0, 0, x + 1, 1, 5, WOOD_DARK);
        m.set_color(x, 0, 2, WOOD);
        m.set_color(x, 0, 4, WOOD);
    }
    return m;
}

static VoxModel make_tree(uint32_t seed, int height)
{
    // Broad-leaved tree: a short trunk with two branches under a wide crown of leaf clusters.
    VoxModel m(18, 18, height + 12, -9, -9, 0);
    Rng rng(seed);
    RGB bark = {110, 74, 44};
    m.box(-1, -1, 0, 1, 1, height + 2, bark);
    m.box(1, -1, height - 2, 4, 1, height - 1, bark);
    m.box(-4, -1, height, -1, 1, height + 1, bark);
    RGB leaves = {56, 124, 48};
    for (int i = 0; i < 7; i++) {
        double cx = rng.range(-3.5, 3.5), cy = rng.range(-3.5, 3.5);
        double cz = height + 3 + rng.range(0.0, 4.0), r = rng.range(3.5, 5.5);
        m.ellipsoid(cx, cy, cz, r, r, r * 0.75, shade(leaves, rng.range(0.85, 1.2)));
    }
    return m;
}

static VoxModel make_pine(uint32_t seed)
{
    VoxModel m(10, 10, 24, -5, -5, 0);
    Rng rng(seed);
    m.box(-1, -1, 0, 1, 1, 6, {100, 66, 40});
    RGB needles = {40, 96, 56};
    for (int z = 4; z < 24; z++) {
        double r = 4.8 * (1.0 - (z - 4) / 21.0) + ((z & 3) == 0 ? 0.8 : 0.0);
        for (int x = -5; x < 5; x++)
            for (int y = -5; y < 5; y++) {
                double d = std::sqrt((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5));
                if (d <= r)
                    m.set_color(x, y, z, shade(needles, 0.85 + 0.1 * rng.below(3)));
            }
    }
    return m;
}

static VoxModel make_rock(uint32_t seed, int xs, int ys, int zs)
{
    VoxModel m(xs, ys, zs, -xs / 2, -ys / 2, 0);
    RGB rock = {128, 124, 118};
    for (int x = -xs / 2; x < xs - xs / 2; x++)
        for (int y = -ys / 2; y < ys - ys / 2; y++)
            for (int z = 0; z < zs; z++) {
                double dx = (x + 0.5) / (xs / 2.0), dy = (y + 0.5) / (ys / 2.0), dz = (z + 0.5) / zs;
                double n = value_noise3(x * 0.5, y * 0.5, z * 0.5, seed);
                if (dx * dx + dy * dy + dz * dz <= 0.8 + 0.45 * n)
                    m.set_color(x, y, z, shade(rock, 0.8 + 0.3 * (int)(n * 3) / 2.0));
            }
    // Moss on top.
    for (int x = -xs / 2; x < xs - xs / 2; x++)
        for (int y = -ys / 2; y < ys - ys / 2; y++)
            for (int z = zs - 1; z >= 0; z--)
                if (m.solid(x, y, z)) {
                    if (value_noise2(x * 0.6, y * 0.6, seed + 9) > 0.6)
                        m.set_color(x, y, z, {90, 130, 70});
                    break;
                }
    return m;
}

static VoxModel make_bridge(int length, int width)
{
    // Deck along X; its top is z = 0 at the origin, so it sits level with the banks.
    VoxModel m(length, width, 9, -length / 2, -width / 2, -6);
    int x0 = -length / 2, x1 = length - length / 2, y0 = -width / 2, y1 = width - width / 2;
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            m.set_color(x, y, -1, (x & 1) ? WOOD : shade(WOOD, 0.85));
    m.box(x0, y0, -2, x1, y1, -1, WOOD_DARK);
    for (int x = x0; x < x1; x++) {
        bool post = ((x - x0) % 5) == 0;
        for (int y : {y0, y1 - 1}) {
            m.set_color(x, y, 2, WOOD_DARK);
            if (post) {
                m.set_color(x, y, 0, WOOD_DARK);
                m.set_color(x, y, 1, WOOD_DARK);
            }
        }
    }
    // Stone piers down to the river bed.
    for (int px : {x0 + length / 3, x1 - length / 3 - 2})
        m.box(px, y0 + 1, -6, px + 2, y1 - 1, -2, STONE);
    return m;
}

static VoxModel make_barrier()
{
    // Wooden barricade of crossed planks (a destructible map model).
    VoxModel m(3, 12, 6, -1, -6, 0);
    m.box(-1, -6, 0, 2, 6, 1, WOOD_DARK);
    for (int y = -6; y < 6; y++)
        for (int z = 1; z < 6; z++)
            if (((y + z) & 3) == 0 || ((y - z) & 3) == 0 || z == 5)
                m.set_color(0, y, z, (y & 1) ? WOOD : shade(WOOD, 0.9));
    m.box(0, -6, 1, 1, -5, 6, WOOD_DARK);
    m.box(0, 5, 1, 1, 6, 6, WOOD_DARK);
    return m;
}

// ---------------------------------------------------------------- output

std::vector<NamedModel> build_models()
{
    std::vector<NamedModel> out;
    const int frames = 8;
    char name[32];
    for (int i = 0; i < frames; i++) {
        std::snprintf(name, sizeof name, "characterwalk%04d", i);
        out.push_back({name, character_frame(TEAM1, i, frames)});
        std::snprintf(name, sizeof name, "character2walk%04d", i);
        out.push_back({name, character_frame(TEAM2, i, frames)});
    }
    out.push_back({"table", make_table()});
    out.push_back({"palette", make_palette()});
    out.push_back({"bullet", make_bullet()});
    out.push_back({"intel", make_intel(NEUTRAL)});
    out.push_back({"intel1", make_intel(TEAM1)});
    out.push_back({"intel2", make_intel(TEAM2)});
    out.push_back({"crate", make_crate()});
    out.push_back({"base1", make_base(TEAM1)});
    out.push_back({"base2", make_base(TEAM2)});
    out.push_back({"base3", make_base(NEUTRAL)});
    out.push_back({"gun", make_gun()});
    out.push_back({"lazergun", make_lazergun()});
    out.push_back({"lazertracer", make_lazertracer()});
    out.push_back({"block", make_block_tool()});
    out.push_back({"rpg", make_rpg()});
    out.push_back({"pickaxe", make_pickaxe()});
    out.push_back({"rocket", make_rocket()});
    out.push_back({"selfkill", make_selfkill()});
    out.push_back({"train", make_train()});
    out.push_back({"building1", make_house({200, 180, 150}, {150, 60, 40}, 1)});
    out.push_back({"house2", make_house({170, 190, 200}, {70, 80, 100}, 2)});
    // Republic: a dirt road between the camps and the track bed of the train's loop.
    const RGB road = {168, 140, 96}, gravel = {120, 112, 104};
    std::vector<Stripe> square = {{-820, 0, 820, 0, 40, road}};
    const double loop[5][2] = {{-500, -760}, {500, -760}, {500, 760}, {-500, 760}, {-500, -760}};
    for (int i = 0; i < 4; i++)
        square.push_back({loop[i][0], loop[i][1], loop[i + 1][0], loop[i + 1][1], 44, gravel});
    out.push_back({"ground", make_floor(64, 64, 11, 32, square)});
    // Riverside banks (placed at x = -576 and 576): the track runs across them at y = 0.
    out.push_back({"bank", make_floor(28, 64, 12, 32, {{-448, 0, 448, 0, 44, gravel}})});
    out.push_back({"river", make_river(10, 64)});
    out.push_back({"testfloor", make_floor(16, 16, 13, 32, {})});
    out.push_back({"tower", make_tower()});
    out.push_back({"wall", make_wall(32, 8, true, 21)});
    out.push_back({"wall_x", make_wall(32, 8, false, 22)});
    out.push_back({"wall_short", make_wall(12, 8, true, 23)});
    out.push_back({"fence", make_fence(32)});
    out.push_back({"tree", make_tree(31, 9)});
    out.push_back({"tree2", make_tree(32, 12)});
    out.push_back({"pine", make_pine(33)});
    out.push_back({"rock", make_rock(41, 10, 8, 5)});
    out.push_back({"boulder", make_rock(42, 16, 14, 8)});
    out.push_back({"bridge", make_bridge(40, 8)});
    out.push_back({"railbridge", make_bridge(40, 14)});
    out.push_back({"barrier", make_barrier()});
    return out;
}

bool generate_models(const std::string& game)
{
    bool ok = true;
    for (const NamedModel& nm : build_models())
        ok = write_model(game, nm.name, nm.model) && ok;
    return ok;
}

} // namespace datagen
