// Voxel meshes: the drawable form of a voxel model (client only).
#include "voxel_mesh.h"

#include <GL/glew.h>

#include <cstdint>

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

void VoxelModel::draw_immediate(float alpha, bool use_offset)
{
    const VoxelFile& f = *file;
    int ox = use_offset ? f.x_offset : 0;
    int oy = use_offset ? f.y_offset : 0;
    int oz = use_offset ? f.z_offset : 0;
    unsigned char alpha_byte = (unsigned char)(int(alpha * 255.0f) & 0xFF);
    const int xs = f.x_size, ys = f.y_size, zs = f.z_size;
    const unsigned char* data = f.data;

    glBegin(GL_QUADS);
    if (data != nullptr && xs > 0 && ys > 0 && zs > 0) {
        auto empty_at = [&](int x, int y, int z) {
            if (x < 0 || y < 0 || z < 0 || x >= xs || y >= ys || z >= zs)
                return true;
            return data[(size_t(x) * ys + y) * zs + z] == VOXEL_EMPTY;
        };
        for (int x = 0; x < xs; x++) {
            for (int y = 0; y < ys; y++) {
                for (int z = 0; z < zs; z++) {
                    unsigned char v = data[(size_t(x) * ys + y) * zs + z];
                    if (v == VOXEL_EMPTY)
                        continue;
                    glColor4ub(f.palette[v].r, f.palette[v].g, f.palette[v].b, alpha_byte);
                    // Corners are the centre +- 0.5, i.e. the cell's own edges.
                    // A file's offset may be any int32: summed in 64 bits.
                    float base[3] = {float(int64_t(x) + ox), float(int64_t(y) + oy), float(int64_t(z) + oz)};
                    for (const Face& face : faces) {
                        if (!empty_at(x + face.dx, y + face.dy, z + face.dz))
                            continue;
                        glNormal3f(face.nx, face.ny, face.nz);
                        for (const auto& c : face.corners)
                            glVertex3f(base[0] + c[0], base[1] + c[1], base[2] + c[2]);
                    }
                }
            }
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
