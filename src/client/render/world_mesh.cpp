// The game scene's static world geometry in vertex buffers (client build only).
#include "world_mesh.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "draw.h"
#include "voxel.h"
#include "voxel_mesh.h"
#include "world.h"

namespace {

const int OFFSET_STEPS = 16;
const float OFFSET_STEP = 1.0f / 32.0f; // of the factor
const float UNITS_PER_STEP = 2.0f;

} // namespace

float drawn_polygon_offset(float offset)
{
    // Anything but a value in [0.5, 1) is taken to its nearest end.
    if (!(offset > 0.5f))
        return 0.5f;
    return std::min(std::floor(offset / OFFSET_STEP) * OFFSET_STEP, 1.0f - OFFSET_STEP);
}

float polygon_offset_units(float offset)
{
    return UNITS_PER_STEP * (1.0f + (offset - 0.5f) / OFFSET_STEP);
}

void set_prop_polygon_offset(float offset)
{
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(offset, polygon_offset_units(offset));
}

std::vector<float> spread_prop_offsets(const std::vector<PropPlace>& props)
{
    const float TOUCH = 0.01f; // world units between boxes that still touch
    const size_t n = props.size();
    std::vector<glm::vec3> lo(n), hi(n);
    std::vector<size_t> placed;
    for (size_t i = 0; i < n; i++) {
        if (props[i].model == nullptr)
            continue;
        // The model's box as its collision box has it; a negative scale
        // turns it inside out.
        const glm::vec3 a = props[i].position + props[i].model->min * props[i].scale;
        const glm::vec3 b = props[i].position + props[i].model->max * props[i].scale;
        lo[i] = glm::min(a, b);
        hi[i] = glm::max(a, b);
        placed.push_back(i);
    }
    // The pairs that touch, swept along x; a box that is not a number
    // anywhere touches nothing.
    auto low_x = [&](size_t i) { return std::isnan(lo[i].x) ? -HUGE_VALF : lo[i].x; };
    std::stable_sort(placed.begin(), placed.end(), [&](size_t a, size_t b) { return low_x(a) < low_x(b); });
    std::vector<std::vector<size_t>> earlier(n); // touching props before each
    std::vector<size_t> reaching;
    for (size_t i : placed) {
        size_t kept = 0;
        for (size_t j : reaching) {
            if (!(hi[j].x + TOUCH >= low_x(i)))
                continue; // behind every later prop as well
            reaching[kept++] = j;
            bool touch = true;
            for (int axis = 0; axis < 3; axis++)
                touch = touch && lo[i][axis] <= hi[j][axis] + TOUCH && lo[j][axis] <= hi[i][axis] + TOUCH;
            if (touch)
                earlier[std::max(i, j)].push_back(std::min(i, j));
        }
        reaching.resize(kept);
        reaching.push_back(i);
    }
    std::vector<int> steps(n, 0);
    for (size_t i = 0; i < n; i++) {
        unsigned taken = 0;
        for (size_t j : earlier[i])
            taken |= 1u << steps[j];
        int step = 0;
        while (step < OFFSET_STEPS - 1 && (taken & (1u << step)) != 0)
            step++;
        steps[i] = step;
    }
    std::vector<float> offsets(n);
    for (size_t i = 0; i < n; i++)
        offsets[i] = 0.5f + float(steps[i]) * OFFSET_STEP;
    return offsets;
}

namespace {

// Blocks per chunk edge; a chunk covers 16 x 16 x 16 cells (512 units).
const int CHUNK = 16;
const int CHUNK_CELLS = CHUNK * CHUNK * CHUNK;
const float BLOCK_SIZE = 32.0f;
// A block's offset within its 32-unit cell, in steps of 1/1024 unit: blocks
// whose offsets agree share one lattice.
const float PHASE_STEPS = 1024.0f;
// Props are grouped into chunks of this many units.
const float PROP_CHUNK = 1024.0f;

int floor_div(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The direction's axis and the two axes of its plane; e_u x e_v = e_axis.
int axis_of(int direction)
{
    return direction / 2;
}

bool is_positive(int direction)
{
    return direction % 2 == 0;
}

// Lit colour of a face of the given direction. The top faces carry the normal
// (0, 0, -1) and the bottom faces (0, 0, 1), as the display lists and cubes do.
void lit_color(uint32_t color, int direction, float out[4])
{
    static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    const float* n = normals[direction];
    float factor_ambient = 0.0f, factor_diffuse = 0.0f;
    light_factors(n[0], n[1], n[2], factor_ambient, factor_diffuse);
    const float c[3] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
        float(color & 0xFF) / 255.0f};
    for (int i = 0; i < 3; i++)
        out[i] = std::min(1.0f, c[i] * factor_ambient + c[i] * factor_diffuse);
    out[3] = 1.0f;
}

GridKey grid_point(int axis, int plane, int u, int v)
{
    int p[3];
    p[axis] = plane;
    p[(axis + 1) % 3] = u;
    p[(axis + 2) % 3] = v;
    return GridKey {p[0], p[1], p[2]};
}

// Greedy merge of a w x h mask of colour keys (0 = no face): each rectangle of
// one key is reported once and cleared.
template<class Emit> void greedy(std::vector<uint32_t>& mask, int w, int h, Emit emit)
{
    for (int v = 0; v < h; v++) {
        for (int u = 0; u < w;) {
            uint32_t key = mask[size_t(v) * w + u];
            if (key == 0) {
                u++;
                continue;
            }
            int du = 1;
            while (u + du < w && mask[size_t(v) * w + u + du] == key)
                du++;
            int dv = 1;
            for (; v + dv < h; dv++) {
                bool same = true;
                for (int k = 0; k < du && same; k++)
                    same = mask[size_t(v + dv) * w + u + k] == key;
                if (!same)
                    break;
            }
            for (int j = 0; j < dv; j++)
                std::fill_n(mask.begin() + ptrdiff_t(size_t(v + j) * w + u), du, 0u);
            emit(u, v, du, dv, key);
            u += du;
        }
    }
}

// The four corners of a quad, counter-clockwise seen from outside.
void quad_corners(const MeshQuad& q, GridKey out[4])
{
    int axis = axis_of(q.direction);
    if (is_positive(q.direction)) {
        out[0] = grid_point(axis, q.plane, q.u0, q.v0);
        out[1] = grid_point(axis, q.plane, q.u1, q.v0);
        out[2] = grid_point(axis, q.plane, q.u1, q.v1);
        out[3] = grid_point(axis, q.plane, q.u0, q.v1);
    } else {
        out[0] = grid_point(axis, q.plane, q.u0, q.v0);
        out[1] = grid_point(axis, q.plane, q.u0, q.v1);
        out[2] = grid_point(axis, q.plane, q.u1, q.v1);
        out[3] = grid_point(axis, q.plane, q.u1, q.v0);
    }
}

void reset_bounds(MeshGeometry& g)
{
    for (int d = 0; d < 6; d++) {
        g.plane_min[d] = HUGE_VALF;
        g.plane_max[d] = -HUGE_VALF;
        g.first[d] = g.count[d] = 0;
    }
    g.box_min = glm::vec3(HUGE_VALF);
    g.box_max = glm::vec3(-HUGE_VALF);
}

// The boundary of a quad with corners c: the corners with the corners of
// other faces that lie on its edges. corner_at tells where each corner landed
// in the polygon, extra whether its edge to the next corner gained a vertex.
template<class HasPoint>
void trace_boundary(const GridKey c[4], const HasPoint& has_point, std::vector<GridKey>& polygon,
    int corner_at[4], bool extra[4])
{
    polygon.clear();
    for (int k = 0; k < 4; k++) {
        corner_at[k] = int(polygon.size());
        extra[k] = false;
        polygon.push_back(c[k]);
        const GridKey& a = c[k];
        const GridKey& b = c[(k + 1) % 4];
        int sx = (b.x > a.x) - (b.x < a.x), sy = (b.y > a.y) - (b.y < a.y), sz = (b.z > a.z) - (b.z < a.z);
        int steps = std::abs(b.x - a.x) + std::abs(b.y - a.y) + std::abs(b.z - a.z);
        for (int s = 1; s < steps; s++) {
            GridKey p {a.x + sx * s, a.y + sy * s, a.z + sz * s};
            if (has_point(p)) {
                polygon.push_back(p);
                extra[k] = true;
            }
        }
    }
}

// A vertex at p, already in the geometry's space, in the face's lit colour.
void add_vertex(MeshGeometry& out, const glm::vec3& p, const float color[4])
{
    out.vertices.insert(out.vertices.end(), {p.x, p.y, p.z, color[0], color[1], color[2], color[3]});
    out.box_min = glm::min(out.box_min, p);
    out.box_max = glm::max(out.box_max, p);
}

// A fan from a corner whose two edges carry no added vertex keeps every
// boundary piece an edge of a proper triangle: the first such corner's place
// in the polygon, or -1 when there is none and a fan around the centre must do.
int fan_corner(const int corner_at[4], const bool extra[4])
{
    for (int k = 0; k < 4; k++) {
        if (!extra[k] && !extra[(k + 3) % 4])
            return corner_at[k];
    }
    return -1;
}

// Triangles of a polygon of n vertices from base on, fanned from its vertex start.
void fan_from_corner(std::vector<uint32_t>& indices, uint32_t base, uint32_t start, uint32_t n)
{
    for (uint32_t i = 1; i + 1 < n; i++)
        indices.insert(indices.end(), {base + start, base + (start + i) % n, base + (start + i + 1) % n});
}

// Triangles of a polygon of n vertices from base on, fanned from the centre
// vertex that follows them.
void fan_around_centre(std::vector<uint32_t>& indices, uint32_t base, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        indices.insert(indices.end(), {base + n, base + i, base + (i + 1) % n});
}

// One quad's vertices and triangles appended to out, and its plane to the
// bounds of its direction.
template<class HasPoint, class Place>
void polygonize_quad(const MeshQuad& quad, const HasPoint& has_point, const Place& place,
    std::vector<GridKey>& polygon, MeshGeometry& out)
{
    const int d = quad.direction;
    float color[4];
    lit_color(quad.color, d, color);
    GridKey c[4];
    quad_corners(quad, c);
    int corner_at[4];
    bool extra[4];
    trace_boundary(c, has_point, polygon, corner_at, extra);
    uint32_t base = uint32_t(out.vertices.size() / 7);
    for (const GridKey& p : polygon)
        add_vertex(out, place(glm::vec3(float(p.x), float(p.y), float(p.z))), color);
    const uint32_t n = uint32_t(polygon.size());
    int start = fan_corner(corner_at, extra);
    if (start >= 0) {
        fan_from_corner(out.indices, base, uint32_t(start), n);
    } else {
        add_vertex(out,
            place(glm::vec3(
                float(c[0].x + c[2].x) * 0.5f, float(c[0].y + c[2].y) * 0.5f, float(c[0].z + c[2].z) * 0.5f)),
            color);
        fan_around_centre(out.indices, base, n);
    }
    int axis = axis_of(d);
    float plane = place(glm::vec3(float(c[0].x), float(c[0].y), float(c[0].z)))[axis];
    out.plane_min[d] = std::min(out.plane_min[d], plane);
    out.plane_max[d] = std::max(out.plane_max[d], plane);
}

// Triangles of the quads (grouped by direction, in direction order), with a
// vertex added wherever another face's corner lies on a quad's edge, so that
// merged faces meet their neighbours without cracks. has_point tells whether
// a grid point is a corner of some face; place maps grid space to the
// geometry's space (grid units may be fractional at quad centres).
template<class HasPoint, class Place>
void polygonize(const std::vector<MeshQuad>& quads, HasPoint has_point, Place place, MeshGeometry& out)
{
    reset_bounds(out);
    std::vector<GridKey> polygon;
    size_t q = 0;
    for (int d = 0; d < 6; d++) {
        out.first[d] = uint32_t(out.indices.size());
        for (; q < quads.size() && quads[q].direction == d; q++)
            polygonize_quad(quads[q], has_point, place, polygon, out);
        out.count[d] = uint32_t(out.indices.size()) - out.first[d];
    }
}

// The merged faces of a voxel model in its own space (one unit per cell,
// offsets applied), as its display list draws it. Faces are merged on the
// grid of cell indices and the offsets added to the vertices, in double: a
// file's offset may be any int32, and grid points must not wrap.
void mesh_model(const VoxelFile& f, MeshGeometry& out)
{
    std::vector<MeshQuad> quads;
    const int size[3] = {f.x_size, f.y_size, f.z_size};
    if (f.data != nullptr && size[0] > 0 && size[1] > 0 && size[2] > 0) {
        auto cell = [&](const int p[3]) -> unsigned char {
            for (int i = 0; i < 3; i++) {
                if (p[i] < 0 || p[i] >= size[i])
                    return VOXEL_EMPTY;
            }
            return f.data[(size_t(p[0]) * size[1] + p[1]) * size[2] + p[2]];
        };
        std::vector<uint32_t> mask;
        for (int d = 0; d < 6; d++) {
            int a = axis_of(d), ua = (a + 1) % 3, va = (a + 2) % 3;
            int step = is_positive(d) ? 1 : -1;
            int w = size[ua], h = size[va];
            mask.assign(size_t(w) * h, 0u);
            for (int t = 0; t < size[a]; t++) {
                for (int v = 0; v < h; v++) {
                    for (int u = 0; u < w; u++) {
                        int p[3];
                        p[a] = t;
                        p[ua] = u;
                        p[va] = v;
                        unsigned char value = cell(p);
                        uint32_t key = 0;
                        if (value != VOXEL_EMPTY) {
                            p[a] += step;
                            if (cell(p) == VOXEL_EMPTY) {
                                const RGBColor& c = f.palette[value];
                                key = 0x1000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
                            }
                        }
                        mask[size_t(v) * w + u] = key;
                    }
                }
                int plane = t + (step > 0 ? 1 : 0);
                greedy(mask, w, h, [&](int u, int v, int du, int dv, uint32_t key) {
                    quads.push_back(MeshQuad {d, plane, u, v, u + du, v + dv, key & 0xFFFFFFu});
                });
            }
        }
    }
    std::unordered_map<GridKey, int, GridKeyHash> corners;
    for (const MeshQuad& q : quads) {
        GridKey c[4];
        quad_corners(q, c);
        for (const GridKey& k : c)
            corners[k]++;
    }
    const glm::dvec3 offset(f.x_offset, f.y_offset, f.z_offset);
    polygonize(
        quads, [&](const GridKey& p) { return corners.count(p) != 0; },
        [&](const glm::vec3& p) { return glm::vec3(glm::dvec3(p) + offset); }, out);
}

// Whether any part of the box lies on the inner side of all six planes.
bool box_visible(const glm::vec4 planes[6], const glm::vec3& lo, const glm::vec3& hi)
{
    for (int i = 0; i < 6; i++) {
        const glm::vec4& p = planes[i];
        glm::vec3 far(p.x >= 0.0f ? hi.x : lo.x, p.y >= 0.0f ? hi.y : lo.y, p.z >= 0.0f ? hi.z : lo.z);
        if (p.x * far.x + p.y * far.y + p.z * far.z + p.w < 0.0f)
            return false;
    }
    return true;
}

} // namespace

MeshBuffer::~MeshBuffer()
{
    if (vertex_buffer != 0)
        glDeleteBuffers(1, &vertex_buffer);
    if (index_buffer != 0)
        glDeleteBuffers(1, &index_buffer);
}

void MeshBuffer::upload(const std::vector<float>& vertices, const std::vector<uint32_t>& indices)
{
    if (vertex_buffer == 0)
        glGenBuffers(1, &vertex_buffer);
    if (index_buffer == 0)
        glGenBuffers(1, &index_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    glBufferData(
        GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
        GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The cells of one chunk and its merged faces.
struct WorldMesh::Chunk
{
    // Its blocks by cell (local index); sparse, as a lattice may hold a few
    // blocks only.
    std::unordered_map<int, World::BlockObject*> cells;
    int count = 0;
    bool dirty = true;      // cells changed: merge the faces again
    bool unfinished = true; // faces or a neighbour's corners changed: rebuild the buffer
    std::vector<MeshQuad> quads;
    MeshGeometry geometry; // ranges and bounds; the arrays are emptied after upload
    MeshBuffer buffer;
};

// Blocks whose centres share one offset within the 32-unit grid.
struct WorldMesh::Lattice
{
    GridKey phase;    // the offset in 1/1024 units
    glm::vec3 origin; // where grid point (0, 0, 0) lies: a corner of cell (0, 0, 0)
    std::unordered_map<GridKey, std::unique_ptr<Chunk>, GridKeyHash> chunks;
    std::unordered_map<GridKey, int, GridKeyHash> corners; // how many faces have a corner there

    World::BlockObject* at(const GridKey& cell) const
    {
        auto it = chunks.find(chunk_of(cell));
        if (it == chunks.end())
            return nullptr;
        auto found = it->second->cells.find(local_index(cell));
        return found == it->second->cells.end() ? nullptr : found->second;
    }
    static GridKey chunk_of(const GridKey& cell)
    {
        return GridKey {floor_div(cell.x, CHUNK), floor_div(cell.y, CHUNK), floor_div(cell.z, CHUNK)};
    }
    static int local_index(const GridKey& cell)
    {
        int x = cell.x - floor_div(cell.x, CHUNK) * CHUNK;
        int y = cell.y - floor_div(cell.y, CHUNK) * CHUNK;
        int z = cell.z - floor_div(cell.z, CHUNK) * CHUNK;
        return (x * CHUNK + y) * CHUNK + z;
    }
};

// The props of one area: one buffer, one index range per prop and direction.
struct WorldMesh::PropChunk
{
    struct Entry
    {
        World::ModelObject* prop;
        MeshGeometry geometry; // ranges into the chunk's buffer and world bounds
        float polygon_offset = 0.5f;
    };
    std::vector<Entry> entries;
    glm::vec3 box_min = glm::vec3(HUGE_VALF), box_max = glm::vec3(-HUGE_VALF);
    MeshBuffer buffer;
};

namespace {

// The lattice cell of a block centre and the centre's offset in its cell.
bool locate(const glm::vec3& center, GridKey& phase, GridKey& cell)
{
    int p[3], c[3];
    for (int i = 0; i < 3; i++) {
        float v = center[i];
        if (!std::isfinite(v) || std::fabs(v) > 1.0e7f)
            return false;
        float index = std::floor(v / BLOCK_SIZE);
        long q = std::lround((v - index * BLOCK_SIZE) * PHASE_STEPS);
        if (q >= long(BLOCK_SIZE * PHASE_STEPS)) {
            q -= long(BLOCK_SIZE * PHASE_STEPS);
            index += 1.0f;
        }
        p[i] = int(q);
        c[i] = int(index);
    }
    phase = GridKey {p[0], p[1], p[2]};
    cell = GridKey {c[0], c[1], c[2]};
    return true;
}

} // namespace

WorldMesh::WorldMesh(World::World* world) : world(world)
{
    for (World::WorldObject* object : world->objects)
        on_change(object);
}

WorldMesh::~WorldMesh() = default;

void WorldMesh::on_change(World::WorldObject* object)
{
    if (object->destroyed)
        return;
    if (object->type == World::BLOCK_OBJECT) {
        auto* block = dynamic_cast<World::BlockObject*>(object);
        if (block == nullptr)
            return;
        auto it = placed.find(object);
        if (it != placed.end())
            mark_cell(*it->second.lattice, it->second.cell, false);
        else if (std::find(loose.begin(), loose.end(), block) == loose.end())
            add_block(block);
    } else if (object->type == World::MODEL_OBJECT) {
        auto* prop = dynamic_cast<World::ModelObject*>(object);
        if (prop != nullptr && std::find(props.begin(), props.end(), prop) == props.end()) {
            props.push_back(prop);
            props_dirty = true;
        }
    }
}

void WorldMesh::on_remove(World::WorldObject* object)
{
    if (placed.count(object) != 0) {
        remove_block(object);
        return;
    }
    for (size_t i = 0; i < loose.size(); i++) {
        if (static_cast<World::WorldObject*>(loose[i]) == object) {
            loose.erase(loose.begin() + ptrdiff_t(i));
            return;
        }
    }
    for (size_t i = 0; i < props.size(); i++) {
        if (static_cast<World::WorldObject*>(props[i]) == object) {
            props.erase(props.begin() + ptrdiff_t(i));
            props_dirty = true;
            return;
        }
    }
}

void WorldMesh::add_block(World::BlockObject* block)
{
    GridKey phase, cell;
    if (!locate(block->get_position(true), phase, cell)) {
        loose.push_back(block);
        return;
    }
    Lattice*& lattice = lattice_of[phase];
    if (lattice == nullptr) {
        lattices.push_back(std::make_unique<Lattice>());
        lattice = lattices.back().get();
        lattice->phase = phase;
        lattice->origin = glm::vec3(float(phase.x), float(phase.y), float(phase.z)) / PHASE_STEPS
            - glm::vec3(BLOCK_SIZE / 2.0f);
    }
    std::unique_ptr<Chunk>& chunk = lattice->chunks[Lattice::chunk_of(cell)];
    if (chunk == nullptr)
        chunk = std::make_unique<Chunk>();
    World::BlockObject*& slot = chunk->cells[Lattice::local_index(cell)];
    if (slot != nullptr && slot != block) {
        // Two blocks in one cell: the second is drawn on its own.
        loose.push_back(block);
        return;
    }
    slot = block;
    chunk->count++;
    placed[block] = BlockPlace {lattice, cell};
    mark_cell(*lattice, cell, true);
}

void WorldMesh::remove_block(const World::WorldObject* block)
{
    auto it = placed.find(block);
    if (it == placed.end())
        return;
    Lattice& lattice = *it->second.lattice;
    GridKey cell = it->second.cell;
    placed.erase(it);
    Chunk& chunk = *lattice.chunks[Lattice::chunk_of(cell)];
    chunk.cells.erase(Lattice::local_index(cell));
    chunk.count--;
    mark_cell(lattice, cell, true);
    // A block that waited for this cell takes it.
    for (size_t i = 0; i < loose.size(); i++) {
        GridKey phase, other;
        if (locate(loose[i]->get_position(true), phase, other) && phase == lattice.phase && other == cell) {
            World::BlockObject* next = loose[i];
            loose.erase(loose.begin() + ptrdiff_t(i));
            add_block(next);
            break;
        }
    }
}

void WorldMesh::mark_cell(Lattice& lattice, const GridKey& cell, bool neighbours)
{
    GridKey key = Lattice::chunk_of(cell);
    auto mark = [&](const GridKey& k) {
        auto it = lattice.chunks.find(k);
        if (it != lattice.chunks.end())
            it->second->dirty = true;
    };
    mark(key);
    if (!neighbours)
        return;
    // A block on a chunk's face hides or shows the face of the next chunk's block.
    const int c[3] = {cell.x, cell.y, cell.z};
    const int k[3] = {key.x, key.y, key.z};
    for (int a = 0; a < 3; a++) {
        int local = c[a] - k[a] * CHUNK;
        int n[3] = {k[0], k[1], k[2]};
        if (local == 0) {
            n[a] = k[a] - 1;
            mark(GridKey {n[0], n[1], n[2]});
        } else if (local == CHUNK - 1) {
            n[a] = k[a] + 1;
            mark(GridKey {n[0], n[1], n[2]});
        }
    }
}

void WorldMesh::build_chunk(Lattice& lattice, const GridKey& key, Chunk& chunk)
{
    chunk.quads.clear();
    chunk_builds++;
    const int base[3] = {key.x * CHUNK, key.y * CHUNK, key.z * CHUNK};
    std::vector<World::BlockObject*> dense(CHUNK_CELLS, nullptr);
    for (const auto& [index, block] : chunk.cells)
        dense[size_t(index)] = block;
    std::vector<uint32_t> mask(size_t(CHUNK) * CHUNK);
    for (int d = 0; d < 6; d++) {
        int a = axis_of(d), ua = (a + 1) % 3, va = (a + 2) % 3;
        int step = is_positive(d) ? 1 : -1;
        for (int t = 0; t < CHUNK; t++) {
            bool any = false;
            for (int v = 0; v < CHUNK; v++) {
                for (int u = 0; u < CHUNK; u++) {
                    int local[3];
                    local[a] = t;
                    local[ua] = u;
                    local[va] = v;
                    World::BlockObject* block
                        = dense[size_t((local[0] * CHUNK + local[1]) * CHUNK + local[2])];
                    uint32_t value = 0;
                    if (block != nullptr) {
                        int n[3] = {local[0], local[1], local[2]};
                        n[a] += step;
                        bool covered = n[a] >= 0 && n[a] < CHUNK
                            ? dense[size_t((n[0] * CHUNK + n[1]) * CHUNK + n[2])] != nullptr
                            : lattice.at(GridKey {base[0] + n[0], base[1] + n[1], base[2] + n[2]}) != nullptr;
                        if (!covered) {
                            // 7.5 % darker per damage point, as each block draws itself.
                            RGBColor c = block->color;
                            c.multiply(1.0f - float(block->damage) * 0.075f);
                            value = 0x1000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
                            any = true;
                        }
                    }
                    mask[size_t(v) * CHUNK + u] = value;
                }
            }
            if (!any)
                continue;
            int plane = base[a] + t + (step > 0 ? 1 : 0);
            greedy(mask, CHUNK, CHUNK, [&](int u, int v, int du, int dv, uint32_t value) {
                chunk.quads.push_back(MeshQuad {d, plane, base[ua] + u, base[va] + v, base[ua] + u + du,
                    base[va] + v + dv, value & 0xFFFFFFu});
            });
        }
    }
}

void WorldMesh::finish_chunk(Lattice& lattice, Chunk& chunk)
{
    MeshGeometry& g = chunk.geometry;
    g.vertices.clear();
    g.indices.clear();
    const glm::vec3 origin = lattice.origin;
    polygonize(
        chunk.quads,
        [&](const GridKey& p) {
            auto it = lattice.corners.find(p);
            return it != lattice.corners.end() && it->second > 0;
        },
        [&](const glm::vec3& p) { return origin + p * BLOCK_SIZE; }, g);
    chunk.buffer.upload(g.vertices, g.indices);
    g.vertices = std::vector<float>();
    g.indices = std::vector<uint32_t>();
    chunk.unfinished = false;
}

void WorldMesh::update_blocks()
{
    for (auto& l : lattices) {
        Lattice& lattice = *l;
        std::vector<GridKey> changed; // corners that appeared or went
        for (auto& entry : lattice.chunks) {
            // Not a structured binding: clang's C++17 cannot capture one in the lambda.
            auto& chunk = entry.second;
            if (!chunk->dirty)
                continue;
            auto count_corners = [&](int delta) {
                for (const MeshQuad& q : chunk->quads) {
                    GridKey c[4];
                    quad_corners(q, c);
                    for (const GridKey& k : c) {
                        int& n = lattice.corners[k];
                        if ((n == 0) != (n + delta == 0))
                            changed.push_back(k);
                        n += delta;
                        if (n == 0)
                            lattice.corners.erase(k);
                    }
                }
            };
            count_corners(-1);
            build_chunk(lattice, entry.first, *chunk);
            count_corners(1);
            chunk->dirty = false;
            chunk->unfinished = true;
        }
        // A corner on a chunk's border may add a vertex to the faces of the
        // chunks around it.
        for (const GridKey& p : changed) {
            const int c[3] = {p.x, p.y, p.z};
            int lo[3], hi[3];
            for (int a = 0; a < 3; a++) {
                hi[a] = floor_div(c[a], CHUNK);
                lo[a] = c[a] % CHUNK == 0 ? hi[a] - 1 : hi[a];
            }
            for (int x = lo[0]; x <= hi[0]; x++) {
                for (int y = lo[1]; y <= hi[1]; y++) {
                    for (int z = lo[2]; z <= hi[2]; z++) {
                        auto it = lattice.chunks.find(GridKey {x, y, z});
                        if (it != lattice.chunks.end())
                            it->second->unfinished = true;
                    }
                }
            }
        }
        for (auto it = lattice.chunks.begin(); it != lattice.chunks.end();) {
            if (it->second->count == 0) {
                it = lattice.chunks.erase(it);
                continue;
            }
            if (it->second->unfinished)
                finish_chunk(lattice, *it->second);
            ++it;
        }
    }
}

namespace {

// The direction ranges of a prop whose model's indices start at first in its
// chunk's buffer, and the planes of its faces there.
void place_ranges(
    const MeshGeometry& model, const glm::vec3& position, float scale, uint32_t first, MeshGeometry& g)
{
    for (int d = 0; d < 6; d++) {
        g.first[d] = first + model.first[d];
        g.count[d] = model.count[d];
        int a = axis_of(d);
        if (scale > 0.0f && model.count[d] > 0) {
            g.plane_min[d] = position[a] + model.plane_min[d] * scale;
            g.plane_max[d] = position[a] + model.plane_max[d] * scale;
        } else {
            // A mirrored or flat prop: never skip a direction.
            g.plane_min[d] = -HUGE_VALF;
            g.plane_max[d] = HUGE_VALF;
        }
    }
}

// A copy of a model's mesh, scaled and moved to position, appended to a
// chunk's arrays; g gets the copy's ranges, planes and bounds.
void place_model(const MeshGeometry& model, const glm::vec3& position, float scale,
    std::vector<float>& vertices, std::vector<uint32_t>& indices, MeshGeometry& g)
{
    reset_bounds(g);
    uint32_t base = uint32_t(vertices.size() / 7);
    for (size_t i = 0; i < model.vertices.size(); i += 7) {
        glm::vec3 p
            = position + glm::vec3(model.vertices[i], model.vertices[i + 1], model.vertices[i + 2]) * scale;
        vertices.insert(vertices.end(),
            {p.x, p.y, p.z, model.vertices[i + 3], model.vertices[i + 4], model.vertices[i + 5],
                model.vertices[i + 6]});
        g.box_min = glm::min(g.box_min, p);
        g.box_max = glm::max(g.box_max, p);
    }
    uint32_t first = uint32_t(indices.size());
    for (uint32_t index : model.indices)
        indices.push_back(base + index);
    place_ranges(model, position, scale, first, g);
}

// The area index of a prop coordinate. A map may place a prop anywhere a
// float reaches: the far ones (and any that is not a number) share the
// outermost areas instead of leaving the int range.
int prop_area(float coordinate)
{
    const float limit = 1.0e9f;
    float area = std::floor(coordinate / PROP_CHUNK);
    if (!(area > -limit))
        return -int(limit);
    return area < limit ? int(area) : int(limit);
}

} // namespace

void WorldMesh::group_props(ModelMeshes& models)
{
    std::unordered_map<GridKey, PropChunk*, GridKeyHash> by_area;
    for (World::ModelObject* prop : props) {
        if (prop->model == nullptr || prop->model->file == nullptr)
            continue;
        const VoxelFile* file = prop->model->file;
        std::unique_ptr<MeshGeometry>& model = models[file];
        if (model == nullptr) {
            model = std::make_unique<MeshGeometry>();
            mesh_model(*file, *model);
        }
        glm::vec3 position = prop->get_position(true);
        GridKey area {prop_area(position.x), prop_area(position.y), prop_area(position.z)};
        PropChunk*& chunk = by_area[area];
        if (chunk == nullptr) {
            prop_chunks.push_back(std::make_unique<PropChunk>());
            chunk = prop_chunks.back().get();
        }
        chunk->entries.push_back(PropChunk::Entry {prop, MeshGeometry(), 0.5f});
    }
}

void WorldMesh::build_props()
{
    props_dirty = false;
    prop_chunks.clear();
    // Meshes of the models in use, made afresh so reloaded models show.
    ModelMeshes models;
    group_props(models);
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    for (auto& chunk : prop_chunks) {
        vertices.clear();
        indices.clear();
        for (PropChunk::Entry& entry : chunk->entries) {
            const MeshGeometry& model = *models[entry.prop->model->file];
            MeshGeometry& g = entry.geometry;
            place_model(model, entry.prop->get_position(true), entry.prop->scale, vertices, indices, g);
            chunk->box_min = glm::min(chunk->box_min, g.box_min);
            chunk->box_max = glm::max(chunk->box_max, g.box_max);
        }
        chunk->buffer.upload(vertices, indices);
    }
    // Every prop's offset by the map editor's rule, from the props in the
    // order the map made them. Each prop keeps its step, so that drawing it
    // on its own (translucent, or without a mesh) matches what the mesh draws.
    std::vector<PropPlace> places;
    places.reserve(props.size());
    for (World::ModelObject* prop : props)
        places.push_back(
            {prop->model != nullptr ? prop->model->file : nullptr, prop->get_position(true), prop->scale});
    const std::vector<float> offsets = spread_prop_offsets(places);
    std::unordered_map<const World::ModelObject*, float> offset_of;
    for (size_t i = 0; i < props.size(); i++)
        offset_of[props[i]] = offsets[i];
    for (auto& chunk : prop_chunks) {
        for (PropChunk::Entry& entry : chunk->entries) {
            entry.polygon_offset = offset_of[entry.prop];
            entry.prop->polygon_offset = entry.polygon_offset;
        }
    }
}

// The view of one draw: its frustum planes and the eye.
struct WorldMesh::DrawView
{
    glm::vec4 planes[6];
    // The eye is where clip x, y and w all vanish; a projection without one
    // (orthographic) turns no direction away.
    bool have_eye = false;
    glm::vec3 eye = glm::vec3(0.0f);

    explicit DrawView(const glm::mat4& m);
    // Squared distance from the eye to the nearest point of the bounds.
    float distance(const MeshGeometry& g) const
    {
        glm::vec3 nearest = glm::clamp(eye, g.box_min, g.box_max);
        return have_eye ? glm::dot(nearest - eye, nearest - eye) : 0.0f;
    }
    bool turns_away(const MeshGeometry& g, int d) const
    {
        if (!have_eye)
            return false;
        // Every face of a direction turns away once the eye is behind all
        // their planes.
        int a = axis_of(d);
        return is_positive(d) ? eye[a] <= g.plane_min[d] - 0.01f : eye[a] >= g.plane_max[d] + 0.01f;
    }
};

WorldMesh::DrawView::DrawView(const glm::mat4& m)
{
    auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 frustum[6] = {
        row(3) - row(0), row(3) + row(0), row(3) - row(1), row(3) + row(1), row(3) - row(2), row(3) + row(2)};
    std::copy(frustum, frustum + 6, planes);
    glm::mat3 a(0.0f);
    glm::vec3 b;
    const int rows[3] = {0, 1, 3};
    for (int r = 0; r < 3; r++) {
        glm::vec4 v = row(rows[r]);
        a[0][r] = v.x;
        a[1][r] = v.y;
        a[2][r] = v.z;
        b[r] = -v.w;
    }
    float det = glm::determinant(a);
    if (std::fabs(det) > 1e-12f) {
        eye = glm::inverse(a) * b;
        have_eye = std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z);
    }
}

// One geometry to draw from its buffer.
struct WorldMesh::DrawItem
{
    float distance;
    const MeshGeometry* geometry;
    const MeshBuffer* buffer;
    float polygon_offset; // 0 for blocks
};

std::vector<WorldMesh::DrawItem> WorldMesh::visible_items(const DrawView& view) const
{
    std::vector<DrawItem> items;
    for (auto& lattice : lattices) {
        for (auto& [key, chunk] : lattice->chunks) {
            const MeshGeometry& g = chunk->geometry;
            if (chunk->count > 0 && box_visible(view.planes, g.box_min, g.box_max))
                items.push_back(DrawItem {view.distance(g), &g, &chunk->buffer, 0.0f});
        }
    }
    for (auto& chunk : prop_chunks) {
        if (!box_visible(view.planes, chunk->box_min, chunk->box_max))
            continue;
        for (PropChunk::Entry& entry : chunk->entries) {
            const World::ModelObject* prop = entry.prop;
            // Hidden props are drawn translucent by the game scene afterwards.
            if (prop->destroyed || prop->hide
                || !box_visible(view.planes, entry.geometry.box_min, entry.geometry.box_max))
                continue;
            items.push_back(DrawItem {
                view.distance(entry.geometry), &entry.geometry, &chunk->buffer, entry.polygon_offset});
        }
    }
    // Front to back, so nearer faces hide the work of farther ones.
    std::stable_sort(items.begin(), items.end(),
        [](const DrawItem& a, const DrawItem& b) { return a.distance < b.distance; });
    return items;
}

void WorldMesh::draw_loose_blocks() const
{
    // Blocks that share a cell with another draw themselves, lit by GL.
    for (World::BlockObject* block : loose) {
        if (!block->destroyed)
            block->draw();
    }
}

namespace {

// The GL switches the mesh pass changes, as they were before it.
struct PassState
{
    GLboolean lighting, blend, normal_array, color_array, vertex_array, texcoord_array;
};

PassState begin_mesh_pass()
{
    PassState saved;
    saved.lighting = glIsEnabled(GL_LIGHTING);
    saved.blend = glIsEnabled(GL_BLEND);
    saved.normal_array = glIsEnabled(GL_NORMAL_ARRAY);
    saved.color_array = glIsEnabled(GL_COLOR_ARRAY);
    saved.vertex_array = glIsEnabled(GL_VERTEX_ARRAY);
    saved.texcoord_array = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_LIGHTING); // baked into the colours
    // Opaque: blending alpha 1 changes nothing, and without it the rasteriser
    // need not read the frame back.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    return saved;
}

void end_mesh_pass(const PassState& saved)
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    auto restore = [](GLenum array, GLboolean on) {
        if (on)
            glEnableClientState(array);
        else
            glDisableClientState(array);
    };
    restore(GL_NORMAL_ARRAY, saved.normal_array);
    restore(GL_COLOR_ARRAY, saved.color_array);
    restore(GL_VERTEX_ARRAY, saved.vertex_array);
    restore(GL_TEXTURE_COORD_ARRAY, saved.texcoord_array);
    if (saved.lighting)
        glEnable(GL_LIGHTING);
    if (saved.blend)
        glEnable(GL_BLEND);
    glFlush();
}

void bind_mesh_buffer(const MeshBuffer& buffer)
{
    const GLsizei stride = 7 * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.vertex_buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.index_buffer);
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glColorPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
}

// Props keep their own polygon offset; blocks draw without one.
void set_polygon_offset(float offset, bool& offset_on)
{
    if (offset != 0.0f) {
        if (!offset_on)
            glEnable(GL_POLYGON_OFFSET_FILL);
        offset_on = true;
        glPolygonOffset(offset, polygon_offset_units(offset));
    } else if (offset_on) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        offset_on = false;
    }
}

} // namespace

void WorldMesh::draw_facing(const DrawView& view, const MeshGeometry& g)
{
    GLsizei counts[6];
    const void* starts[6];
    GLsizei n = 0;
    for (int d = 0; d < 6; d++) {
        if (g.count[d] == 0 || view.turns_away(g, d))
            continue;
        counts[n] = GLsizei(g.count[d]);
        starts[n] = reinterpret_cast<const void*>(size_t(g.first[d]) * sizeof(uint32_t));
        n++;
    }
    if (n > 0)
        glMultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_INT, starts, n);
}

void WorldMesh::draw_items(const DrawView& view, const std::vector<DrawItem>& items)
{
    const MeshBuffer* bound = nullptr;
    bool offset_on = false;
    for (size_t i = 0; i < items.size(); i++) {
        const DrawItem& item = items[i];
        // Mesa's rasteriser threads start on what was submitted only at a
        // flush: three a pass let them work while the rest is submitted.
        if (i > 0 && i % ((items.size() + 2) / 3) == 0)
            glFlush();
        if (item.buffer != bound) {
            bound = item.buffer;
            bind_mesh_buffer(*bound);
        }
        set_polygon_offset(item.polygon_offset, offset_on);
        draw_facing(view, *item.geometry);
    }
    if (offset_on)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

void WorldMesh::draw(const glm::mat4& m)
{
    update_blocks();
    if (props_dirty)
        build_props();
    const DrawView view(m);
    const std::vector<DrawItem> items = visible_items(view);
    draw_loose_blocks();
    if (items.empty())
        return;
    const PassState saved = begin_mesh_pass();
    draw_items(view, items);
    end_mesh_pass(saved);
}
