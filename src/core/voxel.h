// Voxel models: the .vox file format, editing operations and the process-wide model cache.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>
#include <physfs.h>

#include "color.h"

namespace World {
class ModelShape;
}

#ifdef BF_CLIENT
class VoxelModel;
#endif

// Cell value of an empty cell; 0-254 index the model's palette.
const unsigned char VOXEL_EMPTY = 255;

// Largest grid in cells: in total for any model, and per axis for what an
// edit produces (the voxel editor clamps typed sizes to it). A .vox file
// carries no check of its own, so a damaged size would otherwise ask for
// gigabytes.
const int32_t VOXEL_MAX_SIZE = 1024;
const int64_t VOXEL_MAX_CELLS = int64_t(32) * 1024 * 1024;

// The .vox point count is one byte.
const size_t VOXEL_MAX_POINTS = 255;

// Where the model of that name lives: data/gfx/<name>.vox.
std::string get_voxel_path(const std::string& name);

// True when a grid of x * y * z cells may exist: no axis negative or above
// VOXEL_MAX_SIZE, and the product (formed in 64 bits) within VOXEL_MAX_CELLS.
bool is_valid_voxel_size(int64_t x, int64_t y, int64_t z);
// True when a file may hold a grid of x * y * z cells: no axis negative and
// the product within VOXEL_MAX_CELLS, however long one axis is.
bool is_readable_voxel_size(int64_t x, int64_t y, int64_t z);

// A named attachment point of a model, in model space (not a cell index).
struct ReferencePoint
{
    std::string name;
    int32_t x, y, z;

    ReferencePoint(const std::string& name, int32_t x, int32_t y, int32_t z);
#ifdef BF_CLIENT
    // Multiplies the current GL matrix by a translation to the point
    // (voxel_mesh.cpp).
    void translate() const;
#endif
};

// A voxel model. Cached models live for the whole run; the voxel editor owns
// its own one. Cells are stored x slowest, z fastest:
// index = (x * y_size + y) * z_size + z.
class VoxelFile
{
public:
    unsigned char* data; // x_size * y_size * z_size cells, owned; null before reset/load
    // How many cells are not empty: counted once when cells are read and kept
    // by every operation that changes them (a write straight into data must
    // keep it too), so asking whether a model has any costs nothing.
    size_t solid_count;
    RGBColor palette[256];
    int32_t x_size, y_size, z_size;
    int32_t x_offset, y_offset, z_offset; // model-space position of cell (0, 0, 0)
    glm::vec3 min, max;                   // model box: offset .. offset + size
    std::string name;                     // cache key when loaded through load_voxel
    std::vector<ReferencePoint> points;
    // Collision shapes built so far, one per scale; owned by the model.
    std::unordered_map<float, World::ModelShape*> shapes;
#ifdef BF_CLIENT
    VoxelModel* model; // the mesh, made on first demand (voxel_mesh.cpp)
#endif

    VoxelFile();
    VoxelFile(int x, int y, int z);
    explicit VoxelFile(PHYSFS_File* fp);
    explicit VoxelFile(const std::string& path);
    ~VoxelFile();
    VoxelFile(const VoxelFile&) = delete;
    VoxelFile& operator=(const VoxelFile&) = delete;

    // Cell access by index; outside the grid get() gives VOXEL_EMPTY and
    // set() does nothing.
    bool is_inside(int x, int y, int z) const;
    unsigned char get(int x, int y, int z) const;
    void set(int x, int y, int z, unsigned char value);
    size_t get_cell_count() const;
    bool has_solid_cell() const
    {
        return solid_count != 0;
    }

    // Editing. Each returns false and leaves the model unchanged when the
    // resulting grid would not be a valid size: reset takes sizes that
    // is_valid_voxel_size allows; resize and scale also keep an axis that is
    // already longer than VOXEL_MAX_SIZE (a loaded model), so such a model can
    // be cropped and shrunk, never lengthened (see can_resize_to).
    bool reset(int x, int y, int z);
    void set_offset(int x, int y, int z);
    void update_box();
    bool can_resize_to(int64_t x, int64_t y, int64_t z) const;
    bool resize(int x, int y, int z, int x_size, int y_size, int z_size);
    bool scale(float fx, float fy, float fz);
    void rotate();
    bool optimize();

    void add_point(const std::string& name, int x, int y, int z);
    void remove_point(int index); // a bad index is ignored
    ReferencePoint* get_point(const std::string& name);

    // Collision shape at that scale, built on first request and cached.
    World::ModelShape* get_shape(float scale);

    // Loading replaces the model only when the whole file is sound; a
    // damaged file prints a line and leaves the model unchanged.
    bool load(const std::string& path);
    bool load_fp(PHYSFS_File* fp);
    // Saving writes to a temporary file and renames it over the old one, so
    // a failed save reports false and leaves any previous file intact.
    bool save(const std::string& path);
    bool save_fp(PHYSFS_File* fp);

#ifdef BF_CLIENT
    // Defined with the meshes (voxel_mesh.cpp).
    VoxelModel* get_model();
    void update_model();
#endif
};

// True when some cell of the model is not empty (kept with the model, not
// scanned).
bool has_solid_cell(const VoxelFile& file);

// The model cache: data/gfx/<name>.vox, loaded once and kept for the run.
// Unsafe names (see is_safe_name) are refused with a message and give null.
VoxelFile* load_voxel(const std::string& name);
// Reloads every cached model in place, so held pointers see the new content.
void reload_voxels();

#ifdef BF_CLIENT
// Defined with the meshes (voxel_mesh.cpp).
VoxelModel* load_model(const std::string& name);
#endif
