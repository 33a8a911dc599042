// The physics-backed world (namespace World): objects, characters and entities over Bullet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "color.h"
#include "map.h"

class VoxelFile;
class MapObject;
#ifdef BF_CLIENT
class VoxelModel;
class Image;
#endif

namespace World {

class World;
class WorldObject;
class Character; // world_character.h
class Entity;    // world_entity.h

// Vectors between the game's glm and Bullet.
inline btVector3 to_bt(const glm::vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

inline glm::vec3 to_glm(const btVector3& v)
{
    return glm::vec3(v.x(), v.y(), v.z());
}

// Object kinds; the numbers are shared by both programs.
enum ObjectType {
    MODEL_OBJECT = 0,  // map prop (ModelObject)
    BLOCK_OBJECT = 1,  // building block
    BULLET_OBJECT = 2, // bullet, and the client's laser tracer
    ROCKET_OBJECT = 3,
    CHARACTER_OBJECT = 4,
    EFFECT_OBJECT = 5, // client-side particles; never in the server
    ENTITY_OBJECT = 6, // Entity and all its subclasses
    NODE_OBJECT = 7    // train waypoint
};

// Collision groups. Two bodies interact only when each one's group is in
// the other's mask.
const short STATIC_GROUP = 1;     // blocks, props, model entities, trains
const short PROJECTILE_GROUP = 2; // bullets, rockets, laser tracers
const short CHARACTER_GROUP = 4;
const short RAY_GROUP = 8;
const short PARTICLE_GROUP = 16; // the client's cube particles
const short SENSOR_GROUP = 32;   // intel, spawn points, crates, train nodes

const short STATIC_MASK = 31;       // everything but sensors
const short PROJECTILE_MASK = 5;    // the static world and characters
const short CHARACTER_MASK = 43;    // static world, projectiles, rays, sensors
const short SENSOR_MASK = 4;        // characters only
const short PARTICLE_MASK = 1;      // bounce on the static world only
const short RAY_MASK = 1;           // a plain ray sees the static world
const short SHOOTABLE_RAY_MASK = 5; // a shot also sees characters

// Fixed physics sub-step and the most sub-steps one update may run.
const float PHYSICS_STEP = 1.0f / 60.0f;
const int MAX_SUB_STEPS = 4;

// A Bullet shape plus the offset from an object's position to its body's
// centre. Owns the Bullet shape.
class CollisionShape
{
public:
    btCollisionShape* shape;

    explicit CollisionShape(btCollisionShape* shape = nullptr);
    virtual ~CollisionShape();
    CollisionShape(const CollisionShape&) = delete;
    CollisionShape& operator=(const CollisionShape&) = delete;

    // Writes the offset from the object's position to the body centre.
    virtual btCollisionShape* get_shape(glm::vec3& offset);
};

// An axis-aligned box, either a cube centred on the position or the box
// between two corners given relative to the position.
class BoxShape : public CollisionShape
{
public:
    glm::vec3 center;

    explicit BoxShape(float size);
    BoxShape(const glm::vec3& min, const glm::vec3& max);
    btCollisionShape* get_shape(glm::vec3& offset) override;
};

// A Z-axis capsule whose bottom is the object's position.
class CapsuleShape : public CollisionShape
{
public:
    glm::vec3 offset;

    CapsuleShape(float radius, float height);
    btCollisionShape* get_shape(glm::vec3& offset) override;
};

// The solid cells of a voxel model at a scale, merged into box children of a
// compound. Cached per model and scale by VoxelFile::get_shape.
class ModelShape : public CollisionShape
{
public:
    // The children's boxes, one per box size; owned.
    std::vector<btCollisionShape*> boxes_owned;

    ModelShape(VoxelFile* voxel, float scale);
    ~ModelShape() override;
};

// Process-wide shapes, kept for the whole run.
extern btEmptyShape empty_shape;     // objects initialised without a shape
extern BoxShape common_entity_shape; // 40 x 40 x 20 standing on the position
// Shared shapes of each object kind, made on first use.
BoxShape* get_bullet_shape();
BoxShape* get_rocket_shape();
BoxShape* get_block_shape();
// The character's capsule: its radius, and the height of its straight part;
// the centre sits half that plus the radius above the feet.
const float CHARACTER_RADIUS = 12.5f;
const float CHARACTER_HEIGHT = 47.5f;
const float CHARACTER_CENTER_HEIGHT = CHARACTER_HEIGHT * 0.5f + CHARACTER_RADIUS;
CapsuleShape* get_character_shape();
#ifdef BF_CLIENT
BoxShape* get_tracer_shape();   // the laser tracer's head
BoxShape* get_particle_shape(); // a cube particle
#endif

// Closest-hit ray; in the client build a shootable ray passes through props
// that are hidden between camera and player.
struct ClosestRayCallback : public btCollisionWorld::ClosestRayResultCallback
{
    bool shootable;

    ClosestRayCallback(const btVector3& from, const btVector3& to, bool shootable);
    bool needsCollision(btBroadphaseProxy* proxy) const override;
};

// Contact test that only records whether anything touched.
struct ContactSensorCallback : public btCollisionWorld::ContactResultCallback
{
    bool hit;

    ContactSensorCallback();
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int part_a,
        int index_a, const btCollisionObjectWrapper* b, int part_b, int index_b) override;
};

// Contact test that collects the world objects touching the query object,
// once each.
struct AABBSensorCallback : public btCollisionWorld::ContactResultCallback
{
    std::vector<WorldObject*>& out;
    btCollisionObject* query;

    AABBSensorCallback(int group, int mask, std::vector<WorldObject*>& out, btCollisionObject* query);
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int part_a,
        int index_a, const btCollisionObjectWrapper* b, int part_b, int index_b) override;
};

#ifdef BF_CLIENT
// Told of every change to a world's blocks and props, for drawing that keeps
// them batched (the game scene's world mesh). A world holds one at most and
// never owns it: whoever registers one unregisters it before deleting it.
class BlockListener
{
public:
    virtual ~BlockListener() = default;
    // A block was made or damaged, or a prop was made.
    virtual void on_change(WorldObject* object) = 0;
    // An object was destroyed or is being deleted.
    virtual void on_remove(WorldObject* object) = 0;
};

// Broadphase tree visitor of the frustum drawing: draws each leaf's object,
// setting client effects (type 5) aside to be drawn last. Defined with the
// drawing code (world_draw.cpp).
struct FrustumRenderer : public btDbvt::ICollide
{
    std::vector<WorldObject*>* deferred;
    int drawn = 0; // objects drawn so far this pass
    bool blend;    // the caller's blending, kept for all but the opaque objects
    bool blending; // blending as currently set

    explicit FrustumRenderer(std::vector<WorldObject*>* deferred);
    // Draws one object: blocks and props without blending, a flush every few
    // hundred objects. finish restores the caller's blending.
    void draw(WorldObject* object);
    void finish();
    void Process(const btDbvtNode* leaf) override;
    void Process(const btDbvtNode* leaf, btScalar depth) override;
};
#endif

// The simulated playing field. Owns its objects (deleted only by the world:
// after destroy in the object pass, by set_map, or with the world) and its
// Bullet objects. One per game scene on the client, one per server run.
class World
{
public:
    // Completed sub-steps; wraps from 2^32 - 2 to 0.
    uint32_t tick;
    // Every live object in creation order; blocks are addressed by their
    // order in this list.
    std::vector<WorldObject*> objects;
    Map map;
    btDiscreteDynamicsWorld* dynamics_world;
    btDbvtBroadphase* broadphase;
    btCollisionDispatcher* dispatcher;
    btSequentialImpulseConstraintSolver* solver;
    btDefaultCollisionConfiguration* collision_configuration;

    World();
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Deletes every object and the map, and makes the world as a new one is
    // (tick 0, Bullet's world empty and fresh) without building a new world.
    // In the client build the block listener stays registered and is told of
    // each object removed.
    void reset();

    // Advances by dt seconds of real time in fixed sub-steps.
    void update(float dt);
    // Per sub-step: contact dispatch, object updates, deferred deletion.
    void on_tick(float step);

    // Replaces the map; the characters stay (reset), everything else goes.
    void set_map(const std::string& name);
    // A static prop for a map item that has a loaded model.
    void add_object(MapObject* item);

    // Closest body on the segment, or null; hit_point and hit_normal are
    // written only on a hit.
    WorldObject* test_ray(const glm::vec3& from, const glm::vec3& to, glm::vec3& hit_point,
        glm::vec3& hit_normal, bool shootable = false);
    WorldObject* test_ray(const glm::vec3& from, const glm::vec3& to, bool shootable = false);
    // Every map prop the segment meets, once each.
    void test_ray(const glm::vec3& from, const glm::vec3& to, std::vector<WorldObject*>& out);
    // Would a block centred there touch a static body, projectile or character.
    bool can_place_block(const glm::vec3& center);
    // The n-th building block that is not destroyed, in list order, or null.
    // Destroyed blocks are not counted: both programs announce a removal just
    // before destroying the block, so the live lists agree at every point
    // whenever the deletion itself happens.
    WorldObject* get_block(unsigned int n);
    // get_block for each ordinal, in one pass over the object list: out[i]
    // is the block of ordinals[i] (null when there is none), all of them
    // counted as the list stands now.
    void get_blocks(const std::vector<uint32_t>& ordinals, std::vector<WorldObject*>& out);
    // Every object whose body touches the cube of side size at center.
    void test_aabb(const glm::vec3& center, float size, unsigned short group, unsigned short mask,
        std::vector<WorldObject*>& out);

    // Forgets a shooter that goes away: every bullet, rocket and (client)
    // tracer whose owner it is gets no owner, so none of them keeps a pointer
    // past its deletion.
    void clear_owner(Character* owner);

#ifdef BF_CLIENT
    // Told of the changes to blocks and props; not owned, null unless the
    // game scene registers its world mesh, which then draws them in place of
    // the frustum drawing.
    BlockListener* block_listener = nullptr;

    // Defined with the drawing code (world_draw.cpp).
    void draw();
    void draw(const glm::mat4& view_projection);
#endif

    // Entity notifications; the server turns them into broadcasts.
    virtual void on_entity_create(Entity* entity);
    virtual void on_entity_change(Entity* entity);
    virtual void on_entity_destroy(Entity* entity);

private:
    // Bumped by set_map so a sub-step that runs into a map change (a
    // callback that loads a map) stops using its stale copies.
    unsigned int map_generation;
    // The contact points copied by each sub-step's dispatch, kept between
    // sub-steps so the copy does not allocate afresh every time.
    std::vector<btManifoldPoint> contact_points;
    struct ContactPair;
    std::vector<ContactPair> contact_pairs;
    // The object pass's copy of objects, kept for the same reason.
    std::vector<WorldObject*> object_pass;

    // Bullet's world but the collision configuration, made and deleted by the
    // constructor, the destructor and reset.
    void make_dynamics_world();
    void delete_dynamics_world();
    // Deletes every object, for the destructor and reset.
    void delete_objects();

    // The steps of on_tick. A callback or update that changes the map bumps
    // the generation; the dispatch then reports false and the sub-step ends.
    void copy_contacts();
    bool dispatch_contacts(unsigned int generation);
    void run_object_pass(float step, unsigned int generation);
};

// A physical thing in a world: a Bullet body plus game state. Created with
// new by game code, registered in its world on construction, and deleted
// only by the world.
class WorldObject
{
public:
    World* world;
    ObjectType type;
    bool destroyed;                     // set by destroy; deleted by a later object pass
    btRigidBody* body;                  // owned; null until initialize (model entities)
    btCollisionShape* shape;            // shared, not owned
    btDefaultMotionState* motion_state; // owned; holds the interpolated transform
    glm::vec3 offset;                   // position -> body centre
    bool collision_callback;            // the world calls on_collision for its contacts
    // Where a body-less object stands (set_position without a body).
    glm::vec3 rest_position;

    WorldObject(World* world, ObjectType type);
    WorldObject(const WorldObject&) = delete;
    WorldObject& operator=(const WorldObject&) = delete;

    virtual void update(float step);
    virtual void on_collision(WorldObject* other, btManifoldPoint& point, bool first);
    virtual glm::vec3 get_position(bool interpolated = false);
    virtual void apply_damage(float damage, WorldObject* source);
    virtual void on_destroy();
    virtual void on_reset();
    virtual ~WorldObject();
#ifdef BF_CLIENT
    virtual void draw()
    { }
#endif

    // Creates the body and adds it to the world. A null shape gives the
    // empty shape.
    void initialize(CollisionShape* shape, const glm::vec3& position, float mass, float friction,
        float restitution, short group, short mask);
    // Marks the object for deletion and takes its body out of the world.
    void destroy();
    void enable_collision_callback();
    void set_contact_response(bool on);
    void set_enabled(bool on);
    glm::vec3 get_center(bool interpolated = false);
    // A point in the body's frame, through the interpolated transform.
    glm::vec3 get_transform(const glm::vec3& local);
    void set_position(const glm::vec3& position, bool body_only = false);
    void set_velocity(const glm::vec3& velocity);
    glm::vec3 get_velocity();
    void set_angular_velocity(const glm::vec3& velocity);
    void apply_central_impulse(const glm::vec3& impulse);
    void set_gravity(const glm::vec3& gravity);
    // Angles in radians.
    void set_euler_rotation(float yaw, float pitch, float roll);
    void set_rotation(const glm::quat& rotation);
    // The current transform's rotation, whatever the flag.
    glm::quat get_rotation(bool interpolated = false);
#ifdef BF_CLIENT
    // Multiplies the GL matrix by the interpolated transform (world_draw.cpp).
    void multiply_matrix();
#endif
};

// A 32-unit building block; position is its centre.
class BlockObject : public WorldObject
{
public:
    RGBColor color;
    int damage; // whole damage points taken

    BlockObject(World* world, const glm::vec3& position, const RGBColor& color);
    void apply_damage(float damage, WorldObject* source) override;
#ifdef BF_CLIENT
    void draw() override; // world_draw.cpp
#endif
    // The sixth whole damage point destroys a block.
    bool is_destroyed();
    // Ordinal among the live blocks before it; the inverse of World::get_block.
    unsigned int get_index();
};

// A static map prop.
class ModelObject : public WorldObject
{
public:
#ifdef BF_CLIENT
    VoxelModel* model;
    float scale;          // world units per voxel
    float polygon_offset; // depth offset in [0.5, 1) against coplanar props
    bool hide;            // between camera and player this frame
#endif

    ModelObject(World* world, VoxelFile* model, const glm::vec3& position, float scale);
#ifdef BF_CLIENT
    void set_hide(bool value)
    {
        hide = value;
    }
    // world_draw.cpp
    void draw(float alpha);
    void draw() override;
#endif
};

// A bullet: 1000 units/s along its direction, no gravity, 3 s of life.
class Bullet : public WorldObject
{
public:
    float life;
    Character* owner; // the shooter; may be null
    glm::vec3 direction;

    Bullet(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner);
    void update(float step) override;
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    virtual void on_hit(WorldObject* target);
};

// A rocket: climbs with 100 units/s extra and light gravity, 7 s of life.
class Rocket : public WorldObject
{
public:
    float life;
    Character* owner;

    Rocket(World* world, const glm::vec3& origin, const glm::vec3& direction, Character* owner);
    void update(float step) override;
    void on_collision(WorldObject* other, btManifoldPoint& point, bool first) override;
    using WorldObject::get_rotation;
    // Facing along the flight direction.
    glm::quat get_rotation();
};

#ifdef BF_CLIENT
// A projectile of the client alone (the laser beam) of the bullet type; its
// owner is only compared, and cleared by clear_owner.
class Tracer : public WorldObject
{
public:
    Character* owner;

    Tracer(World* world, Character* owner);
};
#endif

// A train waypoint (a sensor that only characters see).
class Node : public WorldObject
{
public:
#ifdef BF_CLIENT
    Image* icon = nullptr; // the map object's icon, drawn over the world; from the image cache
#endif

    Node(World* world, const glm::vec3& position);
};

// Has the dispatcher meet convex bodies and compounds with a child tree
// through an algorithm that revisits only the children in contact (same
// contacts as Bullet's own, world_compound.cpp).
void register_compound_algorithm(btCollisionDispatcher* dispatcher, btCollisionConfiguration* configuration);

// "data/maps/" + name + ".json"
std::string get_map_path(const std::string& name);
// Rotation turning +X towards the unit direction (yaw about Z, then pitch).
glm::quat look_at(const glm::vec3& direction);

} // namespace World

#ifdef BF_CLIENT
// Bullet's debug drawer over GL immediate mode; in practice it only prints
// Bullet's warnings. Defined with the drawing code (world_draw.cpp).
class GLDebugDrawer : public btIDebugDraw
{
public:
    int debug_mode = 0;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& from_color,
        const btVector3& to_color) override;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& color,
        btScalar alpha) override;
    void drawSphere(const btVector3& center, btScalar radius, const btVector3& color) override;
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar distance, int life_time,
        const btVector3& color) override;
    void reportErrorWarning(const char* text) override;
    void draw3dText(const btVector3& position, const char* text) override;
    void setDebugMode(int mode) override;
    int getDebugMode() const override;
};

// The one debug drawer of the client (world_draw.cpp).
extern GLDebugDrawer debug_draw;
#endif
