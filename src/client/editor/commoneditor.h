// The editor camera shared by both content editors.
#pragma once

#include "scene.h"

#include <glm/glm.hpp>

#include <string>

class ControlList;

// Base of the map and voxel editors: orbit, pan and zoom with Alt and the
// mouse, the matrices the editors draw and pick with, and the status line. The
// editors work in window pixels (y up) in a 1024 x 768 window. Created once by
// initialize_scenes; lives for the whole run and keeps its camera between visits.
class CommonEditor : public Scene
{
public:
    glm::mat4 projection; // set by the derived editor's on_resize
    glm::mat4 view;       // rebuilt by the derived editor's update
    glm::mat4 view_projection;
    glm::mat4 inverse_view_projection;
    glm::vec4 viewport; // x, y, width, height
    int mouse_x, mouse_y;
    // Where the last pointer event put the pointer, also one that an open
    // dialog kept to itself (mouse_x and mouse_y then stay where they were).
    int pointer_x, pointer_y;
    float pitch; // degrees, kept in [-180, 0]
    float yaw;   // degrees, not wrapped
    glm::vec3 pan;
    float zoom; // never below 0.1
    bool alt_down;
    bool left_down;
    bool right_down;
    std::string status;

    explicit CommonEditor(GameManager* manager);

    // Both let go of everything the editor holds (let_go).
    void on_start() override;
    void on_end() override;
    void update(float dt) override;
    void on_mouse_key(int button, bool down) override;
    // Alt-left drag orbits, Alt-right drag pans.
    void on_mouse_move(int x, int y) override;
    // The controls' hover at window pixel (x, y), as a pointer move there sets
    // it; false when a dialog or panel holds the focus and the move ends there.
    virtual bool hover_controls(int x, int y);
    // The controls' hover from where the pointer is now: entering an editor
    // brings no move. mouse_x and mouse_y keep what entering read.
    void take_hover();
    // Once a focused control that kept the pointer's moves to itself has let
    // go: the controls take their hover, and the editor the pointer, where it
    // is now. Nothing else happens on the way: no turn of the camera, no
    // paint, no drag. The next click then acts on what is under the pointer.
    void take_pointer();
    // What the editor keeps under the pointer (mouse_x, mouse_y) follows it
    // there, as after a plain move; take_pointer's last step. Nothing here.
    virtual void follow_pointer();
    // The panel (the list whose controls take the focus: a box being edited,
    // a menu, a dialog) has a button or key first. True when it was the
    // panel's alone: a control holds the focus after it, or held it before
    // (the click or key that closed a dialog or menu or ended a box's
    // editing, after which the editor takes the pointer back). A release the
    // panel keeps still lets go of the button or key here.
    bool panel_takes_mouse_key(ControlList& panel, int button, bool down);
    bool panel_takes_key(ControlList& panel, int key, bool down);
    void on_mouse_scroll(double dx, double dy) override;
    // The held state only (hold_key).
    void on_key(int key, bool down) override;
    // The editor's held keys follow their presses and releases here: Alt in
    // the common editor, the derived editors' own keys in theirs. False for
    // a key that is not held but acts on its press.
    virtual bool hold_key(int key, bool down);
    // Lets go of every key and button the editor holds: Alt and the mouse
    // buttons here, the derived editors' own keys in theirs. The releases of
    // what is held on the way out of an editor reach the next scene, so
    // leaving lets go of everything, and entering does too: a key still down
    // on the way in counts from its next press.
    virtual void let_go();

    // view_projection and its inverse from projection and view; the derived
    // editors call it after building view.
    void update_view_projection();
    // Clears the frame to the editors' grey and sets up the camera's view
    // with the lights, depth test and back-face culling, untextured.
    void begin_3d_view();
    // The ray through the last mouse position: origin on the near plane and a
    // unit direction.
    void get_mouse_ray(glm::vec3& origin, glm::vec3& direction) const;
};
