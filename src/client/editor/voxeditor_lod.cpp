// Voxel editor: the model's coarser levels, drawn where its cells are smaller
// than a pixel on screen, so a frame costs about as many quads as the model
// covers pixels, whatever its number of cells.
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

// One face of a cell as the meshes send it: the neighbour on its side, its
// normal (the Z faces' inward, as every mesh's) and its corners as 0/1 steps
// from the cell's low corner, counter-clockwise seen from outside.
struct CellFace
{
    int d[3];
    float normal[3];
    unsigned char corners[4][3];
};

const CellFace cell_faces[6] = {{{0, 1, 0}, {0.0f, 1.0f, 0.0f}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
    {{0, -1, 0}, {0.0f, -1.0f, 0.0f}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
    {{0, 0, 1}, {0.0f, 0.0f, -1.0f}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {{0, 0, -1}, {0.0f, 0.0f, 1.0f}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
    {{1, 0, 0}, {1.0f, 0.0f, 0.0f}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
    {{-1, 0, 0}, {-1.0f, 0.0f, 0.0f}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}};

// The model's own cells in an orthographic view with back faces culled,
// leaving out the faces that nearer cells surely cover. A face shows only
// through the empty cell in front of it; every ray from the face toward the
// viewer leaves that cell through one of its sides that face the viewer (or
// lie edge-on), so when the cells beyond all those sides are solid, every
// such ray runs into solid cells and meets a face that is sent and nearer
// before it reaches the viewer. Nothing in view is cut by the near or far
// plane (the drawer checks), so those nearer faces are drawn.
class OccludedCells
{
public:
    glm::dmat4 m;
    const VoxelFile* file = nullptr;
    int64_t n[3] = {0, 0, 0};
    bool facing[6] = {}; // the face kind is not surely turned away

    // False when a face kind's facing is unsure or part of the model in view
    // lies beyond the near or far plane: the caller draws the usual way.
    bool set_up(const VoxelFile& f, const glm::mat4& view_projection, double width, double height)
    {
        file = &f;
        m = glm::dmat4(view_projection);
        if (m[0][3] != 0.0 || m[1][3] != 0.0 || m[2][3] != 0.0 || m[3][3] != 1.0)
            return false;
        n[0] = f.x_size;
        n[1] = f.y_size;
        n[2] = f.z_size;
        for (int k = 0; k < 6; k++) {
            glm::dvec2 s[4];
            for (int c = 0; c < 4; c++) {
                const unsigned char* corner = cell_faces[k].corners[c];
                glm::dvec4 p = m * glm::dvec4(corner[0], corner[1], corner[2], 0.0);
                s[c] = glm::dvec2(p.x * width * 0.5, p.y * height * 0.5);
            }
            double area = 0.0, edges = glm::length(s[1] - s[0]) + glm::length(s[2] - s[1]);
            for (int c = 0; c < 4; c++)
                area += s[c].x * s[(c + 1) % 4].y - s[(c + 1) % 4].x * s[c].y;
            area *= 0.5;
            // Turned away by far more than the vertices' float error: GL
            // culls it wherever it lies.
            facing[k] = !(area < -(edges * 0.25 + 0.0625));
        }
        return depth_inside();
    }

    // The cells [lo, hi) in cell order, those off screen skipped.
    void draw(const int64_t lo[3], const int64_t hi[3])
    {
        if (!may_show(lo, hi))
            return;
        int axis = hi[0] - lo[0] > 1 ? 0 : hi[1] - lo[1] > 1 ? 1 : 2;
        if (axis == 2 && hi[2] - lo[2] <= 32) {
            emit(lo[0], lo[1], lo[2], hi[2]);
            return;
        }
        int64_t middle = lo[axis] + (hi[axis] - lo[axis]) / 2;
        int64_t a_hi[3] = {hi[0], hi[1], hi[2]}, b_lo[3] = {lo[0], lo[1], lo[2]};
        a_hi[axis] = middle;
        b_lo[axis] = middle;
        draw(lo, a_hi);
        draw(b_lo, hi);
    }

private:
    bool solid(int64_t x, int64_t y, int64_t z) const
    {
        if (x < 0 || y < 0 || z < 0 || x >= n[0] || y >= n[1] || z >= n[2])
            return false;
        return file->data[size_t((x * n[1] + y) * n[2] + z)] != VOXEL_EMPTY;
    }

    // Clip x and y of the box reach the window (with a cell of room).
    bool may_show(const int64_t lo[3], const int64_t hi[3]) const
    {
        const int offsets[3] = {file->x_offset, file->y_offset, file->z_offset};
        double p0[3], p1[3];
        for (int c = 0; c < 3; c++) {
            p0[c] = double(lo[c] + offsets[c]) - 1.0;
            p1[c] = double(hi[c] + offsets[c]) + 1.0;
        }
        for (int row = 0; row < 2; row++) {
            double centre = m[3][row], reach = 0.0;
            for (int c = 0; c < 3; c++) {
                centre += m[c][row] * (p0[c] + p1[c]) * 0.5;
                reach += std::fabs(m[c][row]) * (p1[c] - p0[c]) * 0.5;
            }
            if (centre + reach < -1.02 || centre - reach > 1.02)
                return false;
        }
        return true;
    }

    // Whether every point of the model's box that lies on screen is within
    // the depth range: the extremes of depth over the box cut by the
    // window's four sides lie on corners where three of those ten planes
    // meet.
    bool depth_inside() const
    {
        const int offsets[3] = {file->x_offset, file->y_offset, file->z_offset};
        // Planes a . p = b.
        glm::dvec3 a[10];
        double b[10];
        for (int c = 0; c < 3; c++) {
            a[2 * c] = glm::dvec3(c == 0, c == 1, c == 2);
            b[2 * c] = double(offsets[c]) - 1.0;
            a[2 * c + 1] = a[2 * c];
            b[2 * c + 1] = double(int64_t(offsets[c]) + n[c]) + 1.0;
        }
        for (int row = 0; row < 2; row++)
            for (int side = 0; side < 2; side++) {
                a[6 + 2 * row + side] = glm::dvec3(m[0][row], m[1][row], m[2][row]);
                b[6 + 2 * row + side] = (side == 0 ? -1.05 : 1.05) - m[3][row];
            }
        for (int i = 0; i < 10; i++)
            for (int j = i + 1; j < 10; j++)
                for (int k = j + 1; k < 10; k++) {
                    glm::dmat3 rows = glm::transpose(glm::dmat3(a[i], a[j], a[k]));
                    double det = glm::determinant(rows);
                    if (std::fabs(det) < 1e-12)
                        continue;
                    glm::dvec3 p = glm::inverse(rows) * glm::dvec3(b[i], b[j], b[k]);
                    bool inside = true;
                    for (int c = 0; c < 3 && inside; c++) {
                        double slack = 1e-6 * (1.0 + std::fabs(p[c]));
                        inside = p[c] >= b[2 * c] - slack && p[c] <= b[2 * c + 1] + slack;
                    }
                    for (int row = 0; row < 2 && inside; row++) {
                        double v = m[0][row] * p.x + m[1][row] * p.y + m[2][row] * p.z + m[3][row];
                        inside = std::fabs(v) <= 1.05 + 1e-6;
                    }
                    if (!inside)
                        continue;
                    double depth = m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2];
                    if (!(std::fabs(depth) < 0.98))
                        return false;
                }
        return true;
    }

    // Every ray from a face through the empty cell e toward the viewer runs
    // into solid cells.
    bool covered(int64_t x, int64_t y, int64_t z) const
    {
        for (int k = 0; k < 6; k++) {
            if (!facing[k])
                continue;
            const int* d = cell_faces[k].d;
            if (!solid(x + d[0], y + d[1], z + d[2]))
                return false;
        }
        return true;
    }

    void emit(int64_t x, int64_t y, int64_t z0, int64_t z1) const
    {
        const VoxelFile& f = *file;
        for (int64_t z = z0; z < z1; z++) {
            unsigned char v = f.data[size_t((x * n[1] + y) * n[2] + z)];
            if (v == VOXEL_EMPTY)
                continue;
            bool colored = false;
            const float base[3] = {float(x + f.x_offset), float(y + f.y_offset), float(z + f.z_offset)};
            for (int k = 0; k < 6; k++) {
                const CellFace& face = cell_faces[k];
                const int64_t e[3] = {x + face.d[0], y + face.d[1], z + face.d[2]};
                if (!facing[k] || solid(e[0], e[1], e[2]))
                    continue;
                bool in_grid
                    = e[0] >= 0 && e[1] >= 0 && e[2] >= 0 && e[0] < n[0] && e[1] < n[1] && e[2] < n[2];
                if (in_grid && covered(e[0], e[1], e[2]))
                    continue;
                if (!colored) {
                    glColor4ub(f.palette[v].r, f.palette[v].g, f.palette[v].b, 255);
                    colored = true;
                }
                glNormal3f(face.normal[0], face.normal[1], face.normal[2]);
                for (const auto& c : face.corners)
                    glVertex3f(base[0] + c[0], base[1] + c[1], base[2] + c[2]);
            }
        }
    }
};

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

    // Level k of the model, brought up to date; null when the model has no
    // cells or k is beyond its coarsest level.
    VoxelLevel* get(const VoxelFile& file, int k)
    {
        const int64_t now[3] = {file.x_size, file.y_size, file.z_size};
        if (file.data != data || now[0] != sizes[0] || now[1] != sizes[1] || now[2] != sizes[2])
            lay_out(file);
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
    // The finest level whose cells still cover a pixel.
    int k = 0;
    while (k < 30 && std::ldexp(double(zoom), k) < 1.0)
        k++;
    return k;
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
        levels = std::make_shared<VoxelLevels>();
    // A level past the coarsest is the coarsest: one cell a side is as few as
    // it gets.
    VoxelLevel* level = nullptr;
    if (k > 0) {
        levels->get(*file, 0); // lays the levels out for the grid as it is now
        const int coarsest = int(levels->levels.size());
        if (coarsest > 0)
            level = levels->get(*file, std::min(k, coarsest));
    }
    if (level == nullptr) {
        draw_cells();
        return;
    }
    const glm::vec3 origin(float(file->x_offset), float(file->y_offset), float(file->z_offset));
    const glm::vec3 span(float(int64_t(1) << level->shift[0]), float(int64_t(1) << level->shift[1]),
        float(int64_t(1) << level->shift[2]));
    const glm::mat4 place = glm::scale(glm::translate(glm::mat4(1.0f), origin), span);
    glPushMatrix();
    glMultMatrixf(glm::value_ptr(place));
    level->mesh->draw_in_view(projection * view * place);
    glPopMatrix();
}

// The cells themselves: the faces that can show, or (for the reference
// picture, and views the covered faces' rule does not hold in) every face
// that may be in view.
void VoxelEditor::draw_cells()
{
    const glm::mat4 view_projection = projection * view;
    GLint viewport_size[4] = {0, 0, 0, 0}, cull_mode = 0, front_face = 0;
    glGetIntegerv(GL_VIEWPORT, viewport_size);
    glGetIntegerv(GL_CULL_FACE_MODE, &cull_mode);
    glGetIntegerv(GL_FRONT_FACE, &front_face);
    OccludedCells cells;
    if (full_detail || file->data == nullptr || file->get_cell_count() == 0 || !glIsEnabled(GL_CULL_FACE)
        || cull_mode != GL_BACK || front_face != GL_CCW
        || !cells.set_up(*file, view_projection, double(viewport_size[2]), double(viewport_size[3]))) {
        model->draw_in_view(view_projection);
        return;
    }
    const int64_t lo[3] = {0, 0, 0}, hi[3] = {file->x_size, file->y_size, file->z_size};
    glBegin(GL_QUADS);
    cells.draw(lo, hi);
    glEnd();
}
