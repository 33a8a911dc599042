// Voxel meshes: the drawable form of a voxel model (client only).
#pragma once

#include <string>

class VoxelFile;
struct ReferencePoint;

// The mesh of one voxel model: one quad per exposed cell face in the cell's
// palette colour, recorded once into a display list. Reached through
// VoxelFile::model and kept as long as its model (the whole run).
class VoxelModel
{
public:
    VoxelFile* file;           // not owned
    unsigned int display_list; // 0 until the first draw records it

    explicit VoxelModel(VoxelFile* file);
    ~VoxelModel();
    VoxelModel(const VoxelModel&) = delete;
    VoxelModel& operator=(const VoxelModel&) = delete;

    // Emits the current cells at once; alpha in [0, 1].
    void draw_immediate(float alpha = 1.0f, bool use_offset = true);
    // Replays the display list, recording it on the first call.
    void draw();
    // Records the list again when force is set and a list exists.
    void update(bool force);
    ReferencePoint* get_point(const std::string& name);

private:
    void record();
};
