// Voxel meshes: the drawable form of a voxel model (client only).
#include "voxel_mesh.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "voxel.h"

VoxelModel::VoxelModel(VoxelFile* file) : file(file), display_list(0)
{ }

VoxelModel::~VoxelModel()
{
    if (display_list != 0)
        glDeleteLists(display_list, 1);
}

namespace {

// One face: the neighbour offset, the normal, and the four corners as signs
// (0 = centre - 0.5, 1 = centre + 0.5), counter-clockwise seen from outside.
// The Z faces carry inward normals, as the cubes of draw_cube do: with the
// downward lights that is what lights the tops.
struct Face
{
    int dx, dy, dz;
    float nx, ny, nz;
    unsigned char corners[4][3];
};

const Face faces[6] = {{0, 1, 0, 0.0f, 1.0f, 0.0f, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
    {0, -1, 0, 0.0f, -1.0f, 0.0f, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
    {0, 0, 1, 0.0f, 0.0f, -1.0f, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {0, 0, -1, 0.0f, 0.0f, 1.0f, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
    {1, 0, 0, 1.0f, 0.0f, 0.0f, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
    {-1, 0, 0, -1.0f, 0.0f, 0.0f, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}};

} // namespace

void VoxelModel::emit_cells(
    size_t begin, size_t end, const int offsets[3], unsigned char alpha_byte, unsigned hidden_faces)
{
    // The whole model's path colours every solid cell, as a recorded list
    // leaves its colour behind.
    const bool color_every_cell = hidden_faces == WHOLE_MODEL_PATH;
    const VoxelFile& f = *file;
    const int xs = f.x_size, ys = f.y_size, zs = f.z_size;
    const unsigned char* data = f.data;
    const size_t column = size_t(ys) * size_t(zs);
    auto empty_at = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= xs || y >= ys || z >= zs)
            return true;
        return data[(size_t(x) * ys + y) * zs + z] == VOXEL_EMPTY;
    };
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
                const Face& face = faces[k];
                if ((hidden_faces >> k & 1u) != 0 || !empty_at(x + face.dx, y + face.dy, z + face.dz))
                    continue;
                // The colour only matters to the vertices that follow it.
                if (!colored) {
                    glColor4ub(f.palette[v].r, f.palette[v].g, f.palette[v].b, alpha_byte);
                    colored = true;
                }
                glNormal3f(face.nx, face.ny, face.nz);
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

// Which runs of cells can show through a matrix. A run of consecutive cell
// indices lies in one of three boxes: several whole x slabs, several whole
// columns of one slab, or part of one column; its faces lie in that box.
struct ViewCuller
{
    glm::dmat4 m;
    bool affine = false; // w = 1 everywhere, as in the editor's orthographic view
    int64_t sizes[3];
    int64_t offsets[3];

    void cell_of(size_t i, int64_t c[3]) const
    {
        const size_t column = size_t(sizes[1] * sizes[2]);
        c[0] = int64_t(i / column);
        c[1] = int64_t(i % column / size_t(sizes[2]));
        c[2] = int64_t(i % size_t(sizes[2]));
    }

    // The box of cells [begin, end) in cell indices, high end exclusive.
    void box_of(size_t begin, size_t end, int64_t lo[3], int64_t hi[3]) const
    {
        int64_t a[3], b[3];
        cell_of(begin, a);
        cell_of(end - 1, b);
        int axis = a[0] != b[0] ? 0 : a[1] != b[1] ? 1 : 2;
        for (int c = 0; c < 3; c++) {
            lo[c] = c <= axis ? a[c] : 0;
            hi[c] = c < axis ? a[c] + 1 : c == axis ? b[c] + 1 : sizes[c];
        }
    }

    // False only when every corner of the box lies beyond one side of the
    // clip volume, with room for the float rounding of the vertices (which
    // past 2^24 are not exact) and of the GL's own transform of them, whose
    // error grows with the terms it sums.
    bool may_show(size_t begin, size_t end) const
    {
        int64_t lo[3], hi[3];
        box_of(begin, end, lo, hi);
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
                const unsigned char* c = faces[f].corners[k];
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

    // The face kinds that the cells [begin, end) need not send: the margin
    // covers the float error of vertices this far out and the rasteriser's
    // snapping of them, many times over, so no face the GL would draw is
    // left out.
    unsigned hidden_faces(size_t begin, size_t end) const
    {
        if (!cull_back)
            return 0;
        int64_t lo[3], hi[3];
        box_of(begin, end, lo, hi);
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

    // Where to cut [begin, end) so both halves keep to the boxes above.
    size_t split(size_t begin, size_t end) const
    {
        int64_t a[3], b[3];
        cell_of(begin, a);
        cell_of(end - 1, b);
        if (a[0] != b[0])
            return size_t((a[0] + b[0] + 1) / 2) * size_t(sizes[1] * sizes[2]);
        if (a[1] != b[1])
            return (size_t(a[0]) * size_t(sizes[1]) + size_t((a[1] + b[1] + 1) / 2)) * size_t(sizes[2]);
        return begin + (end - begin) / 2;
    }
};

} // namespace

void VoxelModel::draw_in_view(const glm::mat4& view_projection)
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
    glBegin(GL_QUADS);
    if (f.data != nullptr && f.x_size > 0 && f.y_size > 0 && f.z_size > 0) {
        // Depth first, low half first: the runs come out in cell order.
        std::vector<std::pair<size_t, size_t>> stack;
        stack.emplace_back(0, f.get_cell_count());
        while (!stack.empty()) {
            auto [begin, end] = stack.back();
            stack.pop_back();
            if (!culler.may_show(begin, end))
                continue;
            if (end - begin <= VIEW_RUN_CELLS) {
                emit_cells(begin, end, offsets, 255, culler.hidden_faces(begin, end));
                continue;
            }
            size_t middle = culler.split(begin, end);
            stack.emplace_back(middle, end);
            stack.emplace_back(begin, middle);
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
