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
// Each level is a grid of its own, drawn with the model's palette through a
// mesh of its own, scaled up to the model's cells.
struct VoxelLevel
{
    VoxelFile cells;     // offsets 0; cells written directly (solid_count unused)
    VoxelModel* mesh;    // owned; never records a display list
    int shift[3];        // a cell here spans 2^shift model cells on each axis
    int64_t dirty_lo[3]; // the model cells changed since this level was
    int64_t dirty_hi[3]; // brought up to date (high end exclusive)
    bool dirty;

    VoxelLevel()
        : mesh(new VoxelModel(&cells)), shift {0, 0, 0}, dirty_lo {0, 0, 0}, dirty_hi {0, 0, 0}, dirty(true)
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
        for (int j = 1; j <= k; j++)
            update(file, j);
        VoxelLevel& level = *levels[size_t(k) - 1];
        std::memcpy(level.cells.palette, file.palette, sizeof file.palette);
        return &level;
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
            levels.push_back(std::move(level));
        }
        mark_all();
    }

    // Level k's cells over its dirty box from level k - 1 (the model itself
    // for level 1): solid where any of the cells it spans is, in the colour of
    // one of the highest of them, the top a view from above shows.
    void update(const VoxelFile& file, int k)
    {
        VoxelLevel& level = *levels[size_t(k) - 1];
        if (!level.dirty)
            return;
        level.dirty = false;
        const unsigned char* fine = k == 1 ? file.data : levels[size_t(k) - 2]->cells.data;
        int64_t fine_n[3], step[3];
        for (int a = 0; a < 3; a++) {
            const int fine_shift = k == 1 ? 0 : levels[size_t(k) - 2]->shift[a];
            fine_n[a] = ((sizes[a] - 1) >> fine_shift) + 1;
            step[a] = level.shift[a] > fine_shift ? 2 : 1;
        }
        VoxelFile& cells = level.cells;
        const int64_t n[3] = {cells.x_size, cells.y_size, cells.z_size};
        int64_t lo[3], hi[3];
        for (int a = 0; a < 3; a++) {
            lo[a] = std::max<int64_t>(0, level.dirty_lo[a] >> level.shift[a]);
            hi[a] = std::min(n[a], ((level.dirty_hi[a] - 1) >> level.shift[a]) + 1);
            if (lo[a] >= hi[a])
                return;
        }
        for (int64_t x = lo[0]; x < hi[0]; x++)
            for (int64_t y = lo[1]; y < hi[1]; y++)
                for (int64_t z = lo[2]; z < hi[2]; z++) {
                    // The solid cells of the block's highest layer that has
                    // any; one of them, picked by the block's place, so that
                    // over many blocks their colours mix as they do on screen
                    // (always the first would give a pattern one colour).
                    unsigned char found[4];
                    int count = 0;
                    const int64_t fx = x * step[0], fy = y * step[1], fz = z * step[2];
                    for (int64_t dz = step[2] - 1; dz >= 0 && count == 0; dz--) {
                        if (fz + dz >= fine_n[2])
                            continue;
                        for (int64_t dx = 0; dx < step[0]; dx++)
                            for (int64_t dy = 0; dy < step[1]; dy++) {
                                if (fx + dx >= fine_n[0] || fy + dy >= fine_n[1])
                                    continue;
                                unsigned char v
                                    = fine[size_t(((fx + dx) * fine_n[1] + fy + dy) * fine_n[2] + fz + dz)];
                                if (v != VOXEL_EMPTY)
                                    found[count++] = v;
                            }
                    }
                    unsigned char value = VOXEL_EMPTY;
                    if (count > 0) {
                        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u
                            ^ uint32_t(z) * 83492791u ^ uint32_t(k) * 2654435761u;
                        value = found[(h >> 11) % uint32_t(count)];
                    }
                    cells.data[size_t((x * n[1] + y) * n[2] + z)] = value;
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
        view_projection * place, VoxelModel::LEAVE_OUT_COVERED | VoxelModel::MERGE_RUNS);
    glPopMatrix();
}
