// A raw Bullet copy of a game world, for the floors under the server's
// figures: the same bodies and shapes in a plain Bullet world with the game's
// settings (no static pairs, static bounds kept, the compound algorithm that
// revisits only the children in contact), moved each sub-step the way the
// game's objects move, with none of the game's code in the step.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "world.h"
#include "world_character.h"

namespace raw {

// Pairs of two static bodies never collide: the broadphase keeps none.
struct StaticPairFilter : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
    {
        if ((a->m_collisionFilterGroup & b->m_collisionFilterMask) == 0
            || (b->m_collisionFilterGroup & a->m_collisionFilterMask) == 0)
            return false;
        auto* oa = static_cast<btCollisionObject*>(a->m_clientObject);
        auto* ob = static_cast<btCollisionObject*>(b->m_clientObject);
        return !(oa->isStaticObject() && ob->isStaticObject());
    }
};

// The game's ground ray: the first hit on the static world decides.
struct AnyHit : btCollisionWorld::RayResultCallback
{
    AnyHit()
    {
        m_collisionFilterGroup = World::RAY_GROUP;
        m_collisionFilterMask = World::RAY_MASK;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool) override
    {
        m_collisionObject = result.m_collisionObject;
        m_closestHitFraction = 0.0f;
        return 0.0f;
    }
};

// Up to five ground rays under a capsule's feet, stopping at the first hit.
inline bool ground_rays(btCollisionWorld& world, const btVector3& center)
{
    static const float offsets[5][2]
        = {{0, 0}, {-10.5f, -10.5f}, {10.5f, -10.5f}, {10.5f, 10.5f}, {-10.5f, 10.5f}};
    const float feet = center.z() - World::CHARACTER_CENTER_HEIGHT;
    for (const auto& o : offsets) {
        btVector3 from(center.x() + o[0], center.y() + o[1], feet + 60.0f);
        btVector3 to(from.x(), from.y(), feet - 5.0f);
        AnyHit ray;
        world.rayTest(from, to, ray);
        if (ray.hasHit())
            return true;
    }
    return false;
}

// A handgun bullet: the game's shape, speed, groups and life. Its body's
// user pointer is the player that fired it (its bullets pass through it).
struct Bullet
{
    std::unique_ptr<btRigidBody> body;
    float life;
};

constexpr int BULLET_FLYING = 1, BULLET_HIT = 2; // user index of a bullet's body

class RawWorld
{
public:
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher {&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world {&dispatcher, &broadphase, &solver, &configuration};
    StaticPairFilter filter;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btRigidBody*> walkers;                      // the players, walking
    std::vector<std::pair<btRigidBody*, btVector3>> movers; // moving entities (trains)
    std::vector<Bullet> bullets;
    float angle = 0.0f; // degrees, one more per pass
    bool rays = true;   // walkers test their ground rays
    // Recorded paths the walkers follow instead of their circles: for each
    // walker, where its player stood every `path_period` seconds of a match
    // (played again from the start when it ends). Set with follow().
    std::vector<std::vector<btVector3>> paths;
    float path_period = 1.0f / 30.0f;
    double path_time = 0.0; // seconds of the paths played so far

    // Copies every body of the source world. Characters become walking
    // players; other moving bodies keep the velocity they have now. The
    // shapes stay the source's: it must outlive this world.
    explicit RawWorld(World::World& source)
    {
        World::register_compound_algorithm(&dispatcher, &configuration);
        world.setGravity(btVector3(0.0f, 0.0f, -600.0f));
        world.setForceUpdateAllAabbs(false);
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        world.setInternalTickCallback(tick, this);
        for (World::WorldObject* object : source.objects) {
            btRigidBody* body = object->body;
            if (body == nullptr || object->destroyed)
                continue;
            float inverse = body->getInvMass();
            float mass = inverse > 0.0f ? 1.0f / inverse : 0.0f;
            btVector3 inertia(0.0f, 0.0f, 0.0f);
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, body->getCollisionShape(), inertia);
            info.m_startWorldTransform = body->getWorldTransform();
            info.m_friction = body->getFriction();
            auto copy = std::make_unique<btRigidBody>(info);
            copy->setCollisionFlags(body->getCollisionFlags());
            copy->setAngularFactor(body->getAngularFactor());
            copy->setLinearVelocity(body->getLinearVelocity());
            if (mass > 0.0f)
                copy->setActivationState(DISABLE_DEACTIVATION);
            btBroadphaseProxy* proxy = body->getBroadphaseHandle();
            world.addRigidBody(copy.get(), proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask);
            copy->setGravity(body->getGravity()); // adding gave it the world's
            if (object->type == World::CHARACTER_OBJECT) {
                // Players in play, whatever state the copy caught them in.
                copy->setCollisionFlags(
                    copy->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
                copy->setGravity(btVector3(0.0f, 0.0f, -600.0f));
                walkers.push_back(copy.get());
            } else if (mass > 0.0f) {
                movers.emplace_back(copy.get(), body->getLinearVelocity());
            }
            bodies.push_back(std::move(copy));
        }
    }

    ~RawWorld()
    {
        for (Bullet& bullet : bullets)
            world.removeRigidBody(bullet.body.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }

    // A body of the caller's own, walking like the copied players if `walker`.
    void add(std::unique_ptr<btRigidBody> body, short group, short mask, bool walker)
    {
        world.addRigidBody(body.get(), group, mask);
        if (walker)
            walkers.push_back(body.get());
        bodies.push_back(std::move(body));
    }

    // Walker i follows paths[i] from now on, starting where the path does;
    // walkers without a path keep walking their circles.
    void follow(std::vector<std::vector<btVector3>> recorded, float period)
    {
        paths = std::move(recorded);
        path_period = period;
        path_time = 0.0;
        for (size_t i = 0; i < walkers.size() && i < paths.size(); i++) {
            if (!paths[i].empty())
                place(walkers[i], paths[i][0]);
        }
    }

    RawWorld(const RawWorld&) = delete;
    RawWorld& operator=(const RawWorld&) = delete;

    // One pass: 1/60 s in the game's sub-steps.
    void step()
    {
        angle += 1.0f;
        world.stepSimulation(1.0f / 60.0f, World::MAX_SUB_STEPS, World::PHYSICS_STEP);
    }

    // A bullet from the gun of walker `shooter`, a little downward in a
    // direction that turns from shot to shot, as the scripted players aim.
    void fire(size_t shooter, int shot)
    {
        if (walkers.empty())
            return;
        btRigidBody* body = walkers[shooter % walkers.size()];
        const float a = (angle * 1.3f + float(shot)) * 3.14159265f / 180.0f;
        const btVector3 direction = btVector3(std::cos(a), std::sin(a), -0.1f).normalized();
        const btVector3 feet
            = body->getWorldTransform().getOrigin() - btVector3(0.0f, 0.0f, World::CHARACTER_CENTER_HEIGHT);
        const btVector3 gun = feet
            + btVector3(
                20.0f * std::cos(a) + 10.0f * std::sin(a), 20.0f * std::sin(a) - 10.0f * std::cos(a), 40.0f);
        glm::vec3 offset;
        btCollisionShape* shape = World::get_bullet_shape()->get_shape(offset);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape, btVector3(0.0f, 0.0f, 0.0f));
        shape->calculateLocalInertia(1.0f, info.m_localInertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(
            gun + direction * 2.0f + btVector3(offset.x, offset.y, offset.z));
        info.m_friction = 1.0f;
        auto bullet = std::make_unique<btRigidBody>(info);
        bullet->setCollisionFlags(bullet->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        world.addRigidBody(bullet.get(), World::PROJECTILE_GROUP, World::PROJECTILE_MASK);
        bullet->setGravity(btVector3(0.0f, 0.0f, 0.0f));
        bullet->setLinearVelocity(direction * 1000.0f);
        bullet->setUserIndex(BULLET_FLYING);
        bullet->setUserPointer(body);
        bullets.push_back(Bullet {std::move(bullet), 3.0f});
    }

private:
    static void place(btRigidBody* body, const btVector3& position)
    {
        btTransform t = body->getWorldTransform();
        t.setOrigin(position);
        body->setWorldTransform(t);
        body->setInterpolationWorldTransform(t);
    }

    // A walker on its recorded path: the path's own velocity between its two
    // points around now, plus what closes the gap to where it should be in
    // a twentieth of a second; a walker that fell far behind (a respawn, or
    // the path starting again) is put back on it.
    void walk_path(btRigidBody* body, const std::vector<btVector3>& path)
    {
        const double at = path_time / double(path_period);
        const size_t k = size_t(std::floor(at)) % path.size(), next = k + 1 < path.size() ? k + 1 : k;
        const float f = float(at - std::floor(at));
        // A step longer than a walk or a fall allows is a respawn: the
        // walker waits where it was, then is put at the new place.
        const btVector3 step = path[next] - path[k];
        const bool jump = step.length() > 48.0f;
        const btVector3 velocity = jump ? btVector3(0.0f, 0.0f, 0.0f) : step / path_period;
        const btVector3 target = jump ? path[k] : path[k] + step * f;
        const btVector3 gap = target - body->getWorldTransform().getOrigin();
        if (gap.length() > 96.0f) {
            place(body, target);
            body->setLinearVelocity(velocity);
        } else {
            body->setLinearVelocity(velocity + gap * 20.0f);
        }
    }

    // Each sub-step: walkers get their walking velocity (or follow their
    // paths) and test their ground rays; movers get their velocity again; a bullet ends at its first
    // contact with anything but its shooter, or when its life runs out.
    static void tick(btDynamicsWorld* w, btScalar step)
    {
        auto* self = static_cast<RawWorld*>(w->getWorldUserInfo());
        for (size_t i = 0; i < self->walkers.size(); i++) {
            btRigidBody* body = self->walkers[i];
            if (i < self->paths.size() && !self->paths[i].empty()) {
                self->walk_path(body, self->paths[i]);
            } else {
                const float a = (self->angle + float(i) * 11.0f) * 3.14159265f / 180.0f;
                btVector3 v = body->getLinearVelocity();
                body->setLinearVelocity(
                    btVector3(World::WALK_SPEED * std::cos(a), World::WALK_SPEED * std::sin(a), v.z()));
            }
            if (self->rays)
                ground_rays(self->world, body->getWorldTransform().getOrigin());
        }
        for (auto& mover : self->movers)
            mover.first->setLinearVelocity(mover.second);
        self->path_time += step;
        self->end_bullets(step);
    }

    void end_bullets(btScalar step)
    {
        for (int i = 0; i < dispatcher.getNumManifolds(); i++) {
            btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
            if (manifold->getNumContacts() <= 0)
                continue;
            auto* a = const_cast<btCollisionObject*>(manifold->getBody0());
            auto* b = const_cast<btCollisionObject*>(manifold->getBody1());
            if (a->getUserIndex() == BULLET_FLYING && a->getUserPointer() != b)
                a->setUserIndex(BULLET_HIT);
            if (b->getUserIndex() == BULLET_FLYING && b->getUserPointer() != a)
                b->setUserIndex(BULLET_HIT);
        }
        for (size_t i = 0; i < bullets.size();) {
            Bullet& bullet = bullets[i];
            bullet.life -= step;
            if (bullet.life > 0.0f && bullet.body->getUserIndex() != BULLET_HIT) {
                i++;
                continue;
            }
            world.removeRigidBody(bullet.body.get());
            bullets[i] = std::move(bullets.back());
            bullets.pop_back();
        }
    }
};

} // namespace raw
