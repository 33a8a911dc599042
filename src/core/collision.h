// Collision descriptors and ray/box tests against map items and voxel models.
#pragma once

#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>

class VoxelFile;

// No NaN or infinite component: the guard of every ray and box input.
inline bool is_finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

enum CollisionType : int32_t { AABB_COLLISION = 0, VOXEL_COLLISION = 1, RAY_COLLISION = 2 };

// Face of a ray hit: 2 * axis + side (axis 0 = x, 1 = y, 2 = z). Which side
// the low value of a pair means differs between the box test (the side the
// ray enters through: 0 = low x plane) and the voxel walk (the direction of
// the last step: 1 = stepped towards +x).
enum Face : int32_t { FACE_X0 = 0, FACE_X1 = 1, FACE_Y0 = 2, FACE_Y1 = 3, FACE_Z0 = 4, FACE_Z1 = 5 };

// Tagged descriptor record; code that holds a Collision* looks at `type`.
// The destructor is virtual so an owner may delete any kind through the base.
class Collision
{
public:
    CollisionType type;

    explicit Collision(CollisionType type);
    virtual ~Collision();
};

// An axis-aligned box in world space.
class AABBCollision : public Collision
{
public:
    glm::vec3 min, max;

    AABBCollision();
    AABBCollision(const glm::vec3& min, const glm::vec3& max);
    void set(const glm::vec3& min, const glm::vec3& max);
    void get_box(glm::vec3& min, glm::vec3& max) const;
};

// A voxel model placed at `pos` with `scale` world units per model unit.
// The model is not owned and may be null (a model that failed to load);
// queries skip such a descriptor, and one whose scale is not finite and
// positive.
class VoxelCollision : public Collision
{
public:
    glm::vec3 pos;
    float scale;
    VoxelFile* voxel;

    VoxelCollision();
    VoxelCollision(VoxelFile* voxel, const glm::vec3& pos, float scale);
    void set(VoxelFile* voxel, const glm::vec3& pos, float scale);
    // World-space box of the model; pos twice when there is no model.
    void get_box(glm::vec3& min, glm::vec3& max) const;
    // True when the queries may walk this descriptor.
    bool is_usable() const;
};

// A ray from `origin` along `direction` (any length).
class RayCollision : public Collision
{
public:
    glm::vec3 origin, direction;

    RayCollision(const glm::vec3& origin, const glm::vec3& direction);
};

// Slab test; on true `t` is the ray parameter of the entry point (0 when the
// origin is inside). A zero or non-finite direction, or a non-finite origin,
// never hits.
bool test_ray_aabb(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& min,
    const glm::vec3& max, float& t);
// Ray against box: `hit` is the entry point, `face` the entry side.
bool raytrace(RayCollision* ray, AABBCollision* box, glm::vec3& hit, Face& face);
// Ray against a placed model's cells: `hit` is the world position of the hit
// cell's low corner, `face` the direction of the last step of the walk.
bool raytrace(RayCollision* ray, VoxelCollision* model, glm::vec3& hit, Face& face);
// Does the box overlap a non-empty cell of the placed model (touching does
// not count).
bool intersects(AABBCollision* box, VoxelCollision* model);
