// GUI text entry: edit boxes, range controls, lists, the input dialog and the
// number conversions they use.
#include "gui.h"

#include "datastream.h"
#include "draw.h"
#include "fonts.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <sstream>

// Reads the leading number with a stream, so "3.5abc" gives 3.5 and the rest is ignored. Empty
// text, or text that does not start with a number such as "abc", gives fallback.
float string_to_float(const std::string& text, float fallback)
{
    std::istringstream stream(text);
    float value;
    if (!(stream >> value))
        return fallback;
    return value;
}

// Uses the stream's default formatting of six significant digits, so 0.5f gives "0.5" and
// 1234567.0f gives "1.23457e+06".
std::string number_to_string(float value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

std::string number_to_string(int value)
{
    return std::to_string(value);
}

// Measures the font's bounding box of the text, not its advance. With no font loaded it gives 0,
// so callers still lay out and simply see no label width.
static float text_width(const std::string& text)
{
    if (fixedsys_font == nullptr)
        return 0.0f;
    FTBBox box = fixedsys_font->get_box(text);
    return float(box.Upper().X() - box.Lower().X());
}

// EditBox

EditBox::EditBox(const std::string& label, int x, int y, int w, int h)
    : x(x), y(y), w(w), h(h), hover(false), label(label), time(0.0f)
{ }

// The bounds are strict, so a pointer exactly on the border counts as outside. When the box is
// neither hovered nor focused, time goes back to 0, so the next hover starts its pulse from the
// beginning.
void EditBox::update_hover(int mx, int my)
{
    hover = x < mx && mx < x + w && y < my && my < y + h;
    if (!hover && !has_focus())
        time = 0.0f;
}

// A click inside takes focus. A click anywhere else takes focus away from a focused box, and that
// release is the moment the edit is committed through the callback.
void EditBox::focus_step()
{
    if (hover)
        set_focus(true);
    else if (has_focus())
        set_focus(false); // fires the callback
}

void EditBox::on_mouse_move(int mx, int my)
{
    update_hover(mx, my);
}

void EditBox::on_mouse_key(int button, bool down)
{
    // Only presses of button 0 count. Without a parent no focus change happens at all.
    if (!enabled || !down || button != 0 || parent == nullptr)
        return;
    focus_step();
}

void EditBox::on_text(const std::string& text)
{
    // Typed text is appended only while the box is focused and enabled. No length limit is applied
    // here.
    if (has_focus() && enabled)
        this->text += text;
}

void EditBox::on_key(int key, bool down)
{
    if (!down || !has_focus() || !enabled)
        return;
    // Backspace drops the last char of the string. Enter only releases focus, and set_focus turns
    // that into the callback.
    if (key == GLFW_KEY_BACKSPACE) {
        if (!text.empty())
            text.pop_back();
    } else if (key == GLFW_KEY_ENTER)
        set_focus(false);
}

void EditBox::update(float dt)
{
    // One timer drives both the hover pulse and the caret blink, so it only runs while either can
    // show.
    if (hover || has_focus())
        time += dt;
}

void EditBox::draw()
{
    // The background is 255 while editing, pulses up from 230 while hovered, and stays at 230
    // otherwise.
    bool editing = has_focus() && enabled;
    unsigned char v = 230;
    if (editing)
        v = 255;
    else if (hover && enabled)
        v = pulse_channel(230, get_hover_factor(time));
    draw_rect(float(x), float(y), float(x + w), float(y + h), v, v, v, 225);

    float lw = 0.0f;
    if (!label.empty() && fixedsys_font != nullptr) {
        glColor4f(0.4f, 0.4f, 0.4f, 1.0f);
        fixedsys_font->draw(label, float(x + 5), float(y + 5));
        lw = text_width(label);
    }
    // A disabled box shows no value.
    if (!enabled)
        return;

    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // Centres the value in the part of the box right of the label. For example, x=10, w=200 and a
    // label width of 40 give cx = 10 + 40 + 80 = 130.
    float cx = float(x) + lw + (float(w) - lw) * 0.5f;
    float cy = float(y) + float(h) * 0.5f + 1.0f;
    if (fixedsys_font != nullptr)
        fixedsys_font->draw_center(text, cx, cy);
    // The caret shows during the first half of each second of time: at 2.3 it shows, at 2.7 it
    // does not.
    if (has_focus() && time - std::floor(time) < 0.5f) {
        // The caret sits 3 px past the right edge of the centred text. It is 2 px wide and inset 3
        // px from the top and bottom.
        float x0 = cx + text_width(text) * 0.5f + 3.0f;
        draw_rect(x0, float(y + 3), x0 + 2.0f, float(y + h - 3), 0, 0, 0, 255);
    }
}

void EditBox::set_focus(bool focus)
{
    // This must be read before the base call, which changes has_focus(). The callback fires only
    // on a focused-to-unfocused change; setting true, or false on an unfocused box, fires nothing.
    bool release = !focus && has_focus();
    ControlBase::set_focus(focus);
    if (release)
        fire_callback();
}

void EditBox::set(const std::string& value)
{
    text = value;
}

void EditBox::set(int value)
{
    text = number_to_string(value);
}

void EditBox::set(float value)
{
    text = number_to_string(value);
}

int EditBox::get_int(int fallback)
{
    return string_to_int(text, fallback);
}

float EditBox::get_float(float fallback)
{
    return string_to_float(text, fallback);
}

namespace {

// The arrow column right of a box: the lower half steps down, the upper half up.
struct ArrowColumn
{
    // right is the box's right edge and mid its vertical centre. top equals the box's top edge, so
    // y=100 and h=30 give mid 115 and top 130.
    int right, mid, top;

    ArrowColumn(const EditBox& box)
        : right(box.x + box.w), mid(int(float(box.y) + float(box.h) * 0.5f)),
          top(int(float(mid) + float(box.h) * 0.5f))
    { }

    // The column is the 12 px strip right of the box; the controls shrink the box's w by 12 to
    // make room for it.
    bool on_column(int mx) const { return right < mx && mx < right + 12; }

    void draw(int y) const
    {
        // The lower half runs from y to mid and the upper half from mid to top, matching the hover
        // tests.
        draw_rect(float(right), float(y), float(right + 12), float(mid), 227, 183, 184, 255);
        draw_rect(float(right), float(mid), float(right + 12), float(top), 185, 184, 226, 255);
    }
};

} // namespace

// RangeControl

RangeControl::RangeControl(const std::string& label, int x, int y, int w, int h, bool decimal)
    : EditBox(label, x, y, w - 12, h), up_hover(false), down_hover(false), decimal(decimal), step(1.0f),
      down_pressed(false), up_pressed(false)
{ }

void RangeControl::on_mouse_move(int mx, int my)
{
    update_hover(mx, my);
    ArrowColumn arrows(*this);
    // A pointer exactly on mid is in neither half, so a click there steps nothing.
    down_hover = arrows.on_column(mx) && y < my && my < arrows.mid;
    up_hover = arrows.on_column(mx) && arrows.mid < my && my < arrows.top;
}

void RangeControl::on_mouse_key(int button, bool down)
{
    // Unlike EditBox, a missing parent only skips the focus change. The arrows still step the
    // value.
    if (!enabled || !down || button != 0)
        return;
    // The focus step needs a list; the arrows work without one.
    if (parent != nullptr)
        focus_step();
    // Both pressed flags are cleared on every press, so at most one stays set, and only for an
    // arrow that was hit.
    up_pressed = false;
    down_pressed = false;
    if (up_hover) {
        up_pressed = true;
        // Unparsable or empty text counts as 0, so "" with step 1 becomes "1", and "2.5" with step
        // 0.5 becomes "3". No bounds are applied, and the callback fires at once rather than on
        // release of focus.
        text = number_to_string(string_to_float(text, 0.0f) + step);
        fire_callback();
    } else if (down_hover) {
        down_pressed = true;
        text = number_to_string(string_to_float(text, 0.0f) - step);
        fire_callback();
    }
}

void RangeControl::on_text(const std::string& text)
{
    if (text.empty())
        return;
    // Only the first character is checked, so a multi-character text passes or fails as a whole.
    // EditBox::on_text still demands focus.
    char c = text[0];
    if ((c >= '0' && c <= '9') || c == '-' || (decimal && c == '.'))
        EditBox::on_text(text);
}

void RangeControl::draw()
{
    EditBox::draw();
    ArrowColumn(*this).draw(y);
}

void RangeControl::set_step(float step)
{
    this->step = step;
}

// ListControl

ListControl::ListControl(const std::string& label, int x, int y, int w, int h)
    : EditBox(label, x, y, w - 12, h), index(-1), up_hover(false), down_hover(false), by_arrow(false)
{ }

void ListControl::on_mouse_move(int mx, int my)
{
    update_hover(mx, my);
    ArrowColumn arrows(*this);
    down_hover = arrows.on_column(mx) && y < my && my < arrows.mid;
    up_hover = arrows.on_column(mx) && arrows.mid < my && my < arrows.top;
}

void ListControl::on_mouse_key(int button, bool down)
{
    // An empty list ignores clicks entirely, including the focus change.
    if (!enabled || items.empty() || !down || button != 0)
        return;
    if (parent != nullptr)
        focus_step();
    // The up arrow moves to the next item and the down arrow to the previous one. set_index clamps
    // at either end, yet the callback still fires when the index does not move.
    if (up_hover)
        set_index(index + 1);
    else if (down_hover)
        set_index(index - 1);
    else
        return;
    // by_arrow is true only for the duration of this callback, so the callback can tell an arrow
    // step from a focus release.
    by_arrow = true;
    fire_callback();
    by_arrow = false;
}

void ListControl::on_text(const std::string& text)
{
    if (!has_focus() || !enabled)
        return;
    this->text += text;
    // The shown item takes the new name as the user types.
    ListItem* item = get_item();
    if (item != nullptr)
        item->text = this->text;
}

void ListControl::draw()
{
    EditBox::draw();
    ArrowColumn(*this).draw(y);
}

void ListControl::add_item(const std::string& text, void* data)
{
    items.push_back(ListItem {text, data});
    // Only the first item changes the selection, loading its text; later additions keep the
    // current index.
    if (items.size() == 1)
        set_index(0);
}

void ListControl::set_index(int i)
{
    // Clamps to 0..count-1. With no items the upper bound is -1, so the index ends at 0 with empty
    // text; get_item checks for that case.
    int count = int(items.size());
    if (i > count - 1)
        i = count - 1;
    if (i < 0)
        i = 0;
    index = i;
    text = count == 0 ? std::string() : items[index].text;
}

ListItem* ListControl::get_item()
{
    if (items.empty() || index < 0 || index >= int(items.size()))
        return nullptr;
    return &items[index];
}

void ListControl::remove_item(ListItem* item)
{
    for (auto it = items.begin(); it != items.end(); ++it) {
        // Matches by address, so a pointer not in the list removes nothing.
        if (&*it == item) {
            items.erase(it);
            break;
        }
    }
    // Re-clamps and reloads the text. For example, removing the last of three items while index is
    // 2 moves the selection to 1.
    set_index(index);
}

// InputDialog

InputDialog::InputDialog()
    : x(0), y(0), w(500), h(200), ok_button("OK", 8, 8, (500 - 24) / 2, 50),
      cancel_button("Cancel", (500 - 24) / 2 + 16, 8, (500 - 24) / 2, 50), box("", 8, 66, 500 - 16, 200 - 114)
{
    // Both callbacks get the dialog itself as data; on_ok and on_cancel cast it back.
    ok_button.set_callback(on_ok, this);
    cancel_button.set_callback(on_cancel, this);
    inner.add(&ok_button);
    inner.add(&cancel_button);
    inner.add(&box);
}

void InputDialog::start(const std::string& title, int cx, int cy)
{
    // The dialog's own focus is what marks it as open; every handler below checks it.
    ControlBase::set_focus(true);
    this->title = title;
    box.text.clear();
    // Centres the dialog on (cx, cy): cx=400 with w=500 gives x=150.
    x = cx - w / 2;
    y = cy - h / 2;
    inner.offset_x = x;
    inner.offset_y = y;
    // The buttons' hover is left from the last use; one dialog serves every
    // question, so a stale OK would answer "Load" or "Save" on a click meant
    // for Cancel.
    if (parent != nullptr)
        follow_mouse(parent->mouse_x - x, parent->mouse_y - y);
    // The box is focused last, so typing goes straight into the cleared box; taking focus fires no
    // callback.
    box.set_focus(true);
}

void InputDialog::end(bool ok)
{
    // Only OK fires the dialog's callback, whose handler reads the answer through get().
    ControlBase::set_focus(false);
    if (ok)
        fire_callback();
}

const std::string& InputDialog::get()
{
    // The reference stays the box's text, which the next start clears.
    return box.text;
}

void InputDialog::on_ok(ControlBase*, void* data)
{
    static_cast<InputDialog*>(data)->end(true);
}

void InputDialog::on_cancel(ControlBase*, void* data)
{
    static_cast<InputDialog*>(data)->end(false);
}

void InputDialog::follow_mouse(int lx, int ly)
{
    // Every inner control gets the same dialog-relative point and keeps its own hover state from
    // it.
    for (ControlBase* control : inner.controls)
        control->on_mouse_move(lx, ly);
}

// The dialog passes its own relative coordinates, so inner's offset (which
// only places the drawing) is not subtracted a second time. The buttons
// follow the mouse even while the box is edited: the click that ends the
// editing goes to the box alone, and the next one must act on the button
// under the cursor, not on one hovered before the typing began.
void InputDialog::on_mouse_move(int mx, int my)
{
    if (has_focus())
        follow_mouse(mx - x, my - y);
}

void InputDialog::on_mouse_key(int button, bool down)
{
    if (has_focus())
        inner.on_mouse_key(button, down);
}

void InputDialog::on_text(const std::string& text)
{
    if (has_focus())
        inner.on_text(text);
}

void InputDialog::on_key(int key, bool down)
{
    if (!has_focus())
        return;
    // The first Enter goes to the box and only ends its editing; a second Enter, with the box
    // unfocused, confirms the dialog.
    if (key == GLFW_KEY_ENTER && down && !box.has_focus()) {
        end(true);
        return;
    }
    inner.on_key(key, down);
}

void InputDialog::update(float dt)
{
    if (has_focus())
        inner.update(dt);
}

void InputDialog::draw()
{
    if (!has_focus())
        return;
    // The title row is near the top edge at y + h - 24, since y grows upward here.
    draw_rounded_rect(x, y, x + w, y + h, 120, 30, 30, 255, 5.0f);
    inner.draw();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (fixedsys_font != nullptr)
        fixedsys_font->draw_left_center(title, float(x + 8), float(y + h - 24));
}
