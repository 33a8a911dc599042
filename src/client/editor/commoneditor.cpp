// The editor camera shared by both content editors.
#include "commoneditor.h"

#include "draw.h"
#include "gui.h"
#include "run.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/type_ptr.hpp>

CommonEditor::CommonEditor(GameManager* manager)
    : Scene(manager), projection(1.0f), view(1.0f), view_projection(1.0f), inverse_view_projection(1.0f),
      viewport(0.0f), mouse_x(0), mouse_y(0), pointer_x(0), pointer_y(0), pitch(0.0f), yaw(0.0f), pan(0.0f),
      zoom(0.0f), alt_down(false), left_down(false), right_down(false)
{ }

void CommonEditor::on_start()
{
    manager->set_normal_mouse();
    // Read before scaling goes off, so still in the previous display's units.
    manager->get_mouse_pos(mouse_x, mouse_y);
    manager->set_display_size(-1, -1);
    manager->resize(1024, 768);
    status = "Ready.";
    let_go();
}

void CommonEditor::on_end()
{
    // The window keeps its size; only the mouse scaling comes back.
    manager->set_display_size(800, 600);
    let_go();
}

void CommonEditor::let_go()
{
    alt_down = false;
    left_down = false;
    right_down = false;
}

void CommonEditor::update(float)
{ }

void CommonEditor::on_key(int key, bool down)
{
    hold_key(key, down);
}

bool CommonEditor::hold_key(int key, bool down)
{
    // One flag for both keys: releasing either clears it.
    if (key != GLFW_KEY_LEFT_ALT && key != GLFW_KEY_RIGHT_ALT)
        return false;
    alt_down = down;
    return true;
}

void CommonEditor::on_mouse_key(int button, bool down)
{
    if (button == 0)
        left_down = down;
    else if (button == 1)
        right_down = down;
}

void CommonEditor::on_mouse_move(int x, int y)
{
    pointer_x = x;
    pointer_y = y;
    float dx = float(x - mouse_x);
    float dy = float(y - mouse_y);
    mouse_x = x;
    mouse_y = y;
    if (!alt_down)
        return;
    if (left_down) {
        yaw += 0.25f * dx;
        pitch -= 0.25f * dy;
        if (pitch <= -180.0f)
            pitch = -180.0f;
        else if (pitch > 0.0f)
            pitch = 0.0f;
    } else if (right_down) {
        pan.x += dx;
        pan.y += dy;
    }
}

bool CommonEditor::hover_controls(int, int)
{
    return true;
}

void CommonEditor::take_hover()
{
    // Window pixels: display scaling is off by now.
    int x = 0, y = 0;
    manager->get_mouse_pos(x, y);
    pointer_x = x;
    pointer_y = y;
    hover_controls(x, y);
}

void CommonEditor::take_pointer()
{
    mouse_x = pointer_x;
    mouse_y = pointer_y;
    if (hover_controls(pointer_x, pointer_y))
        follow_pointer();
}

void CommonEditor::follow_pointer()
{ }

// A focused control has every event to itself, releases too; but a release
// also lets go of the editor's held key or button, whoever has the focus.
// Letting go of every held key when a control takes the focus would not do:
// a modifier held through a box's editing must still count when the box
// hands its value over (Shift held while a size is typed grows the model at
// its low end). So a key or button counts as held exactly while it is.
bool CommonEditor::panel_takes_mouse_key(ControlList& panel, int button, bool down)
{
    bool held = panel.has_focus();
    panel.on_mouse_key(button, down);
    if (!held && !panel.has_focus())
        return false;
    if (!down)
        CommonEditor::on_mouse_key(button, false);
    if (!panel.has_focus())
        take_pointer();
    return true;
}

bool CommonEditor::panel_takes_key(ControlList& panel, int key, bool down)
{
    bool held = panel.has_focus();
    panel.on_key(key, down);
    if (!held && !panel.has_focus())
        return false;
    if (!down)
        hold_key(key, false);
    if (!panel.has_focus())
        take_pointer();
    return true;
}

void CommonEditor::on_mouse_scroll(double, double dy)
{
    float z = zoom + 0.25f * float(dy);
    zoom = z > 0.1f ? z : 0.1f;
}

void CommonEditor::begin_3d_view()
{
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(view));
    setup_lighting();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
}

void CommonEditor::update_view_projection()
{
    view_projection = projection * view;
    inverse_view_projection = glm::inverse(view_projection);
}

void CommonEditor::get_mouse_ray(glm::vec3& origin, glm::vec3& direction) const
{
    // The mouse y already grows upwards, like normalised device coordinates.
    // Before the first resize there is no viewport: aim through the centre
    // rather than hand the pickers a ray of NaNs.
    float nx = 0.0f, ny = 0.0f;
    if (viewport.z > 0.0f && viewport.w > 0.0f) {
        nx = (float(mouse_x) - viewport.x) / viewport.z * 2.0f - 1.0f;
        ny = (float(mouse_y) - viewport.y) / viewport.w * 2.0f - 1.0f;
    }
    glm::vec4 near_point = inverse_view_projection * glm::vec4(nx, ny, -1.0f, 1.0f);
    glm::vec4 far_point = inverse_view_projection * glm::vec4(nx, ny, 1.0f, 1.0f);
    glm::vec3 a = glm::vec3(near_point) / near_point.w;
    glm::vec3 b = glm::vec3(far_point) / far_point.w;
    origin = a;
    direction = glm::normalize(b - a);
}
