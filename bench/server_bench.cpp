// Benchmark of one server loop pass's work (world update and one snapshot)
// with 32 walking players, next to a raw Bullet step of the same bodies.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "server_fixture.h"
#include "serverprocess.h"

namespace {

const float STEP = 1.0f / 60.0f;
const int PLAYERS = 32;

// The bundled scripts on the default map, a floor of 2,000 blocks and 32
// connected players walking in circles on it.
struct Match
{
    std::unique_ptr<InProcessServer> server;
    std::vector<Character*> characters;

    Match()
    {
        server = std::make_unique<InProcessServer>(read_file(std::string(BF_GAME_DIR) + "/server/base.py"));
        ServerHost* host = server->host;
        for (int x = 0; x < 50; x++)
            for (int y = 0; y < 40; y++)
                new BlockObject(
                    host, glm::vec3(x * 32.0f - 800.0f, y * 32.0f - 640.0f, 16.0f), RGBColor(100, 100, 100));
        for (int i = 0; i < PLAYERS; i++) {
            TestClient* client = server->join("bench" + std::to_string(i));
            Character* c = client != nullptr ? server->character(client) : nullptr;
            if (c == nullptr)
                continue;
            c->set_team(char(1 + i % 2));
            server->peer(client)->respawn();
            server->peer(client)->respawn_time = -1.0f;
            c->set_position(glm::vec3((i % 8) * 150.0f - 525.0f, (i / 8) * 250.0f - 375.0f, 33.0f), false);
            characters.push_back(c);
        }
        server->pump(0.1);
    }

    void walk(float angle)
    {
        for (size_t i = 0; i < characters.size(); i++)
            characters[i]->set_walk(true, angle + float(i) * 11.0f);
    }
};

void BM_ServerPass(benchmark::State& state)
{
    Match match;
    ServerHost* host = match.server->host;
    float angle = 0.0f;
    int pass = 0;
    for (auto _ : state) {
        angle += 1.0f;
        match.walk(angle);
        host->update_world(STEP);
        host->send_world_packet();
        // Sending and the clients' side are not the pass's work.
        state.PauseTiming();
        if (++pass % 4 == 0)
            match.server->pump(0.0);
        state.ResumeTiming();
    }
    int alive = 0;
    for (Character* c : match.characters)
        alive += c->dead ? 0 : 1;
    state.counters["players"] = double(match.characters.size());
    state.counters["alive"] = double(alive);
    state.counters["objects"] = double(host->world->objects.size());
}
BENCHMARK(BM_ServerPass)->Unit(benchmark::kMicrosecond);

// Pairs of two static bodies never collide: the broadphase keeps none.
struct StaticPairFilter : public btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
    {
        auto* oa = static_cast<btCollisionObject*>(a->m_clientObject);
        auto* ob = static_cast<btCollisionObject*>(b->m_clientObject);
        if (oa->isStaticObject() && ob->isStaticObject())
            return false;
        return (a->m_collisionFilterGroup & b->m_collisionFilterMask) != 0
            && (b->m_collisionFilterGroup & a->m_collisionFilterMask) != 0;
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

// What the raw world does each sub-step, as the game's objects do: walkers
// get their walking velocity and test up to five ground rays, stopping at the
// first hit; moving entities (the trains) get their constant velocity again.
struct RawMotion
{
    btDiscreteDynamicsWorld* world;
    std::vector<btRigidBody*> walkers;
    std::vector<std::pair<btRigidBody*, btVector3>> movers;
    float angle = 0.0f; // degrees, one more per pass

    static void tick(btDynamicsWorld* w, btScalar)
    {
        static const float offsets[5][2]
            = {{0, 0}, {-10.5f, -10.5f}, {10.5f, -10.5f}, {10.5f, 10.5f}, {-10.5f, 10.5f}};
        auto* motion = static_cast<RawMotion*>(w->getWorldUserInfo());
        for (size_t i = 0; i < motion->walkers.size(); i++) {
            btRigidBody* body = motion->walkers[i];
            const float a = (motion->angle + float(i) * 11.0f) * 3.14159265f / 180.0f;
            btVector3 v = body->getLinearVelocity();
            body->setLinearVelocity(btVector3(100.0f * std::cos(a), 100.0f * std::sin(a), v.z()));
            const btVector3& p = body->getWorldTransform().getOrigin();
            const float feet = p.z() - 36.25f;
            for (const auto& o : offsets) {
                btVector3 from(p.x() + o[0], p.y() + o[1], feet + 60.0f);
                btVector3 to(from.x(), from.y(), feet - 5.0f);
                AnyHit ray;
                motion->world->rayTest(from, to, ray);
                if (ray.hasHit())
                    break;
            }
        }
        for (auto& mover : motion->movers)
            mover.first->setLinearVelocity(mover.second);
    }
};

// The floor under the pass: the same bodies and shapes in a plain Bullet world
// with the game's settings (no static pairs, static bounds kept, the compound
// algorithm that revisits only the children in contact), the walkers' velocity
// and ground rays per sub-step by the game's rule, nothing else.
void BM_RawBulletStep(benchmark::State& state)
{
    Match match;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    World::register_compound_algorithm(&dispatcher, &configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld raw(&dispatcher, &broadphase, &solver, &configuration);
    raw.setGravity(btVector3(0.0f, 0.0f, -600.0f));
    StaticPairFilter filter;
    raw.setForceUpdateAllAabbs(false);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    RawMotion motion;
    motion.world = &raw;
    raw.setInternalTickCallback(RawMotion::tick, &motion);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (World::WorldObject* object : match.server->host->world->objects) {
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
        raw.addRigidBody(copy.get(), proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask);
        copy->setGravity(body->getGravity()); // adding gave it the world's
        if (object->type == World::CHARACTER_OBJECT) {
            // Walking players, as they are in the pass: the copy is taken
            // before the respawns have brought them to life.
            copy->setCollisionFlags(copy->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
            copy->setGravity(btVector3(0.0f, 0.0f, -600.0f));
            motion.walkers.push_back(copy.get());
        } else if (mass > 0.0f) {
            motion.movers.emplace_back(copy.get(), body->getLinearVelocity());
        }
        bodies.push_back(std::move(copy));
    }
    for (auto _ : state) {
        motion.angle += 1.0f;
        raw.stepSimulation(STEP, World::MAX_SUB_STEPS, World::PHYSICS_STEP);
    }
    for (auto& body : bodies)
        raw.removeRigidBody(body.get());
    state.counters["bodies"] = double(bodies.size());
    state.counters["walkers"] = double(motion.walkers.size());
}
BENCHMARK(BM_RawBulletStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
