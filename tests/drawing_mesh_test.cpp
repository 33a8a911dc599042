// Voxel meshes and the asset catalogue: faces counted through GL feedback,
// colours read back from the framebuffer.
#include <GL/glew.h>

#include <dirent.h>
#include <physfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "assets.h"
#include "draw.h"
#include "drawing_fixture.h"
#include "image.h"
#include "voxel.h"
#include "voxel_mesh.h"

using namespace drawing_test;

namespace {

// Matches one GL_3D_COLOR feedback vertex: three window coordinates followed by RGBA, seven floats
// in all.
struct Vertex
{
    float x, y, z;
    float r, g, b, a;
};

// The triangles GL rasterises for f (quads arrive as two triangles each),
// with window coordinates and colours. Culling is off while recording.
template<class F> std::vector<std::vector<Vertex>> feedback(F f)
{
    // The buffer is static and shared by every call; it holds 2^20 floats.
    static std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    f();
    // Going back to render mode returns how many floats the feedback wrote, and the loop parses
    // exactly that many.
    GLint n = glRenderMode(GL_RENDER);
    std::vector<std::vector<Vertex>> polygons;
    for (GLint i = 0; i < n;) {
        GLint token = GLint(buffer[size_t(i++)]);
        // Any other token ends the parse, because its length is not known to this reader.
        if (token != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        // Each polygon token is followed by its vertex count, and then that many 7-float vertices.
        int count = int(buffer[size_t(i++)]);
        std::vector<Vertex> polygon;
        for (int v = 0; v < count; v++, i += 7) {
            const GLfloat* p = &buffer[size_t(i)];
            polygon.push_back(Vertex {p[0], p[1], p[2], p[3], p[4], p[5], p[6]});
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

// One unit of model space = 10 pixels, origin at (100, 100), looking down -Z.
void model_view_2d()
{
    // With this transform model cell x covers pixels 100 + 10x to 110 + 10x, so cell 0 spans 100
    // to 110 and cell 1 spans 110 to 120.
    begin_2d();
    glTranslatef(100, 100, 0);
    glScalef(10, 10, 10);
}

// A VoxelFile of the given size filled with one value, with palette entries 1, 2 and 3 set to red,
// green and blue.
struct Model
{
    VoxelFile file;
    Model(int xs, int ys, int zs, unsigned char fill = VOXEL_EMPTY)
    {
        file.reset(xs, ys, zs);
        for (int x = 0; x < xs; x++)
            for (int y = 0; y < ys; y++)
                for (int z = 0; z < zs; z++)
                    file.set(x, y, z, fill);
        set_colour(1, 200, 40, 40);
        set_colour(2, 40, 200, 40);
        set_colour(3, 40, 40, 200);
    }
    void set_colour(int i, unsigned char r, unsigned char g, unsigned char b)
    {
        file.palette[i].r = r;
        file.palette[i].g = g;
        file.palette[i].b = b;
    }
};

class MeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_WINDOW();
        model_view_2d();
    }
};

} // namespace

TEST_F(MeshTest, OneQuadPerExposedFace)
{
    struct Case
    {
        const char* name;
        int xs, ys, zs;
        bool full;
        std::vector<std::array<int, 3>> solid; // cells set in a model not full
        size_t quads;
    } cases[] = {
        {"one cell", 1, 1, 1, true, {}, 6},
        {"two along x", 2, 1, 1, true, {}, 10},
        {"2x2x2 block", 2, 2, 2, true, {}, 24},
        {"3x3x3 block", 3, 3, 3, true, {}, 54},
        {"two apart", 3, 1, 1, false, {{0, 0, 0}, {2, 0, 0}}, 12},
        {"empty", 2, 2, 2, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m(c.xs, c.ys, c.zs, c.full ? 1 : VOXEL_EMPTY);
        for (const auto& s : c.solid)
            m.file.set(s[0], s[1], s[2], 2);
        VoxelModel mesh(&m.file);
        auto polygons = feedback([&] { mesh.draw_immediate(1.0f, true); });
        // Feedback splits each quad into two triangles, hence twice the quad count.
        EXPECT_EQ(polygons.size(), 2 * c.quads);
    }
}

TEST_F(MeshTest, InteriorCellsNeverReachTheScreen)
{
    Model m(3, 3, 3, 2);
    m.file.set(1, 1, 1, 1); // red core, green shell
    VoxelModel mesh(&m.file);
    auto polygons = feedback([&] { mesh.draw_immediate(1.0f, true); });
    ASSERT_FALSE(polygons.empty());
    for (const auto& polygon : polygons)
        for (const Vertex& v : polygon)
            ASSERT_LT(v.r, 0.5f) << "a face of the hidden core was emitted";
    // An opening to the core exposes exactly its one face there.
    m.file.set(1, 1, 2, VOXEL_EMPTY);
    polygons = feedback([&] { mesh.draw_immediate(1.0f, true); });
    size_t red = 0;
    for (const auto& polygon : polygons)
        red += polygon[0].r > 0.5f;
    // A red count of 2 triangles means one quad, the core's one exposed face.
    EXPECT_EQ(red, 2u); // one quad
}

TEST_F(MeshTest, PaletteColoursAndAlphaReachTheScreen)
{
    Model m(2, 1, 1);
    m.file.set(0, 0, 0, 1);
    m.file.set(1, 0, 0, 3);
    VoxelModel mesh(&m.file);
    // Without blending the alpha reaches the framebuffer as written, so the test can read 255
    // back.
    glDisable(GL_BLEND);
    mesh.draw_immediate(1.0f, false);
    auto px = read_pixels();
    // x 105 and x 115 are the middles of cells 0 and 1 under model_view_2d.
    Pixel left = pixel_at(px, 105, 105), right = pixel_at(px, 115, 105);
    EXPECT_EQ(left.r, 200);
    EXPECT_EQ(left.g, 40);
    EXPECT_EQ(right.b, 200);
    EXPECT_EQ(right.r, 40);
    EXPECT_EQ(left.a, 255);

    // 0.5 is expected as 127: 0.5 x 255 = 127.5 becomes a colour alpha of 127/255.
    const float alphas[][2] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}};
    for (const auto& a : alphas) {
        auto polygons = feedback([&] { mesh.draw_immediate(a[0], true); });
        ASSERT_FALSE(polygons.empty());
        EXPECT_NEAR(polygons[0][0].a * 255.0f, a[1], 0.01f) << a[0];
    }
}

TEST_F(MeshTest, OffsetsPlaceTheCells)
{
    Model m(1, 1, 1, 1);
    // An offset of -8 cells is -80 pixels, so with the offset used the cell spans 20 to 30.
    m.file.set_offset(-8, -8, 0);
    VoxelModel mesh(&m.file);
    for (bool use_offset : {false, true}) {
        SCOPED_TRACE(use_offset);
        auto polygons = feedback([&] { mesh.draw_immediate(1.0f, use_offset); });
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const auto& polygon : polygons)
            for (const Vertex& v : polygon) {
                x0 = std::min(x0, v.x);
                x1 = std::max(x1, v.x);
                y0 = std::min(y0, v.y);
                y1 = std::max(y1, v.y);
            }
        float base = use_offset ? 100.0f - 80.0f : 100.0f;
        EXPECT_FLOAT_EQ(x0, base);
        EXPECT_FLOAT_EQ(x1, base + 10.0f);
        EXPECT_FLOAT_EQ(y0, base);
        EXPECT_FLOAT_EQ(y1, base + 10.0f);
    }
}

TEST_F(MeshTest, TopFacesAreLitLikeTheCubes)
{
    // A model's top and a draw_cube top share the inward Z normal, so under
    // setup_lighting they come out the same colour.
    Model m(1, 1, 1, 3);
    m.set_colour(3, 150, 150, 150);
    VoxelModel mesh(&m.file);
    glm::mat4 projection = glm::perspective(glm::radians(50.0f), 1.0f, 1.0f, 500.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(40, -60, 100), glm::vec3(0, 0, 0), glm::vec3(0, 0, 1));
    begin_lit(projection, view);
    glPushMatrix();
    glTranslatef(-20, 0, 0);
    glScalef(16, 16, 16);
    mesh.draw();
    glPopMatrix();
    draw_cube(12.0f, 0.0f, 0.0f, 28.0f, 16.0f, 16.0f, 150, 150, 150, 255);
    glDisable(GL_LIGHTING);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    auto px = read_pixels();
    glm::vec4 viewport(0, 0, WIDTH, HEIGHT);
    // The mesh cell, moved by -20 and scaled by 16, spans x -20 to -4, y 0 to 16 and z 0 to 16;
    // (-12, 8, 16) is the middle of its top face.
    glm::vec3 a = glm::project(glm::vec3(-12, 8, 16), view, projection, viewport);
    glm::vec3 b = glm::project(glm::vec3(20, 8, 16), view, projection, viewport);
    Pixel pa = pixel_at(px, int(a.x), int(a.y)), pb = pixel_at(px, int(b.x), int(b.y));
    EXPECT_NEAR(pa.r, 201, 3); // 150 x (0.6 + 2 x 0.6 x 0.619)
    EXPECT_EQ(pa.r, pb.r);
}

TEST_F(MeshTest, DisplayListFreezesCellsUntilUpdated)
{
    Model m(1, 1, 1, 1);
    // get_model gives the same object on every call.
    VoxelModel* mesh = m.file.get_model();
    EXPECT_EQ(m.file.get_model(), mesh);
    // Updating before any draw must not create a display list.
    m.file.update_model(); // never drawn: no list yet
    EXPECT_EQ(mesh->display_list, 0u);

    glDisable(GL_BLEND);
    mesh->draw();
    unsigned int list = mesh->display_list;
    EXPECT_NE(list, 0u);
    mesh->draw();
    EXPECT_EQ(mesh->display_list, list);
    EXPECT_EQ(pixel_at(read_pixels(), 105, 105).r, 200);

    m.file.set(0, 0, 0, 3);
    // Resets the 2D view before each redraw that is read back.
    model_view_2d();
    mesh->draw();
    EXPECT_EQ(pixel_at(read_pixels(), 105, 105).r, 200) << "the list keeps the old cells";
    // update_model rebuilds the cells into the same list id, as the check after the next draw
    // shows.
    m.file.update_model();
    model_view_2d();
    mesh->draw();
    EXPECT_EQ(pixel_at(read_pixels(), 105, 105).b, 200);
    EXPECT_EQ(mesh->display_list, list);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    delete mesh;
    // The file's pointer is cleared after the delete, so it no longer refers to the freed mesh.
    m.file.model = nullptr;
}

// Merged runs seen at an angle, with cells of two to four pixels as the
// editor's coarse levels draw them: rows of runs of other lengths, so that the
// ends of one row's runs meet the long edges of the next row's, and no pixel
// of the background shows through the face they make. A flat wall (its faces
// merged within a slab) and a flat plate (merged across slabs).
TEST_F(MeshTest, MergedRunsLeaveNoCracksSeenAtAnAngle)
{
    // A new colour where a hash of the cell says so: runs of 1 to about 10.
    auto colour = [](int a, int b) {
        // Mixes the two coordinates and maps the result to palette entries 1 to 3.
        uint32_t h = uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u;
        return static_cast<unsigned char>(1 + (h >> 9) % 3);
    };
    struct Shape
    {
        const char* name;
        int xs, ys, zs;
        int face_axis; // the axis of the face seen (its high side)
    } shapes[] = {{"wall", 1, 90, 60, 0}, {"plate", 90, 60, 1, 2}};
    glDisable(GL_BLEND);
    for (const Shape& sh : shapes) {
        Model m(sh.xs, sh.ys, sh.zs);
        for (int x = 0; x < sh.xs; x++)
            for (int y = 0; y < sh.ys; y++)
                for (int z = 0; z < sh.zs; z++) {
                    // along / 3 gives runs of about three cells, and the parity term shifts run
                    // boundaries from one row to the next, so run ends meet the long edges of the
                    // neighbouring row.
                    const int along = y, row = sh.face_axis == 0 ? z : x;
                    m.file.set(x, y, z, colour(row, along / 3 + (along + row) % 2));
                }
        VoxelModel mesh(&m.file);
        size_t through = 0, inside = 0;
        // 3 scales, 13 yaws (3 to 351 in steps of 29) and 3 pitches: 117 views per shape before
        // edge-on views are skipped.
        for (float scale : {2.0f, 2.7f, 3.9f})
            for (float yaw = 3.0f; yaw < 360.0f; yaw += 29.0f)
                for (float pitch : {-80.0f, -58.0f, -33.0f}) {
                    // The editor's kind of view: orthographic, the model
                    // turned about z and tilted toward the viewer.
                    const glm::vec3 middle(float(sh.xs) * 0.5f, float(sh.ys) * 0.5f, float(sh.zs) * 0.5f);
                    glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(pitch), glm::vec3(1, 0, 0));
                    turn = glm::rotate(turn, glm::radians(yaw), glm::vec3(0, 0, 1));
                    // Applied right to left: move the model's middle to the origin, scale and turn
                    // it, then move it to pixel (128, 128).
                    const glm::mat4 view = glm::translate(glm::mat4(1.0f), glm::vec3(128.0f, 128.0f, 0.0f))
                        * glm::scale(turn, glm::vec3(scale)) * glm::translate(glm::mat4(1.0f), -middle);
                    const glm::mat4 projection
                        = glm::ortho(0.0f, float(WIDTH), 0.0f, float(HEIGHT), -1000.0f, 1000.0f);
                    // The face seen, on screen, counter-clockwise when it
                    // faces the viewer (the wall's corners go along y first,
                    // the plate's along x); skipped when turned away or
                    // nearly edge-on.
                    glm::vec2 corner[4];
                    for (int c = 0; c < 4; c++) {
                        glm::vec3 p(0.0f);
                        // The face lies on the high side of its axis: x = xs for the wall, z = zs
                        // for the plate.
                        p[sh.face_axis] = sh.face_axis == 0 ? float(sh.xs) : float(sh.zs);
                        p[1] = (c == 1 || c == 2) ? float(sh.ys) : 0.0f;
                        p[sh.face_axis == 0 ? 2 : 0]
                            = c >= 2 ? float(sh.face_axis == 0 ? sh.zs : sh.xs) : 0.0f;
                        corner[c] = glm::vec2(view * glm::vec4(p, 1.0f));
                    }
                    // The shoelace sum is twice the signed screen area.
                    float area = 0.0f;
                    for (int c = 0; c < 4; c++)
                        area += corner[c].x * corner[(c + 1) % 4].y - corner[(c + 1) % 4].x * corner[c].y;
                    const float facing = sh.face_axis == 0 ? 1.0f : -1.0f;
                    // A view is skipped unless the face is turned toward the viewer with more than
                    // 1000 square pixels of area.
                    if (facing * area < 2000.0f)
                        continue;
                    glClearColor(0, 0, 0, 1);
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    glMatrixMode(GL_PROJECTION);
                    glLoadMatrixf(glm::value_ptr(projection));
                    glMatrixMode(GL_MODELVIEW);
                    glLoadMatrixf(glm::value_ptr(view));
                    glEnable(GL_DEPTH_TEST);
                    // Depth test and back-face culling are on so the run faces are drawn as in a
                    // real view.
                    glEnable(GL_CULL_FACE);
                    glCullFace(GL_BACK);
                    mesh.draw_in_view(projection * view, VoxelModel::MERGE_RUNS);
                    glDisable(GL_CULL_FACE);
                    glDisable(GL_DEPTH_TEST);
                    const std::vector<Pixel> px = read_pixels();
                    // Pixels whose centre lies two pixels or more inside the face.
                    for (int y = 0; y < HEIGHT; y++)
                        for (int x = 0; x < WIDTH; x++) {
                            const glm::vec2 centre(float(x) + 0.5f, float(y) + 0.5f);
                            bool deep = true;
                            for (int c = 0; c < 4 && deep; c++) {
                                const glm::vec2 a = corner[c], b = corner[(c + 1) % 4];
                                // Each edge's normal, with the sign flipped for the plate's
                                // opposite winding, points into the face.
                                const glm::vec2 in = facing * glm::normalize(glm::vec2(a.y - b.y, b.x - a.x));
                                // A pixel counts only if its centre is at least 2 pixels inside
                                // every edge, so outline pixels, which may touch the background,
                                // are excluded.
                                deep = glm::dot(centre - a, in) >= 2.0f;
                            }
                            if (!deep)
                                continue;
                            inside++;
                            through += is_black(pixel_at(px, x, y));
                        }
                }
        // More than 100000 checked pixels make sure enough views were tested for a zero crack
        // count to mean something.
        EXPECT_GT(inside, 100000u) << sh.name;
        EXPECT_EQ(through, 0u) << sh.name << ": background pixels through the face, of " << inside;
    }
}

namespace {

// initialize_assets runs once per game; tests that run it again first let go
// of the animations of the run before.
void forget_animations()
{
    // Deleting and clearing both globals lets initialize_assets be run again without leaking the
    // previous animations.
    delete characterwalk_animation;
    delete character2walk_animation;
    characterwalk_animation = character2walk_animation = nullptr;
}

class CatalogueTest : public ::testing::Test
{
protected:
    // Mounts the scratch directory as the data tree that the catalogue loads from, and unmounts it
    // afterwards.
    void SetUp() override
    {
        REQUIRE_WINDOW();
        mount_data(scratch);
    }
    void TearDown() override { unmount_data(scratch); }
    void add_model(const std::string& name)
    {
        // A 1 x 1 x 1 model whose only cell holds value 0; the tests only need the file to exist.
        VoxFixture vox;
        vox.xs = vox.ys = vox.zs = 1;
        vox.cells = {0};
        scratch.write("data/gfx/" + name + ".vox", vox_bytes(vox));
    }
    ScratchDir scratch;
};

} // namespace

TEST_F(CatalogueTest, WalkAnimationStopsAtTheFirstGap)
{
    // Frame 0003 is missing, so loading stops after three frames and 0004 is never reached.
    for (const char* frame : {"gapwalk0000", "gapwalk0001", "gapwalk0002", "gapwalk0004"})
        add_model(frame);
    Animation* animation = nullptr;
    std::string out = capture_stdout([&] { animation = load_animation("gapwalk"); });
    EXPECT_NE(out.find("Loaded animation gapwalk, frames: 3\n"), std::string::npos) << out;
    ASSERT_EQ(animation->frames.size(), 3u);
    EXPECT_FLOAT_EQ(animation->frame_time, 0.15f);
    // Frames are the same objects the model cache returns.
    EXPECT_EQ(animation->frames[0], load_model("gapwalk0000"));
    EXPECT_EQ(animation->get_frame(2), animation->frames[2]);
    // An index past the last frame gives null.
    EXPECT_EQ(animation->get_frame(3), nullptr);

    // Animations live for the whole run, as the catalogue's do.
    static auto* kept = new std::vector<Animation*>;
    kept->push_back(animation);

    // No frame 0000: an empty animation whose users find no frame to draw.
    out = capture_stdout([&] { animation = load_animation("nowalk"); });
    EXPECT_NE(out.find("Loaded animation nowalk, frames: 0\n"), std::string::npos) << out;
    EXPECT_TRUE(animation->frames.empty());
    EXPECT_EQ(animation->get_frame(0), nullptr);
    delete animation;
}

TEST_F(CatalogueTest, MissingFilesLeaveNullGlobals)
{
    add_model("characterwalk0000");
    add_model("intel");
    write_png("data/gfx/intel.png", 4, 2, 4, std::vector<uint8_t>(4 * 2 * 4, 255));
    forget_animations();
    // Only characterwalk0000 and intel exist, so character2walk loads with zero frames and the
    // other globals stay null.
    std::string out = capture_stdout(initialize_assets);
    EXPECT_NE(out.find("Loaded animation characterwalk, frames: 1\n"), std::string::npos);
    EXPECT_NE(out.find("Loaded animation character2walk, frames: 0\n"), std::string::npos);
    ASSERT_NE(intel_image, nullptr);
    // Centring the 4 x 2 intel image puts hot_x at 2.
    EXPECT_EQ(intel_image->hot_x, 2.0f); // centred
    ASSERT_NE(intel_model, nullptr);
    EXPECT_EQ(characterwalk_animation->frames.size(), 1u);
    EXPECT_TRUE(character2walk_animation->frames.empty());
    for (const void* global : {(const void*)skybox_image, (const void*)table_model,
             (const void*)palette_voxel, (const void*)selfkill_model})
        EXPECT_EQ(global, nullptr);
}

// The project's own data set, as the build assembles it.
TEST(DataSetCatalogue, EveryGlobalLoads)
{
    REQUIRE_WINDOW();
    std::string data = std::string(BF_GAME_DIR) + "/data";
    DIR* dir = opendir((data + "/gfx").c_str());
    if (dir == nullptr)
        GTEST_SKIP() << "the data set has not been generated into " << data;
    int walk_frames[2] = {0, 0};
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        for (int i = 0; i < 2; i++) {
            std::string base = i == 0 ? "characterwalk" : "character2walk";
            // The length check matches the base name plus four digits and ".vox", 8 characters
            // more.
            if (name.size() == base.size() + 8 && name.rfind(base, 0) == 0
                && name.compare(name.size() - 4, 4, ".vox") == 0)
                walk_frames[i]++;
        }
    }
    closedir(dir);

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The game loads from paths relative to its own directory, so the test moves there, mounts
    // data at "data", and restores the old directory before any assertion can return early.
    ASSERT_EQ(chdir(BF_GAME_DIR), 0);
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    PHYSFS_mount(data.c_str(), "data", 0);
    forget_animations();
    std::string out = capture_stdout(initialize_assets);
    PHYSFS_unmount(data.c_str());
    ASSERT_EQ(chdir(cwd), 0);

    // The only misses are the frames after the last of each animation, which
    // is how the walk-animation rule finds the end.
    char ends[2][64];
    snprintf(ends[0], sizeof(ends[0]), "(data/gfx/characterwalk%04d.vox)", walk_frames[0]);
    snprintf(ends[1], sizeof(ends[1]), "(data/gfx/character2walk%04d.vox)", walk_frames[1]);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Filesystem error", 0) == 0) {
            EXPECT_TRUE(line.find(ends[0]) != std::string::npos || line.find(ends[1]) != std::string::npos)
                << line;
        }
        // No asset may fail to decode, even where a filesystem miss is allowed.
        EXPECT_EQ(line.find("Could not load"), std::string::npos) << line;
    }
    EXPECT_GE(walk_frames[0], 1);
    EXPECT_NE(out.find("Loaded animation characterwalk, frames: " + std::to_string(walk_frames[0]) + "\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Loaded animation character2walk, frames: " + std::to_string(walk_frames[1]) + "\n"),
        std::string::npos)
        << out;
    std::map<std::string, Image*> images = {{"skybox", skybox_image}, {"tile", tile_image},
        {"iconbox", iconbox_image}, {"pencil_tool", pencil_tool_image}, {"block_tool", block_tool_image},
        {"shadow", shadow_image}, {"crosshair", crosshair_image}, {"build_crosshair", build_crosshair_image},
        {"intel", intel_image}, {"transmitter", transmitter_image}, {"cursor", cursor_image},
        {"splash", splash_image}, {"grass", grass_image}};
    for (const auto& image : images) {
        ASSERT_NE(image.second, nullptr) << image.first;
        EXPECT_NE(image.second->texture, 0u) << image.first;
    }
    std::map<std::string, VoxelModel*> models
        = {{"table", table_model}, {"bullet", bullet_model}, {"intel", intel_model}, {"crate", crate_model},
            {"intel1", intel1_model}, {"intel2", intel2_model}, {"base1", base1_model},
            {"base2", base2_model}, {"base3", base3_model}, {"gun", gun_model}, {"lazergun", lazergun_model},
            {"lazertracer", lazertracer_model}, {"block", block_model}, {"rpg", rpg_model},
            {"pickaxe", pickaxe_model}, {"rocket", rocket_model}, {"selfkill", selfkill_model}};
    for (const auto& model : models)
        EXPECT_NE(model.second, nullptr) << model.first;
    EXPECT_NE(palette_voxel, nullptr);
    // The loaded frame counts must equal the files counted in data/gfx.
    EXPECT_EQ(int(characterwalk_animation->frames.size()), walk_frames[0]);
    EXPECT_EQ(int(character2walk_animation->frames.size()), walk_frames[1]);
}
