// The game scene's frame against its plain forms: the world pass with its
// flushes and unblended opaque objects gives the pixels of one plain blended
// submission, and the ambient-occlusion pass that reads only the depth gives
// the picture of the pass that copied the colour.
// Bullet's k-DOP query (used by the plain drawing below) warns when inlined,
// as in the world's drawing code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "game_fixture.h"
#include "world.h"
#pragma GCC diagnostic pop

#include <GL/glew.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "configfile.h"
#include "draw.h"
#include "run.h"
#include "shader.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

const int W = 800, H = 600;
using Frame = std::vector<unsigned char>; // RGB rows, bottom row first

Frame read_frame()
{
    Frame pixels(size_t(W) * H * 3);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glReadBuffer(framebuffer != 0 ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A single-sampled frame of the window's size to draw into instead of the
// window, whose multisampling the copy of the old pass does not keep.
void bind_single_sampled()
{
    static GLuint framebuffer = 0;
    if (framebuffer == 0) {
        GLuint buffers[2];
        glGenRenderbuffers(2, buffers);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, W, H);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// The frame as a PNG under the build's tests/screens/, for people to look at.
void save_frame(const Frame& pixels, const std::string& name)
{
    Frame flipped(pixels.size());
    for (int y = 0; y < H; y++)
        std::copy_n(&pixels[size_t(H - 1 - y) * W * 3], W * 3, &flipped[size_t(y) * W * 3]);
    std::string dir = BF_SCREENS_DIR;
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name + ".png";
    EXPECT_NE(stbi_write_png(path.c_str(), W, H, 3, flipped.data(), W * 3), 0) << path;
}

// The largest difference of one channel, and how many pixels differ at all.
struct Difference
{
    int largest = 0;
    size_t pixels = 0;
    int x = -1, y = -1; // where the largest difference is
};

Difference compare(const Frame& a, const Frame& b)
{
    Difference d;
    for (size_t i = 0; i < a.size(); i += 3) {
        int most = 0;
        for (size_t c = 0; c < 3; c++)
            most = std::max(most, std::abs(int(a[i + c]) - int(b[i + c])));
        if (most > d.largest) {
            d.largest = most;
            d.x = int(i / 3 % W);
            d.y = int(i / 3 / W);
        }
        d.pixels += most > 0;
    }
    return d;
}

std::ostream& operator<<(std::ostream& out, const Difference& d)
{
    return out << d.pixels << " pixels differ, by up to " << d.largest << " at (" << d.x << ", " << d.y
               << ")";
}

// The frustum drawing as it was before the flushes: every leaf's object drawn
// at once with the caller's blending, client effects last.
struct PlainRenderer : public btDbvt::ICollide
{
    std::vector<World::WorldObject*> deferred;

    void Process(const btDbvtNode* leaf) override
    {
        auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
        auto* body = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        auto* object = static_cast<World::WorldObject*>(body->getUserPointer());
        if (object == nullptr || object->destroyed)
            return;
        if (object->type == World::EFFECT_OBJECT)
            deferred.push_back(object);
        else
            object->draw();
    }
    void Process(const btDbvtNode* leaf, btScalar) override { Process(leaf); }
};

void draw_plain(World::World* world, const glm::mat4& m)
{
    auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 planes[6] = {
        row(3) - row(0), row(3) + row(0), row(3) - row(1), row(3) + row(1), row(3) - row(2), row(3) + row(2)};
    btVector3 normals[6];
    btScalar offsets[6];
    for (int i = 0; i < 6; i++) {
        normals[i] = btVector3(planes[i].x, planes[i].y, planes[i].z);
        offsets[i] = planes[i].w;
    }
    PlainRenderer renderer;
    btDbvt::collideKDOP(world->broadphase->m_sets[1].m_root, normals, offsets, 6, renderer);
    btDbvt::collideKDOP(world->broadphase->m_sets[0].m_root, normals, offsets, 6, renderer);
    for (World::WorldObject* object : renderer.deferred)
        object->draw();
}

// The ambient-occlusion pass as it was: colour and depth copied into
// textures, a shader returning colour times light over every pixel.
void colour_copy_pass(float znear, float zfar)
{
    static Shader* shader = nullptr;
    static GLuint textures[2] = {0, 0};
    if (shader == nullptr) {
        shader = new Shader(BF_TEST_SOURCE_DIR "/fixtures/frame/ssao_colour_copy.vert",
            BF_TEST_SOURCE_DIR "/fixtures/frame/ssao_colour_copy.frag");
        shader->bind();
        shader->uniform("color_texture", 0);
        shader->uniform("depth_texture", 1);
        shader->uniform("texture_size", float(W), float(H));
        Shader::unbind();
        glGenTextures(2, textures);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
    }
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, W, 0.0, H, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, W, H, 0);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 0, 0, W, H, 0);
    shader->bind();
    shader->uniform("znear", 0.02f * znear);
    shader->uniform("zfar", 0.02f * zfar);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(float(W), 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(float(W), float(H));
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, float(H));
    glEnd();
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    Shader::unbind();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

} // namespace

// The default map with 900 blocks in front of the local player and remote
// players in view, the camera settled behind the player.
class FrameTest : public GameSceneTest
{
protected:
    void SetUp() override
    {
        GameSceneTest::SetUp();
        ServerInfo info;
        info.map_id = "republic";
        receive(info);
        BuildBlocks blocks;
        for (int i = 0; i < 900; i++) {
            int x = i % 30, y = i / 30;
            blocks.blocks.push_back(
                {glm::vec3(x * 32.0f - 600.0f, y * 32.0f - 480.0f, i % 7 == 0 ? 48.0f : 16.0f),
                    RGBColor(100 + 4 * x, 120, 200 - 3 * y)});
        }
        receive(blocks);
        spawn(3, 1, glm::vec3(-820.0f, 0.0f, 60.0f));
        for (int id = 4; id < 9; id++)
            spawn(id, 1 + id % 2, glm::vec3(-700.0f + 40.0f * float(id), 40.0f * float(id - 6), 60.0f));
        scene->cursor_x = 500.0f;
        scene->cursor_y = 350.0f;
        for (int i = 0; i < 60; i++) {
            scene->update(1.0f / 60.0f);
            scene->draw();
        }
    }

    // The scene's world pass (lights, fog, the frustum drawing) onto the sky
    // colour, drawn by the world or by the plain reference.
    Frame world_pass(bool plain)
    {
        glClearColor(0.49f, 0.62f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(glm::value_ptr(scene->projection_matrix));
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(glm::value_ptr(scene->view_matrix));
        setup_lighting();
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        const GLfloat fog_color[4] = {0.99f, 0.84f, 0.49f, 1.0f};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, fog_color);
        glFogf(GL_FOG_START, 2500.0f);
        glFogf(GL_FOG_END, 3000.0f);
        glEnable(GL_FOG);
        if (plain)
            draw_plain(scene->world, scene->view_projection);
        else
            scene->world->draw(scene->view_projection);
        glDisable(GL_FOG);
        return read_frame();
    }

    void end_pass()
    {
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
    }
};

TEST_F(FrameTest, FlushedUnblendedWorldPassIsBitIdentical)
{
    // Every object through its own drawing, as without the world mesh.
    World::BlockListener* mesh = scene->world->block_listener;
    scene->world->block_listener = nullptr;
    Frame plain = world_pass(true);
    end_pass();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    Frame flushed = world_pass(false);
    EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "the caller's blending comes back";
    end_pass();
    scene->world->block_listener = mesh;
    save_frame(plain, "frame_world_plain");
    save_frame(flushed, "frame_world_flushed");

    // Enough drawn to flush more than once, and a real picture.
    size_t blocks = 0;
    for (World::WorldObject* object : scene->world->objects)
        blocks += object->type == World::BLOCK_OBJECT;
    EXPECT_GE(blocks, 900u);
    Frame sky(plain.size());
    for (size_t i = 0; i < sky.size(); i += 3) {
        sky[i] = 125; // the clear colour in bytes
        sky[i + 1] = 158;
        sky[i + 2] = 191;
    }
    EXPECT_GT(compare(plain, sky).pixels, size_t(W * H / 4));

    Difference d = compare(plain, flushed);
    EXPECT_EQ(d.pixels, 0u) << d;
}

TEST_F(FrameTest, OcclusionFromTheDepthMatchesTheColourCopy)
{
    ASSERT_EQ(manager->config->graphics, 1);
    bind_single_sampled();
    Frame bare = world_pass(false);
    colour_copy_pass(50.0f, 3000.0f);
    Frame copied = read_frame();
    end_pass();
    world_pass(false);
    manager->post_process(50.0f, 3000.0f);
    Frame blended = read_frame();
    end_pass();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    save_frame(bare, "frame_ao_none");
    save_frame(copied, "frame_ao_colour_copy");
    save_frame(blended, "frame_ao_depth_only");

    Difference shaded = compare(bare, copied);
    EXPECT_GT(shaded.pixels, 10000u) << "the scene has creases to shade";
    Difference d = compare(copied, blended);
    EXPECT_LE(d.largest, 1) << d;
    // Sky pixels keep the clear colour.
    EXPECT_EQ(blended[(size_t(H - 10) * W + 10) * 3], 125);
}

// In the multisampled window the colour copy keeps one value per pixel and
// writes it back over every sample; the blend shades each sample and keeps
// the edges smooth. Shown for people to look at.
TEST_F(FrameTest, OcclusionInTheMultisampledWindow)
{
    ASSERT_EQ(manager->config->graphics, 1);
    world_pass(false);
    colour_copy_pass(50.0f, 3000.0f);
    Frame copied = read_frame();
    end_pass();
    world_pass(false);
    manager->post_process(50.0f, 3000.0f);
    Frame blended = read_frame();
    end_pass();
    save_frame(copied, "frame_ao_window_colour_copy");
    save_frame(blended, "frame_ao_window_depth_only");
    std::cout << "window with " << manager->config->samples << " samples: " << compare(copied, blended)
              << "\n";
}
