// Client drawing of the world: the frustum query, blocks, props and the
// debug drawer.
#include <GL/glew.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "drawing_fixture.h"
#include "voxel.h"
#include "voxel_mesh.h"
#include "world.h"

using namespace drawing_test;

namespace {

// An object that records when it is drawn.
class Probe : public World::WorldObject
{
public:
    Probe(World::World* world, const glm::vec3& position, std::vector<Probe*>* log,
        World::ObjectType type = World::BLOCK_OBJECT)
        : WorldObject(world, type), log(log)
    {
        // One static box shape serves every probe; the edge case relies on its size reaching past
        // its centre.
        static World::BoxShape shape(10.0f);
        initialize(&shape, position, 0.0f, 0.5f, 0.0f, World::STATIC_GROUP, World::STATIC_MASK);
    }
    // Each draw appends the probe, so the log gives both the order of drawing and any object drawn
    // twice.
    void draw() override { log->push_back(this); }
    std::vector<Probe*>* log;
};

// Camera at the origin looking along +X, Z up.
glm::mat4 camera_along_x()
{
    // A 60 degree vertical field with aspect 1 gives a half-width of 100 × tan 30° ≈ 57.7 at x =
    // 100; the far plane at 1000 leaves the probe at x = 2000 outside.
    glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 1.0f, 1000.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(0, 0, 1));
    return projection * view;
}

} // namespace

TEST(WorldDrawing, FrustumDrawsWhatIsInFrontAndEffectsLast)
{
    World::World world;
    std::vector<Probe*> log;
    Probe* effect = new Probe(&world, glm::vec3(150, 0, 0), &log, World::EFFECT_OBJECT);
    Probe* front = new Probe(&world, glm::vec3(100, 0, 0), &log);
    Probe* behind = new Probe(&world, glm::vec3(-100, 0, 0), &log);
    Probe* aside = new Probe(&world, glm::vec3(100, 400, 0), &log);
    Probe* far_away = new Probe(&world, glm::vec3(2000, 0, 0), &log);
    // Its centre at y = 60 lies just past the 57.7 edge, so only the box reaching into the view
    // gets it drawn.
    Probe* edge = new Probe(&world, glm::vec3(100, 60, 0), &log); // box pokes into the view
    Probe* gone = new Probe(&world, glm::vec3(200, 0, 0), &log);
    // Destroyed before any draw, so neither form of draw may show it.
    gone->destroy();

    world.draw(camera_along_x());
    std::set<Probe*> drawn(log.begin(), log.end());
    EXPECT_EQ(drawn.size(), log.size()) << "an object was drawn twice";
    EXPECT_TRUE(drawn.count(front));
    EXPECT_TRUE(drawn.count(edge));
    EXPECT_FALSE(drawn.count(behind));
    EXPECT_FALSE(drawn.count(aside));
    EXPECT_FALSE(drawn.count(far_away));
    EXPECT_FALSE(drawn.count(gone));
    ASSERT_FALSE(log.empty());
    // Created first, yet the effect object must come after every block.
    EXPECT_EQ(log.back(), effect);

    // The plain form draws every live object in list order.
    log.clear();
    // Without a matrix there is no culling: creation order, minus the destroyed probe.
    world.draw();
    std::vector<Probe*> expected = {effect, front, behind, aside, far_away, edge};
    EXPECT_EQ(log, expected);
}

TEST(WorldDrawing, FrustumDrawsEachObjectOnceInABigWorld)
{
    // Enough objects for a deep broadphase tree: a 40 x 40 field in front of
    // the camera and as many behind it.
    World::World world;
    std::vector<Probe*> log;
    // Front probes span x 200 to 668 and y −90 to 85.5; at x = 200 the view's half-width is about
    // 115, so all 1600 lie inside and the rear 1600 lie behind.
    for (int i = 0; i < 1600; i++) {
        new Probe(&world, glm::vec3(200.0f + (i % 40) * 12.0f, ((i / 40) - 20) * 4.5f, 0.0f), &log);
        new Probe(&world, glm::vec3(-200.0f - (i % 40) * 12.0f, ((i / 40) - 20) * 4.5f, 0.0f), &log);
    }
    world.draw(camera_along_x());
    std::set<Probe*> drawn(log.begin(), log.end());
    EXPECT_EQ(drawn.size(), log.size());
    EXPECT_EQ(log.size(), 1600u);
    for (Probe* p : drawn)
        EXPECT_GT(p->get_position().x, 0.0f);
}

TEST(WorldDrawing, BlocksDarkenWithDamage)
{
    REQUIRE_WINDOW();
    World::World world;
    auto* fresh = new World::BlockObject(&world, glm::vec3(60, 60, 0), RGBColor(200, 100, 40));
    auto* hit = new World::BlockObject(&world, glm::vec3(160, 60, 0), RGBColor(200, 100, 40));
    // Five points of damage should leave 62.5 % of the colour: 200 → 125, 100 → 62.5, read as 62.
    hit->apply_damage(5.0f, nullptr);
    (void)fresh;
    begin_2d();
    world.draw();
    // The three client arrays are switched off after the draw so later drawing in the shared
    // context starts without them.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    auto px = read_pixels();
    Pixel a = pixel_at(px, 60, 60), b = pixel_at(px, 160, 60);
    EXPECT_EQ(a.r, 200);
    EXPECT_EQ(a.g, 100);
    EXPECT_NEAR(b.r, 125, 1); // 62.5 % at five damage points
    EXPECT_NEAR(b.g, 62, 1);
    int x0, y0, x1, y1;
    ASSERT_TRUE(lit_bounds(px, x0, y0, x1, y1));
    // A 32-unit cube centred at 60 starts at 60 − 16 = 44.
    EXPECT_EQ(x0, 44); // a 32-unit cube around its centre
    EXPECT_EQ(y0, 44);
}

TEST(WorldDrawing, HiddenPropsSkipTheOpaquePass)
{
    REQUIRE_WINDOW();
    World::World world;
    VoxelFile model;
    // A single cell of entry 7, near white, so the centre pixel's red shows how the prop was
    // drawn.
    model.reset(1, 1, 1);
    model.set(0, 0, 0, 7);
    model.palette[7].r = 240;
    model.palette[7].g = 240;
    model.palette[7].b = 240;
    auto* prop = new World::ModelObject(&world, &model, glm::vec3(100, 100, 0), 20.0f);
    EXPECT_GE(prop->polygon_offset, 0.5f);
    EXPECT_LT(prop->polygon_offset, 1.0f);

    struct Case
    {
        bool hide;
        float alpha;
        int red; // expected at the prop's centre, on black
    } cases[] = {{false, 1.0f, 240}, {true, 1.0f, 0}, {true, 0.5f, 120}, {false, 0.5f, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hide << " " << c.alpha);
        begin_2d();
        glEnable(GL_CULL_FACE); // as in the game: one layer of a translucent cube
        prop->set_hide(c.hide);
        prop->draw(c.alpha);
        glDisable(GL_CULL_FACE);
        // The prop's polygon offset must be turned off again after each draw.
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        EXPECT_NEAR(pixel_at(read_pixels(), 110, 110).r, c.red, 2);
    }
    delete model.model;
    model.model = nullptr;
}

TEST(WorldDrawing, DebugDrawerPrintsWarningsOnly)
{
    GLDebugDrawer drawer;
    drawer.setDebugMode(0);
    // The mode set is not kept; the drawer reports mode 1 after setDebugMode(0).
    EXPECT_EQ(drawer.getDebugMode(), 1);
    // A warning is printed as given, followed by one newline.
    EXPECT_EQ(capture_stdout([&] { drawer.reportErrorWarning("overflow in AABB"); }), "overflow in AABB\n");
}
