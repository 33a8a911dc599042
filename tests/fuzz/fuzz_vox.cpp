// Fuzz target: a .vox model file through VoxelFile::load, then used as the server uses a model (collision shape) and saved again.
#include <cstdint>
#include <cstring>

#include "collision.h"
#include "fuzz_vfs.h"
#include "voxel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = mount_scratch();
    if (!write_bytes(root + "/data/gfx/fuzz.vox", data, size))
        return 0;

    // A model that is already there must survive a damaged file untouched.
    VoxelFile model(2, 1, 3);
    model.set(1, 0, 2, 7);
    model.palette[7] = RGBColor(1, 2, 3);
    if (!model.load("data/gfx/fuzz.vox")) {
        FUZZ_CHECK(model.x_size == 2 && model.y_size == 1 && model.z_size == 3);
        FUZZ_CHECK(model.get(1, 0, 2) == 7 && model.palette[7] == RGBColor(1, 2, 3));
        return 0;
    }

    FUZZ_CHECK(is_readable_voxel_size(model.x_size, model.y_size, model.z_size));
    FUZZ_CHECK(model.get_cell_count() <= size);
    FUZZ_CHECK(model.points.size() <= VOXEL_MAX_POINTS);
    // Every cell is reachable through the accessors (ASan watches the indexing).
    size_t filled = 0;
    for (int x = 0; model.get_cell_count() != 0 && x < model.x_size; x++)
        for (int y = 0; y < model.y_size; y++)
            for (int z = 0; z < model.z_size; z++)
                filled += model.get(x, y, z) != VOXEL_EMPTY;
    for (const ReferencePoint& point : model.points)
        model.get_point(point.name);

    // The server builds its collision shapes from loaded models.
    model.get_shape(0.5f);

    // Rays and boxes against the model as the map queries and the tools
    // test them: from outside along each axis and diagonally, from its centre.
    VoxelCollision placed(&model, glm::vec3(10.0f, -20.0f, 5.0f), 2.0f);
    glm::vec3 lo, hi;
    placed.get_box(lo, hi);
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const glm::vec3 rays[][2] = {
        {centre - glm::vec3(5000.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f)},
        {centre + glm::vec3(0.0f, 0.0f, 5000.0f), glm::vec3(0.0f, 0.0f, -1.0f)},
        {lo - glm::vec3(3.0f), glm::vec3(1.0f, 1.0f, 1.0f)},
        {centre, glm::vec3(0.0f, -1.0f, 0.25f)},
    };
    for (const auto& ray : rays) {
        RayCollision probe(ray[0], ray[1]);
        glm::vec3 hit;
        Face face;
        raytrace(&probe, &placed, hit, face);
    }
    AABBCollision box;
    box.set(centre - glm::vec3(3.0f), centre + glm::vec3(3.0f));
    intersects(&box, &placed);

    // What was loaded saves and loads back the same.
    FUZZ_CHECK(model.save("data/gfx/copy.vox"));
    VoxelFile copy;
    FUZZ_CHECK(copy.load("data/gfx/copy.vox"));
    FUZZ_CHECK(copy.x_size == model.x_size && copy.y_size == model.y_size && copy.z_size == model.z_size);
    FUZZ_CHECK(copy.x_offset == model.x_offset && copy.y_offset == model.y_offset
        && copy.z_offset == model.z_offset);
    FUZZ_CHECK(
        model.get_cell_count() == 0 || std::memcmp(copy.data, model.data, model.get_cell_count()) == 0);
    FUZZ_CHECK(std::memcmp(copy.palette, model.palette, sizeof(model.palette)) == 0);
    FUZZ_CHECK(copy.points.size() == model.points.size());
    (void)filled;

    // The voxel editor's whole-model operations on a loaded file.
    if (model.get_cell_count() <= 4096) {
        model.rotate();
        model.optimize();
        FUZZ_CHECK(is_readable_voxel_size(model.x_size, model.y_size, model.z_size));
        model.resize(-1, 0, 1, model.x_size + 1, model.y_size, model.z_size + 2);
        FUZZ_CHECK(is_readable_voxel_size(model.x_size, model.y_size, model.z_size));
    }
    return 0;
}
