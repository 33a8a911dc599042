// The game scene's static world geometry in vertex buffers: building blocks
// and map props, lit in their vertex colours (client build only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "world.h"

class MapObject;

// The polygon offset step (the factor; polygon_offset_units gives the units)
// with which a prop or map item whose offset is the given one is drawn:
// that value rounded down to a step of 1/32, one of sixteen in [0.5, 1).
// Mesa's software rasteriser compiles its triangle set-up for every
// distinct offset and keeps a few dozen of them, so hundreds of props each
// with an offset of its own would compile code in every frame.
float drawn_polygon_offset(float offset);

// The units term drawn with a step of drawn_polygon_offset (the factor): two
// depth units per step, from two for the lowest. Faces in one plane seen
// face-on have no depth slope, so this term alone keeps the faces of
// touching props apart, and from blocks and entities drawn without an
// offset. The software rasteriser's rounding of depth can swallow a single
// unit: a prop one unit behind a block in its place showed through the
// block from some distances.
float polygon_offset_units(float offset);

// Enables polygon-offset fill with a step as factor and its units term.
void set_prop_polygon_offset(float offset);

// A map prop where the game and the map editor both place it: its model (or
// none, when it did not load), its position and its scale.
struct PropPlace
{
    const VoxelFile* model;
    glm::vec3 position;
    float scale;
};

// The offsets with which the game and the map editor draw a map's props,
// given in map order. Each prop in turn takes the lowest step that none of
// the props before it whose model box overlaps or touches its own has, so
// two props that touch show the same one in front wherever they are drawn:
// the one earlier in the map, unless a third prop pushed it back. A step
// depends only on the props before it, so a prop added at the end leaves
// every other step as it was. Once all sixteen are taken around a prop, it
// takes the highest. A prop without a model takes no step and gets the
// lowest offset.
std::vector<float> spread_prop_offsets(const std::vector<PropPlace>& props);

// The spread offsets of map items in their order, from their models.
std::vector<float> spread_item_offsets(const std::vector<MapObject*>& items);

// A map item's model drawn as MapObject::draw draws it, with that offset.
void draw_map_prop(const MapObject& item, float offset);

// Called by draw_map_prop for each model with its polygon offset set, just
// before the model is drawn; none unless a test watches the drawing.
extern void (*map_prop_drawing)(const MapObject& item);

// A grid point or cell of a block lattice, hashable.
struct GridKey
{
    int x, y, z;
    bool operator==(const GridKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct GridKeyHash
{
    size_t operator()(const GridKey& k) const
    {
        return size_t(uint32_t(k.x) * 73856093u ^ uint32_t(k.y) * 19349663u ^ uint32_t(k.z) * 83492791u);
    }
};

// One merged face: a rectangle in a grid plane, in grid points, with the
// baked colour. The six directions are +X, -X, +Y, -Y, +Z, -Z.
struct MeshQuad
{
    int direction;
    int plane;          // grid coordinate along the direction's axis
    int u0, v0, u1, v1; // extent along the two other axes, u0 < u1, v0 < v1
    uint32_t color;     // the cell colour before lighting, 0xRRGGBB
};

// Triangles of merged faces grouped by direction, ready for a buffer.
struct MeshGeometry
{
    std::vector<float> vertices; // x, y, z, r, g, b, a
    std::vector<uint32_t> indices;
    uint32_t first[6] = {0, 0, 0, 0, 0, 0}; // index range of each direction
    uint32_t count[6] = {0, 0, 0, 0, 0, 0};
    // Lowest and highest plane of each direction's faces, in the geometry's
    // own space; the direction's faces all turn away from an eye beyond them.
    float plane_min[6], plane_max[6];
    glm::vec3 box_min = glm::vec3(0.0f), box_max = glm::vec3(0.0f);
};

// A vertex and index buffer pair holding one MeshGeometry or several.
struct MeshBuffer
{
    unsigned int vertex_buffer = 0, index_buffer = 0;
    MeshBuffer() = default;
    MeshBuffer(const MeshBuffer&) = delete;
    MeshBuffer& operator=(const MeshBuffer&) = delete;
    ~MeshBuffer();
    void upload(const std::vector<float>& vertices, const std::vector<uint32_t>& indices);
};

// The blocks and props of one world drawn from vertex buffers instead of one
// draw per block and one display list per prop. Blocks on a common 32-unit
// lattice become one mesh per chunk of cells: faces between two blocks are
// dropped, coplanar faces of one colour merged, damage darkening and the fixed
// lights baked into the colours; a chunk is rebuilt only when one of its
// blocks is added, damaged or removed. Props keep one index range per prop and
// direction, so each keeps its own polygon offset and a hidden prop is simply
// left out. Whoever makes one owns it and registers it as its world's block
// listener, through which the world's objects report their changes.
class WorldMesh final : public World::BlockListener
{
public:
    explicit WorldMesh(World::World* world);
    ~WorldMesh() override;
    WorldMesh(const WorldMesh&) = delete;
    WorldMesh& operator=(const WorldMesh&) = delete;

    void on_change(World::WorldObject* object) override;
    void on_remove(World::WorldObject* object) override;

    // Draws every block and every prop that is not hidden, inside the view
    // frustum, front to back; leaves lighting and the array state as found.
    void draw(const glm::mat4& view_projection);

    // Chunk meshes rebuilt so far (for tests).
    size_t chunk_builds = 0;

    struct Lattice;
    struct Chunk;
    struct PropChunk;

private:
    World::World* world;
    std::vector<std::unique_ptr<Lattice>> lattices;
    std::unordered_map<GridKey, Lattice*, GridKeyHash> lattice_of; // by phase
    // Where each meshed block sits: its lattice and cell.
    struct BlockPlace
    {
        Lattice* lattice;
        GridKey cell;
    };
    std::unordered_map<const World::WorldObject*, BlockPlace> placed;
    // Blocks that share a cell with another: drawn one by one.
    std::vector<World::BlockObject*> loose;
    std::vector<World::ModelObject*> props;
    std::vector<std::unique_ptr<PropChunk>> prop_chunks;
    bool props_dirty = true;

    void add_block(World::BlockObject* block);
    void remove_block(const World::WorldObject* block);
    void mark_cell(Lattice& lattice, const GridKey& cell, bool neighbours);
    void update_blocks();
    void build_chunk(Lattice& lattice, const GridKey& key, Chunk& chunk);
    void finish_chunk(Lattice& lattice, Chunk& chunk);
    // Meshes of voxel models by file, in the models' own space.
    using ModelMeshes = std::unordered_map<const VoxelFile*, std::unique_ptr<MeshGeometry>>;
    void build_props();
    void group_props(ModelMeshes& models);

    // The view of one draw, and one geometry it draws (defined with the drawing).
    struct DrawView;
    struct DrawItem;
    // Chunks and props not hidden and in the frustum, front to back.
    std::vector<DrawItem> visible_items(const DrawView& view) const;
    void draw_loose_blocks() const;
    static void draw_items(const DrawView& view, const std::vector<DrawItem>& items);
    // The geometry's directions with a face towards the eye, in one call.
    static void draw_facing(const DrawView& view, const MeshGeometry& g);
};
