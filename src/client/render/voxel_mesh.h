// Voxel meshes: the drawable form of a voxel model (client only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <glm/mat4x4.hpp>

class VoxelFile;
struct ReferencePoint;

// One face of a cell: the neighbour on its side, its normal and its corners
// as 0/1 steps from the cell's low corner, counter-clockwise seen from
// outside. The Z faces carry inward normals, as the cubes of draw_cube do:
// with the downward lights that is what lights the tops.
struct VoxelFace
{
    int d[3];
    float normal[3];
    unsigned char corners[4][3];
};

// The six faces, in the order of the face kinds (+y, -y, +z, -z, +x, -x).
extern const VoxelFace VOXEL_FACES[6];

// What a coarse level of a model brings to the drawing of its grid with
// merged runs: each solid cell's own colour, and the model's box, which the
// level's last cells overrun on an axis that their size does not divide.
struct VoxelCoarseCells
{
    const unsigned char* colours; // red, green, blue of each cell, in cell order; the palette is not read
    float extent[3];              // the box, in this grid's cells from its low corner
};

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

    // Ways of draw_in_view, as bits.
    // Leave out the faces that nearer cells surely cover: in an orthographic
    // view with back faces culled, a face shows only through the empty cell
    // in front of it, and every ray from the face toward the viewer leaves
    // that cell through one of its sides that face the viewer (or lie
    // edge-on); when the cells beyond all those sides are solid, every such
    // ray meets a nearer face that is sent, so the picture is the same.
    // Honoured only while nothing of the model on screen lies beyond the near
    // or far plane (those nearer faces would be cut); otherwise ignored.
    static const unsigned LEAVE_OUT_COVERED = 1;
    // For views whose cells are a pixel or two: the faces of one kind and
    // colour that follow each other along a row go as one quad, every quad a
    // sixty-fourth of a cell wider on each side so that no crack opens where
    // its edge meets the corners of smaller ones. The picture is the same
    // but for those slivers, which stay inside the model's box; the quads go
    // in no particular order.
    static const unsigned MERGE_RUNS = 2;

    // Emits what draw_immediate (1, true) emits of the cells that can show
    // through view_projection (the matrices loaded for drawing): runs of
    // cells whose box lies wholly outside the clip volume are skipped, as are
    // the face kinds that back-face culling surely removes; without
    // MERGE_RUNS the rest give the same quads in the same order, so the
    // picture is the same at a cost that follows what is on screen, not the
    // model's size. With MERGE_RUNS, coarse (when given) colours the cells
    // and cuts every quad to its box.
    void draw_in_view(
        const glm::mat4& view_projection, unsigned ways = 0, const VoxelCoarseCells* coarse = nullptr);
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
    // leaving out the face kinds whose bit (1 << face) is set in hidden_faces,
    // and with leave_out_covered the faces that nearer cells cover. With
    // WHOLE_MODEL_PATH every face is sent and the colour is set for every
    // solid cell (the state a recorded list leaves behind); otherwise only
    // before a face.
    void emit_cells(size_t begin, size_t end, const int offsets[3], unsigned char alpha_byte,
        unsigned hidden_faces, bool leave_out_covered = false);
    // The faces of the box of cells [lo, hi) (one x slab) merged along rows,
    // as MERGE_RUNS tells, within the box from offsets to offsets + extent.
    void emit_merged(const int64_t lo[3], const int64_t hi[3], const int offsets[3], const float extent[3],
        const unsigned char* colours, unsigned hidden_faces, bool leave_out_covered);
};
