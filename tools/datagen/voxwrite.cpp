// Writes generated models through the game's own model code (VoxelFile::save).
#include "datagen.h"
#include "models.h"

#include "voxel.h"

namespace datagen {

bool write_model(const std::string& /*game*/, const std::string& name, const VoxModel& model)
{
    VoxelFile file;
    file.set_offset(model.x_offset, model.y_offset, model.z_offset);
    if (!file.reset(model.x_size, model.y_size, model.z_size))
        return false;
    for (int x = 0; x < model.x_size; x++)
        for (int y = 0; y < model.y_size; y++)
            for (int z = 0; z < model.z_size; z++)
                file.set(x, y, z, model.cells[((size_t)x * model.y_size + y) * model.z_size + z]);
    for (int i = 0; i < 256; i++)
        file.palette[i] = RGBColor(model.palette[i].r, model.palette[i].g, model.palette[i].b);
    for (const VoxModel::Point& p : model.points)
        file.add_point(p.name, p.x, p.y, p.z);
    // The virtual file system's write directory is the runtime directory (see main).
    return file.save("data/gfx/" + name + ".vox");
}

} // namespace datagen
