// GUI widgets: buttons, edit boxes, range controls, lists, context menus and dialogs.
#pragma once

#include <string>
#include <vector>

class ControlBase;
class ControlList;
class Image;

// Every widget reports through one of these: the control itself and the user
// data its owner stored with the callback.
typedef void (*ControlCallback)(ControlBase* control, void* user_data);

// The hover pulse: 1.0 when a hover starts, down to 0.75 and back within about
// 0.94 s. A channel pulsed by f is trunc(c * f), clamped to 0..255.
float get_hover_factor(float time);
unsigned char pulse_channel(int c, float f);

// Base of every widget. Widgets are plain members of the scene or dialog that
// owns them and live as long as that owner; a ControlList only points at them.
class ControlBase
{
public:
    ControlCallback callback;
    void* user_data;
    bool enabled;
    ControlList* parent; // set by ControlList::add

    ControlBase();

    virtual void on_mouse_move(int x, int y);
    virtual void on_mouse_key(int button, bool down);
    virtual void on_text(const std::string& text);
    virtual void on_key(int key, bool down);
    virtual void update(float dt);
    virtual void draw() = 0;
    // Widgets are never deleted through this base; declared last so the slots
    // above keep their order.
    virtual ~ControlBase();

    void set_callback(ControlCallback callback, void* user_data);
    void set_enabled(bool enabled);
    void fire_callback();
    ControlBase* get_focus();
    bool has_focus();
    // True makes this control its list's focus; false clears the list's focus
    // only when it is this control. Nothing without a parent.
    virtual void set_focus(bool focus);
};

// Routes a scene's input to its widgets, updates and draws them in insertion
// order. Owned by a scene or a widget for that owner's lifetime; never owns its
// controls.
class ControlList
{
public:
    std::vector<ControlBase*> controls;
    ControlBase* focus;     // while set, it alone receives the input
    int offset_x, offset_y; // subtracted from the mouse, added when drawing
    // Where the controls see the cursor: the last mouse position the list
    // received, less the offset. Kept whoever holds the focus, so a control
    // that opens or moves can take its hover from it.
    int mouse_x, mouse_y;

    ControlList();
    ~ControlList();

    void add(ControlBase* control);
    void update(float dt);
    void draw();
    void on_mouse_move(int x, int y);
    void on_mouse_key(int button, bool down);
    void on_text(const std::string& text);
    void on_key(int key, bool down);
    bool has_focus();
};

// A rounded caption button; fires on a left press while hovered.
class Button : public ControlBase
{
public:
    int x, y, w, h; // lower-left corner and size
    bool hover;
    std::string text;
    float time; // seconds of the current hover (pulse clock)

    Button(const std::string& text, int x, int y, int w, int h);

    void on_mouse_move(int mx, int my) override;
    void on_mouse_key(int button, bool down) override;
    void update(float dt) override;
    void draw() override;
};

// A square button showing an image (not owned) centred in it.
class ImageButton : public ControlBase
{
public:
    int x, y, w, h;
    bool hover;
    Image* image;
    float time;
    float scale;

    ImageButton(Image* image, int x, int y, int w, int h, float scale);

    void on_mouse_move(int mx, int my) override;
    void on_mouse_key(int button, bool down) override;
    void update(float dt) override;
    void draw() override;
};

// A pop-up column of item buttons, hidden until its owner enables it. Owns the
// item buttons that initialize creates.
class ContextMenu : public ControlBase
{
public:
    bool hover; // the mouse is inside the menu
    ControlList inner;
    std::vector<std::string> names;
    std::vector<ControlCallback> callbacks;
    std::vector<void*> datas;
    int x, y; // lower-left corner
    int w, h;
    int mouse_x, mouse_y; // last mouse position received

    ContextMenu(int w, int h);
    ~ContextMenu() override;
    ContextMenu(const ContextMenu&) = delete;
    ContextMenu& operator=(const ContextMenu&) = delete;

    void add(const std::string& name, ControlCallback callback, void* user_data);
    // Builds the item buttons once all entries are added; no entries, no buttons.
    void initialize();
    // (px, py) becomes the middle of the bottom edge, 2 units above it. The
    // menu and its items then take their hover from the cursor (the list's,
    // else the last one the menu received), so a click without a move acts
    // on what is under the cursor at the new place.
    void set_pos(int px, int py);

    void on_mouse_move(int mx, int my) override;
    void on_mouse_key(int button, bool down) override;
    void update(float dt) override;
    void draw() override;

private:
    std::vector<Button*> buttons;
};

// A labelled one-line text field, edited while it holds its list's focus.
// Enter or a left click outside ends editing and fires the callback.
class EditBox : public ControlBase
{
public:
    int x, y, w, h;
    bool hover;
    std::string label; // drawn inside the box at its left; may be empty
    std::string text;
    float time; // pulse and caret clock

    EditBox(const std::string& label, int x, int y, int w, int h);

    void on_mouse_move(int mx, int my) override;
    void on_mouse_key(int button, bool down) override;
    void on_text(const std::string& text) override;
    void on_key(int key, bool down) override;
    void update(float dt) override;
    void draw() override;
    // Releasing the focus while holding it fires the callback, like Enter.
    void set_focus(bool focus) override;

    void set(const std::string& value);
    void set(int value);
    void set(float value);
    int get_int(int fallback);
    float get_float(float fallback);

protected:
    // Hover rule on the box alone, and the click that starts or ends editing.
    void update_hover(int mx, int my);
    void focus_step();
};

// A number box with an arrow column (12 units right of the box) stepping the
// value by step.
class RangeControl : public EditBox
{
public:
    bool up_hover, down_hover;
    bool decimal; // '.' may be typed
    float step;
    bool down_pressed, up_pressed; // which arrow the last left press hit

    // w covers the box and the arrow column together.
    RangeControl(const std::string& label, int x, int y, int w, int h, bool decimal);

    void on_mouse_move(int mx, int my) override;
    void on_mouse_key(int button, bool down) override;
    void on_text(const std::string& text) override;
    void draw() override;

    void set_step(float step);
};

// One entry of a ListControl; data is not owned.
struct ListItem
{
    std::string text;
    void* data;
};

// A box showing one item of a list; the arrows step through the items and
// typing renames the shown item.
class ListControl : public EditBox
{
public:
    int index; // the shown item, -1 until the first item
    bool up_hover, down_hover;
    std::vector<ListItem> items;
    bool by_arrow; // set only while the callback runs for an arrow step

    // w covers the box and the arrow column together.
    ListControl(const std::string& label, int x, int y, int w, int h);

    void on_mouse_move(int mx, int my) override;
    void on_mouse_key(int button, bool down) override;
    void on_text(const std::string& text) override;
    void draw() override;

    void add_item(const std::string& text, void* data);
    // Clamped to the items; shows the item's text (or "") without a callback.
    void set_index(int i);
    ListItem* get_item();
    void remove_item(ListItem* item);
};

// The modal 500 x 200 prompt with a text box, "OK" and "Cancel". Invisible and
// inert unless it holds its parent list's focus. A member of its scene.
class InputDialog : public ControlBase
{
public:
    std::string title;
    int x, y; // lower-left corner, set by start
    int w, h;
    Button ok_button;
    Button cancel_button;
    EditBox box;
    ControlList inner; // offset = the dialog's position

    InputDialog();
    InputDialog(const InputDialog&) = delete;
    InputDialog& operator=(const InputDialog&) = delete;

    // Opens the dialog centred on (cx, cy) with an empty box being edited;
    // the buttons take their hover from the parent list's cursor.
    void start(const std::string& title, int cx, int cy);
    // Closes it; ok fires the dialog's callback.
    void end(bool ok);
    const std::string& get();

    static void on_ok(ControlBase* control, void* data);
    static void on_cancel(ControlBase* control, void* data);

    void on_mouse_move(int mx, int my) override;
    void on_mouse_key(int button, bool down) override;
    void on_text(const std::string& text) override;
    void on_key(int key, bool down) override;
    void update(float dt) override;
    void draw() override;

private:
    // Passes a position in dialog coordinates to all three controls.
    void follow_mouse(int lx, int ly);
};

// A float read as an input stream reads one (leading blanks skipped, trailing
// text ignored); fallback when none can be read.
float string_to_float(const std::string& text, float fallback);
// As an output stream writes it with default settings (6 significant digits).
std::string number_to_string(float value);
std::string number_to_string(int value);
