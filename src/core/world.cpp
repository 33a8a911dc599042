// The physics-backed world (namespace World): objects, characters and entities over Bullet.
#include "world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include <LinearMath/btQuickprof.h>

#include "voxel.h"
#include "world_character.h"

namespace World {

// Process-wide shapes. They live for the whole run and are released with the
// program.
btEmptyShape empty_shape;
BoxShape common_entity_shape(glm::vec3(-20.0f, -20.0f, 0.0f), glm::vec3(20.0f, 20.0f, 20.0f));

BoxShape* get_bullet_shape()
{
    static BoxShape* shape = new BoxShape(4.0f);
    return shape;
}

BoxShape* get_rocket_shape()
{
    static BoxShape* shape = new BoxShape(4.0f);
    return shape;
}

BoxShape* get_block_shape()
{
    static BoxShape* shape = new BoxShape(32.0f);
    return shape;
}

CapsuleShape* get_character_shape()
{
    static CapsuleShape* shape = new CapsuleShape(CHARACTER_RADIUS, CHARACTER_HEIGHT);
    return shape;
}

#ifdef BF_CLIENT
BoxShape* get_tracer_shape()
{
    static BoxShape* shape = new BoxShape(5.0f);
    return shape;
}

BoxShape* get_particle_shape()
{
    static BoxShape* shape = new BoxShape(5.5f);
    return shape;
}
#endif

// A 31.8 cube, so a block fits flush between neighbours 32 units apart. Never
// added to a world.
static btCollisionObject* get_block_probe()
{
    static btBoxShape* probe_shape = new btBoxShape(btVector3(15.9f, 15.9f, 15.9f));
    static btCollisionObject* probe = [] {
        btCollisionObject* object = new btCollisionObject();
        object->setCollisionShape(probe_shape);
        return object;
    }();
    return probe;
}

static inline WorldObject* get_object(const btCollisionObject* object)
{
    if (object == nullptr)
        return nullptr;
    return static_cast<WorldObject*>(object->getUserPointer());
}

// Collision shapes

CollisionShape::CollisionShape(btCollisionShape* shape) : shape(shape)
{ }

CollisionShape::~CollisionShape()
{
    delete shape;
}

btCollisionShape* CollisionShape::get_shape(glm::vec3& offset)
{
    offset = glm::vec3(0.0f);
    return shape;
}

BoxShape::BoxShape(float size)
    : CollisionShape(new btBoxShape(btVector3(size, size, size) * 0.5f)), center(0.0f)
{ }

BoxShape::BoxShape(const glm::vec3& min, const glm::vec3& max)
    : CollisionShape(new btBoxShape(to_bt((max - min) * 0.5f))), center((min + max) * 0.5f)
{ }

btCollisionShape* BoxShape::get_shape(glm::vec3& offset)
{
    offset = center;
    return shape;
}

CapsuleShape::CapsuleShape(float radius, float height)
    : CollisionShape(new btCapsuleShapeZ(radius, height)), offset(0.0f, 0.0f, height * 0.5f + radius)
{ }

btCollisionShape* CapsuleShape::get_shape(glm::vec3& out)
{
    out = offset;
    return shape;
}

namespace {

// A block of solid cells: its lowest corner and its extent, in cells.
struct CellBox
{
    int x, y, z, dx, dy, dz;
};

// The solid cells, interior included, merged greedily into boxes: runs
// along z, widened along y, then along x. One box per flat run instead of
// one per cell leaves no seams inside a face for sliding bodies to catch
// on, and keeps huge models cheap to build and to collide with.
class CellMerger
{
public:
    explicit CellMerger(const VoxelFile* voxel);
    std::vector<CellBox> merge();

private:
    const int sx, sy, sz;
    const unsigned char* data;
    std::vector<bool> taken;

    size_t index(int x, int y, int z) const { return (size_t(x) * sy + y) * sz + z; }
    bool open(size_t i) const { return data[i] != VOXEL_EMPTY && !taken[i]; }
    bool open_run(int x, int y, int z, int dz) const;
    CellBox grow_box(int x, int y, int z) const;
    void take(const CellBox& b);
};

CellMerger::CellMerger(const VoxelFile* voxel)
    : sx(voxel->x_size), sy(voxel->y_size), sz(voxel->z_size), data(voxel->data),
      taken(size_t(sx) * sy * sz, false)
{ }

std::vector<CellBox> CellMerger::merge()
{
    std::vector<CellBox> boxes;
    for (int x = 0; x < sx; x++) {
        for (int y = 0; y < sy; y++) {
            for (int z = 0; z < sz; z++) {
                if (!open(index(x, y, z)))
                    continue;
                CellBox b = grow_box(x, y, z);
                take(b);
                boxes.push_back(b);
            }
        }
    }
    return boxes;
}

bool CellMerger::open_run(int x, int y, int z, int dz) const
{
    const size_t first = index(x, y, z);
    for (int k = 0; k < dz; k++) {
        if (!open(first + k))
            return false;
    }
    return true;
}

// The box grown from an open cell: along z, then y, then x.
CellBox CellMerger::grow_box(int x, int y, int z) const
{
    int dz = 1;
    while (z + dz < sz && open(index(x, y, z + dz)))
        dz++;
    int dy = 1;
    while (y + dy < sy && open_run(x, y + dy, z, dz))
        dy++;
    int dx = 1;
    for (; x + dx < sx; dx++) {
        bool slab = true;
        for (int j = 0; j < dy && slab; j++)
            slab = open_run(x + dx, y + j, z, dz);
        if (!slab)
            break;
    }
    return CellBox {x, y, z, dx, dy, dz};
}

void CellMerger::take(const CellBox& b)
{
    for (int i = 0; i < b.dx; i++)
        for (int j = 0; j < b.dy; j++)
            for (int k = 0; k < b.dz; k++)
                taken[index(b.x + i, b.y + j, b.z + k)] = true;
}

// One child per box, placed in model space at the scale. Boxes of one size
// share one Bullet shape, which lands in owned.
void add_box_children(btCompoundShape* compound, const std::vector<CellBox>& boxes, const VoxelFile* voxel,
    float scale, std::vector<btCollisionShape*>& owned)
{
    std::map<std::array<int, 3>, btBoxShape*> by_size;
    btTransform transform;
    transform.setIdentity();
    for (const CellBox& b : boxes) {
        btBoxShape*& box = by_size[{b.dx, b.dy, b.dz}];
        if (box == nullptr) {
            box = new btBoxShape(btVector3(float(b.dx), float(b.dy), float(b.dz)) * (scale * 0.5f));
            owned.push_back(box);
        }
        // A model file may hold any int32 offset: sum in 64 bits.
        transform.setOrigin(btVector3((float(int64_t(b.x) + voxel->x_offset) + float(b.dx) * 0.5f) * scale,
            (float(int64_t(b.y) + voxel->y_offset) + float(b.dy) * 0.5f) * scale,
            (float(int64_t(b.z) + voxel->z_offset) + float(b.dz) * 0.5f) * scale));
        compound->addChildShape(transform, box);
    }
}

} // namespace

ModelShape::ModelShape(VoxelFile* voxel, float scale)
{
    shape = new btCompoundShape(true);
    // A model without cells, or a scale that is not finite and positive,
    // gives an empty shape: a zero or NaN box would poison the broadphase.
    if (voxel == nullptr || voxel->data == nullptr || voxel->get_cell_count() == 0 || !std::isfinite(scale)
        || scale <= 0.0f)
        return;
    std::vector<CellBox> boxes = CellMerger(voxel).merge();
    add_box_children(static_cast<btCompoundShape*>(shape), boxes, voxel, scale, boxes_owned);
}

ModelShape::~ModelShape()
{
    delete shape;
    shape = nullptr;
    for (btCollisionShape* box : boxes_owned)
        delete box;
}

// Query callbacks

ClosestRayCallback::ClosestRayCallback(const btVector3& from, const btVector3& to, bool shootable)
    : btCollisionWorld::ClosestRayResultCallback(from, to), shootable(shootable)
{
    m_closestHitFraction = 1.0f;
    m_collisionFilterGroup = RAY_GROUP;
    m_collisionFilterMask = shootable ? SHOOTABLE_RAY_MASK : RAY_MASK;
    m_flags = 0;
}

bool ClosestRayCallback::needsCollision(btBroadphaseProxy* proxy) const
{
#ifdef BF_CLIENT
    if (shootable) {
        btCollisionObject* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        WorldObject* world_object = get_object(object);
        if (world_object != nullptr && world_object->type == MODEL_OBJECT
            && static_cast<ModelObject*>(world_object)->hide)
            return false;
    }
#endif
    return btCollisionWorld::ClosestRayResultCallback::needsCollision(proxy);
}

ContactSensorCallback::ContactSensorCallback() : hit(false)
{ }

btScalar ContactSensorCallback::addSingleResult(
    btManifoldPoint&, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*, int, int)
{
    hit = true;
    return 0.0f;
}

AABBSensorCallback::AABBSensorCallback(
    int group, int mask, std::vector<WorldObject*>& out, btCollisionObject* query)
    : out(out), query(query)
{
    m_collisionFilterGroup = group;
    m_collisionFilterMask = mask;
}

btScalar AABBSensorCallback::addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
    const btCollisionObjectWrapper* b, int, int)
{
    const btCollisionObject* other = a->getCollisionObject();
    if (other == query)
        other = b->getCollisionObject();
    WorldObject* object = get_object(other);
    if (object != nullptr && std::find(out.begin(), out.end(), object) == out.end())
        out.push_back(object);
    return 0.0f;
}

// World

// Two static bodies never touch (Bullet skips the pair in the narrow phase),
// but their pair would still be kept and visited on every step; blocks lie
// side by side by the thousand, so such pairs are never made.
struct StaticPairFilter : public btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
    {
        if ((a->m_collisionFilterGroup & b->m_collisionFilterMask) == 0
            || (b->m_collisionFilterGroup & a->m_collisionFilterMask) == 0)
            return false;
        auto* object_a = static_cast<btCollisionObject*>(a->m_clientObject);
        auto* object_b = static_cast<btCollisionObject*>(b->m_clientObject);
        return !(object_a != nullptr && object_b != nullptr && object_a->isStaticObject()
            && object_b->isStaticObject());
    }
};
static StaticPairFilter static_pair_filter;

static void tick_callback(btDynamicsWorld* dynamics_world, btScalar step)
{
    static_cast<World*>(dynamics_world->getWorldUserInfo())->on_tick(step);
}

// Bullet times every zone of its step for its own profiler, which nothing
// here reads.
static void skip_profile_zone(const char*)
{ }
static void skip_profile_zone_end()
{ }

World::World() : tick(0), map_generation(0)
{
    btSetCustomEnterProfileZoneFunc(skip_profile_zone);
    btSetCustomLeaveProfileZoneFunc(skip_profile_zone_end);
    btDefaultCollisionConstructionInfo info;
    collision_configuration = new btDefaultCollisionConfiguration(info);
    make_dynamics_world();
}

void World::make_dynamics_world()
{
    dispatcher = new btCollisionDispatcher(collision_configuration);
    register_compound_algorithm(dispatcher, collision_configuration);
    broadphase = new btDbvtBroadphase();
    solver = new btSequentialImpulseConstraintSolver();
    dynamics_world = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, collision_configuration);
#ifdef BF_CLIENT
    dynamics_world->setDebugDrawer(&debug_draw);
#endif
    dynamics_world->setGravity(btVector3(0.0f, 0.0f, -600.0f));
    dynamics_world->setInternalTickCallback(tick_callback, this);
    // Static bodies keep their bounds until something moves them (set_position
    // refreshes them), so each step only updates the moving ones.
    dynamics_world->setForceUpdateAllAabbs(false);
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&static_pair_filter);
}

World::~World()
{
#ifdef BF_CLIENT
    // First, so the objects going below report to nothing.
    block_listener = nullptr;
#endif
    delete_objects();
    delete_dynamics_world();
    delete collision_configuration;
}

void World::delete_objects()
{
    // Take the list first, so a destructor that walks the world's objects
    // never meets one that is already gone.
    std::vector<WorldObject*> old;
    old.swap(objects);
    for (WorldObject* object : old)
        delete object;
}

void World::delete_dynamics_world()
{
    delete dynamics_world;
    delete solver;
    delete broadphase;
    delete dispatcher;
}

void World::reset()
{
    map_generation++;
    delete_objects();
    contact_points.clear();
    contact_pairs.clear();
    object_pass.clear();
    tick = 0;
    map.clear();
    // Bullet's state anew (proxy ids, pair cache, the time left over between
    // sub-steps), so the next game runs as in a new world. The collision
    // configuration stays: its pools are most of what a new world costs, and
    // they hold nothing once the bodies are gone.
    delete_dynamics_world();
    make_dynamics_world();
}

void World::update(float dt)
{
    // A NaN would stay in Bullet's accumulated time and stop the world for good.
    if (!std::isfinite(dt) || dt <= 0.0f)
        return;
    dynamics_world->stepSimulation(dt, MAX_SUB_STEPS, PHYSICS_STEP);
}

// The contacts of one manifold as seen at the start of the dispatch.
// Manifolds are copied before any callback runs, because destroying an
// object takes its body out of the Bullet world, and Bullet then frees and
// reorders the manifolds.
struct World::ContactPair
{
    WorldObject* a;
    WorldObject* b;
    size_t first_point;
    size_t point_count;
};

void World::on_tick(float step)
{
    tick = (tick >= 0xFFFFFFFEu) ? 0 : tick + 1;
    const unsigned int generation = map_generation;
    copy_contacts();
    if (!dispatch_contacts(generation))
        return;
    run_object_pass(step, generation);
}

void World::copy_contacts()
{
    std::vector<ContactPair>& pairs = contact_pairs;
    pairs.clear();
    std::vector<btManifoldPoint>& points = contact_points;
    points.clear();
    const int manifold_count = dispatcher->getNumManifolds();
    for (int i = 0; i < manifold_count; i++) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        WorldObject* a = get_object(manifold->getBody0());
        WorldObject* b = get_object(manifold->getBody1());
        const int point_count = manifold->getNumContacts();
        if (a == nullptr || b == nullptr || point_count <= 0)
            continue;
        pairs.push_back(ContactPair {a, b, points.size(), size_t(point_count)});
        for (int j = 0; j < point_count; j++)
            points.push_back(manifold->getContactPoint(j));
    }
}

bool World::dispatch_contacts(unsigned int generation)
{
    for (const ContactPair& pair : contact_pairs) {
        WorldObject* a = pair.a;
        WorldObject* b = pair.b;
        if (!a->collision_callback && !b->collision_callback)
            continue;
        if (a->destroyed || b->destroyed)
            continue;
        for (size_t j = 0; j < pair.point_count; j++) {
            btManifoldPoint& point = contact_points[pair.first_point + j];
            if (a->collision_callback)
                a->on_collision(b, point, true);
            if (map_generation != generation)
                return false;
            if (b->collision_callback)
                b->on_collision(a, point, false);
            if (map_generation != generation)
                return false;
            if (a->destroyed || b->destroyed)
                break;
        }
    }
    return true;
}

// The pass runs over a copy: objects made during the pass wait for the next
// sub-step, destroyed ones are deleted when the pass reaches them. The copy
// reuses the last sub-step's storage: a fresh one of a few thousand pointers
// costs more than the pass over the blocks it holds.
void World::run_object_pass(float step, unsigned int generation)
{
    std::vector<WorldObject*> pass;
    pass.swap(object_pass);
    pass.assign(objects.begin(), objects.end());
    for (size_t i = 0; i < pass.size();) {
        WorldObject* object = pass[i];
        if (!object->destroyed) {
            object->update(step);
            i++;
        } else {
            // A run of destroyed objects leaves the list in one sweep: nothing
            // runs between their deletions, and a removal of thousands of
            // blocks would cost a sweep each.
            size_t end = i + 1;
            while (end < pass.size() && pass[end]->destroyed)
                end++;
            std::vector<WorldObject*> run(pass.begin() + ptrdiff_t(i), pass.begin() + ptrdiff_t(end));
            std::sort(run.begin(), run.end());
            objects.erase(
                std::remove_if(objects.begin(), objects.end(),
                    [&run](WorldObject* o) { return std::binary_search(run.begin(), run.end(), o); }),
                objects.end());
            for (; i < end; i++)
                delete pass[i];
        }
        if (map_generation != generation)
            break;
    }
    pass.clear();
    object_pass.swap(pass);
}

void World::set_map(const std::string& name)
{
    map_generation++;
    std::vector<WorldObject*> old;
    old.swap(objects);
    for (WorldObject* object : old) {
        if (object->type == CHARACTER_OBJECT) {
            object->on_reset();
            objects.push_back(object);
        } else {
            delete object;
        }
    }
    map.load(get_map_path(name));
    for (MapObject* item : map.props)
        add_object(item);
}

void World::add_object(MapObject* item)
{
    if (item == nullptr || item->voxel == nullptr)
        return;
    new ModelObject(this, item->voxel, item->pos, item->scale);
}

WorldObject* World::test_ray(
    const glm::vec3& from, const glm::vec3& to, glm::vec3& hit_point, glm::vec3& hit_normal, bool shootable)
{
    if (!is_finite(from) || !is_finite(to))
        return nullptr;
    btVector3 bt_from = to_bt(from), bt_to = to_bt(to);
    ClosestRayCallback callback(bt_from, bt_to, shootable);
    dynamics_world->rayTest(bt_from, bt_to, callback);
    if (!callback.hasHit())
        return nullptr;
    hit_point = to_glm(callback.m_hitPointWorld);
    hit_normal = to_glm(callback.m_hitNormalWorld);
    return get_object(callback.m_collisionObject);
}

WorldObject* World::test_ray(const glm::vec3& from, const glm::vec3& to, bool shootable)
{
    glm::vec3 point, normal;
    return test_ray(from, to, point, normal, shootable);
}

void World::test_ray(const glm::vec3& from, const glm::vec3& to, std::vector<WorldObject*>& out)
{
    if (!is_finite(from) || !is_finite(to))
        return;
    btVector3 bt_from = to_bt(from), bt_to = to_bt(to);
    btCollisionWorld::AllHitsRayResultCallback callback(bt_from, bt_to);
    callback.m_collisionFilterGroup = RAY_GROUP;
    callback.m_collisionFilterMask = RAY_MASK;
    dynamics_world->rayTest(bt_from, bt_to, callback);
    for (int i = 0; i < callback.m_collisionObjects.size(); i++) {
        WorldObject* object = get_object(callback.m_collisionObjects[i]);
        if (object == nullptr || object->type != MODEL_OBJECT)
            continue;
        if (std::find(out.begin(), out.end(), object) == out.end())
            out.push_back(object);
    }
}

bool World::can_place_block(const glm::vec3& center)
{
    if (!is_finite(center))
        return false;
    btCollisionObject* probe = get_block_probe();
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(to_bt(center));
    probe->setWorldTransform(transform);
    ContactSensorCallback callback;
    callback.m_collisionFilterGroup = STATIC_GROUP;
    callback.m_collisionFilterMask = STATIC_MASK;
    dynamics_world->contactTest(probe, callback);
    return !callback.hit;
}

WorldObject* World::get_block(unsigned int n)
{
    for (WorldObject* object : objects) {
        if (object->type != BLOCK_OBJECT || object->destroyed)
            continue;
        if (n == 0)
            return object;
        n--;
    }
    return nullptr;
}

void World::get_blocks(const std::vector<uint32_t>& ordinals, std::vector<WorldObject*>& out)
{
    out.assign(ordinals.size(), nullptr);
    // The ordinals in ascending order, each with its place in the request: a
    // message of many ordinals costs one sort and one walk, not a walk each.
    std::vector<std::pair<uint32_t, size_t>> wanted;
    wanted.reserve(ordinals.size());
    for (size_t i = 0; i < ordinals.size(); i++)
        wanted.emplace_back(ordinals[i], i);
    std::sort(wanted.begin(), wanted.end());
    size_t next = 0;
    uint64_t ordinal = 0;
    for (WorldObject* object : objects) {
        if (next == wanted.size())
            break;
        if (object->type != BLOCK_OBJECT || object->destroyed)
            continue;
        for (; next < wanted.size() && wanted[next].first == ordinal; next++)
            out[wanted[next].second] = object;
        ordinal++;
    }
}

void World::test_aabb(const glm::vec3& center, float size, unsigned short group, unsigned short mask,
    std::vector<WorldObject*>& out)
{
    if (!is_finite(center) || !std::isfinite(size) || size <= 0.0f)
        return;
    btBoxShape box(btVector3(size, size, size) * 0.5f);
    btCollisionObject query;
    query.setCollisionShape(&box);
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(to_bt(center));
    query.setWorldTransform(transform);
    AABBSensorCallback callback(group, mask, out, &query);
    dynamics_world->contactTest(&query, callback);
}

void World::clear_owner(Character* owner)
{
    if (owner == nullptr)
        return;
    for (WorldObject* object : objects) {
        if (object->type == BULLET_OBJECT) {
            Bullet* bullet = dynamic_cast<Bullet*>(object);
            if (bullet != nullptr && bullet->owner == owner)
                bullet->owner = nullptr;
#ifdef BF_CLIENT
            Tracer* tracer = dynamic_cast<Tracer*>(object);
            if (tracer != nullptr && tracer->owner == owner)
                tracer->owner = nullptr;
#endif
        } else if (object->type == ROCKET_OBJECT) {
            Rocket* rocket = dynamic_cast<Rocket*>(object);
            if (rocket != nullptr && rocket->owner == owner)
                rocket->owner = nullptr;
        }
    }
}

void World::on_entity_create(Entity*)
{ }

void World::on_entity_change(Entity*)
{ }

void World::on_entity_destroy(Entity*)
{ }

std::string get_map_path(const std::string& name)
{
    return "data/maps/" + name + ".json";
}

glm::quat look_at(const glm::vec3& direction)
{
    float yaw = std::atan2(direction.y, direction.x);
    float pitch = std::asin(glm::clamp(-direction.z, -1.0f, 1.0f));
    glm::quat q = glm::angleAxis(yaw, glm::vec3(0.0f, 0.0f, 1.0f));
    return glm::rotate(q, pitch, glm::vec3(0.0f, 1.0f, 0.0f));
}

} // namespace World
