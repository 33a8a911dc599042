// Voxel models: the .vox file format, editing operations and the process-wide model cache.
#include "voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "datastream.h"
#include "files.h"
#include "world.h"

namespace {

// Bytes of the fixed header (three sizes, three offsets) and of the palette.
const size_t HEADER_SIZE = 24;
// 256 RGB entries of one byte each; read_cells requires these bytes to follow the cells, and
// save_fp writes exactly this many.
const size_t PALETTE_SIZE = 256 * 3;

int32_t decode_int32(const unsigned char* b)
{
    // Little-endian: byte 0 is the lowest, so the bytes 16, 0, 0, 0 give 16.
    uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return int32_t(v);
}

// Offsets are plain int32 in the file, so sums may leave the range; they wrap
// like the file's own arithmetic would rather than overflow.
int32_t wrap_int32(int64_t v)
{
    // Only the low 32 bits survive, so 2147483647 + 1 comes back as -2147483648 on
    // two's-complement targets.
    return int32_t(uint32_t(uint64_t(v)));
}

unsigned char* allocate_cells(size_t count)
{
    // Nothrow new yields null instead of throwing; every caller checks it before freeing the old
    // grid, so a failed allocation leaves the model as it was.
    unsigned char* cells = new (std::nothrow) unsigned char[count];
    if (cells != nullptr)
        std::memset(cells, VOXEL_EMPTY, count);
    return cells;
}

size_t count_solid(const unsigned char* cells, size_t count)
{
    size_t n = 0;
    for (size_t i = 0; i < count; i++)
        n += cells[i] != VOXEL_EMPTY;
    return n;
}

// Cached models live until the process ends, so the cache is never torn down.
std::unordered_map<std::string, VoxelFile*>& get_voxel_cache()
{
    static auto* voxel_cache = new std::unordered_map<std::string, VoxelFile*>();
    return *voxel_cache;
}

} // namespace

std::string get_voxel_path(const std::string& name)
{
    // No checking happens here: "tree" gives "data/gfx/tree.vox", and load_voxel tests the name
    // with is_safe_name before building a path.
    return "data/gfx/" + name + ".vox";
}

bool is_valid_voxel_size(int64_t x, int64_t y, int64_t z)
{
    if (x < 0 || y < 0 || z < 0)
        return false;
    if (x > VOXEL_MAX_SIZE || y > VOXEL_MAX_SIZE || z > VOXEL_MAX_SIZE)
        return false;
    // A zero axis passes with a product of 0; reset uses this stricter test, so edits can never
    // create an axis longer than VOXEL_MAX_SIZE.
    return x * y * z <= VOXEL_MAX_CELLS;
}

bool is_readable_voxel_size(int64_t x, int64_t y, int64_t z)
{
    if (x < 0 || y < 0 || z < 0)
        return false;
    // A grid with an empty axis has no cells, so the other axes may be any non-negative length;
    // this is how a loaded file can carry lengths that reset would refuse.
    if (x == 0 || y == 0 || z == 0)
        return true;
    // Each factor is at most the cap before the next multiplication, so the
    // products stay far inside 64 bits.
    if (x > VOXEL_MAX_CELLS || y > VOXEL_MAX_CELLS || x * y > VOXEL_MAX_CELLS)
        return false;
    return z <= VOXEL_MAX_CELLS && x * y * z <= VOXEL_MAX_CELLS;
}

ReferencePoint::ReferencePoint(const std::string& name, int32_t x, int32_t y, int32_t z)
    : name(name), x(x), y(y), z(z)
{ }

VoxelFile::VoxelFile()
    : data(nullptr), solid_count(0), x_size(0), y_size(0), z_size(0), x_offset(0), y_offset(0), z_offset(0),
      min(0.0f), max(0.0f)
#ifdef BF_CLIENT
      ,
      model(nullptr)
#endif
{
    for (RGBColor& c : palette)
        c = RGBColor();
}

// If reset fails, the model stays with null data and zero sizes, where get answers empty and set
// does nothing.
VoxelFile::VoxelFile(int x, int y, int z) : VoxelFile()
{
    reset(x, y, z);
}

VoxelFile::VoxelFile(PHYSFS_File* fp) : VoxelFile()
{
    // A failed load leaves the default empty model, and the constructor has no way to report it.
    load_fp(fp);
}

VoxelFile::VoxelFile(const std::string& path) : VoxelFile()
{
    load(path);
}

// Models are never destroyed in play; the voxel editor's and the tests' own
// models are. The shapes belong to the model; the mesh (client) is kept,
// since deleting it needs the GL context and models outlive it anyway.
VoxelFile::~VoxelFile()
{
    for (auto& entry : shapes)
        delete entry.second;
    delete[] data;
}

bool VoxelFile::is_inside(int x, int y, int z) const
{
    // Negative and past-the-end coordinates are both refused, which keeps get and set from
    // indexing outside the grid.
    return x >= 0 && y >= 0 && z >= 0 && x < x_size && y < y_size && z < z_size;
}

unsigned char VoxelFile::get(int x, int y, int z) const
{
    if (data == nullptr || !is_inside(x, y, z))
        return VOXEL_EMPTY;
    // x is the outermost axis and z the innermost: in a 4 x 3 x 2 grid, (1, 2, 1) sits at (1 * 3 +
    // 2) * 2 + 1 = 11.
    return data[(size_t(x) * size_t(y_size) + size_t(y)) * size_t(z_size) + size_t(z)];
}

void VoxelFile::set(int x, int y, int z, unsigned char value)
{
    if (data == nullptr || !is_inside(x, y, z))
        return;
    unsigned char& cell = data[(size_t(x) * size_t(y_size) + size_t(y)) * size_t(z_size) + size_t(z)];
    // Only changes between empty and non-empty move the count; recolouring a solid cell leaves it
    // as it is.
    if (cell == VOXEL_EMPTY && value != VOXEL_EMPTY)
        solid_count++;
    else if (cell != VOXEL_EMPTY && value == VOXEL_EMPTY)
        solid_count--;
    cell = value;
}

size_t VoxelFile::get_cell_count() const
{
    // A non-positive axis counts as no cells, so a negative size is never converted to a huge
    // size_t product.
    if (x_size <= 0 || y_size <= 0 || z_size <= 0)
        return 0;
    return size_t(x_size) * size_t(y_size) * size_t(z_size);
}

bool VoxelFile::reset(int x, int y, int z)
{
    if (!is_valid_voxel_size(x, y, z))
        return false;
    // The new grid is allocated before the old one is freed, so failure keeps the previous cells,
    // sizes and points.
    unsigned char* cells = allocate_cells(size_t(x) * size_t(y) * size_t(z));
    if (cells == nullptr)
        return false;
    delete[] data;
    data = cells;
    solid_count = 0;
    x_size = x;
    y_size = y;
    z_size = z;
    // Reference points are dropped, but the offsets are kept.
    points.clear();
    update_box();
    return true;
}

void VoxelFile::set_offset(int x, int y, int z)
{
    x_offset = x;
    y_offset = y;
    z_offset = z;
    update_box();
}

void VoxelFile::update_box()
{
    // The box runs from the offset to offset plus size on each axis: size 4 with offset -2 spans
    // -2 to 2.
    min = glm::vec3(float(x_offset), float(y_offset), float(z_offset));
    max = glm::vec3(
        float(x_size) + float(x_offset), float(y_size) + float(y_offset), float(z_size) + float(z_offset));
}

bool VoxelFile::can_resize_to(int64_t x, int64_t y, int64_t z) const
{
    // Each axis may not exceed the larger of the edit limit and its current length, so a loaded
    // oversized axis may keep its length but never grow; the total must still pass the cell cap.
    const int64_t sizes[3] = {x, y, z}, old[3] = {x_size, y_size, z_size};
    for (int c = 0; c < 3; c++)
        if (sizes[c] < 0 || sizes[c] > std::max(int64_t(VOXEL_MAX_SIZE), old[c]))
            return false;
    return is_readable_voxel_size(x, y, z);
}

bool VoxelFile::resize(int x, int y, int z, int sx, int sy, int sz)
{
    // A call that neither shifts nor changes the size skips the reallocation and the recount.
    if (x == 0 && y == 0 && z == 0 && sx == x_size && sy == y_size && sz == z_size)
        return true;
    if (!can_resize_to(sx, sy, sz))
        return false;
    unsigned char* cells = allocate_cells(size_t(sx) * size_t(sy) * size_t(sz));
    if (cells == nullptr)
        return false;
    for (int i = 0; i < sx; i++)
        for (int j = 0; j < sy; j++)
            for (int k = 0; k < sz; k++) {
                // New cell (i, j, k) takes old (i + x, j + y, k + z), and sources outside the old
                // grid stay empty: with x = 2 and sx = 3 on a 4-long axis, new 0 and 1 take old 2
                // and 3, while new 2 stays empty.
                int64_t oi = int64_t(i) + x, oj = int64_t(j) + y, ok = int64_t(k) + z;
                if (oi < 0 || oj < 0 || ok < 0 || oi >= x_size || oj >= y_size || ok >= z_size)
                    continue;
                cells[(size_t(i) * size_t(sy) + size_t(j)) * size_t(sz) + size_t(k)]
                    = get(int(oi), int(oj), int(ok));
            }
    delete[] data;
    data = cells;
    // A full recount, since cropping can drop solid cells and extending adds only empty ones.
    solid_count = count_solid(cells, size_t(sx) * size_t(sy) * size_t(sz));
    x_size = sx;
    y_size = sy;
    z_size = sz;
    // The offset moves by the shift so that the kept cells stay in place: offset 5 shifted by 2
    // becomes 7, where old cell 2 was (5 + 2) and new cell 0 now is.
    x_offset = wrap_int32(int64_t(x_offset) + x);
    y_offset = wrap_int32(int64_t(y_offset) + y);
    z_offset = wrap_int32(int64_t(z_offset) + z);
    update_box();
    return true;
}

bool VoxelFile::scale(float fx, float fy, float fz)
{
    if (fx == 1.0f && fy == 1.0f && fz == 1.0f)
        return true;
    const float factors[3] = {fx, fy, fz};
    const int32_t sizes[3] = {x_size, y_size, z_size};
    const int32_t offsets[3] = {x_offset, y_offset, z_offset};
    int new_size[3], new_offset[3];
    for (int c = 0; c < 3; c++) {
        // The new length before truncation: size 10 with factor 0.55 gives 5.5, which becomes 5.
        float n = float(sizes[c]) * factors[c];
        float o = float(offsets[c]) * factors[c];
        // Truncation toward zero must land in range before converting; an
        // axis may keep a length over the edit limit that it already has.
        float limit = float(std::max(VOXEL_MAX_SIZE, sizes[c]));
        // Keeping n strictly between -1 and limit + 1 makes int(n) land in 0 to limit; a small
        // negative product such as -0.5 truncates to a zero length.
        if (!std::isfinite(n) || n <= -1.0f || n >= limit + 1.0f)
            return false;
        // The same check for the offset, which must fit an int after truncation.
        if (!std::isfinite(o) || o <= -2147483648.0f || o >= 2147483648.0f)
            return false;
        new_size[c] = int(n);
        new_offset[c] = int(o);
    }
    if (!can_resize_to(new_size[0], new_size[1], new_size[2]))
        return false;
    unsigned char* cells = allocate_cells(size_t(new_size[0]) * size_t(new_size[1]) * size_t(new_size[2]));
    if (cells == nullptr)
        return false;
    for (int i = 0; i < new_size[0]; i++)
        for (int j = 0; j < new_size[1]; j++)
            for (int k = 0; k < new_size[2]; k++) {
                // Each new cell samples the old cell at i / fx truncated: with fx = 2, new cells 0
                // and 1 both read old cell 0. A zero factor gives that axis zero length, so its
                // loop is empty and the division is never reached.
                int src[3] = {int(float(i) / fx), int(float(j) / fy), int(float(k) / fz)};
                // Rounding may reach one past the last old cell.
                for (int c = 0; c < 3; c++)
                    if (src[c] >= sizes[c])
                        src[c] = sizes[c] - 1;
                cells[(size_t(i) * size_t(new_size[1]) + size_t(j)) * size_t(new_size[2]) + size_t(k)]
                    = get(src[0], src[1], src[2]);
            }
    delete[] data;
    data = cells;
    solid_count = count_solid(cells, size_t(new_size[0]) * size_t(new_size[1]) * size_t(new_size[2]));
    x_size = new_size[0];
    y_size = new_size[1];
    z_size = new_size[2];
    x_offset = new_offset[0];
    y_offset = new_offset[1];
    z_offset = new_offset[2];
    update_box();
    return true;
}

void VoxelFile::rotate()
{
    int xs = x_size, ys = y_size, zs = z_size;
    const size_t count = get_cell_count();
    unsigned char* cells = allocate_cells(count);
    // On allocation failure the model is left exactly as it was, with no result to report it.
    if (cells == nullptr)
        return;
    // Old (i, j, k) goes to new (ys - 1 - j, i, k) in a ys x xs x zs grid.
    // A grid with an empty axis has no cells: walking its other axes (which
    // may be long) would copy nothing.
    for (int i = 0; count != 0 && i < xs; i++)
        for (int j = 0; j < ys; j++)
            for (int k = 0; k < zs; k++)
                cells[(size_t(ys - 1 - j) * size_t(xs) + size_t(i)) * size_t(zs) + size_t(k)] = get(i, j, k);
    delete[] data;
    data = cells;
    x_size = ys;
    y_size = xs;
    int32_t old_x_offset = x_offset;
    // The new x range is the old y range mirrored: y_offset 0 with ys 4 gives x_offset -4, a box
    // from -4 to 0.
    x_offset = wrap_int32(-int64_t(y_offset) - int64_t(ys));
    y_offset = old_x_offset;
    update_box();
}

bool VoxelFile::optimize()
{
    int xs = x_size, ys = y_size, zs = z_size;
    if (get_cell_count() == 0) {
        // Nothing to find (an axis of a cell-less grid may still be long).
        return resize(xs, ys, zs, 0, 0, 0);
    }
    int min_x = xs, min_y = ys, min_z = zs;
    // The outer conditions stop the scan once a solid cell is found, and the break leaves the
    // innermost loop; each scan finds the lowest layer holding a solid cell.
    for (int x = 0; x < xs && min_x == xs; x++)
        for (int y = 0; y < ys && min_x == xs; y++)
            for (int z = 0; z < zs; z++)
                if (get(x, y, z) != VOXEL_EMPTY) {
                    min_x = x;
                    break;
                }
    for (int y = 0; y < ys && min_y == ys; y++)
        for (int x = 0; x < xs && min_y == ys; x++)
            for (int z = 0; z < zs; z++)
                if (get(x, y, z) != VOXEL_EMPTY) {
                    min_y = y;
                    break;
                }
    for (int z = 0; z < zs && min_z == zs; z++)
        for (int x = 0; x < xs && min_z == zs; x++)
            for (int y = 0; y < ys; y++)
                if (get(x, y, z) != VOXEL_EMPTY) {
                    min_z = z;
                    break;
                }
    // If no cell is solid, each minimum stays at its size and each maximum one below it, giving
    // the same resize(xs, ys, zs, 0, 0, 0) as the branch above.
    int max_x = min_x - 1, max_y = min_y - 1, max_z = min_z - 1;
    // The scans for maxima start at the minima, since no solid cell lies below them on any axis.
    for (int x = xs - 1; x >= min_x && max_x == min_x - 1; x--)
        for (int y = min_y; y < ys && max_x == min_x - 1; y++)
            for (int z = min_z; z < zs; z++)
                if (get(x, y, z) != VOXEL_EMPTY) {
                    max_x = x;
                    break;
                }
    for (int y = ys - 1; y >= min_y && max_y == min_y - 1; y--)
        for (int x = min_x; x < xs && max_y == min_y - 1; x++)
            for (int z = min_z; z < zs; z++)
                if (get(x, y, z) != VOXEL_EMPTY) {
                    max_y = y;
                    break;
                }
    for (int z = zs - 1; z >= min_z && max_z == min_z - 1; z--)
        for (int x = min_x; x < xs && max_z == min_z - 1; x++)
            for (int y = min_y; y < ys; y++)
                if (get(x, y, z) != VOXEL_EMPTY) {
                    max_z = z;
                    break;
                }
    // Solid cells only at x 2 to 4 in a 10-wide grid give a shift of 2 and a length of 3 on that
    // axis.
    return resize(min_x, min_y, min_z, max_x - min_x + 1, max_y - min_y + 1, max_z - min_z + 1);
}

void VoxelFile::add_point(const std::string& name, int x, int y, int z)
{
    // Duplicate names are kept; get_point returns the first of them.
    points.emplace_back(name, x, y, z);
}

void VoxelFile::remove_point(int index)
{
    // An index out of range is ignored.
    if (index < 0 || size_t(index) >= points.size())
        return;
    points.erase(points.begin() + index);
}

ReferencePoint* VoxelFile::get_point(const std::string& name)
{
    // The returned pointer points into the vector, so add_point, remove_point, reset and a
    // successful load all may invalidate it.
    for (ReferencePoint& point : points)
        if (point.name == name)
            return &point;
    return nullptr;
}

World::ModelShape* VoxelFile::get_shape(float scale)
{
    // Shapes are keyed on the exact float scale; each is made once, owned by this model and
    // deleted with it.
    auto found = shapes.find(scale);
    if (found != shapes.end())
        return found->second;
    World::ModelShape* shape = new World::ModelShape(this, scale);
    shapes[scale] = shape;
    return shape;
}

bool VoxelFile::load(const std::string& path)
{
    PHYSFS_File* fp = PHYSFS_openRead(path.c_str());
    if (fp == nullptr) {
        print_filesystem_error(path.c_str());
        return false;
    }
    bool ok = load_fp(fp);
    PHYSFS_close(fp);
    if (!ok)
        std::printf("Could not load model: %s\n", printable(path).c_str());
    std::fflush(stdout);
    return ok;
}

namespace {

// Callers pass sizes already accepted by is_readable_voxel_size, so none is negative.
size_t get_cell_count_of(const int32_t sizes[3])
{
    return size_t(sizes[0]) * size_t(sizes[1]) * size_t(sizes[2]);
}

// The fixed header: three sizes, then three offsets.
struct VoxelHeader
{
    int32_t sizes[3], offsets[3];
};

// Twenty-four bytes: sizes at 0, 4 and 8, offsets at 12, 16 and 20, each a little-endian int32.
bool read_header(FileStream& stream, VoxelHeader& out)
{
    unsigned char header[HEADER_SIZE];
    if (!stream.read(header, HEADER_SIZE))
        return false;
    for (int i = 0; i < 3; i++) {
        out.sizes[i] = decode_int32(header + 4 * i);
        out.offsets[i] = decode_int32(header + 12 + 4 * i);
    }
    return true;
}

// The cells and the palette, when the sizes are readable and the file holds
// that many bytes after the header; the cells are null otherwise.
unsigned char* read_cells(FileStream& stream, const int32_t sizes[3], unsigned char colors[PALETTE_SIZE])
{
    // Any axis may be long: the cells must only be there in the file (which
    // bounds the allocation) and stay within the total cap.
    if (!is_readable_voxel_size(sizes[0], sizes[1], sizes[2]))
        return nullptr;
    size_t count = size_t(sizes[0]) * size_t(sizes[1]) * size_t(sizes[2]);
    size_t position = stream.tell(), length = stream.get_size();
    // The length is checked before allocating, so a header claiming a huge grid in a short file
    // allocates nothing; a 2 x 2 x 2 grid needs 8 + 768 = 776 bytes after the header. The first
    // test keeps the unsigned subtraction from wrapping.
    if (length < position || length - position < count + PALETTE_SIZE)
        return nullptr;

    unsigned char* cells = allocate_cells(count);
    if (cells == nullptr)
        return nullptr;
    // A grid without cells reads no cell bytes, matching save_fp, which writes none.
    if ((count > 0 && !stream.read(cells, count)) || !stream.read(colors, PALETTE_SIZE)) {
        delete[] cells;
        return nullptr;
    }
    return cells;
}

// The optional reference points after the palette: none when the file ends
// there, else a count and that many complete points.
bool read_points(FileStream& stream, std::vector<ReferencePoint>& out)
{
    // A file that ends right after the palette simply has no points.
    if (stream.at_end())
        return true;
    // The count is a single byte, so a file holds at most 255 points.
    unsigned char point_count = 0;
    bool ok = stream.read(&point_count, 1);
    for (int n = 0; ok && n < point_count; n++) {
        std::string point_name;
        char c;
        // Names run to a NUL byte; a file ending inside a name makes ok false and fails the whole
        // load.
        while ((ok = stream.read(&c, 1)) && c != '\0')
            point_name += c;
        unsigned char xyz[12];
        ok = ok && stream.read(xyz, sizeof(xyz));
        if (ok)
            out.emplace_back(point_name, decode_int32(xyz), decode_int32(xyz + 4), decode_int32(xyz + 8));
    }
    // Bytes after the last point are not examined.
    return ok;
}

} // namespace

// The whole file is read and checked before anything of the model changes:
// the sizes must be a valid grid whose cells and palette the file actually
// holds, and the optional points must be complete.
bool VoxelFile::load_fp(PHYSFS_File* fp)
{
    FileStream stream(fp);
    VoxelHeader header;
    if (!read_header(stream, header))
        return false;
    unsigned char colors[PALETTE_SIZE];
    unsigned char* cells = read_cells(stream, header.sizes, colors);
    if (cells == nullptr)
        return false;
    std::vector<ReferencePoint> new_points;
    if (!read_points(stream, new_points)) {
        delete[] cells;
        return false;
    }

    // Only now, with every read done, is the model changed; a failure before here leaves data,
    // sizes, palette and points untouched.
    delete[] data;
    data = cells;
    solid_count = count_solid(cells, get_cell_count_of(header.sizes));
    x_size = header.sizes[0];
    y_size = header.sizes[1];
    z_size = header.sizes[2];
    x_offset = header.offsets[0];
    y_offset = header.offsets[1];
    z_offset = header.offsets[2];
    for (int i = 0; i < 256; i++)
        palette[i] = RGBColor(colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]);
    points = std::move(new_points);
    update_box();
    return true;
}

bool VoxelFile::save(const std::string& path)
{
    // The point count is written as one byte, so an oversized list is refused before the save file
    // is even opened.
    if (points.size() > VOXEL_MAX_POINTS) {
        std::printf("Could not save model: %s (more than %zu reference points)\n", printable(path).c_str(),
            VOXEL_MAX_POINTS);
        std::fflush(stdout);
        return false;
    }
    PHYSFS_File* fp = open_save_file(path);
    if (fp == nullptr)
        return false;
    bool ok = finish_save_file(fp, path, save_fp(fp));
    if (!ok) {
        std::printf("Could not save model: %s\n", printable(path).c_str());
        std::fflush(stdout);
    }
    return ok;
}

bool VoxelFile::save_fp(PHYSFS_File* fp)
{
    // The same cap, for callers that use save_fp directly.
    if (points.size() > VOXEL_MAX_POINTS)
        return false;
    FileStream stream(fp);
    // The order mirrors read_header: three sizes, then three offsets.
    stream.write_int32(x_size);
    stream.write_int32(y_size);
    stream.write_int32(z_size);
    stream.write_int32(x_offset);
    stream.write_int32(y_offset);
    stream.write_int32(z_offset);
    size_t count = get_cell_count();
    if (count > 0)
        stream.write(data, count);
    unsigned char colors[PALETTE_SIZE];
    for (int i = 0; i < 256; i++) {
        colors[3 * i] = palette[i].r;
        colors[3 * i + 1] = palette[i].g;
        colors[3 * i + 2] = palette[i].b;
    }
    stream.write(colors, PALETTE_SIZE);
    // Write errors are not checked one by one; the stream's failure flag is read once at the end.
    stream.write_uint8(uint8_t(points.size()));
    for (const ReferencePoint& point : points) {
        stream.write_string(point.name);
        stream.write_int32(point.x);
        stream.write_int32(point.y);
        stream.write_int32(point.z);
    }
    return !stream.get_write_failed();
}

bool has_solid_cell(const VoxelFile& file)
{
    return file.has_solid_cell();
}

VoxelFile* load_voxel(const std::string& name)
{
    // A cached name returns the shared instance before the name check; every cached name passed
    // that check when it was first loaded.
    auto& cache = get_voxel_cache();
    auto found = cache.find(name);
    if (found != cache.end())
        return found->second;
    if (!is_safe_name(name)) {
        std::printf("Refused unsafe model name: %s\n", printable(name).c_str());
        std::fflush(stdout);
        return nullptr;
    }
    std::string path = get_voxel_path(name);
    PHYSFS_File* fp = PHYSFS_openRead(path.c_str());
    if (fp == nullptr) {
        print_filesystem_error(path.c_str());
        return nullptr;
    }
    // Only a successful load is cached, so a failed name is tried again on the next call.
    VoxelFile* voxel = new VoxelFile();
    bool ok = voxel->load_fp(fp);
    PHYSFS_close(fp);
    if (!ok) {
        std::printf("Could not load model: %s\n", printable(path).c_str());
        std::fflush(stdout);
        delete voxel;
        return nullptr;
    }
    voxel->name = name;
    cache[name] = voxel;
    return voxel;
}

void reload_voxels()
{
    // Models are reloaded in place, so pointers already handed out stay valid; since load_fp
    // commits only on success, a failed file leaves its model as it was.
    for (auto& entry : get_voxel_cache()) {
        std::string path = get_voxel_path(entry.first);
        PHYSFS_File* fp = PHYSFS_openRead(path.c_str());
        if (fp == nullptr) {
            print_filesystem_error(path.c_str());
            continue;
        }
        bool ok = entry.second->load_fp(fp);
        PHYSFS_close(fp);
        if (!ok) {
            std::printf("Could not load model: %s\n", printable(path).c_str());
            std::fflush(stdout);
            continue;
        }
#ifdef BF_CLIENT
        entry.second->get_model();
        entry.second->update_model();
#endif
    }
}
