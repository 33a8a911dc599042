// Collision descriptors: slab and voxel-walk ray tests, box overlap, and the map queries over them.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "collision.h"
#include "map.h"
#include "voxel.h"

namespace {

// Quiet NaN goes into origins, directions, bounds, scales and line ends below, and every case
// built with it expects no hit, no overlap or no block.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Each axis case starts outside the 2 x 4 x 6 box and expects the exact entry point and the face
// crossed, with the low side named 0 and the high side 1; directions of length 2 and 4 show that
// length does not move the point. In the first diagonal, y reaches 0 at t = 2 while z is already
// inside at 0.5, so FACE_Y0; in the second, y and z both reach 0 at t = 2, and the tie goes to z.
TEST(RayBox, EntryPointAndFacePerDirection)
{
    AABBCollision box(glm::vec3(0, 0, 0), glm::vec3(2, 4, 6));
    struct Case
    {
        glm::vec3 origin, direction;
        glm::vec3 hit;
        Face face;
    } cases[] = {
        {{-5, 1, 1}, {1, 0, 0}, {0, 1, 1}, FACE_X0},
        {{7, 1, 1}, {-2, 0, 0}, {2, 1, 1}, FACE_X1},
        {{1, -3, 1}, {0, 1, 0}, {1, 0, 1}, FACE_Y0},
        {{1, 9, 1}, {0, -1, 0}, {1, 4, 1}, FACE_Y1},
        {{1, 1, -1}, {0, 0, 1}, {1, 1, 0}, FACE_Z0},
        {{1, 1, 10}, {0, 0, -4}, {1, 1, 6}, FACE_Z1},
        // Diagonals: through the y side, and a tie with z that goes to z.
        {{1, -2, -0.5f}, {0, 1, 0.5f}, {1, 0, 0.5f}, FACE_Y0},
        {{1, -2, -1}, {0, 1, 0.5f}, {1, 0, 0}, FACE_Z0},
    };
    for (const Case& c : cases) {
        RayCollision ray(c.origin, c.direction);
        glm::vec3 hit;
        Face face;
        ASSERT_TRUE(raytrace(&ray, &box, hit, face)) << c.origin.x << c.origin.y << c.origin.z;
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(face, c.face);
    }
}

TEST(RayBox, InsideBehindAndDegenerateRays)
{
    glm::vec3 min(0, 0, 0), max(2, 2, 2);
    // Starts at -1 so that the later check for 0 shows the call wrote t.
    float t = -1.0f;
    // From inside: t = 0, and a face is still named.
    ASSERT_TRUE(test_ray_aabb(glm::vec3(1, 1, 1), glm::vec3(1, 0, 0), min, max, t));
    EXPECT_EQ(t, 0.0f);
    AABBCollision box(min, max);
    RayCollision inside(glm::vec3(1, 1, 1), glm::vec3(0, 0, 1));
    glm::vec3 hit;
    Face face = FACE_X0;
    ASSERT_TRUE(raytrace(&inside, &box, hit, face));
    EXPECT_EQ(hit, glm::vec3(1, 1, 1));
    // Which face a ray from inside names is left open; only the range of the six faces is
    // required.
    EXPECT_GE(int(face), 0);
    EXPECT_LE(int(face), 5);

    // The slab-plane case runs along y = 2, the box's upper y bound, and still misses, so a
    // parallel ray on the boundary counts as outside; 1e-40 and 1e-41 are subnormal floats and
    // behave like a zero direction.
    struct Miss
    {
        const char* what;
        glm::vec3 origin, direction;
    } misses[] = {
        {"points away", {-5, 1, 1}, {-1, 0, 0}},
        {"beside, parallel", {-5, 3, 1}, {1, 0, 0}},
        {"on a slab plane, parallel", {-5, 2, 1}, {1, 0, 0}},
        {"zero direction", {1, 1, 1}, {0, 0, 0}},
        {"vanishing direction", {1, 1, 1}, {1e-40f, 0, -1e-41f}},
        {"NaN direction", {-5, 1, 1}, {NaN, 0, 0}},
        {"infinite origin", {-INF, 1, 1}, {1, 0, 0}},
        {"NaN origin", {NaN, 1, 1}, {1, 0, 0}},
    };
    for (const Miss& m : misses) {
        EXPECT_FALSE(test_ray_aabb(m.origin, m.direction, min, max, t)) << m.what;
        RayCollision ray(m.origin, m.direction);
        EXPECT_FALSE(raytrace(&ray, &box, hit, face)) << m.what;
    }
    // A NaN lower corner makes the box itself unusable, so even a ray aimed straight through it
    // misses.
    EXPECT_FALSE(test_ray_aabb(glm::vec3(-5, 1, 1), glm::vec3(1, 0, 0), glm::vec3(NaN), max, t));
}

// A 4 x 4 x 4 model with offsets (-2, -2, 0) and a few solid cells.
class VoxelRay : public ::testing::Test
{
protected:
    // Because of the offset, cell (i, j, k) placed at P with scale s has its low corner at P + s *
    // (i - 2, j - 2, k).
    VoxelFile model;
    void SetUp() override
    {
        ASSERT_TRUE(model.reset(4, 4, 4));
        model.set_offset(-2, -2, 0);
        model.set(0, 0, 0, 1);
        model.set(3, 3, 3, 2);
        model.set(2, 1, 0, 3);
    }
};

// The hit is the low corner of the solid cell, not the point where the ray enters it, and the face
// follows the last step: a positive step gives the 1 face, a negative one the 0 face, the reverse
// of the box rule. Example: from P + (100, -4, 4) along -x the walk stays in row y = 1, z = 0
// (since -4 / 8 + 2 = 1.5), passes empty cell 3 and stops at (2, 1, 0), corner P + (0, -8, 0),
// FACE_X0.
TEST_F(VoxelRay, HitsReportTheCellCornerInTheWorldAndTheLastStep)
{
    const glm::vec3 P(100, 200, 300);
    VoxelCollision placed(&model, P, 8.0f);
    struct Case
    {
        const char* what;
        glm::vec3 origin, direction;
        glm::vec3 hit;
        Face face;
    } cases[] = {
        // Straight down onto cell (0, 0, 0): its corner is P + (-16, -16, 0).
        {"down the z axis", P + glm::vec3(-12, -12, 100), {0, 0, -1}, P + glm::vec3(-16, -16, 0), FACE_Z0},
        {"along +x", P + glm::vec3(-100, -12, 4), {1, 0, 0}, P + glm::vec3(-16, -16, 0), FACE_X1},
        {"along -x onto (2, 1, 0)", P + glm::vec3(100, -4, 4), {-3, 0, 0}, P + glm::vec3(0, -8, 0), FACE_X0},
        {"along +y from inside the box", P + glm::vec3(4, -12, 4), {0, 1, 0}, P + glm::vec3(0, -8, 0),
            FACE_Y1},
    };
    for (const Case& c : cases) {
        RayCollision ray(c.origin, c.direction);
        glm::vec3 hit;
        Face face;
        ASSERT_TRUE(raytrace(&ray, &placed, hit, face)) << c.what;
        EXPECT_EQ(hit, c.hit) << c.what;
        EXPECT_EQ(face, c.face) << c.what;
    }
}

TEST_F(VoxelRay, DiagonalWalkVisitsEveryAxisAndStopsAtTheFirstSolidCell)
{
    // The ray steps z, y, x in turn: ... (1,1,1), (1,1,2), (1,2,2), (2,2,2).
    VoxelFile v;
    ASSERT_TRUE(v.reset(4, 4, 4));
    v.set(2, 2, 2, 5);
    v.set(1, 2, 2, 6);
    VoxelCollision placed(&v, glm::vec3(0.0f), 1.0f);
    // Cell boundaries are crossed at t = 0.5 + k for z, 0.6 + k for y and 0.7 + k for x, which
    // gives the z, y, x order; (1, 2, 2) is entered at t = 2.6, before (2, 2, 2) at 2.7, so that
    // second solid cell is never reported.
    RayCollision ray(glm::vec3(-0.7f, -0.6f, -0.5f), glm::vec3(1.0f, 1.0f, 1.0f));
    glm::vec3 hit;
    Face face;
    ASSERT_TRUE(raytrace(&ray, &placed, hit, face));
    EXPECT_EQ(hit, glm::vec3(1, 2, 2));
    EXPECT_EQ(face, FACE_Y1);
}

TEST_F(VoxelRay, TheCellHoldingTheOriginIsNotReported)
{
    // Scale 1 with the offset maps -1.5 + 2 = 0.5 to index 0 on x and y, so the origin sits in the
    // solid cell (0, 0, 0), and cells (0, 0, 1) to (0, 0, 3) above it are empty.
    VoxelCollision placed(&model, glm::vec3(0.0f), 1.0f);
    // Origin inside solid cell (0, 0, 0); walking +z meets nothing else.
    RayCollision ray(glm::vec3(-1.5f, -1.5f, 0.5f), glm::vec3(0, 0, 1));
    glm::vec3 hit;
    Face face;
    EXPECT_FALSE(raytrace(&ray, &placed, hit, face));
}

TEST_F(VoxelRay, UnusableDescriptorsAndRaysNeverHit)
{
    const glm::vec3 origin(-1.5f, -1.5f, 10.0f), down(0, 0, -1);
    // Hit and face are shared by all cases and never reset, so the failing cases are judged by the
    // return value alone.
    glm::vec3 hit(7.0f);
    Face face = FACE_Z1;
    struct Case
    {
        const char* what;
        VoxelFile* voxel;
        float scale;
        glm::vec3 origin, direction;
    } cases[] = {
        {"no model", nullptr, 1.0f, origin, down},
        {"scale 0", &model, 0.0f, origin, down},
        {"negative scale", &model, -1.0f, origin, down},
        {"NaN scale", &model, NaN, origin, down},
        {"infinite scale", &model, INF, origin, down},
        {"zero direction", &model, 1.0f, origin, glm::vec3(0.0f)},
        {"NaN direction", &model, 1.0f, origin, glm::vec3(0, NaN, -1)},
        {"infinite origin", &model, 1.0f, glm::vec3(INF, 0, 10), down},
        {"tiny direction", &model, 1.0f, origin, glm::vec3(0, 0, -1e-30f)},
    };
    for (const Case& c : cases) {
        VoxelCollision placed(c.voxel, glm::vec3(0.0f), c.scale);
        RayCollision ray(c.origin, c.direction);
        bool result = raytrace(&ray, &placed, hit, face);
        // From x = y = -1.5 straight down, the first solid cell is (0, 0, 0), whose corner at
        // scale 1 is (-2, -2, 0).
        if (std::string(c.what) == "tiny direction") {
            // Any length works: the same cell as a unit direction.
            EXPECT_TRUE(result);
            EXPECT_EQ(hit, glm::vec3(-2, -2, 0));
            continue;
        }
        EXPECT_FALSE(result) << c.what;
    }
}

TEST(VoxelWalk, EndsInAnEmptyModelWhateverTheRay)
{
    VoxelFile v;
    // No cell of this 64-cube model is set; each ray starts 100 units back from the centre along
    // its own direction, crosses the whole model and must finish without a hit.
    ASSERT_TRUE(v.reset(64, 64, 64));
    VoxelCollision placed(&v, glm::vec3(0.0f), 1.0f);
    const glm::vec3 dirs[] = {{1, 0, 0}, {1, 1, 1}, {-0.3f, 0.9f, 0.01f}, {0, 0, -1}};
    for (const glm::vec3& d : dirs) {
        RayCollision ray(glm::vec3(32.5f) - d * 100.0f, d);
        glm::vec3 hit;
        Face face;
        EXPECT_FALSE(raytrace(&ray, &placed, hit, face));
    }
    // Used without reset, as a model with no cells at all.
    VoxelFile empty;
    VoxelCollision nothing(&empty, glm::vec3(0.0f), 1.0f);
    RayCollision ray(glm::vec3(-1, 0, 0), glm::vec3(1, 0, 0));
    glm::vec3 hit;
    Face face;
    EXPECT_FALSE(raytrace(&ray, &nothing, hit, face));
}

TEST(BoxModel, OverlapCountsButTouchingDoesNot)
{
    VoxelFile v;
    ASSERT_TRUE(v.reset(3, 3, 3));
    // Value 0 still makes the cell solid: the cases that reach it overlap, while the untouched
    // neighbour cells stay empty.
    v.set(1, 1, 1, 0);
    VoxelCollision placed(&v, glm::vec3(10, 0, 0), 2.0f); // cell (1,1,1) spans (12..14, 2..4, 2..4)
    struct Case
    {
        const char* what;
        glm::vec3 min, max;
        bool overlaps;
    } cases[] = {
        {"inside the cell", {12.5f, 2.5f, 2.5f}, {13, 3, 3}, true},
        {"across a corner", {13.9f, 3.9f, 3.9f}, {20, 20, 20}, true},
        {"touching the low face", {10, 2, 2}, {12, 4, 4}, false},
        {"touching the high face", {14, 2, 2}, {16, 4, 4}, false},
        {"empty neighbour cell only", {10.5f, 0.5f, 0.5f}, {11.5f, 1.5f, 1.5f}, false},
        {"far away", {100, 100, 100}, {101, 101, 101}, false},
        {"NaN box", {NaN, 2, 2}, {13, 3, 3}, false},
    };
    // Sharing only a face with the cell, at x = 12 or x = 14, is not an overlap, so the test is
    // strict.
    for (const Case& c : cases) {
        AABBCollision box(c.min, c.max);
        EXPECT_EQ(intersects(&box, &placed), c.overlaps) << c.what;
    }
    // At scale 0 the model has no extent, so even a box 2000 units wide finds nothing.
    VoxelCollision flat(&v, glm::vec3(10, 0, 0), 0.0f);
    AABBCollision all(glm::vec3(-1000.0f), glm::vec3(1000.0f));
    EXPECT_FALSE(intersects(&all, &flat));
}

TEST(Descriptors, DeleteThroughTheBase)
{
    // Each descriptor is deleted through a Collision pointer, and its type tag must name its own
    // kind.
    Collision* kinds[]
        = {new AABBCollision(), new VoxelCollision(), new RayCollision(glm::vec3(0.0f), glm::vec3(1.0f))};
    EXPECT_EQ(kinds[0]->type, AABB_COLLISION);
    EXPECT_EQ(kinds[1]->type, VOXEL_COLLISION);
    EXPECT_EQ(kinds[2]->type, RAY_COLLISION);
    for (Collision* c : kinds)
        delete c;
}

// Map queries over a map built in memory: a one-cell model prop and box items.
class MapQueries : public ::testing::Test
{
protected:
    // Declared before map, so it is destroyed after map and after the prop that points at it.
    VoxelFile cube;
    Map map;
    MapObject* prop = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(cube.reset(1, 1, 1));
        cube.set(0, 0, 0, 0);
        // A prop whose voxel is set by hand: the cube scaled 10 at (0, 0, 0).
        prop = new MapObject(map, &map.props);
        prop->model = "in-memory";
        prop->scale = 10.0f;
        // Collision and voxel are set directly and update() is not called; at scale 10 the single
        // cell spans 0 to 10 on every axis.
        prop->collision = new VoxelCollision(&cube, glm::vec3(0.0f), 10.0f);
        prop->voxel = &cube;
    }
};

TEST_F(MapQueries, TestCollisionByKind)
{
    MapObject* box_prop = new MapObject(map, &map.props);
    box_prop->pos = glm::vec3(100, 0, 0);
    box_prop->update(); // box (84, -16, 0) .. (116, 16, 32)

    // A box that only touches box_prop's face at x = 116 counts as a hit, unlike the model prop,
    // where touching its face at x = 10 does not.
    AABBCollision touching(glm::vec3(116, 0, 0), glm::vec3(120, 1, 1));
    EXPECT_EQ(map.test_collision(&touching), box_prop);
    AABBCollision apart(glm::vec3(116.5f, 0, 0), glm::vec3(120, 1, 1));
    EXPECT_EQ(map.test_collision(&apart), nullptr);
    AABBCollision in_cube(glm::vec3(2, 2, 2), glm::vec3(3, 3, 3));
    EXPECT_EQ(map.test_collision(&in_cube), prop);
    AABBCollision on_cube_face(glm::vec3(10, 2, 2), glm::vec3(11, 3, 3));
    EXPECT_EQ(map.test_collision(&on_cube_face), nullptr);

    RayCollision ray(glm::vec3(100, 0, 100), glm::vec3(0, 0, -1));
    EXPECT_EQ(map.test_collision(&ray), box_prop);
    RayCollision down_on_cube(glm::vec3(5, 5, 100), glm::vec3(0, 0, -1));
    EXPECT_EQ(map.test_collision(&down_on_cube), prop);

    // Scale 1 at (90, 0, 0) puts the cube's one cell at x 90 to 91, inside box_prop's box.
    VoxelCollision model(&cube, glm::vec3(90, 0, 0), 1.0f);
    EXPECT_EQ(map.test_collision(&model), box_prop);
    VoxelCollision model_far(&cube, glm::vec3(0, 500, 0), 1.0f);
    EXPECT_EQ(map.test_collision(&model_far), nullptr);
    EXPECT_EQ(map.test_collision(nullptr), nullptr);

    // Objects are not examined.
    map.add_object("spawn", glm::vec3(0, 300, 0), 1.0f);
    AABBCollision at_spawn(glm::vec3(0, 300, 1), glm::vec3(1, 301, 2));
    EXPECT_EQ(map.test_collision(&at_spawn), nullptr);
}

TEST_F(MapQueries, TestLineIsBlockedOnlyByHitsStrictlyBeforeTheEnd)
{
    // In the end-point case the ray from (5, 5, 50) toward (0, 0, 0) does enter the cube, but the
    // voxel hit is reported at the cell corner (0, 0, 0), equal to the line's end, so it does not
    // block.
    struct Case
    {
        const char* what;
        glm::vec3 from, to;
        bool blocked;
    } cases[] = {
        {"through the cube", {5, 5, 50}, {5, 5, -50}, true},
        {"beside the cube", {50, 5, 50}, {50, 5, -50}, false},
        {"ends before the cube", {5, 5, 50}, {5, 5, 11}, false},
        {"hit exactly at the end", {5, 5, 50}, {0, 0, 0}, false},
        {"zero length", {5, 5, 5}, {5, 5, 5}, false},
        {"NaN end", {5, 5, 50}, {NaN, 5, -50}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.test_line(c.from, c.to), c.blocked) << c.what;
    // A map with no props or objects never blocks a line.
    Map empty;
    EXPECT_FALSE(empty.test_line(glm::vec3(0.0f), glm::vec3(1.0f)));
}

TEST_F(MapQueries, NearestHitAndTies)
{
    // At equal distance the prop wins over the object listed before it.
    map.add_object("node", glm::vec3(200, 0, 0), 1.0f);
    MapObject* box_prop = new MapObject(map, &map.props);
    box_prop->pos = glm::vec3(200, 0, 0);
    box_prop->update();
    const glm::vec3 origin(200, 0, 100), down(0, 0, -1);
    EXPECT_EQ(map.get_closest(origin, down), box_prop);
    // The second node is 40 units higher, so it is nearer to the downward ray from z = 100 and
    // wins.
    MapObject* higher = map.add_object("node", glm::vec3(200, 0, 40), 1.0f);
    EXPECT_EQ(map.get_closest(origin, down), higher);

    glm::vec3 hit;
    Face face;
    // raytrace_prop follows each descriptor's own rule: for box_prop the entry point on its top at
    // z = 32 with FACE_Z1, for the model prop the cell corner and last-step face FACE_Z0, though
    // both rays point down.
    EXPECT_EQ(map.raytrace_prop(origin, down, hit, face), box_prop);
    EXPECT_EQ(hit, glm::vec3(200, 0, 32));
    EXPECT_EQ(face, FACE_Z1);
    EXPECT_EQ(map.raytrace_prop(glm::vec3(5, 5, 50), down, hit, face), prop);
    EXPECT_EQ(hit, glm::vec3(0, 0, 0));
    EXPECT_EQ(face, FACE_Z0);

    // A miss leaves the outputs alone.
    hit = glm::vec3(-1.0f);
    face = FACE_Y1;
    EXPECT_EQ(map.raytrace_prop(glm::vec3(500, 500, 50), down, hit, face), nullptr);
    EXPECT_EQ(hit, glm::vec3(-1.0f));
    EXPECT_EQ(face, FACE_Y1);
    EXPECT_EQ(map.get_closest(glm::vec3(500, 500, 50), down), nullptr);
}

} // namespace
