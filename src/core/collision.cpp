// Collision descriptors and ray/box tests against map items and voxel models.
#include "collision.h"

#include <cmath>
#include <limits>

#include "voxel.h"

namespace {

const float INF = std::numeric_limits<float>::infinity();

// Rays that can be traced at all: finite and with some direction (a
// component whose reciprocal overflows counts as zero).
bool is_traceable(const glm::vec3& origin, const glm::vec3& direction)
{
    if (!is_finite(origin) || !is_finite(direction))
        return false;
    for (int c = 0; c < 3; c++)
        if (std::isfinite(1.0f / direction[c]))
            return true;
    return false;
}

// The slab computation shared by the box tests. Per axis, near/far are the
// ray parameters of the two planes and min_side tells whether the near one
// is the min plane. A zero direction component leaves the axis open when the
// origin lies strictly between its planes; outside them, or exactly on one
// (where the product would be 0 * inf), the box is missed.
struct Slab
{
    float near[3], far[3];
    bool min_side[3];
    float t_enter, t_exit;
};

bool compute_slab(
    const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& min, const glm::vec3& max, Slab& s)
{
    if (!is_traceable(origin, direction) || !is_finite(min) || !is_finite(max))
        return false;
    for (int c = 0; c < 3; c++) {
        // A component so small that its reciprocal overflows counts as zero.
        float inv = 1.0f / direction[c];
        if (!std::isfinite(inv)) {
            if (!(origin[c] > min[c] && origin[c] < max[c]))
                return false;
            s.near[c] = -INF;
            s.far[c] = INF;
            s.min_side[c] = true;
            continue;
        }
        float a = (min[c] - origin[c]) * inv;
        float b = (max[c] - origin[c]) * inv;
        s.min_side[c] = a <= b;
        s.near[c] = a <= b ? a : b;
        s.far[c] = a <= b ? b : a;
    }
    s.t_enter = std::fmax(std::fmax(s.near[0], s.near[1]), s.near[2]);
    s.t_exit = std::fmin(std::fmin(s.far[0], s.far[1]), s.far[2]);
    return !(s.t_exit < 0.0f || s.t_enter > s.t_exit);
}

} // namespace

Collision::Collision(CollisionType type) : type(type)
{ }

Collision::~Collision() = default;

AABBCollision::AABBCollision() : Collision(AABB_COLLISION), min(0.0f), max(0.0f)
{ }

AABBCollision::AABBCollision(const glm::vec3& min, const glm::vec3& max)
    : Collision(AABB_COLLISION), min(min), max(max)
{ }

void AABBCollision::set(const glm::vec3& min, const glm::vec3& max)
{
    this->min = min;
    this->max = max;
}

void AABBCollision::get_box(glm::vec3& min, glm::vec3& max) const
{
    min = this->min;
    max = this->max;
}

VoxelCollision::VoxelCollision() : Collision(VOXEL_COLLISION), pos(0.0f), scale(0.0f), voxel(nullptr)
{ }

VoxelCollision::VoxelCollision(VoxelFile* voxel, const glm::vec3& pos, float scale)
    : Collision(VOXEL_COLLISION), pos(pos), scale(scale), voxel(voxel)
{ }

void VoxelCollision::set(VoxelFile* voxel, const glm::vec3& pos, float scale)
{
    this->voxel = voxel;
    this->pos = pos;
    this->scale = scale;
}

void VoxelCollision::get_box(glm::vec3& min, glm::vec3& max) const
{
    if (voxel == nullptr) {
        min = max = pos;
        return;
    }
    min = pos + voxel->min * scale;
    max = pos + voxel->max * scale;
}

bool VoxelCollision::is_usable() const
{
    return voxel != nullptr && std::isfinite(scale) && scale > 0.0f && is_finite(pos)
        && (voxel->data != nullptr || voxel->get_cell_count() == 0);
}

RayCollision::RayCollision(const glm::vec3& origin, const glm::vec3& direction)
    : Collision(RAY_COLLISION), origin(origin), direction(direction)
{ }

bool test_ray_aabb(
    const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& min, const glm::vec3& max, float& t)
{
    Slab s;
    if (!compute_slab(origin, direction, min, max, s))
        return false;
    t = s.t_enter < 0.0f ? 0.0f : s.t_enter;
    return true;
}

bool raytrace(RayCollision* ray, AABBCollision* box, glm::vec3& hit, Face& face)
{
    if (ray == nullptr || box == nullptr)
        return false;
    Slab s;
    if (!compute_slab(ray->origin, ray->direction, box->min, box->max, s))
        return false;
    // Ties go to the later axis.
    int axis;
    if (s.near[0] > s.near[1] && s.near[0] > s.near[2])
        axis = 0;
    else if (s.near[1] > s.near[2])
        axis = 1;
    else
        axis = 2;
    float t = s.t_enter < 0.0f ? 0.0f : s.t_enter;
    hit = ray->origin + ray->direction * t;
    face = Face(2 * axis + (s.min_side[axis] ? 0 : 1));
    return true;
}

namespace {

// A ray's walk through the cells of a model's grid, one axis crossing at a
// time: the cell it is in, the step along each axis (0 where the ray runs
// parallel), the ray parameter of the next crossing and between crossings,
// and the face a crossing on that axis enters through.
struct GridWalk
{
    int cell[3], step[3];
    float t_max[3], t_delta[3];
    Face axis_face[3];
};

// The ray in model space. The direction only sets the ray's
// parametrisation, so it is normalised: the back-off in raytrace is then
// 0.001 model units whatever length the caller passed.
bool to_model_space(const RayCollision* ray, const VoxelCollision* model, glm::vec3& origin, glm::vec3& dir)
{
    origin = (ray->origin - model->pos) / model->scale;
    dir = ray->direction;
    double len = std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z);
    dir = glm::vec3(float(dir.x / len), float(dir.y / len), float(dir.z / len));
    for (int c = 0; c < 3; c++)
        if (!std::isfinite(1.0f / dir[c]))
            dir[c] = 0.0f;
    return is_traceable(origin, dir);
}

// Sets up the walk from p, the start relative to the grid's corner.
bool start_grid_walk(const glm::vec3& p, const glm::vec3& dir, const int size[3], GridWalk& w)
{
    for (int c = 0; c < 3; c++) {
        // The start lies just outside or inside the box; anything else is a
        // precision wreck of a far-away ray.
        if (!(p[c] >= -1.0f && p[c] <= float(size[c]) + 1.0f))
            return false;
        float f = std::floor(p[c]);
        w.cell[c] = int(f);
        w.t_delta[c] = 1.0f / std::fabs(dir[c]);
        if (dir[c] > 0.0f) {
            w.step[c] = 1;
            w.t_max[c] = float((double(f) + 1.0 - double(p[c])) * double(w.t_delta[c]));
            w.axis_face[c] = Face(2 * c + 1);
        } else if (dir[c] < 0.0f) {
            w.step[c] = -1;
            w.t_max[c] = float((double(p[c]) - double(f)) * double(w.t_delta[c]));
            w.axis_face[c] = Face(2 * c);
        } else {
            w.step[c] = 0;
            w.t_max[c] = w.t_delta[c];
            w.axis_face[c] = Face(2 * c);
        }
    }
    return true;
}

// Walks until the first solid cell, left in w.cell with the face it was
// entered through; false when the ray leaves the grid first.
bool walk_to_solid_cell(const VoxelFile* voxel, const int size[3], GridWalk& w, Face& entered)
{
    // Each step enters a new cell, so crossing the grid takes at most one
    // step per cell along each axis plus the entry.
    long long max_steps = (long long)size[0] + size[1] + size[2] + 3;
    for (long long n = 0; n < max_steps; n++) {
        int c;
        if (w.t_max[0] <= w.t_max[1] && w.t_max[0] <= w.t_max[2])
            c = 0;
        else if (w.t_max[1] <= w.t_max[2])
            c = 1;
        else
            c = 2;
        if (w.step[c] == 0)
            return false;
        w.cell[c] += w.step[c];
        if ((w.step[c] > 0 && w.cell[c] >= size[c]) || (w.step[c] < 0 && w.cell[c] < 0))
            return false;
        w.t_max[c] += w.t_delta[c];
        if (voxel->is_inside(w.cell[0], w.cell[1], w.cell[2])
            && voxel->get(w.cell[0], w.cell[1], w.cell[2]) != VOXEL_EMPTY) {
            entered = w.axis_face[c];
            return true;
        }
    }
    return false;
}

} // namespace

bool raytrace(RayCollision* ray, VoxelCollision* model, glm::vec3& hit, Face& face)
{
    if (ray == nullptr || model == nullptr || !model->is_usable())
        return false;
    if (!is_traceable(ray->origin, ray->direction))
        return false;
    VoxelFile* voxel = model->voxel;
    const int size[3] = {voxel->x_size, voxel->y_size, voxel->z_size};
    const int offset[3] = {voxel->x_offset, voxel->y_offset, voxel->z_offset};

    glm::vec3 origin, dir;
    if (!to_model_space(ray, model, origin, dir))
        return false;
    float t;
    if (!test_ray_aabb(origin, dir, voxel->min, voxel->max, t))
        return false;
    t -= 0.001f;
    glm::vec3 p = origin + dir * t - voxel->min;

    GridWalk walk;
    Face entered = FACE_X0;
    if (!start_grid_walk(p, dir, size, walk) || !walk_to_solid_cell(voxel, size, walk, entered))
        return false;
    const int* cell = walk.cell;
    glm::vec3 corner(float(cell[0]) + float(offset[0]), float(cell[1]) + float(offset[1]),
        float(cell[2]) + float(offset[2]));
    hit = model->pos + corner * model->scale;
    face = entered;
    return true;
}

bool intersects(AABBCollision* box, VoxelCollision* model)
{
    if (box == nullptr || model == nullptr || !model->is_usable())
        return false;
    if (!is_finite(box->min) || !is_finite(box->max))
        return false;
    VoxelFile* voxel = model->voxel;
    glm::vec3 bmin = (box->min - model->pos) / model->scale;
    glm::vec3 bmax = (box->max - model->pos) / model->scale;
    int lo[3], hi[3];
    for (int c = 0; c < 3; c++) {
        if (voxel->min[c] > bmax[c] || bmin[c] > voxel->max[c])
            return false;
        // Clamped to the model box, so these stay within [0, size].
        lo[c] = int(std::floor(std::fmax(bmin[c], voxel->min[c]) - voxel->min[c]));
        hi[c] = int(std::ceil(std::fmin(bmax[c], voxel->max[c]) - voxel->min[c]));
    }
    for (int x = lo[0]; x < hi[0]; x++)
        for (int y = lo[1]; y < hi[1]; y++)
            for (int z = lo[2]; z < hi[2]; z++)
                if (voxel->is_inside(x, y, z) && voxel->get(x, y, z) != VOXEL_EMPTY)
                    return true;
    return false;
}
