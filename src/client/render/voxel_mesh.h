// Voxel meshes: the drawable form of a voxel model (client only).
#pragma once

#include <cstddef>
#include <string>

#include <glm/mat4x4.hpp>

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
    // Emits what draw_immediate (1, true) emits of the cells that can show
    // through view_projection (the matrices loaded for drawing): runs of
    // cells whose box lies wholly outside the clip volume are skipped, the
    // rest give the same quads in the same order, so the picture is the
    // same at a cost that follows what is on screen, not the model's size.
    void draw_in_view(const glm::mat4& view_projection);
    // Replays the display list, recording it on the first call.
    void draw();
    // Records the list again when force is set and a list exists.
    void update(bool force);
    ReferencePoint* get_point(const std::string& name);

private:
    void record();
    // For emit_cells: the whole model's own path, every face sent.
    static const unsigned WHOLE_MODEL_PATH = 0x100;
    // The quads of cells [begin, end) in cell order (inside a glBegin),
    // leaving out the face kinds whose bit (1 << face) is set in hidden_faces.
    // With WHOLE_MODEL_PATH every face is sent and the colour is set for every
    // solid cell (the state a recorded list leaves behind); otherwise only
    // before a face.
    void emit_cells(
        size_t begin, size_t end, const int offsets[3], unsigned char alpha_byte, unsigned hidden_faces);
};
