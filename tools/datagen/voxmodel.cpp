// Voxel model builder of the data generator.
#include "voxmodel.h"

#include <algorithm>
#include <cmath>

namespace datagen {

static uint8_t clamp_byte(double v)
{
    // Rounds, then clamps: 300.4 becomes 255 and -3 becomes 0.
    return (uint8_t)std::max(0.0, std::min(255.0, std::round(v)));
}

RGB shade(RGB c, double f)
{
    // Factors above 1 brighten; the clamp stops wrap-around, so r 200 × 1.5 = 300 gives 255.
    return {clamp_byte(c.r * f), clamp_byte(c.g * f), clamp_byte(c.b * f)};
}

RGB mix(RGB a, RGB b, double t)
{
    // t outside 0..1 extrapolates, and the result is clamped per channel.
    return {clamp_byte(a.r + (b.r - a.r) * t), clamp_byte(a.g + (b.g - a.g) * t),
        clamp_byte(a.b + (b.b - a.b) * t)};
}

// Every cell starts as 255 (empty). used_colors starts at 1, so color() never hands out index 0.
VoxModel::VoxModel(int xs, int ys, int zs, int xo, int yo, int zo)
    : x_size(xs), y_size(ys), z_size(zs), x_offset(xo), y_offset(yo), z_offset(zo),
      cells((size_t)xs * ys * zs, 255), used_colors(1)
{
    // Unused palette entries serialize as black.
    for (RGB& c : palette)
        c = {0, 0, 0};
}

uint8_t VoxModel::color(RGB c)
{
    // The search skips index 0, so a colour equal to entry 0 is still added as a new entry.
    for (int i = 1; i < used_colors; i++)
        if (palette[i].r == c.r && palette[i].g == c.g && palette[i].b == c.b)
            return (uint8_t)i;
    // Indices 1..254 are assignable; 255 is the empty-cell marker.
    if (used_colors >= 255)
        return 254; // palette full: reuse the last entry rather than write an empty cell
    palette[used_colors] = c;
    return (uint8_t)used_colors++;
}

void VoxModel::set_palette_entry(int index, RGB c)
{
    palette[index] = c;
    // Raising used_colors past index makes color() find this entry and never overwrite it. index
    // must be 0..255; index 255 leaves the count alone.
    if (index >= used_colors && index < 255)
        used_colors = index + 1;
}

bool VoxModel::inside(int x, int y, int z) const
{
    // Converts model-space coordinates to grid-relative ones.
    x -= x_offset;
    y -= y_offset;
    z -= z_offset;
    return x >= 0 && y >= 0 && z >= 0 && x < x_size && y < y_size && z < z_size;
}

void VoxModel::set(int x, int y, int z, uint8_t index)
{
    // Out-of-grid writes are dropped, so shapes may overhang the model.
    if (!inside(x, y, z))
        return;
    // x is slowest and z fastest: in a 4×3×2 grid, relative cell (1,2,1) is at (1×3+2)×2+1 = 11.
    cells[((size_t)(x - x_offset) * y_size + (y - y_offset)) * z_size + (z - z_offset)] = index;
}

uint8_t VoxModel::get(int x, int y, int z) const
{
    // Anything outside the grid reads as empty.
    if (!inside(x, y, z))
        return 255;
    return cells[((size_t)(x - x_offset) * y_size + (y - y_offset)) * z_size + (z - z_offset)];
}

void VoxModel::box(int x0, int y0, int z0, int x1, int y1, int z1, RGB c)
{
    box_index(x0, y0, z0, x1, y1, z1, color(c));
}

void VoxModel::box_index(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t index)
{
    // The ranges are half-open, so x1 <= x0 fills nothing. Cells outside the grid are clipped by
    // set.
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            for (int z = z0; z < z1; z++)
                set(x, y, z, index);
}

void VoxModel::clear_box(int x0, int y0, int z0, int x1, int y1, int z1)
{
    box_index(x0, y0, z0, x1, y1, z1, 255);
}

void VoxModel::part(const double lo[3], const double hi[3], const double pivot[3], double pitch, RGB c)
{
    // The colour is registered before the scan, even if no cell ends up inside the part.
    uint8_t index = color(c);
    double cs = std::cos(pitch), sn = std::sin(pitch);
    // The whole grid is scanned, so the cost depends on the model size, not the part size.
    for (int x = x_offset; x < x_offset + x_size; x++)
        for (int y = y_offset; y < y_offset + y_size; y++)
            for (int z = z_offset; z < z_offset + z_size; z++) {
                // Turn the cell centre back into the part's unrotated frame.
                double dx = x + 0.5 - pivot[0], dz = z + 0.5 - pivot[2];
                // At pitch 0, cs = 1 and sn = 0, so px and pz are just the cell centre.
                double px = pivot[0] + dx * cs - dz * sn;
                double pz = pivot[2] + dx * sn + dz * cs;
                double py = y + 0.5;
                // The test is half-open against lo and hi, using cell centres.
                if (px >= lo[0] && px < hi[0] && py >= lo[1] && py < hi[1] && pz >= lo[2] && pz < hi[2])
                    set(x, y, z, index);
            }
}

void VoxModel::ellipsoid(double cx, double cy, double cz, double rx, double ry, double rz, RGB c)
{
    uint8_t index = color(c);
    for (int x = x_offset; x < x_offset + x_size; x++)
        for (int y = y_offset; y < y_offset + y_size; y++)
            for (int z = z_offset; z < z_offset + z_size; z++) {
                // Dividing by the radii turns the ellipsoid into the unit sphere.
                double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry, dz = (z + 0.5 - cz) / rz;
                if (dx * dx + dy * dy + dz * dz <= 1.0)
                    set(x, y, z, index);
            }
}

void VoxModel::cylinder_z(double cx, double cy, double r, int z0, int z1, RGB c)
{
    uint8_t index = color(c);
    for (int x = x_offset; x < x_offset + x_size; x++)
        for (int y = y_offset; y < y_offset + y_size; y++) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            // The circle test runs once per column; the whole z range z0..z1-1 is then filled,
            // with set clipping it.
            if (dx * dx + dy * dy <= r * r)
                for (int z = z0; z < z1; z++)
                    set(x, y, z, index);
        }
}

void VoxModel::add_point(const std::string& name, int x, int y, int z)
{
    // Points are appended in call order; duplicate names are kept.
    points.push_back({name, x, y, z});
}

void VoxModel::add_hud_point()
{
    // Rounded towards -infinity so that even and odd sizes land on a cell corner.
    auto centre = [](int offset, int size) { return (int)std::floor(offset + size / 2.0); };
    // For example, offset -3 and size 5 give floor(-0.5) = -1, and offset 0 and size 4 give 2.
    add_point("hud", centre(x_offset, x_size), centre(y_offset, y_size), centre(z_offset, z_size));
}

int VoxModel::count_solid() const
{
    // Counts cells that are not 255, whatever their palette index.
    return (int)std::count_if(cells.begin(), cells.end(), [](uint8_t v) { return v != 255; });
}

static void put_int(std::vector<uint8_t>& out, int32_t v)
{
    // Little-endian bytes. The cast keeps negative offsets as two's complement.
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(u >> (8 * i)));
}

std::vector<uint8_t> VoxModel::serialize() const
{
    std::vector<uint8_t> out;
    // A 24-byte header: the three sizes, then the three offsets.
    for (int v : {x_size, y_size, z_size, x_offset, y_offset, z_offset})
        put_int(out, v);
    out.insert(out.end(), cells.begin(), cells.end());
    for (const RGB& c : palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    // The point count takes a single byte.
    out.push_back((uint8_t)points.size());
    for (const Point& p : points) {
        // Each name is written as raw bytes ending in a NUL, followed by its three coordinates.
        out.insert(out.end(), p.name.begin(), p.name.end());
        out.push_back(0);
        put_int(out, p.x);
        put_int(out, p.y);
        put_int(out, p.z);
    }
    return out;
}

} // namespace datagen
