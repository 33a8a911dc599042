// Contacts between a convex body and a compound that revisit only the children in contact (namespace World).
//
// Bullet's own convex-against-compound algorithm walks every child of the
// compound twice per pair and sub-step (to refresh contact manifolds and to
// drop children that no longer overlap), although only a handful of a map
// prop's thousands of children ever touch a character. This one does the same
// work in the same order over the children it keeps a pair for, so the
// contacts, and with them the whole simulation, come out bit for bit the same.
#include "world.h"

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btPoolAllocator.h>

namespace World {

namespace {

// One per colliding pair of a convex body and a compound with a child tree;
// made and freed by Bullet's dispatcher through CompoundCreateFunc.
class CompoundPairAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    CompoundPairAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
        const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1, bool swapped);
    ~CompoundPairAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
        const btDispatcherInfo& info, btManifoldResult* result) override;
    // The world never runs continuous collision dispatch.
    btScalar calculateTimeOfImpact(
        btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override
    {
        return 1.0f;
    }
    void getAllContactManifolds(btManifoldArray& out) override;

private:
    struct Query;

    // One slot per child of the compound; null where there is no pair.
    btAlignedObjectArray<btCollisionAlgorithm*> children;
    // The children that have a pair, in ascending order outside
    // processCollision: the order Bullet's own loops visit them in.
    btAlignedObjectArray<int> active;
    btNodeStack stack;
    btManifoldArray manifolds;
    btPersistentManifold* shared_manifold;
    int revision;
    bool swapped;

    void remove_children();
    void add_child(const btCollisionObjectWrapper* compound_wrap, const btCollisionObjectWrapper* other_wrap,
        const btDispatcherInfo& info, btManifoldResult* result, int index);
    // The steps of add_child: the box test against the other body, and one
    // run of a child's algorithm.
    static bool child_meets_other(const btCollisionShape* child_shape, const btTransform& child_world,
        const btCollisionObjectWrapper* other_wrap, btScalar threshold);
    void process_child(btCollisionAlgorithm* algorithm, const btCollisionObjectWrapper* child_wrap,
        const btCollisionObjectWrapper* compound_wrap, const btCollisionObjectWrapper* other_wrap,
        const btDispatcherInfo& info, btManifoldResult* result, int index);
    // The steps of processCollision, in Bullet's order.
    void refresh_contact_points(btManifoldResult* result);
    void add_overlapping_children(const btDbvt* tree, const btCollisionObjectWrapper* compound_wrap,
        const btCollisionObjectWrapper* other_wrap, const btDispatcherInfo& info, btManifoldResult* result);
    void drop_separated_children(const btCompoundShape* compound,
        const btCollisionObjectWrapper* compound_wrap, const btCollisionObjectWrapper* other_wrap);
};

// The tree query's visitor: every child whose box meets the other body's.
struct CompoundPairAlgorithm::Query : public btDbvt::ICollide
{
    CompoundPairAlgorithm* algorithm;
    const btCollisionObjectWrapper* compound_wrap;
    const btCollisionObjectWrapper* other_wrap;
    const btDispatcherInfo& info;
    btManifoldResult* result;

    Query(CompoundPairAlgorithm* algorithm, const btCollisionObjectWrapper* compound_wrap,
        const btCollisionObjectWrapper* other_wrap, const btDispatcherInfo& info, btManifoldResult* result)
        : algorithm(algorithm), compound_wrap(compound_wrap), other_wrap(other_wrap), info(info),
          result(result)
    { }

    void Process(const btDbvtNode* leaf) override
    {
        algorithm->add_child(compound_wrap, other_wrap, info, result, leaf->dataAsInt);
    }
};

CompoundPairAlgorithm::CompoundPairAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
    const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1, bool swapped)
    : btActivatingCollisionAlgorithm(info, body0, body1), shared_manifold(info.m_manifold), swapped(swapped)
{
    const btCollisionObjectWrapper* compound_wrap = swapped ? body1 : body0;
    const auto* compound = static_cast<const btCompoundShape*>(compound_wrap->getCollisionShape());
    revision = compound->getUpdateRevision();
    children.resize(compound->getNumChildShapes(), nullptr);
}

CompoundPairAlgorithm::~CompoundPairAlgorithm()
{
    remove_children();
}

void CompoundPairAlgorithm::remove_children()
{
    for (int i = 0; i < active.size(); i++) {
        btCollisionAlgorithm*& child = children[active[i]];
        child->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(child);
        child = nullptr;
    }
    active.resize(0);
}

void CompoundPairAlgorithm::add_child(const btCollisionObjectWrapper* compound_wrap,
    const btCollisionObjectWrapper* other_wrap, const btDispatcherInfo& info, btManifoldResult* result,
    int index)
{
    const auto* compound = static_cast<const btCompoundShape*>(compound_wrap->getCollisionShape());
    const btCollisionShape* child_shape = compound->getChildShape(index);
    if (gCompoundChildShapePairCallback != nullptr
        && !gCompoundChildShapePairCallback(other_wrap->getCollisionShape(), child_shape))
        return;

    btTransform compound_transform = compound_wrap->getWorldTransform();
    const btTransform& child_transform = compound->getChildTransform(index);
    btTransform child_world = compound_transform * child_transform;
    const btScalar threshold = result->m_closestPointDistanceThreshold;
    if (!child_meets_other(child_shape, child_world, other_wrap, threshold))
        return;

    btTransform pre_transform = child_transform;
    if (compound_wrap->m_preTransform != nullptr)
        pre_transform = pre_transform * *compound_wrap->m_preTransform;
    btCollisionObjectWrapper child_wrap(compound_wrap, child_shape, compound_wrap->getCollisionObject(),
        child_world, pre_transform, -1, index);

    if (threshold > 0) {
        btCollisionAlgorithm* algorithm
            = m_dispatcher->findAlgorithm(&child_wrap, other_wrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
        process_child(algorithm, &child_wrap, compound_wrap, other_wrap, info, result, index);
        algorithm->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(algorithm);
        return;
    }
    if (children[index] == nullptr) {
        children[index] = m_dispatcher->findAlgorithm(
            &child_wrap, other_wrap, shared_manifold, BT_CONTACT_POINT_ALGORITHMS);
        active.push_back(index);
    }
    process_child(children[index], &child_wrap, compound_wrap, other_wrap, info, result, index);
}

bool CompoundPairAlgorithm::child_meets_other(const btCollisionShape* child_shape,
    const btTransform& child_world, const btCollisionObjectWrapper* other_wrap, btScalar threshold)
{
    btVector3 min0, max0;
    child_shape->getAabb(child_world, min0, max0);
    btVector3 extend(threshold, threshold, threshold);
    min0 -= extend;
    max0 += extend;
    btVector3 min1, max1;
    other_wrap->getCollisionShape()->getAabb(other_wrap->getWorldTransform(), min1, max1);
    return TestAabbAgainstAabb2(min0, max0, min1, max1);
}

void CompoundPairAlgorithm::process_child(btCollisionAlgorithm* algorithm,
    const btCollisionObjectWrapper* child_wrap, const btCollisionObjectWrapper* compound_wrap,
    const btCollisionObjectWrapper* other_wrap, const btDispatcherInfo& info, btManifoldResult* result,
    int index)
{
    // The result reports contacts against the child while it runs.
    const btCollisionObjectWrapper* saved = nullptr;
    const bool compound_first = result->getBody0Internal() == compound_wrap->getCollisionObject();
    if (compound_first) {
        saved = result->getBody0Wrap();
        result->setBody0Wrap(child_wrap);
        result->setShapeIdentifiersA(-1, index);
    } else {
        saved = result->getBody1Wrap();
        result->setBody1Wrap(child_wrap);
        result->setShapeIdentifiersB(-1, index);
    }
    algorithm->processCollision(child_wrap, other_wrap, info, result);
    if (result->getBody0Internal() == compound_wrap->getCollisionObject())
        result->setBody0Wrap(saved);
    else
        result->setBody1Wrap(saved);
}

void CompoundPairAlgorithm::processCollision(const btCollisionObjectWrapper* body0,
    const btCollisionObjectWrapper* body1, const btDispatcherInfo& info, btManifoldResult* result)
{
    const btCollisionObjectWrapper* compound_wrap = swapped ? body1 : body0;
    const btCollisionObjectWrapper* other_wrap = swapped ? body0 : body1;
    const auto* compound = static_cast<const btCompoundShape*>(compound_wrap->getCollisionShape());

    // A compound whose children changed starts over.
    if (compound->getUpdateRevision() != revision) {
        remove_children();
        children.resize(0);
        children.resize(compound->getNumChildShapes(), nullptr);
        revision = compound->getUpdateRevision();
    }
    const btDbvt* tree = compound->getDynamicAabbTree();
    if (children.size() == 0 || tree == nullptr)
        return;

    refresh_contact_points(result);
    add_overlapping_children(tree, compound_wrap, other_wrap, info, result);
    drop_separated_children(compound, compound_wrap, other_wrap);
}

// Refresh the contact points of every child in contact.
void CompoundPairAlgorithm::refresh_contact_points(btManifoldResult* result)
{
    for (int i = 0; i < active.size(); i++) {
        children[active[i]]->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); m++) {
            if (manifolds[m]->getNumContacts()) {
                result->setPersistentManifold(manifolds[m]);
                result->refreshContactPoints();
                result->setPersistentManifold(nullptr);
            }
        }
        manifolds.resize(0);
    }
}

// The children whose boxes meet the other body's box, in compound space.
void CompoundPairAlgorithm::add_overlapping_children(const btDbvt* tree,
    const btCollisionObjectWrapper* compound_wrap, const btCollisionObjectWrapper* other_wrap,
    const btDispatcherInfo& info, btManifoldResult* result)
{
    btTransform other_in_compound
        = compound_wrap->getWorldTransform().inverse() * other_wrap->getWorldTransform();
    btVector3 local_min, local_max;
    other_wrap->getCollisionShape()->getAabb(other_in_compound, local_min, local_max);
    const btScalar threshold = result->m_closestPointDistanceThreshold;
    btVector3 extend(threshold, threshold, threshold);
    local_min -= extend;
    local_max += extend;
    const ATTRIBUTE_ALIGNED16(btDbvtVolume) bounds = btDbvtVolume::FromMM(local_min, local_max);
    Query query(this, compound_wrap, other_wrap, info, result);
    tree->collideTVNoStackAlloc(tree->m_root, bounds, stack, query);
}

// Drop the children that no longer overlap, in ascending order: each drop
// releases a manifold, and the dispatcher's manifold order follows the order
// of releases.
void CompoundPairAlgorithm::drop_separated_children(const btCompoundShape* compound,
    const btCollisionObjectWrapper* compound_wrap, const btCollisionObjectWrapper* other_wrap)
{
    active.quickSort([](int a, int b) { return a < b; });
    btVector3 min1, max1;
    int kept = 0;
    for (int i = 0; i < active.size(); i++) {
        const int index = active[i];
        btTransform child_world = compound_wrap->getWorldTransform() * compound->getChildTransform(index);
        btVector3 min0, max0;
        compound->getChildShape(index)->getAabb(child_world, min0, max0);
        other_wrap->getCollisionShape()->getAabb(other_wrap->getWorldTransform(), min1, max1);
        if (TestAabbAgainstAabb2(min0, max0, min1, max1)) {
            active[kept++] = index;
            continue;
        }
        children[index]->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(children[index]);
        children[index] = nullptr;
    }
    active.resize(kept);
}

void CompoundPairAlgorithm::getAllContactManifolds(btManifoldArray& out)
{
    for (int i = 0; i < active.size(); i++)
        children[active[i]]->getAllContactManifolds(out);
}

// Compounds without a child tree keep Bullet's own algorithm, which walks
// every child anyway. Holds no state, so one of each serves every world.
struct CompoundCreateFunc : public btCollisionAlgorithmCreateFunc
{
    bool swapped;

    explicit CompoundCreateFunc(bool swapped) : swapped(swapped) { }

    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
        const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1) override
    {
        static btCompoundCollisionAlgorithm::CreateFunc bullet_compound_first;
        static btCompoundCollisionAlgorithm::SwappedCreateFunc bullet_convex_first;
        const btCollisionObjectWrapper* compound_wrap = swapped ? body1 : body0;
        const auto* compound = static_cast<const btCompoundShape*>(compound_wrap->getCollisionShape());
        if (compound->getDynamicAabbTree() == nullptr) {
            if (swapped)
                return bullet_convex_first.CreateCollisionAlgorithm(info, body0, body1);
            return bullet_compound_first.CreateCollisionAlgorithm(info, body0, body1);
        }
        void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CompoundPairAlgorithm));
        return new (memory) CompoundPairAlgorithm(info, body0, body1, swapped);
    }
};

} // namespace

void register_compound_algorithm(btCollisionDispatcher* dispatcher, btCollisionConfiguration* configuration)
{
    // The dispatcher's pool hands out blocks of one size; a bigger
    // algorithm would overrun them.
    btPoolAllocator* pool = configuration->getCollisionAlgorithmPool();
    if (pool == nullptr || size_t(pool->getElementSize()) < sizeof(CompoundPairAlgorithm))
        return;
    static CompoundCreateFunc compound_first(false);
    static CompoundCreateFunc convex_first(true);
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; type++) {
        if (!btBroadphaseProxy::isConvex(type))
            continue;
        dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, type, &compound_first);
        dispatcher->registerCollisionCreateFunc(type, COMPOUND_SHAPE_PROXYTYPE, &convex_first);
    }
}

} // namespace World
