// Voxel meshes: the drawable form of a voxel model (client only).
#include "voxel_mesh.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>

#include "voxel.h"

VoxelModel::VoxelModel(VoxelFile* file) : file(file), display_list(0)
{ }

VoxelModel::~VoxelModel()
{
    if (display_list != 0)
        glDeleteLists(display_list, 1);
}

const VoxelFace VOXEL_FACES[6]
    = {{{0, 1, 0}, {0.0f, 1.0f, 0.0f}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
        {{0, -1, 0}, {0.0f, -1.0f, 0.0f}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
        {{0, 0, 1}, {0.0f, 0.0f, -1.0f}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {{0, 0, -1}, {0.0f, 0.0f, 1.0f}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
        {{1, 0, 0}, {1.0f, 0.0f, 0.0f}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
        {{-1, 0, 0}, {-1.0f, 0.0f, 0.0f}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}};

namespace {

// The axis a face kind's normal lies on.
int normal_axis(int face)
{
    return face < 2 ? 1 : face < 4 ? 2 : 0;
}

// A model's grid as the emitters read it.
struct Grid
{
    const unsigned char* data;
    int64_t n[3];

    explicit Grid(const VoxelFile& f) : data(f.data), n {f.x_size, f.y_size, f.z_size} { }

    size_t index(int64_t x, int64_t y, int64_t z) const { return size_t((x * n[1] + y) * n[2] + z); }
    bool inside(int64_t x, int64_t y, int64_t z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < n[0] && y < n[1] && z < n[2];
    }
    bool solid(int64_t x, int64_t y, int64_t z) const
    {
        return inside(x, y, z) && data[index(x, y, z)] != VOXEL_EMPTY;
    }
    // Every ray toward the viewer from a face behind the empty cell (x, y, z)
    // runs into solid cells: the cells beyond each of its sides whose kind is
    // not hidden (surely turned away) are solid.
    bool covered(int64_t x, int64_t y, int64_t z, unsigned hidden_faces) const
    {
        for (int k = 0; k < 6; k++) {
            const int* d = VOXEL_FACES[k].d;
            if ((hidden_faces >> k & 1u) == 0 && !solid(x + d[0], y + d[1], z + d[2]))
                return false;
        }
        return true;
    }
    // Whether the cells (x, y, z0) to (x, y, z1 - 1) and their neighbours
    // on every side are all solid, so that none of them has a face to send.
    // Columns are contiguous: a few scans of memory, not six looks a cell.
    bool buried(int64_t x, int64_t y, int64_t z0, int64_t z1) const
    {
        if (x < 1 || y < 1 || z0 < 1 || x >= n[0] - 1 || y >= n[1] - 1 || z1 >= n[2])
            return false;
        const size_t length = size_t(z1 - z0);
        const unsigned char* own = data + index(x, y, z0);
        if (std::memchr(own - 1, VOXEL_EMPTY, length + 2) != nullptr)
            return false;
        for (const ptrdiff_t step : {ptrdiff_t(n[2]), ptrdiff_t(n[1] * n[2])})
            if (std::memchr(own - step, VOXEL_EMPTY, length) != nullptr
                || std::memchr(own + step, VOXEL_EMPTY, length) != nullptr)
                return false;
        return true;
    }
    // Whether face k of the solid cell (x, y, z) is sent.
    bool shows(int64_t x, int64_t y, int64_t z, int k, unsigned hidden_faces, bool leave_out_covered) const
    {
        const int* d = VOXEL_FACES[k].d;
        const int64_t e[3] = {x + d[0], y + d[1], z + d[2]};
        if ((hidden_faces >> k & 1u) != 0 || solid(e[0], e[1], e[2]))
            return false;
        return !(leave_out_covered && inside(e[0], e[1], e[2]) && covered(e[0], e[1], e[2], hidden_faces));
    }
};

} // namespace

void VoxelModel::emit_cells(size_t begin, size_t end, const int offsets[3], unsigned char alpha_byte,
    unsigned hidden_faces, bool leave_out_covered)
{
    // The whole model's path colours every solid cell, as a recorded list
    // leaves its colour behind.
    const bool color_every_cell = hidden_faces == WHOLE_MODEL_PATH;
    const VoxelFile& f = *file;
    const Grid grid(f);
    const int xs = f.x_size, ys = f.y_size, zs = f.z_size;
    const unsigned char* data = f.data;
    const size_t column = size_t(ys) * size_t(zs);
    // The cell of index begin, then stepped along with the index: z fastest.
    int x = int(begin / column), y = int(begin % column / size_t(zs)), z = int(begin % size_t(zs));
    for (size_t i = begin; i < end; i++) {
        unsigned char v = data[i];
        // A cell inside the grid with six solid neighbours shows no face.
        bool hidden = v == VOXEL_EMPTY
            || (!color_every_cell && x > 0 && y > 0 && z > 0 && x < xs - 1 && y < ys - 1 && z < zs - 1
                && data[i - 1] != VOXEL_EMPTY && data[i + 1] != VOXEL_EMPTY && data[i - zs] != VOXEL_EMPTY
                && data[i + zs] != VOXEL_EMPTY && data[i - column] != VOXEL_EMPTY
                && data[i + column] != VOXEL_EMPTY);
        if (!hidden) {
            bool colored = false;
            if (color_every_cell) {
                glColor4ub(f.palette[v].r, f.palette[v].g, f.palette[v].b, alpha_byte);
                colored = true;
            }
            // Corners are the centre +- 0.5, i.e. the cell's own edges.
            // A file's offset may be any int32: summed in 64 bits.
            float base[3] = {float(int64_t(x) + offsets[0]), float(int64_t(y) + offsets[1]),
                float(int64_t(z) + offsets[2])};
            for (int k = 0; k < 6; k++) {
                const VoxelFace& face = VOXEL_FACES[k];
                if (!grid.shows(x, y, z, k, color_every_cell ? 0 : hidden_faces, leave_out_covered))
                    continue;
                // The colour only matters to the vertices that follow it.
                if (!colored) {
                    glColor4ub(f.palette[v].r, f.palette[v].g, f.palette[v].b, alpha_byte);
                    colored = true;
                }
                glNormal3f(face.normal[0], face.normal[1], face.normal[2]);
                for (const auto& c : face.corners)
                    glVertex3f(base[0] + c[0], base[1] + c[1], base[2] + c[2]);
            }
        }
        if (++z == zs) {
            z = 0;
            if (++y == ys) {
                y = 0;
                x++;
            }
        }
    }
}

void VoxelModel::emit_merged(const int64_t lo[3], const int64_t hi[3], const int offsets[3],
    const float extent[3], const unsigned char* colours, unsigned hidden_faces, bool leave_out_covered)
{
    const VoxelFile& f = *file;
    const Grid grid(f);
    const float widen = 1.0f / 64.0f;
    float box_lo[3], box_hi[3];
    for (int a = 0; a < 3; a++) {
        box_lo[a] = float(offsets[a]);
        box_hi[a] = float(double(offsets[a]) + double(extent[a]));
    }
    // A run is of one colour, packed; NONE ends it.
    const uint32_t NONE = 1u << 24;
    auto colour_of = [&](size_t i) {
        if (colours != nullptr)
            return uint32_t(colours[3 * i]) | uint32_t(colours[3 * i + 1]) << 8
                | uint32_t(colours[3 * i + 2]) << 16;
        const RGBColor& c = f.palette[grid.data[i]];
        return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
    };
    const int64_t x = lo[0];
    for (int k = 0; k < 6; k++) {
        if ((hidden_faces >> k & 1u) != 0)
            continue;
        const VoxelFace& face = VOXEL_FACES[k];
        // Along y, or along z for the faces whose normal is y.
        const int along = normal_axis(k) == 1 ? 2 : 1, across = along == 1 ? 2 : 1;
        for (int64_t row = lo[across]; row < hi[across]; row++) {
            int64_t c[3] = {x, 0, 0};
            c[across] = row;
            int64_t start = 0;
            uint32_t run = NONE;
            // Cells [start, i) of the row make the run of colour run.
            for (int64_t i = lo[along]; i <= hi[along]; i++) {
                uint32_t v = NONE;
                if (i < hi[along]) {
                    c[along] = i;
                    const size_t at = grid.index(c[0], c[1], c[2]);
                    if (grid.data[at] != VOXEL_EMPTY
                        && grid.shows(c[0], c[1], c[2], k, hidden_faces, leave_out_covered))
                        v = colour_of(at);
                }
                if (v == run)
                    continue;
                if (run != NONE) {
                    // The run's quad: the face's corners stretched over it
                    // and widened in its plane, all within the box.
                    c[along] = start;
                    float base[3], size[3] = {1.0f, 1.0f, 1.0f};
                    for (int a = 0; a < 3; a++)
                        base[a] = float(c[a] + offsets[a]);
                    size[along] = float(i - start);
                    glColor4ub(GLubyte(run), GLubyte(run >> 8), GLubyte(run >> 16), 255);
                    glNormal3f(face.normal[0], face.normal[1], face.normal[2]);
                    for (const auto& corner : face.corners) {
                        float p[3];
                        for (int a = 0; a < 3; a++) {
                            if (a == normal_axis(k))
                                p[a] = base[a] + corner[a];
                            else
                                p[a] = corner[a] != 0 ? base[a] + size[a] + widen : base[a] - widen;
                            p[a] = std::min(std::max(p[a], box_lo[a]), box_hi[a]);
                        }
                        glVertex3f(p[0], p[1], p[2]);
                    }
                }
                run = v;
                start = i;
            }
        }
    }
}

void VoxelModel::draw_immediate(float alpha, bool use_offset)
{
    const VoxelFile& f = *file;
    const int offsets[3]
        = {use_offset ? f.x_offset : 0, use_offset ? f.y_offset : 0, use_offset ? f.z_offset : 0};
    unsigned char alpha_byte = (unsigned char)(int(alpha * 255.0f) & 0xFF);

    glBegin(GL_QUADS);
    if (f.data != nullptr && f.x_size > 0 && f.y_size > 0 && f.z_size > 0)
        emit_cells(0, f.get_cell_count(), offsets, alpha_byte, WHOLE_MODEL_PATH);
    glEnd();
}

namespace {

// Runs of this many cells or fewer are emitted without looking further.
const size_t VIEW_RUN_CELLS = 32;
// A stretch of one column this many runs long or shorter is gone through run
// by run rather than halved.
const size_t COLUMN_RUNS = 8;

// The cells [lo, hi), high end exclusive.
struct CellBox
{
    int64_t lo[3], hi[3];
};

// Which boxes of cells can show through a matrix: their faces lie in the box.
struct ViewCuller
{
    glm::dmat4 m;
    bool affine = false; // w = 1 everywhere, as in the editor's orthographic view
    int64_t sizes[3];
    int64_t offsets[3];

    // False only when every corner of the box of cells [lo, hi) lies beyond
    // one side of the clip volume, with room for the float rounding of the
    // vertices (which past 2^24 are not exact) and of the GL's own transform
    // of them, whose error grows with the terms it sums.
    bool may_show(const int64_t lo[3], const int64_t hi[3]) const
    {
        double p0[3], p1[3];
        for (int c = 0; c < 3; c++) {
            p0[c] = double(lo[c] + offsets[c]);
            p1[c] = double(hi[c] + offsets[c]);
            double pad = 1.0 + 1e-6 * std::max(std::fabs(p0[c]), std::fabs(p1[c]));
            p0[c] -= pad;
            p1[c] += pad;
        }
        const double margin = 0.01;
        if (affine) {
            // Each clip coordinate over the box: its value at the centre
            // plus or minus its reach over the half extents.
            for (int row = 0; row < 3; row++) {
                double centre = m[3][row], reach = 0.0, terms = std::fabs(m[3][row]);
                for (int c = 0; c < 3; c++) {
                    centre += m[c][row] * (p0[c] + p1[c]) * 0.5;
                    reach += std::fabs(m[c][row]) * (p1[c] - p0[c]) * 0.5;
                    terms += std::fabs(m[c][row]) * std::max(std::fabs(p0[c]), std::fabs(p1[c]));
                }
                double room = margin + terms * std::ldexp(1.0, -18);
                if (centre + reach < -1.0 - room || centre - reach > 1.0 + room)
                    return false;
            }
            return true;
        }
        int below[3] = {0, 0, 0}, above[3] = {0, 0, 0};
        for (int k = 0; k < 8; k++) {
            glm::dvec4 clip
                = m * glm::dvec4(k & 1 ? p1[0] : p0[0], k & 2 ? p1[1] : p0[1], k & 4 ? p1[2] : p0[2], 1.0);
            if (!(clip.w > 0.0))
                return true;
            for (int c = 0; c < 3; c++) {
                double v = clip[c] / clip.w;
                below[c] += v < -1.0 - margin;
                above[c] += v > 1.0 + margin;
            }
        }
        for (int c = 0; c < 3; c++)
            if (below[c] == 8 || above[c] == 8)
                return false;
        return true;
    }

    // Facing: with back faces culled and an affine view, every face of one
    // kind has the same signed area on screen; a kind whose area is clearly
    // negative is culled wherever it lies, and need not be sent.
    bool cull_back = false;
    double half_size[2] = {0.0, 0.0}; // the viewport's half width and height
    double face_area[6] = {};         // window pixels squared, counter-clockwise positive
    double face_edges[6] = {};        // the lengths of two sides of the face on screen

    void set_facing(bool back_faces_culled, double width, double height)
    {
        half_size[0] = width * 0.5;
        half_size[1] = height * 0.5;
        cull_back = back_faces_culled && affine;
        for (int f = 0; cull_back && f < 6; f++) {
            glm::dvec2 s[4];
            for (int k = 0; k < 4; k++) {
                const unsigned char* c = VOXEL_FACES[f].corners[k];
                glm::dvec4 p = m * glm::dvec4(c[0], c[1], c[2], 0.0);
                s[k] = glm::dvec2(p.x * half_size[0], p.y * half_size[1]);
            }
            double area = 0.0;
            for (int k = 0; k < 4; k++)
                area += s[k].x * s[(k + 1) % 4].y - s[(k + 1) % 4].x * s[k].y;
            face_area[f] = area * 0.5;
            face_edges[f] = glm::length(s[1] - s[0]) + glm::length(s[2] - s[1]);
        }
    }

    // The face kinds that the box of cells [lo, hi) need not send: the
    // margin covers the float error of vertices this far out and the
    // rasteriser's snapping of them, many times over, so no face the GL would
    // draw is left out.
    unsigned hidden_faces(const int64_t lo[3], const int64_t hi[3]) const
    {
        if (!cull_back)
            return 0;
        double error = 0.0;
        for (int axis = 0; axis < 2; axis++) {
            double sum = std::fabs(m[3][axis]);
            for (int c = 0; c < 3; c++) {
                double p
                    = std::max(std::fabs(double(lo[c] + offsets[c])), std::fabs(double(hi[c] + offsets[c])));
                sum += std::fabs(m[c][axis]) * (p + 2.0);
            }
            error = std::max(error, sum * half_size[axis] * std::ldexp(1.0, -20));
        }
        error += 1.0 / 32.0;
        unsigned hidden = 0;
        for (int f = 0; f < 6; f++)
            if (face_area[f] < -(4.0 * error * face_edges[f] + 16.0 * error * error))
                hidden |= 1u << f;
        return hidden;
    }

    // Whether every point of the model's box that lies on screen is within
    // the depth range, in an affine view: the extremes of depth over the box
    // cut by the window's four sides lie on corners where three of those ten
    // planes meet.
    bool depth_inside() const
    {
        if (!affine)
            return false;
        // Planes a . p = b.
        glm::dvec3 a[10];
        double b[10];
        for (int c = 0; c < 3; c++) {
            a[2 * c] = glm::dvec3(c == 0, c == 1, c == 2);
            b[2 * c] = double(offsets[c]) - 1.0;
            a[2 * c + 1] = a[2 * c];
            b[2 * c + 1] = double(offsets[c] + sizes[c]) + 1.0;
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
                    if (std::fabs(glm::determinant(rows)) < 1e-12)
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
};

} // namespace

void VoxelModel::draw_in_view(const glm::mat4& view_projection, unsigned ways, const VoxelCoarseCells* coarse)
{
    const VoxelFile& f = *file;
    const int offsets[3] = {f.x_offset, f.y_offset, f.z_offset};
    ViewCuller culler;
    culler.m = glm::dmat4(view_projection);
    culler.affine
        = culler.m[0][3] == 0.0 && culler.m[1][3] == 0.0 && culler.m[2][3] == 0.0 && culler.m[3][3] == 1.0;
    culler.sizes[0] = f.x_size;
    culler.sizes[1] = f.y_size;
    culler.sizes[2] = f.z_size;
    for (int c = 0; c < 3; c++)
        culler.offsets[c] = offsets[c];
    GLint viewport[4] = {0, 0, 0, 0}, cull_mode = 0, front_face = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_CULL_FACE_MODE, &cull_mode);
    glGetIntegerv(GL_FRONT_FACE, &front_face);
    culler.set_facing(glIsEnabled(GL_CULL_FACE) && cull_mode == GL_BACK && front_face == GL_CCW,
        double(viewport[2]), double(viewport[3]));
    const bool has_cells = f.data != nullptr && f.x_size > 0 && f.y_size > 0 && f.z_size > 0;
    // The covered faces' rule needs the facing known and nothing cut by the
    // near or far plane.
    const bool leave_out_covered
        = has_cells && (ways & LEAVE_OUT_COVERED) != 0 && culler.cull_back && culler.depth_inside();
    glBegin(GL_QUADS);
    if (has_cells && (ways & MERGE_RUNS) != 0) {
        // Boxes of one x slab and up to this many cells along y and z, so the
        // rows merge over a stretch and what is off screen is still skipped.
        const int64_t most = 64;
        struct Box
        {
            int64_t lo[3], hi[3];
        };
        float extent[3] = {float(f.x_size), float(f.y_size), float(f.z_size)};
        for (int a = 0; coarse != nullptr && a < 3; a++)
            extent[a] = std::min(extent[a], coarse->extent[a]);
        const unsigned char* colours = coarse != nullptr ? coarse->colours : nullptr;
        std::vector<Box> stack;
        stack.push_back({{0, 0, 0}, {f.x_size, f.y_size, f.z_size}});
        while (!stack.empty()) {
            Box box = stack.back();
            stack.pop_back();
            if (!culler.may_show(box.lo, box.hi))
                continue;
            int axis = box.hi[0] - box.lo[0] > 1 ? 0 : box.hi[1] - box.lo[1] > most ? 1 : 2;
            if (axis == 2 && box.hi[2] - box.lo[2] <= most) {
                emit_merged(box.lo, box.hi, offsets, extent, colours, culler.hidden_faces(box.lo, box.hi),
                    leave_out_covered);
                continue;
            }
            Box high = box;
            box.hi[axis] = high.lo[axis] = box.lo[axis] + (box.hi[axis] - box.lo[axis]) / 2;
            stack.push_back(high);
            stack.push_back(box);
        }
    } else if (has_cells) {
        // Boxes halved as the cells lie in memory: whole x slabs, then whole
        // columns of one slab, then parts of one column, so each box is a run
        // of consecutive cells. Depth first, low half first: the runs come
        // out in cell order. Boxes, not index ranges: a box costs no
        // divisions, and a frame close up goes through tens of thousands.
        const Grid grid(f);
        std::vector<CellBox> stack;
        stack.push_back({{0, 0, 0}, {f.x_size, f.y_size, f.z_size}});
        while (!stack.empty()) {
            CellBox box = stack.back();
            stack.pop_back();
            if (!culler.may_show(box.lo, box.hi))
                continue;
            const int64_t n[3] = {box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2]};
            if (n[0] == 1 && n[1] == 1 && size_t(n[2]) <= COLUMN_RUNS * VIEW_RUN_CELLS) {
                // A short stretch of one column: its runs in order, those
                // with no face skipped before any look at the view. Inside a
                // solid model that is most of them.
                for (int64_t z0 = box.lo[2]; z0 < box.hi[2]; z0 += int64_t(VIEW_RUN_CELLS)) {
                    CellBox run = box;
                    run.lo[2] = z0;
                    run.hi[2] = std::min(box.hi[2], z0 + int64_t(VIEW_RUN_CELLS));
                    if (grid.buried(run.lo[0], run.lo[1], run.lo[2], run.hi[2])
                        || !culler.may_show(run.lo, run.hi))
                        continue;
                    const size_t begin = grid.index(run.lo[0], run.lo[1], run.lo[2]);
                    emit_cells(begin, begin + size_t(run.hi[2] - run.lo[2]), offsets, 255,
                        culler.hidden_faces(run.lo, run.hi), leave_out_covered);
                }
                continue;
            }
            if (size_t(n[0] * n[1] * n[2]) <= VIEW_RUN_CELLS) {
                const size_t begin = grid.index(box.lo[0], box.lo[1], box.lo[2]);
                emit_cells(begin, begin + size_t(n[0] * n[1] * n[2]), offsets, 255,
                    culler.hidden_faces(box.lo, box.hi), leave_out_covered);
                continue;
            }
            const int axis = n[0] > 1 ? 0 : n[1] > 1 ? 1 : 2;
            CellBox high = box;
            box.hi[axis] = high.lo[axis] = box.lo[axis] + n[axis] / 2;
            stack.push_back(high);
            stack.push_back(box);
        }
    }
    glEnd();
}

void VoxelModel::record()
{
    glNewList(display_list, GL_COMPILE);
    draw_immediate(1.0f, true);
    glEndList();
}

void VoxelModel::draw()
{
    if (display_list == 0) {
        display_list = glGenLists(1);
        if (display_list == 0)
            return; // no list available: nothing sensible to replay
        record();
    }
    glDisable(GL_TEXTURE_2D);
    glCallList(display_list);
}

void VoxelModel::update(bool force)
{
    if (force && display_list != 0)
        record();
}

ReferencePoint* VoxelModel::get_point(const std::string& name)
{
    return file->get_point(name);
}

VoxelModel* VoxelFile::get_model()
{
    if (model == nullptr)
        model = new VoxelModel(this);
    return model;
}

void VoxelFile::update_model()
{
    if (model != nullptr)
        model->update(true);
}

VoxelModel* load_model(const std::string& name)
{
    VoxelFile* file = load_voxel(name);
    if (file == nullptr)
        return nullptr;
    return file->get_model();
}

void ReferencePoint::translate() const
{
    glTranslatef(float(x) + 0.01f, float(y) + 0.01f, float(z) + 0.01f);
}
