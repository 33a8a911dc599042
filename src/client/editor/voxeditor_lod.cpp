// Voxel editor: the model's coarser levels, drawn where its cells are smaller
// than a pixel on screen in cells of two pixels or more, their rows of one
// colour merged, so a frame costs at most about a quarter as many quads as the
// model covers pixels, whatever its number of cells.
#include "voxeditor.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "voxel.h"
#include "voxel_mesh.h"

namespace {

// How many times an axis of n cells halves before it is one cell long.
int halvings(int64_t n)
{
    int k = 0;
    while ((int64_t(1) << k) < n)
        k++;
    return k;
}

} // namespace

// Level k (1 and up) halves every axis k times, but never below one cell: a
// flat model stays one cell thick, so its coarse levels keep its thickness.
// Each level is a grid of its own with a colour of its own in each cell,
// drawn through a mesh of its own, scaled up to the model's cells and cut to
// the model's box.
struct VoxelLevel
{
    VoxelFile cells;                          // offsets 0; solid or VOXEL_EMPTY (solid_count unused)
    std::unique_ptr<unsigned char[]> colours; // red, green, blue of each solid cell, in cell order
    VoxelCoarseCells coarse;                  // what the mesh draws them with
    VoxelModel* mesh;                         // owned; never records a display list
    int shift[3];                             // a cell here spans 2^shift model cells on each axis
    int64_t dirty_lo[3];                      // the model cells changed since this level was
    int64_t dirty_hi[3];                      // brought up to date (high end exclusive)
    bool dirty;

    VoxelLevel()
        : coarse {nullptr, {0.0f, 0.0f, 0.0f}},
          mesh(new VoxelModel(&cells)), shift {0, 0, 0}, dirty_lo {0, 0, 0}, dirty_hi {0, 0, 0}, dirty(true)
    { }
    ~VoxelLevel() { delete mesh; }
    VoxelLevel(const VoxelLevel&) = delete;
    VoxelLevel& operator=(const VoxelLevel&) = delete;
};

class VoxelLevels
{
public:
    std::vector<std::unique_ptr<VoxelLevel>> levels; // [k - 1] is level k
    // The model's grid the levels were laid out for: a grid of other sizes or
    // other storage (a load, a resize, a turn) lays them out again.
    const unsigned char* data = nullptr;
    int64_t sizes[3] = {-1, -1, -1};
    // The palette the levels' colours were mixed from.
    RGBColor palette[256];

    void mark(const int64_t lo[3], const int64_t hi[3])
    {
        for (auto& level : levels) {
            VoxelLevel& l = *level;
            for (int a = 0; a < 3; a++) {
                l.dirty_lo[a] = l.dirty ? std::min(l.dirty_lo[a], lo[a]) : lo[a];
                l.dirty_hi[a] = l.dirty ? std::max(l.dirty_hi[a], hi[a]) : hi[a];
            }
            l.dirty = true;
        }
    }

    void mark_all()
    {
        const int64_t lo[3] = {0, 0, 0};
        mark(lo, sizes);
    }

    // Lays the levels out again when the model's grid is not the one they
    // were laid out for; the number of levels (0 for a model with no cells).
    int match_grid(const VoxelFile& file)
    {
        const int64_t now[3] = {file.x_size, file.y_size, file.z_size};
        if (file.data != data || now[0] != sizes[0] || now[1] != sizes[1] || now[2] != sizes[2])
            lay_out(file);
        return int(levels.size());
    }

    // Level k of the model, brought up to date; null when k is beyond its
    // coarsest level. The levels must match the model's grid (match_grid).
    VoxelLevel* get(const VoxelFile& file, int k)
    {
        if (k < 1 || size_t(k) > levels.size())
            return nullptr;
        if (std::memcmp(palette, file.palette, sizeof palette) != 0) {
            std::memcpy(palette, file.palette, sizeof palette);
            mark_all();
        }
        update(file, k);
        return levels[size_t(k) - 1].get();
    }

private:
    void lay_out(const VoxelFile& file)
    {
        data = file.data;
        sizes[0] = file.x_size;
        sizes[1] = file.y_size;
        sizes[2] = file.z_size;
        levels.clear();
        if (data == nullptr || sizes[0] <= 0 || sizes[1] <= 0 || sizes[2] <= 0)
            return;
        const int most = std::max({halvings(sizes[0]), halvings(sizes[1]), halvings(sizes[2])});
        for (int k = 1; k <= most; k++) {
            auto level = std::make_unique<VoxelLevel>();
            int64_t n[3];
            for (int a = 0; a < 3; a++) {
                level->shift[a] = std::min(k, halvings(sizes[a]));
                n[a] = ((sizes[a] - 1) >> level->shift[a]) + 1;
            }
            VoxelFile& cells = level->cells;
            cells.data = new unsigned char[size_t(n[0] * n[1] * n[2])];
            cells.x_size = int32_t(n[0]);
            cells.y_size = int32_t(n[1]);
            cells.z_size = int32_t(n[2]);
            cells.set_offset(0, 0, 0);
            // Left unset: a cell's colour is written with the cell.
            level->colours.reset(new unsigned char[size_t(n[0] * n[1] * n[2]) * 3]);
            level->coarse.colours = level->colours.get();
            for (int a = 0; a < 3; a++)
                level->coarse.extent[a] = float(std::ldexp(double(sizes[a]), -level->shift[a]));
            levels.push_back(std::move(level));
        }
        std::memcpy(palette, file.palette, sizeof palette);
        mark_all();
    }

    // Level k's cells over its dirty box, from the model's cells: solid where
    // any of the cells it spans is, in the mean colour of the highest of them
    // (the top a view from above shows). The mean depends only on which
    // colours the block's top holds, not on where the block lies, so a
    // pattern that repeats within a block gives every block the same colour,
    // and cells of many colours mix as they do on screen. Each level is made
    // from the model itself, so a level drawn needs no finer one built.
    void update(const VoxelFile& file, int k)
    {
        VoxelLevel& level = *levels[size_t(k) - 1];
        if (!level.dirty)
            return;
        level.dirty = false;
        VoxelFile& cells = level.cells;
        const int64_t n[3] = {cells.x_size, cells.y_size, cells.z_size};
        int64_t lo[3], hi[3], span[3];
        for (int a = 0; a < 3; a++) {
            span[a] = int64_t(1) << level.shift[a];
            lo[a] = std::max<int64_t>(0, level.dirty_lo[a] >> level.shift[a]);
            hi[a] = std::min(n[a], ((level.dirty_hi[a] - 1) >> level.shift[a]) + 1);
            if (lo[a] >= hi[a])
                return;
        }
        // Held in locals: the stores go through char pointers, which the
        // compiler must otherwise assume change everything.
        const unsigned char* model = file.data;
        const RGBColor* palette_now = file.palette;
        const int64_t ny = sizes[1], nz = sizes[2];
        unsigned char* solid_out = cells.data;
        unsigned char* colour_out = level.colours.get();
        for (int64_t x = lo[0]; x < hi[0]; x++)
            for (int64_t y = lo[1]; y < hi[1]; y++)
                for (int64_t z = lo[2]; z < hi[2]; z++) {
                    // Each column of the block from its top down to its
                    // highest solid cell, and no lower than the highest
                    // found so far.
                    uint64_t sum[3] = {0, 0, 0}, count = 0;
                    const int64_t z0 = z * span[2], z1 = std::min(nz, z0 + span[2]);
                    int64_t best = z0;
                    const int64_t x1 = std::min(sizes[0], (x + 1) * span[0]);
                    const int64_t y1 = std::min(ny, (y + 1) * span[1]);
                    for (int64_t mx = x * span[0]; mx < x1; mx++)
                        for (int64_t my = y * span[1]; my < y1; my++) {
                            const unsigned char* column = model + size_t((mx * ny + my) * nz);
                            for (int64_t mz = z1 - 1; mz >= best; mz--) {
                                const unsigned char v = column[mz];
                                if (v == VOXEL_EMPTY)
                                    continue;
                                if (mz > best || count == 0) {
                                    best = mz;
                                    sum[0] = sum[1] = sum[2] = count = 0;
                                }
                                sum[0] += palette_now[v].r;
                                sum[1] += palette_now[v].g;
                                sum[2] += palette_now[v].b;
                                count++;
                                break;
                            }
                        }
                    const size_t at = size_t((x * n[1] + y) * n[2] + z);
                    solid_out[at] = count > 0 ? 0 : VOXEL_EMPTY;
                    for (int c = 0; count > 0 && c < 3; c++)
                        colour_out[3 * at + size_t(c)]
                            = static_cast<unsigned char>((sum[c] + count / 2) / count);
                }
    }
};

int VoxelEditor::detail_level() const
{
    if (full_detail || !(zoom < 1.0f))
        return 0;
    // The finest level whose cells cover two pixels: a quad of a pixel or
    // less costs the rasteriser about as much as one of four.
    int k = 0;
    while (k < 30 && std::ldexp(double(zoom), k) < 2.0)
        k++;
    return k;
}

void VoxelLevelsDeleter::operator()(VoxelLevels* levels) const
{
    delete levels;
}

void VoxelEditor::mark_cell(int x, int y, int z)
{
    if (levels == nullptr)
        return;
    const int64_t lo[3] = {x, y, z}, hi[3] = {int64_t(x) + 1, int64_t(y) + 1, int64_t(z) + 1};
    levels->mark(lo, hi);
}

void VoxelEditor::mark_model()
{
    if (levels != nullptr)
        levels->mark_all();
}

void VoxelEditor::draw_model()
{
    if (plain_drawing) {
        model->draw_immediate(1.0f, true);
        return;
    }
    const int k = detail_level();
    if (k > 0 && levels == nullptr)
        levels.reset(new VoxelLevels());
    // A level past the coarsest is the coarsest: one cell a side is as few as
    // it gets.
    VoxelLevel* level = nullptr;
    if (k > 0) {
        const int coarsest = levels->match_grid(*file);
        if (coarsest > 0)
            level = levels->get(*file, std::min(k, coarsest));
    }
    const glm::mat4 view_projection = projection * view;
    if (level == nullptr) {
        // The cells themselves: the faces that can show, or (for the
        // reference picture) every face that may be in view.
        model->draw_in_view(view_projection, full_detail ? 0 : VoxelModel::LEAVE_OUT_COVERED);
        return;
    }
    const glm::vec3 origin(float(file->x_offset), float(file->y_offset), float(file->z_offset));
    const glm::vec3 span(float(int64_t(1) << level->shift[0]), float(int64_t(1) << level->shift[1]),
        float(int64_t(1) << level->shift[2]));
    const glm::mat4 place = glm::scale(glm::translate(glm::mat4(1.0f), origin), span);
    glPushMatrix();
    glMultMatrixf(glm::value_ptr(place));
    level->mesh->draw_in_view(
        view_projection * place, VoxelModel::LEAVE_OUT_COVERED | VoxelModel::MERGE_RUNS, &level->coarse);
    glPopMatrix();
}
