// The frame benchmark's floor: static buffers of merged faces for the
// world's props and blocks.
#include "frame_floor.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <tuple>

#include "voxel.h"
#include "voxel_mesh.h"
#include "world_mesh.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "world.h"
#pragma GCC diagnostic pop

namespace {

struct Vertex
{
    float x, y, z;
    unsigned char r, g, b, a;
    float nx, ny, nz;
};

// A dense grid of colour ids (-1 empty) placed in the world by origin and
// cell size.
struct Grid
{
    int size[3] = {0, 0, 0};
    std::vector<int> cells;
    std::vector<RGBColor> colours;
    glm::vec3 origin;
    float scale = 1.0f;

    // Coordinates outside the grid read as empty (-1), so a filled cell on the grid's edge shows
    // its outer faces.
    int at(int x, int y, int z) const
    {
        if (x < 0 || y < 0 || z < 0 || x >= size[0] || y >= size[1] || z >= size[2])
            return -1;
        return cells[(size_t(x) * size[1] + y) * size[2] + z];
    }
};

// Every exposed face of the grid, coplanar neighbours of one colour merged
// into rectangles (greedy, row by row), as quads.
void add_grid(const Grid& grid, std::vector<Vertex>& out)
{
    // n is the axis this face points along; a and b are the other two in cyclic order, so each
    // slice s along n is scanned as an na by nb sheet.
    for (const VoxelFace& face : VOXEL_FACES) {
        int n = face.d[0] != 0 ? 0 : face.d[1] != 0 ? 1 : 2;
        int a = (n + 1) % 3, b = (n + 2) % 3;
        int na = grid.size[a], nb = grid.size[b];
        // One slice's exposed face colour ids (-1 for none), rebuilt for every s and consumed by
        // the merging below.
        std::vector<int> mask(size_t(na) * nb);
        for (int s = 0; s < grid.size[n]; s++) {
            for (int j = 0; j < nb; j++) {
                for (int i = 0; i < na; i++) {
                    int p[3];
                    p[n] = s;
                    p[a] = i;
                    p[b] = j;
                    int id = grid.at(p[0], p[1], p[2]);
                    // A face is exposed only when its cell is filled and the neighbour one step
                    // along the face's direction is empty or outside the grid, so faces between
                    // two filled cells are dropped.
                    bool exposed
                        = id >= 0 && grid.at(p[0] + face.d[0], p[1] + face.d[1], p[2] + face.d[2]) < 0;
                    mask[size_t(j) * na + i] = exposed ? id : -1;
                }
            }
            for (int j = 0; j < nb; j++) {
                for (int i = 0; i < na;) {
                    int id = mask[size_t(j) * na + i];
                    if (id < 0) {
                        i++;
                        continue;
                    }
                    // First widen the run along a while the id stays the same, then grow it row by
                    // row along b while the whole w-wide run matches. For example, a 3 by 2 patch
                    // of one colour becomes one quad of 4 vertices instead of six of 24.
                    int w = 1;
                    while (i + w < na && mask[size_t(j) * na + i + w] == id)
                        w++;
                    int h = 1;
                    for (; j + h < nb; h++) {
                        bool same = true;
                        for (int k = 0; k < w && same; k++)
                            same = mask[size_t(j + h) * na + i + k] == id;
                        if (!same)
                            break;
                    }
                    // Clearing the merged cells keeps later rows of the sheet from emitting them
                    // again.
                    for (int y = 0; y < h; y++)
                        for (int k = 0; k < w; k++)
                            mask[size_t(j + y) * na + i + k] = -1;
                    const RGBColor& c = grid.colours[size_t(id)];
                    for (const auto& corner : face.corners) {
                        float p[3];
                        // corner[n] places the quad on the near or far side of slice s; corner[a]
                        // and corner[b] pick the run's start or end edges.
                        p[n] = float(s + corner[n]);
                        p[a] = float(corner[a] ? i + w : i);
                        p[b] = float(corner[b] ? j + h : j);
                        out.push_back({grid.origin.x + grid.scale * p[0], grid.origin.y + grid.scale * p[1],
                            grid.origin.z + grid.scale * p[2], c.r, c.g, c.b, 255, face.normal[0],
                            face.normal[1], face.normal[2]});
                    }
                    // Skip past the run; its cells are already cleared in the mask.
                    i += w;
                }
            }
        }
    }
}

// The voxel file's data is copied index for index, so its order must match Grid's x-major layout.
// Its values are palette indices into all 256 palette colours.
Grid prop_grid(World::ModelObject* prop)
{
    const VoxelFile& f = *prop->model->file;
    Grid grid;
    grid.size[0] = f.x_size;
    grid.size[1] = f.y_size;
    grid.size[2] = f.z_size;
    grid.cells.assign(size_t(f.x_size) * f.y_size * f.z_size, -1);
    for (size_t i = 0; i < grid.cells.size(); i++) {
        if (f.data[i] != VOXEL_EMPTY)
            grid.cells[i] = f.data[i];
    }
    grid.colours.assign(f.palette, f.palette + 256);
    grid.scale = prop->scale;
    // The grid's corner is the prop's position plus the model's offset in voxels, scaled like the
    // cells.
    grid.origin = prop->get_position(true) + prop->scale * glm::vec3(f.x_offset, f.y_offset, f.z_offset);
    return grid;
}

// The blocks on their 32-unit grid, each in its damage-darkened colour.
Grid block_grid(const std::vector<World::BlockObject*>& blocks)
{
    Grid grid;
    grid.scale = 32.0f;
    // With no blocks, the grid has zero size and add_grid emits nothing; build still appends an
    // empty range for it.
    if (blocks.empty())
        return grid;
    glm::vec3 low = blocks[0]->get_position(), high = low;
    for (World::BlockObject* block : blocks) {
        low = glm::min(low, block->get_position());
        high = glm::max(high, block->get_position());
    }
    for (int i = 0; i < 3; i++)
        grid.size[i] = int(std::lround((high[i] - low[i]) / 32.0f)) + 1;
    // Each block's position becomes the centre of its cell, because the grid's corner sits half a
    // cell below the lowest block.
    grid.origin = low - glm::vec3(16.0f);
    grid.cells.assign(size_t(grid.size[0]) * grid.size[1] * grid.size[2], -1);
    // Blocks that come out the same colour after darkening share one palette entry, so more of
    // them can merge into one quad.
    std::map<std::tuple<int, int, int>, int> ids;
    for (World::BlockObject* block : blocks) {
        RGBColor c = block->color;
        // Each damage point darkens by 7.5%. For example, damage 2 multiplies the colour by 0.85.
        c.multiply(1.0f - float(block->damage) * 0.075f);
        auto key = std::make_tuple(int(c.r), int(c.g), int(c.b));
        auto found = ids.find(key);
        if (found == ids.end()) {
            found = ids.emplace(key, int(grid.colours.size())).first;
            grid.colours.push_back(c);
        }
        glm::vec3 cell = (block->get_position() - low) / 32.0f;
        size_t index
            = (size_t(std::lround(cell.x)) * grid.size[1] + size_t(std::lround(cell.y))) * grid.size[2]
            + size_t(std::lround(cell.z));
        // Two blocks rounding to the same cell leave only the later one's colour.
        grid.cells[index] = found->second;
    }
    return grid;
}

} // namespace

void FrameFloor::build(World::World* world)
{
    std::vector<Vertex> data;
    std::vector<World::BlockObject*> blocks;
    // Every prop's offset as the game gives it, from the props in map order.
    std::vector<PropPlace> places;
    // The first pass lists every live model object, hidden or modelless ones included, in the same
    // order the second pass walks. This is what spread_prop_offsets is given.
    for (World::WorldObject* object : world->objects) {
        auto* prop = object->destroyed ? nullptr : dynamic_cast<World::ModelObject*>(object);
        if (prop != nullptr)
            places.push_back({prop->model != nullptr ? prop->model->file : nullptr, prop->get_position(true),
                prop->scale});
    }
    const std::vector<float> offsets = spread_prop_offsets(places);
    size_t prop_index = 0;
    for (World::WorldObject* object : world->objects) {
        if (object->destroyed)
            continue;
        if (object->type == World::BLOCK_OBJECT) {
            blocks.push_back(static_cast<World::BlockObject*>(object));
            continue;
        }
        auto* prop = dynamic_cast<World::ModelObject*>(object);
        // prop_index advances for every live prop before the skip checks below, so each prop still
        // reads its own offset even when an earlier one is not drawn.
        const float offset = prop != nullptr ? offsets[prop_index++] : 0.0f;
        if (prop == nullptr || prop->model == nullptr || prop->model->file == nullptr
            || prop->model->file->data == nullptr || prop->hide)
            continue;
        int first = int(data.size());
        add_grid(prop_grid(prop), data);
        // One range per prop, whose centre is the prop's position, used by draw's sort.
        ranges.push_back({first, int(data.size()) - first, offset, prop->get_position(true)});
    }
    int first = int(data.size());
    add_grid(block_grid(blocks), data);
    // The blocks' range has no polygon offset, and its centre is the world origin, so it sorts by
    // the eye's distance from there.
    ranges.push_back({first, int(data.size()) - first, 0.0f, glm::vec3(0.0f)});
    vertices = data.size();

    // The buffer is filled once and never updated, so later changes to the world are not
    // reflected. It is only valid in this GL context.
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(Vertex)), data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void FrameFloor::draw(World::World* world, const glm::vec3& eye)
{
    // Near first, so the depth test rejects what lies behind before shading.
    std::sort(ranges.begin(), ranges.end(), [&eye](const Range& a, const Range& b) {
        return glm::distance(a.centre, eye) < glm::distance(b.centre, eye);
    });
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
    glNormalPointer(GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, nx)));
    for (const Range& range : ranges) {
        // Props whose offset is zero, and the blocks, draw with the polygon offset turned off
        // rather than left from the previous range.
        if (range.offset != 0.0f) {
            set_prop_polygon_offset(range.offset);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        glDrawArrays(GL_QUADS, range.first, range.count);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glFlush();
    // Blending is turned back on because the remaining objects are drawn by their own code.
    glEnable(GL_BLEND);

    std::vector<World::WorldObject*> effects;
    for (World::WorldObject* object : world->objects) {
        // Blocks and model objects are skipped since the static buffer stands for them.
        if (object->destroyed || object->type == World::BLOCK_OBJECT || object->type == World::MODEL_OBJECT)
            continue;
        if (object->type == World::EFFECT_OBJECT)
            effects.push_back(object);
        else
            object->draw();
    }
    // Effect objects are drawn last, after every other live object.
    for (World::WorldObject* object : effects)
        object->draw();
}
