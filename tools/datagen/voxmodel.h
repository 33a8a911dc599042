// Voxel model builder of the data generator: a grid in model space with its own palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

struct RGB
{
    uint8_t r, g, b;
};

RGB shade(RGB c, double f); // multiply, clamped
RGB mix(RGB a, RGB b, double t);

// A model under construction. Cells are addressed by their model-space position (the corner
// nearest -infinity), so the offsets are the model's pivot exactly as the game draws it.
class VoxModel
{
public:
    struct Point
    {
        std::string name;
        int x, y, z;
    };

    int x_size, y_size, z_size;
    int x_offset, y_offset, z_offset;
    std::vector<uint8_t> cells; // 255 = empty, x slowest, z fastest
    RGB palette[256];
    std::vector<Point> points;

    VoxModel(int xs, int ys, int zs, int xo, int yo, int zo);

    // Palette index of a colour, added on first use (index 0 stays free for the build colour).
    uint8_t color(RGB c);
    void set_palette_entry(int index, RGB c);

    bool inside(int x, int y, int z) const;
    void set(int x, int y, int z, uint8_t index);
    uint8_t get(int x, int y, int z) const;
    bool solid(int x, int y, int z) const { return get(x, y, z) != 255; }
    void set_color(int x, int y, int z, RGB c) { set(x, y, z, color(c)); }
    // Fills the model-space cells x0..x1-1 etc. (half-open, like the cells' extents).
    void box(int x0, int y0, int z0, int x1, int y1, int z1, RGB c);
    void box_index(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t index);
    void clear_box(int x0, int y0, int z0, int x1, int y1, int z1);
    // Fills every cell whose centre lies inside the box [lo, hi) after turning it by `pitch`
    // radians about the Y axis through the pivot (positive pitch tips +Z towards +X).
    void part(const double lo[3], const double hi[3], const double pivot[3], double pitch, RGB c);
    // Cells whose centre is within the ellipsoid of the given centre and radii.
    void ellipsoid(double cx, double cy, double cz, double rx, double ry, double rz, RGB c);
    void cylinder_z(double cx, double cy, double r, int z0, int z1, RGB c);
    void add_point(const std::string& name, int x, int y, int z);
    // Adds the "hud" point at the centre of the model's box (the HUD turns tools about it).
    void add_hud_point();
    int count_solid() const;

    // The .vox bytes: sizes, offsets, cells, 768 palette bytes, point count, points.
    std::vector<uint8_t> serialize() const;

private:
    int used_colors;
};

} // namespace datagen
