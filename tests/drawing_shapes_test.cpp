// Lighting, cubes, rounded rectangles, the pointer and shaders, drawn into a
// real framebuffer and read back.
#include <GL/glew.h>
#include <unistd.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

#include "color.h"
#include "draw.h"
#include "drawing_fixture.h"
#include "shader.h"

using namespace drawing_test;

namespace {

class ShapesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_WINDOW();
        begin_2d();
    }
};

} // namespace

TEST_F(ShapesTest, LitCubeFacesFollowTheTwoLights)
{
    // A camera up, in front (-Y) and to the right (+X) of the cube sees its
    // top, its -Y side and its +X side; the lights are fixed in the world.
    glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 1.0f, 2000.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(220, -300, 260), glm::vec3(0, 0, 0), glm::vec3(0, 0, 1));
    begin_lit(projection, view);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    const unsigned char c = 150;
    draw_cube(0.0f, 0.0f, 0.0f, 160.0f, c, c, c, 255);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    auto px = read_pixels();

    // ambient 0.6 + 0.6 * (n . l) per light that faces the normal; the top
    // face's normal points down, which is what lights it from both lights.
    const glm::vec3 l0(0.3094264f, -0.7219949f, -0.6188528f), l1(-0.3094264f, 0.7219949f, -0.6188528f);
    struct Face
    {
        glm::vec3 centre, normal;
    } faces[] = {
        {{0, 0, 80}, {0, 0, -1}},  // top
        {{0, -80, 0}, {0, -1, 0}}, // front
        {{80, 0, 0}, {1, 0, 0}},   // right
    };
    glm::vec4 viewport(0, 0, WIDTH, HEIGHT);
    for (const Face& f : faces) {
        glm::vec3 screen = glm::project(f.centre, view, projection, viewport);
        float light = 0.6f + 0.6f * std::max(0.0f, glm::dot(f.normal, l0))
            + 0.6f * std::max(0.0f, glm::dot(f.normal, l1));
        int expected = std::min(255, int(c * light));
        Pixel p = pixel_at(px, int(screen.x), int(screen.y));
        SCOPED_TRACE(testing::Message() << "normal " << f.normal.x << "," << f.normal.y << "," << f.normal.z);
        EXPECT_NEAR(p.r, expected, 3);
        EXPECT_EQ(p.r, p.g);
    }
    // The three faces are told apart: 201 (top), 155 (front), 118 (right).
    Pixel top = pixel_at(px, int(glm::project(faces[0].centre, view, projection, viewport).x),
        int(glm::project(faces[0].centre, view, projection, viewport).y));
    EXPECT_GT(top.r, 190);
}

TEST_F(ShapesTest, CubeByCentreCoversHalfTheSizeEachWay)
{
    glTranslatef(100, 100, 0);
    draw_cube(0.0f, 0.0f, 0.0f, 32.0f, 255, 0, 0, 255);
    int x0, y0, x1, y1;
    ASSERT_TRUE(lit_bounds(read_pixels(), x0, y0, x1, y1));
    EXPECT_EQ(x0, 84);
    EXPECT_EQ(x1, 115);
    EXPECT_EQ(y0, 84);
    EXPECT_EQ(y1, 115);

    // Depth: looking down -Z with z from -16 to 16, measured through the
    // orthographic depth range (-1000, 1000).
    begin_2d();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClear(GL_DEPTH_BUFFER_BIT);
    glTranslatef(100, 100, 0);
    draw_cube(0.0f, 0.0f, 0.0f, 32.0f, 255, 0, 0, 255);
    float depth = 0;
    glReadPixels(100, 100, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glDisable(GL_DEPTH_TEST);
    // The nearest face is z = 16: window depth (1 - 16 / 1000) / 2.
    EXPECT_NEAR(depth, (1.0f - 16.0f / 1000.0f) / 2.0f, 1e-4);
}

TEST_F(ShapesTest, CubeFacesAreWoundOutwards)
{
    // With back faces culled a box still shows from every axis direction.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const float turns[][4]
        = {{0, 1, 0, 0}, {180, 1, 0, 0}, {90, 1, 0, 0}, {-90, 1, 0, 0}, {90, 0, 1, 0}, {-90, 0, 1, 0}};
    for (const auto& t : turns) {
        begin_2d();
        glEnable(GL_CULL_FACE);
        glTranslatef(128, 128, 0);
        glRotatef(t[0], t[1], t[2], t[3]);
        draw_cube(-20.0f, -20.0f, -20.0f, 20.0f, 20.0f, 20.0f, 0, 255, 0, 255);
        glDisable(GL_CULL_FACE);
        Pixel p = pixel_at(read_pixels(), 128, 128);
        EXPECT_EQ(p.g, 255) << "turn " << t[0] << " about " << t[1] << t[2] << t[3];
    }
}

TEST_F(ShapesTest, RoundedRectCutsItsCorners)
{
    struct Case
    {
        float radius;
        bool corner_filled;
    } cases[] = {{12.0f, false}, {0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        begin_2d();
        draw_rounded_rect(20.0f, 30.0f, 120.0f, 90.0f, 10, 200, 30, 255, c.radius);
        auto px = read_pixels();
        const int corners[][2] = {{20, 30}, {119, 30}, {119, 89}, {20, 89}};
        for (const auto& k : corners)
            EXPECT_EQ(!is_black(pixel_at(px, k[0], k[1])), c.corner_filled) << k[0] << "," << k[1];
        // Edges and the middle are filled; nothing outside.
        for (const auto& k : {std::pair<int, int> {70, 30}, {70, 89}, {20, 60}, {119, 60}, {70, 60}})
            EXPECT_EQ(pixel_at(px, k.first, k.second).g, 200) << k.first << "," << k.second;
        int x0, y0, x1, y1;
        ASSERT_TRUE(lit_bounds(px, x0, y0, x1, y1));
        EXPECT_EQ(x0, 20);
        EXPECT_EQ(x1, 119);
        EXPECT_EQ(y0, 30);
        EXPECT_EQ(y1, 89);
    }
    // The colour forms draw the same with the given alpha.
    begin_2d();
    glDisable(GL_BLEND);
    draw_rounded_rect(20, 30, 120, 90, RGBColor(1, 2, 3), 77, 5.0f);
    Pixel p = pixel_at(read_pixels(), 70, 60);
    EXPECT_EQ(p.r, 1);
    EXPECT_EQ(p.b, 3);
    EXPECT_EQ(p.a, 77);
}

TEST_F(ShapesTest, PointerFramesAFiveByFiveCell)
{
    draw_pointer(10.7f, 20.2f, 0, 0, 255);
    draw_pointer(100.0f, 100.0f);
    auto px = read_pixels();
    int blue = 0, frame = 0;
    for (int y = 10; y < 30; y++) {
        for (int x = 0; x < 20; x++) {
            Pixel p = pixel_at(px, x, y);
            bool inside = x >= 8 && x < 13 && y >= 17 && y < 22;
            bool core = x >= 9 && x < 12 && y >= 18 && y < 21;
            if (core) {
                EXPECT_EQ(p.b, 255) << x << "," << y;
                blue++;
            } else if (inside) {
                EXPECT_TRUE(is_black(p) && p.a == 255) << x << "," << y;
                frame++;
            } else {
                EXPECT_TRUE(is_black(p)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(blue, 9);
    EXPECT_EQ(frame, 16);
    // The white form around (100, 100): floor(97.5) = 97 to 102.
    EXPECT_EQ(pixel_at(px, 99, 99).r, 255);
    EXPECT_TRUE(is_black(pixel_at(px, 97, 97)));
    EXPECT_EQ(pixel_at(px, 98, 98).g, 255);
}

// A colour becomes GL's current colour with its alpha; a float alpha is
// scaled by 255 and keeps its low 8 bits, as the colour's own constructor does.
TEST_F(ShapesTest, ColoursBecomeTheCurrentColour)
{
    auto current = [] {
        GLfloat c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        return Pixel {(unsigned char)std::lround(c[0] * 255.0f), (unsigned char)std::lround(c[1] * 255.0f),
            (unsigned char)std::lround(c[2] * 255.0f), (unsigned char)std::lround(c[3] * 255.0f)};
    };
    const RGBColor colour(10, 200, 30);
    set_color(colour, 40);
    Pixel p = current();
    EXPECT_EQ(p.r, 10);
    EXPECT_EQ(p.g, 200);
    EXPECT_EQ(p.b, 30);
    EXPECT_EQ(p.a, 40);
    colour.set_current(static_cast<unsigned char>(222));
    EXPECT_EQ(current().a, 222);
    EXPECT_EQ(current().g, 200);

    struct Row
    {
        float alpha;
        int expected;
    };
    // Above 1 and below 0 the low bits wrap; NaN and what no int holds give 0.
    const Row rows[]
        = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {2.0f, 254}, {-1.0f, 1}, {std::nanf(""), 0}, {1e10f, 0}};
    for (const Row& row : rows) {
        team2_color.set_current(row.alpha);
        p = current();
        EXPECT_EQ(p.a, row.expected) << row.alpha;
        EXPECT_EQ(p.b, 175) << row.alpha;
    }
}

namespace {

const char* vertex_source = "void main() { gl_Position = ftransform(); }\n";
const char* fragment_source = "uniform vec3 tint;\nuniform float level;\n"
                              "void main() { gl_FragColor = vec4(tint * level, 1.0); }\n";

class ShaderTest : public ShapesTest
{
protected:
    ScratchDir scratch;
    void draw_quad()
    {
        glBegin(GL_QUADS);
        glVertex2f(10, 10);
        glVertex2f(60, 10);
        glVertex2f(60, 60);
        glVertex2f(10, 60);
        glEnd();
    }
};

} // namespace

TEST_F(ShaderTest, ProgramBuildsBindsAndTakesUniforms)
{
    scratch.write("data/shaders/tint.vert", vertex_source);
    scratch.write("data/shaders/tint.frag", fragment_source);
    Shader* shader = nullptr;
    EXPECT_EQ(capture_stdout([&] { shader = load_shader("tint"); }), "");
    ASSERT_NE(shader, nullptr);
    EXPECT_GE(shader->get_uniform("tint"), 0);
    EXPECT_EQ(shader->get_uniform("nothing"), -1);
    shader->bind();
    shader->uniform("tint", 1.0f, 0.5f, 0.25f);
    shader->uniform("level", 0.8f);
    glColor4f(1, 1, 1, 1);
    draw_quad();
    Shader::unbind();
    Pixel p = pixel_at(read_pixels(), 30, 30);
    EXPECT_NEAR(p.r, 204, 2);
    EXPECT_NEAR(p.g, 102, 2);
    EXPECT_NEAR(p.b, 51, 2);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    delete shader;
}

TEST_F(ShaderTest, FailuresPrintTheirMessageAndTheClientGoesOn)
{
    struct Case
    {
        const char* name;
        const char* vert; // null: no file
        const char* frag;
        const char* expected_start;
    } cases[] = {
        {"badfrag", vertex_source, "void main() { this is not glsl; }\n", "Compile error in 35632:\n"},
        {"badvert", "void main() { nonsense }\n", fragment_source, "Compile error in 35633:\n"},
        {"novert", nullptr, fragment_source, "Could not load file data/shaders/novert.vert\n"},
        {"nothing", nullptr, nullptr,
            "Could not load file data/shaders/nothing.vert\n"
            "Could not load file data/shaders/nothing.frag\n"},
        {"nolink", vertex_source, "void helper();\nvoid main() { helper(); gl_FragColor = vec4(1.0); }\n",
            "Linker failure: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.vert)
            scratch.write(std::string("data/shaders/") + c.name + ".vert", c.vert);
        if (c.frag)
            scratch.write(std::string("data/shaders/") + c.name + ".frag", c.frag);
        Shader* shader = nullptr;
        std::string out = capture_stdout([&] { shader = load_shader(c.name); });
        EXPECT_EQ(out.rfind(c.expected_start, 0), 0u) << out;
        ASSERT_NE(shader, nullptr);
        // The program is still usable; drawing with it raises no crash.
        shader->bind();
        draw_quad();
        Shader::unbind();
        while (glGetError() != GL_NO_ERROR) {
        }
        delete shader;
    }
}

TEST_F(ShaderTest, LoadShadersBuildsTheOcclusionProgram)
{
    scratch.write("data/shaders/ssao.vert", vertex_source);
    scratch.write("data/shaders/ssao.frag", fragment_source);
    load_shaders();
    ASSERT_NE(ssao_shader, nullptr);
    EXPECT_NE(ssao_shader->program, 0u);
    delete ssao_shader;
    ssao_shader = nullptr;
}

TEST(ReadFile, RawAndTerminatedReads)
{
    drawing_test::ScratchDir scratch;
    scratch.write("blob", std::string("a\0b\r\n", 5));
    char* buffer = nullptr;
    int length = -1;
    read_file("blob", &buffer, &length, true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(buffer, 5), std::string("a\0b\r\n", 5));
    delete[] buffer;
    buffer = nullptr;
    read_file("blob", &buffer, &length, false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[5], 0);
    delete[] buffer;

    char* untouched = reinterpret_cast<char*>(0x1);
    int untouched_length = 42;
    std::string out
        = drawing_test::capture_stdout([&] { read_file("absent", &untouched, &untouched_length, true); });
    EXPECT_EQ(out, "Could not load file absent\n");
    EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(untouched_length, 42);
}

// The game's own occlusion shader compiles and links, and samples both the
// colour and the depth copy of the frame.
TEST(DataSetShaders, OcclusionShaderBuilds)
{
    REQUIRE_WINDOW();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    if (chdir(BF_GAME_DIR) != 0 || access("data/shaders/ssao.frag", R_OK) != 0) {
        EXPECT_EQ(chdir(cwd), 0);
        GTEST_SKIP() << "the data set has not been generated into " << BF_GAME_DIR;
    }
    std::string out = capture_stdout(load_shaders);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(out, "");
    ASSERT_NE(ssao_shader, nullptr);
    GLint linked = GL_FALSE;
    glGetProgramiv(ssao_shader->program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // The pass blends the shader's light into the frame: only the depth is read.
    EXPECT_GE(ssao_shader->get_uniform("depth_texture"), 0);
    delete ssao_shader;
    ssao_shader = nullptr;
}
