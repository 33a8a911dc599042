// GUI widgets: the widget base, the control list, buttons and the context menu.
#include "gui.h"

#include "draw.h"
#include "fonts.h"
#include "image.h"

#include <GL/glew.h>

#include <cmath>

// Example: at time 0 the cosine is 1 and the factor is 0.75 + 0.25 = 1.0; at a quarter period,
// about 0.236 s, the cosine is 0 and the factor is 0.875.
float get_hover_factor(float time)
{
    return 0.75f + 0.125f * (1.0f + std::cos(time / 0.15f));
}

unsigned char pulse_channel(int c, float f)
{
    // The float-to-int cast truncates toward zero, so 154 * 0.75 = 115.5 gives 115. The clamps
    // keep a factor above 1 or a negative channel within one byte.
    int v = int(float(c) * f);
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return (unsigned char)v;
}

// ControlBase

ControlBase::ControlBase() : callback(nullptr), user_data(nullptr), enabled(true), parent(nullptr)
{ }

ControlBase::~ControlBase()
{ }

void ControlBase::on_mouse_move(int, int)
{ }

void ControlBase::on_mouse_key(int, bool)
{ }

void ControlBase::on_text(const std::string&)
{ }

void ControlBase::on_key(int, bool)
{ }

void ControlBase::update(float)
{ }

void ControlBase::set_callback(ControlCallback callback, void* user_data)
{
    this->callback = callback;
    this->user_data = user_data;
}

void ControlBase::set_enabled(bool enabled)
{
    this->enabled = enabled;
}

void ControlBase::fire_callback()
{
    // With no callback set, firing does nothing.
    if (callback != nullptr)
        callback(this, user_data);
}

ControlBase* ControlBase::get_focus()
{
    if (parent == nullptr)
        return nullptr;
    return parent->focus;
}

bool ControlBase::has_focus()
{
    return parent != nullptr && parent->focus == this;
}

void ControlBase::set_focus(bool focus)
{
    if (parent == nullptr)
        return;
    if (focus)
        parent->focus = this;
    else if (parent->focus == this)
        parent->focus = nullptr;
}

// ControlList

ControlList::ControlList() : focus(nullptr), offset_x(0), offset_y(0), mouse_x(0), mouse_y(0)
{ }

ControlList::~ControlList()
{ }

void ControlList::add(ControlBase* control)
{
    // Nothing checks for duplicates. A control added twice sits in every loop twice and gets each
    // event twice.
    control->parent = this;
    controls.push_back(control);
}

void ControlList::update(float dt)
{
    for (ControlBase* control : controls)
        control->update(dt);
}

void ControlList::draw()
{
    // The matrix is pushed and translated only when there is an offset, so an unshifted list
    // leaves the GL matrix stack untouched.
    bool moved = offset_x != 0 || offset_y != 0;
    if (moved) {
        glPushMatrix();
        glTranslatef(float(offset_x), float(offset_y), 0.0f);
    }
    for (ControlBase* control : controls)
        control->draw();
    if (moved)
        glPopMatrix();
}

void ControlList::on_mouse_move(int x, int y)
{
    x -= offset_x;
    y -= offset_y;
    mouse_x = x;
    mouse_y = y;
    // While a focus is set, the other controls get no moves, so their hover stays as it was at
    // their last move.
    if (focus != nullptr) {
        focus->on_mouse_move(x, y);
        return;
    }
    for (ControlBase* control : controls)
        control->on_mouse_move(x, y);
}

// A handler may move the focus; each control of the loop still gets this one
// event, and the next event goes wherever the focus then is.
void ControlList::on_mouse_key(int button, bool down)
{
    if (focus != nullptr) {
        focus->on_mouse_key(button, down);
        return;
    }
    for (ControlBase* control : controls)
        control->on_mouse_key(button, down);
}

void ControlList::on_text(const std::string& text)
{
    if (focus != nullptr) {
        focus->on_text(text);
        return;
    }
    for (ControlBase* control : controls)
        control->on_text(text);
}

void ControlList::on_key(int key, bool down)
{
    if (focus != nullptr) {
        focus->on_key(key, down);
        return;
    }
    for (ControlBase* control : controls)
        control->on_key(key, down);
}

bool ControlList::has_focus()
{
    return focus != nullptr;
}

// Button

static bool inside(int mx, int my, int x, int y, int w, int h)
{
    // Strict on all four sides: the border pixels count as outside.
    return x < mx && mx < x + w && y < my && my < y + h;
}

Button::Button(const std::string& text, int x, int y, int w, int h)
    : x(x), y(y), w(w), h(h), hover(false), text(text), time(0.0f)
{ }

void Button::on_mouse_move(int mx, int my)
{
    hover = inside(mx, my, x, y, w, h);
    // Leaving resets the clock, so the next hover starts its pulse at the full colour.
    if (!hover)
        time = 0.0f;
}

void Button::on_mouse_key(int button, bool down)
{
    // The hover comes from the last move received, not from where the press happened.
    if (down && button == 0 && hover)
        fire_callback();
}

void Button::update(float dt)
{
    // While any control of the same list holds the focus, the clock stays at 0 and the pulse stays
    // at 1.0. The hover flag itself is not cleared.
    if (get_focus() != nullptr)
        time = 0.0f;
    else if (hover)
        time += dt;
}

void Button::draw()
{
    // Example: hovered at 0.47 s the factor is about 0.75, giving 115, 45, 45.
    unsigned char r = 154, g = 60, b = 60;
    if (hover) {
        float f = get_hover_factor(time);
        r = pulse_channel(r, f);
        g = pulse_channel(g, f);
        b = pulse_channel(b, f);
    }
    draw_rounded_rect(x, y, x + w, y + h, r, g, b, 225, 5.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (fixedsys_font != nullptr)
        fixedsys_font->draw_center(text, float(x + w / 2), float(y + h / 2));
}

// ImageButton

ImageButton::ImageButton(Image* image, int x, int y, int w, int h, float scale)
    : x(x), y(y), w(w), h(h), hover(false), image(image), time(0.0f), scale(scale)
{ }

void ImageButton::on_mouse_move(int mx, int my)
{
    hover = inside(mx, my, x, y, w, h);
    if (!hover)
        time = 0.0f;
}

void ImageButton::on_mouse_key(int button, bool down)
{
    if (down && button == 0 && hover)
        fire_callback();
}

void ImageButton::update(float dt)
{
    // Unlike Button, the pulse keeps running while another control holds the focus.
    if (hover)
        time += dt;
}

void ImageButton::draw()
{
    float f = hover ? get_hover_factor(time) : 1.0f;
    draw_rect(float(x), float(y), float(x + w), float(y + h), pulse_channel(154, f), pulse_channel(60, f),
        pulse_channel(60, f), 225);
    // The image is tinted by the same factor as the background: white and unchanged when not
    // hovered.
    glColor4f(f, f, f, 1.0f);
    if (image != nullptr)
        image->draw(double(x + w / 2), double(y + h / 2), 0.0, scale, scale, false, 0);
}

// ContextMenu

ContextMenu::ContextMenu(int w, int h) : hover(false), x(0), y(0), w(w), h(h), mouse_x(0), mouse_y(0)
{
    // Starts hidden. Key presses, updates and drawing are ignored until the owner enables it, but
    // moves are still followed.
    enabled = false;
}

ContextMenu::~ContextMenu()
{
    // Only the buttons made by initialize are freed here. The inner list's empty destructor never
    // touches them afterwards.
    for (Button* button : buttons)
        delete button;
}

void ContextMenu::add(const std::string& name, ControlCallback callback, void* user_data)
{
    names.push_back(name);
    callbacks.push_back(callback);
    datas.push_back(user_data);
}

void ContextMenu::initialize()
{
    int n = int(names.size());
    if (n == 0)
        return;
    // Example: h = 100 and three entries give bh = (100 - 20) / 3 = 26. Buttons sit at y 5, 36 and
    // 67, and the division's remainder is left at the top. Each call adds a full new set of
    // buttons.
    int bh = (h - 5 * (n + 1)) / n;
    // Built from the last entry up, so the first entry sits at the top.
    for (int k = 0; k < n; k++) {
        // With three entries, k = 0 places entry 2 lowest at y 5, and entry 0 lands at y 67.
        int entry = n - 1 - k;
        Button* button = new Button(names[entry], 5, 5 + k * (bh + 5), w - 10, bh);
        button->set_callback(callbacks[entry], datas[entry]);
        buttons.push_back(button);
        inner.add(button);
    }
}

void ContextMenu::set_pos(int px, int py)
{
    // Example: px = 200 and w = 120 put the left edge at x = 140.
    x = px - w / 2;
    y = py - 2;
    // The items' hover still belongs to the old place (and the menu may have
    // missed moves while another control held the focus): without this, a
    // press before the next move would fire the item that used to be there.
    if (parent != nullptr) {
        mouse_x = parent->mouse_x;
        mouse_y = parent->mouse_y;
    }
    on_mouse_move(mouse_x, mouse_y);
}

void ContextMenu::on_mouse_move(int mx, int my)
{
    // Followed even while hidden, so set_pos knows where the mouse is.
    mouse_x = mx;
    mouse_y = my;
    int lx = mx - x;
    int ly = my - y;
    // Strict bounds, as for the buttons: the edge counts as outside.
    hover = 0 < lx && lx < w && 0 < ly && ly < h;
    // The inner list has no offset, so its buttons are laid out and tested in menu-local
    // coordinates.
    inner.on_mouse_move(lx, ly);
}

void ContextMenu::on_mouse_key(int button, bool down)
{
    if (!enabled)
        return;
    if (hover) {
        // An item under the cursor fires its own callback. The menu's callback fires only for
        // presses outside.
        inner.on_mouse_key(button, down);
        return;
    }
    // Any press or release outside tells the owner to close the menu.
    mouse_x = 0;
    // Without a parent list, the next set_pos then takes its hover from (0, 0) until a move
    // arrives.
    mouse_y = 0;
    fire_callback();
}

void ContextMenu::update(float dt)
{
    if (enabled)
        inner.update(dt);
}

void ContextMenu::draw()
{
    if (!enabled)
        return;
    glPushMatrix();
    // The translation matches the local coordinates given to the items in on_mouse_move, so the
    // items are drawn where they are tested.
    glTranslatef(float(x), float(y), 0.0f);
    draw_rect(0.0f, 0.0f, float(w), float(h), 127, 127, 127, 220);
    inner.draw();
    glPopMatrix();
}
