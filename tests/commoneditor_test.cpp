// The editor camera in a real client window: entering and leaving an editor,
// Alt-drag orbit and pan, the wheel zoom, and the mouse ray of a pixel.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "commoneditor.h"
#include "draw.h"
#include "gui_window_fixture.h"
#include "run.h"

using namespace gui_test;

namespace {

// A minimal editor: the voxel editor's orthographic view (origin at pixel
// (512, 384), zoom pixels per unit) or a perspective one, and one red cube.
class TestEditor : public CommonEditor
{
public:
    // Picks the projection on_resize builds and the view update composes; a test that flips it
    // must call on_resize again, as the last test does, or the old projection stays.
    bool perspective = false;
    glm::vec3 marker {0.0f};
    // Filled by frame.read() at the end of every draw, so frame.at reports the pixels of the most
    // recent rendered frame.
    Frame frame;

    // Ten pixels per model unit in the orthographic view: the first ray check relies on it to
    // place model point (3, 2) on pixel (542, 404).
    TestEditor() : CommonEditor(the_manager()) { zoom = 10.0f; }

    void on_start() override
    {
        CommonEditor::on_start();
        // Already 1024 x 768: the window system then reports no new size.
        on_resize(manager->window_width, manager->window_height);
    }
    void on_resize(int width, int height) override
    {
        // Spans the whole window; to_pixel maps normalised device coordinates through it.
        viewport = glm::vec4(0.0f, 0.0f, float(width), float(height));
        // The orthographic box equals the window in pixels with y up, so an identity view puts
        // world (x, y) on pixel (x, y); the ±1000 depth range keeps turned models from being
        // clipped. The perspective one has a 60 degree vertical field and sees from 1 to 500
        // units.
        if (perspective)
            projection = glm::perspective(glm::radians(60.0f), float(width) / float(height), 1.0f, 500.0f);
        else
            projection = glm::ortho(0.0f, float(width), 0.0f, float(height), -1000.0f, 1000.0f);
    }
    void update(float dt) override
    {
        CommonEditor::update(dt);
        // Applied to a point, the yaw about z comes first and the pitch about x second, so yaw
        // spins the model in its own plane and pitch then tilts that plane toward the viewer.
        glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(pitch), glm::vec3(1, 0, 0));
        turn = glm::rotate(turn, glm::radians(yaw), glm::vec3(0, 0, 1));
        // Orthographic: turn, scale by zoom, then move the origin to pixel (512 + pan.x, 384 +
        // pan.y), so pan counts in pixels; with pitch and yaw 0 at zoom 10, (3, 2, 0) lands on
        // (542, 404). Perspective: pan shifts the world before the turn and the camera stands 60
        // units back, so it orbits the world point -pan.
        if (perspective)
            view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -60.0f)) * turn
                * glm::translate(glm::mat4(1.0f), pan);
        else
            view = glm::translate(glm::mat4(1.0f), glm::vec3(512.0f + pan.x, 384.0f + pan.y, pan.z))
                * glm::scale(glm::mat4(1.0f), glm::vec3(zoom)) * turn;
        // to_pixel reads editor.view_projection, so this has to follow the rebuilt view.
        update_view_projection();
    }
    void draw() override
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Loads the same matrices that to_pixel combines, so the drawn cube and the computed pixel
        // agree.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(glm::value_ptr(projection));
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(glm::value_ptr(view));
        // Lighting off keeps the cube exactly red (255, 0, 0) for near(); depth testing is on only
        // while the cube is drawn.
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        draw_cube(marker.x, marker.y, marker.z, 1.0f, 255, 0, 0, 255);
        glDisable(GL_DEPTH_TEST);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        // Read after all drawing, so it holds the finished image of this frame.
        frame.read();
    }
};

// An empty scene to switch to: it lets a test leave the editor and lets TearDown move the manager
// off it.
class Elsewhere : public Scene
{
public:
    Elsewhere() : Scene(the_manager()) { }
    void update(float) override { }
    void draw() override { }
};

class EditorCamera : public ::testing::Test
{
protected:
    GameManager* manager = the_manager();
    WindowInput input {manager};
    TestEditor editor;
    Elsewhere elsewhere;

    void SetUp() override
    {
        make_current(&editor);
        // Every pixel in these tests assumes a 1024 x 768 window, whose centre (512, 384) is the
        // orthographic origin.
        ASSERT_TRUE(wait_for_window_size(1024, 768));
    }
    void TearDown() override
    {
        // Leaves the editor before clearing both scene pointers, so the manager refers to neither
        // fixture scene once the fixture destroys them.
        make_current(&elsewhere);
        manager->scene = nullptr;
        manager->next_scene = nullptr;
    }

    // Where a world point lands in window pixels (y up).
    glm::vec2 to_pixel(const glm::vec3& point)
    {
        glm::vec4 clip = editor.view_projection * glm::vec4(point, 1.0f);
        // Perspective divide; for example NDC (0, 0) lands on (512, 384), the centre of a 1024 x
        // 768 viewport.
        glm::vec3 ndc = glm::vec3(clip) / clip.w;
        return {editor.viewport.x + (ndc.x + 1.0f) * 0.5f * editor.viewport.z,
            editor.viewport.y + (ndc.y + 1.0f) * 0.5f * editor.viewport.w};
    }
};

float distance_to_ray(const glm::vec3& point, const glm::vec3& origin, const glm::vec3& direction)
{
    glm::vec3 to = point - origin;
    // Removes the part of to along direction and measures what is left; direction must be unit
    // length, which the ray test checks first. It measures to the whole line, so the test
    // separately checks that the point lies ahead.
    return glm::length(to - direction * glm::dot(to, direction));
}

} // namespace

TEST_F(EditorCamera, EnteringAndLeavingAnEditor)
{
    EXPECT_EQ(editor.status, "Ready.");
    // While the editor is current the display size reads -1 on both axes; leaving restores 800 x
    // 600 while the window itself stays 1024 x 768.
    EXPECT_EQ(manager->display_width, -1);
    EXPECT_EQ(manager->display_height, -1);
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    // Mouse positions now arrive in window pixels, y up.
    input.move(1000, 700);
    EXPECT_EQ(editor.mouse_x, 1000);
    EXPECT_EQ(editor.mouse_y, 700);

    make_current(&elsewhere);
    EXPECT_EQ(manager->display_width, 800);
    EXPECT_EQ(manager->display_height, 600);
    int width = 0, height = 0;
    glfwGetWindowSize(manager->window, &width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);

    // Coming back keeps the camera.
    editor.yaw = 33.0f;
    // Re-entering resets the status to "Ready." but keeps yaw.
    editor.status = "Saved.";
    make_current(&editor);
    EXPECT_EQ(editor.yaw, 33.0f);
    EXPECT_EQ(editor.status, "Ready.");
}

TEST_F(EditorCamera, AltDragsOrbitAndPan)
{
    enum Kind { MOVE, KEY, BUTTON };
    struct Step
    {
        Kind kind;
        int a, b; // MOVE: x, y; KEY and BUTTON: code, pressed
    };
    // LEFT and RIGHT are the button codes passed to input.button.
    const int ALT = GLFW_KEY_LEFT_ALT, RALT = GLFW_KEY_RIGHT_ALT, LEFT = 0, RIGHT = 1;
    // Every case starts at (500, 300). The expectations follow 0.25 degrees per pixel: moving to
    // (540, 320) adds 40 x 0.25 = 10 to yaw and takes 20 x 0.25 = 5 from pitch, -40 to -45; pitch
    // stays between -180 and 0; a pan drag adds dx and dy pixel for pixel, (530, 280) giving (30,
    // -20). The fourth case shows the drag counts from the last mouse position, 900 to 901, not
    // from where the button went down.
    const struct
    {
        const char* label;
        float pitch;
        std::vector<Step> steps;
        float end_pitch, end_yaw, pan_x, pan_y;
    } cases[] = {
        {"drag up 1000 stops at -180", 0.0f, {{KEY, ALT, 1}, {BUTTON, LEFT, 1}, {MOVE, 500, 1300}}, -180.0f,
            0.0f, 0.0f, 0.0f},
        {"drag down 100 from -10 stops at 0", -10.0f, {{KEY, ALT, 1}, {BUTTON, LEFT, 1}, {MOVE, 500, 200}},
            0.0f, 0.0f, 0.0f, 0.0f},
        {"a small orbit", -40.0f, {{KEY, ALT, 1}, {BUTTON, LEFT, 1}, {MOVE, 540, 320}}, -45.0f, 10.0f, 0.0f,
            0.0f},
        {"moves without Alt only follow the mouse", -40.0f,
            {{MOVE, 100, 100}, {MOVE, 900, 600}, {KEY, ALT, 1}, {BUTTON, LEFT, 1}, {MOVE, 901, 600}}, -40.0f,
            0.25f, 0.0f, 0.0f},
        {"Alt-right drag pans pixel for pixel", -40.0f,
            {{KEY, RALT, 1}, {BUTTON, RIGHT, 1}, {MOVE, 530, 280}}, -40.0f, 0.0f, 30.0f, -20.0f},
        {"both buttons orbit", -40.0f,
            {{KEY, ALT, 1}, {BUTTON, RIGHT, 1}, {BUTTON, LEFT, 1}, {MOVE, 504, 300}}, -40.0f, 1.0f, 0.0f,
            0.0f},
        {"releasing one of two Alt keys ends the drag", -40.0f,
            {{KEY, ALT, 1}, {KEY, RALT, 1}, {KEY, RALT, 0}, {BUTTON, LEFT, 1}, {MOVE, 540, 340}}, -40.0f,
            0.0f, 0.0f, 0.0f},
        {"a button without Alt does nothing", -40.0f, {{BUTTON, LEFT, 1}, {MOVE, 540, 340}}, -40.0f, 0.0f,
            0.0f, 0.0f},
        {"a released button ends the drag", -40.0f,
            {{KEY, ALT, 1}, {BUTTON, LEFT, 1}, {MOVE, 504, 300}, {BUTTON, LEFT, 0}, {MOVE, 540, 340}}, -40.0f,
            1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Moved with every key and button up, so returning to the start position does not drag.
        input.move(500, 300);
        editor.pitch = c.pitch;
        editor.yaw = 0.0f;
        editor.pan = glm::vec3(0.0f);
        for (const Step& step : c.steps) {
            if (step.kind == MOVE)
                input.move(step.a, step.b);
            else if (step.kind == KEY)
                input.key(step.a, step.b != 0);
            else
                input.button(step.a, step.b != 0);
        }
        EXPECT_FLOAT_EQ(editor.pitch, c.end_pitch);
        EXPECT_FLOAT_EQ(editor.yaw, c.end_yaw);
        EXPECT_FLOAT_EQ(editor.pan.x, c.pan_x);
        EXPECT_FLOAT_EQ(editor.pan.y, c.pan_y);
        EXPECT_FLOAT_EQ(editor.pan.z, 0.0f);
        // Releases both Alt keys and both buttons so the next case starts with none held, then
        // checks the editor's flags agree.
        input.key(ALT, false);
        input.key(RALT, false);
        input.button(LEFT, false);
        input.button(RIGHT, false);
        EXPECT_FALSE(editor.alt_down || editor.left_down || editor.right_down);
    }
}

TEST_F(EditorCamera, TheWheelZoomsAndStopsAtItsLimit)
{
    // Traced: 0.3 - 0.25 stops at the floor 0.1; a second notch down stays there; +1 gives 0.35, a
    // sideways scroll changes nothing, +2 gives 0.85 and -100 stops at 0.1 again. So each vertical
    // notch adds 0.25 and zoom never drops below 0.1.
    editor.zoom = 0.3f;
    const struct
    {
        double dx, dy;
        float zoom;
    } notches[] = {{0.0, -1.0, 0.1f}, {0.0, -1.0, 0.1f}, {0.0, 1.0, 0.35f}, {3.0, 0.0, 0.35f},
        {0.0, 2.0, 0.85f}, {0.0, -100.0, 0.1f}};
    for (const auto& n : notches) {
        // glfwSetScrollCallback returns the callback it replaces; putting it straight back yields
        // the installed handler, which is then called as GLFW would call it on a wheel event.
        GLFWscrollfun scroll = glfwSetScrollCallback(manager->window, nullptr);
        glfwSetScrollCallback(manager->window, scroll);
        scroll(manager->window, n.dx, n.dy);
        EXPECT_NEAR(editor.zoom, n.zoom, 1e-6f) << n.dx << " " << n.dy;
    }
}

TEST_F(EditorCamera, TheMouseRayOfAPixelHitsThePointDrawnThere)
{
    // Straight down at zoom 10: pixel (542, 404) is model point (3, 2) and the
    // ray falls along -z onto (3, 2, 0).
    editor.marker = glm::vec3(3.0f, 2.0f, 0.0f);
    input.move(542, 404);
    // The pixel checks that follow read the frame drawn during this update.
    manager->update();
    Pixel p = editor.frame.at(542, 404);
    EXPECT_TRUE(near(p, 255, 0, 0)) << describe(p);
    // Twelve pixels to the left is 1.2 units at zoom 10, off the unit cube, so the black
    // background shows.
    p = editor.frame.at(530, 404);
    EXPECT_TRUE(near(p, 0, 0, 0)) << describe(p);
    glm::vec3 origin, direction;
    editor.get_mouse_ray(origin, direction);
    EXPECT_NEAR(direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.z, -1.0f, 1e-5f);
    // Steps along the ray by origin.z / -direction.z to where it meets z = 0.
    glm::vec3 hit = origin + direction * (origin.z / -direction.z);
    EXPECT_NEAR(hit.x, 3.0f, 1e-3f);
    EXPECT_NEAR(hit.y, 2.0f, 1e-3f);

    // Turned, moved and zoomed cameras, orthographic and perspective: the
    // pixel where the marker is drawn gives a ray through it.
    const struct
    {
        bool perspective;
        float pitch, yaw, zoom;
        glm::vec3 pan, marker;
    } cameras[] = {
        {false, -60.0f, 30.0f, 12.0f, {40.0f, -25.0f, 0.0f}, {5.0f, -3.0f, 2.0f}},
        {false, -150.0f, -100.0f, 4.0f, {0.0f, 0.0f, 0.0f}, {-20.0f, 10.0f, 6.0f}},
        {true, -70.0f, 45.0f, 1.0f, {-2.0f, 1.0f, 0.0f}, {4.0f, 3.0f, 1.0f}},
    };
    for (const auto& c : cameras) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.yaw));
        editor.perspective = c.perspective;
        // Rebuilds the projection for the mode just chosen.
        editor.on_resize(manager->window_width, manager->window_height);
        editor.pitch = c.pitch;
        editor.yaw = c.yaw;
        editor.zoom = c.zoom;
        editor.pan = c.pan;
        editor.marker = c.marker;
        // The first update builds view_projection for to_pixel; the second, after the mouse move,
        // draws the frame the pixel check reads.
        manager->update();
        glm::vec2 pixel = to_pixel(c.marker);
        // Rounded to the nearest pixel, so the ray can miss the marker's centre by up to half a
        // pixel: at zoom 4 that is 0.125 units, inside the 0.2 tolerance.
        int x = int(std::lround(pixel.x)), y = int(std::lround(pixel.y));
        input.move(x, y);
        manager->update();
        p = editor.frame.at(x, y);
        EXPECT_TRUE(near(p, 255, 0, 0)) << describe(p) << " at " << x << "," << y;
        editor.get_mouse_ray(origin, direction);
        EXPECT_NEAR(glm::length(direction), 1.0f, 1e-5f);
        EXPECT_LT(distance_to_ray(c.marker, origin, direction), 0.2f);
        // The ray starts on the camera's side of the marker.
        EXPECT_GT(glm::dot(c.marker - origin, direction), 0.0f);
    }
}
