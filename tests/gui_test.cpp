// The widgets' logic without a window: hover borders, callbacks, focus routing,
// menus, text entry, stepping, lists, the input dialog and number conversions.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "gui.h"

namespace {

// Counts the callbacks it receives, remembering the last control.
struct Calls
{
    int count = 0;
    ControlBase* last = nullptr;
    std::vector<bool> by_arrow; // ListControl::by_arrow at each call

    static void record(ControlBase* control, void* data)
    {
        Calls* calls = static_cast<Calls*>(data);
        calls->count++;
        calls->last = control;
        if (ListControl* list = dynamic_cast<ListControl*>(control))
            calls->by_arrow.push_back(list->by_arrow);
    }
};

// Logs every event it gets.
class Recorder : public ControlBase
{
public:
    std::vector<std::string> events;
    void on_mouse_move(int x, int y) override
    {
        events.push_back("move " + std::to_string(x) + " " + std::to_string(y));
    }
    void on_mouse_key(int button, bool down) override
    {
        events.push_back("mouse " + std::to_string(button) + " " + std::to_string(down));
    }
    void on_text(const std::string& text) override { events.push_back("text " + text); }
    void on_key(int key, bool down) override
    {
        events.push_back("key " + std::to_string(key) + " " + std::to_string(down));
    }
    void update(float) override { events.push_back("update"); }
    void draw() override { }
};

void click(ControlList& list, int x, int y)
{
    list.on_mouse_move(x, y);
    list.on_mouse_key(0, true);
    list.on_mouse_key(0, false);
}

void type(ControlList& list, const std::string& text)
{
    for (char c : text)
        list.on_text(std::string(1, c));
}

void press(ControlList& list, int key)
{
    list.on_key(key, true);
    list.on_key(key, false);
}

} // namespace

TEST(GuiHover, BorderPixelsAreOutside)
{
    const struct
    {
        int x, y;
        bool hover;
    } cases[] = {
        {240, 125, false},
        {241, 125, true},
        {559, 125, true},
        {560, 125, false},
        {400, 100, false},
        {400, 101, true},
        {400, 149, true},
        {400, 150, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Button button("b", 240, 100, 320, 50);
        ImageButton image(nullptr, 240, 100, 320, 50, 1.0f);
        EditBox box("", 240, 100, 320, 50);
        RangeControl range("", 240, 100, 332, 50, false); // the box is 320 wide
        button.on_mouse_move(c.x, c.y);
        image.on_mouse_move(c.x, c.y);
        box.on_mouse_move(c.x, c.y);
        range.on_mouse_move(c.x, c.y);
        EXPECT_EQ(button.hover, c.hover);
        EXPECT_EQ(image.hover, c.hover);
        EXPECT_EQ(box.hover, c.hover);
        EXPECT_EQ(range.hover, c.hover);
    }
}

TEST(GuiHover, PulseStartsAtBaseColourAndRestartsOnLeaving)
{
    EXPECT_FLOAT_EQ(get_hover_factor(0.0f), 1.0f);
    EXPECT_NEAR(get_hover_factor(0.15f * 3.14159265f), 0.75f, 1e-6f);
    EXPECT_NEAR(get_hover_factor(0.15f * 2.0f * 3.14159265f), 1.0f, 1e-6f);
    EXPECT_EQ(pulse_channel(154, 0.75f), 115);
    EXPECT_EQ(pulse_channel(230, 0.75f), 172);
    EXPECT_EQ(pulse_channel(300, 1.0f), 255);
    EXPECT_EQ(pulse_channel(-3, 1.0f), 0);

    Button button("b", 0, 0, 100, 100);
    button.on_mouse_move(50, 50);
    button.update(0.3f);
    EXPECT_FLOAT_EQ(button.time, 0.3f);
    button.on_mouse_move(500, 50);
    EXPECT_FLOAT_EQ(button.time, 0.0f);
    button.on_mouse_move(50, 50);
    button.update(0.1f);
    EXPECT_FLOAT_EQ(button.time, 0.1f);

    // A focused control in the list stops every button's pulse.
    ControlList list;
    EditBox box("", 0, 200, 100, 20);
    list.add(&button);
    list.add(&box);
    box.set_focus(true);
    button.update(0.5f);
    EXPECT_FLOAT_EQ(button.time, 0.0f);
    EXPECT_TRUE(button.hover);

    // Image buttons keep pulsing whatever the focus.
    ImageButton image(nullptr, 0, 0, 100, 100, 1.0f);
    list.add(&image);
    image.on_mouse_move(50, 50);
    image.update(0.5f);
    EXPECT_FLOAT_EQ(image.time, 0.5f);
}

TEST(GuiButtons, AClickFiresExactlyOneCallback)
{
    ControlList list;
    Calls calls;
    Button a("a", 0, 0, 100, 50);
    Button b("b", 200, 0, 100, 50);
    ImageButton c(nullptr, 400, 0, 100, 50, 1.0f);
    for (ControlBase* control : std::vector<ControlBase*> {&a, &b, &c}) {
        control->set_callback(Calls::record, &calls);
        list.add(control);
    }

    click(list, 250, 25);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.last, &b);
    click(list, 450, 25);
    EXPECT_EQ(calls.count, 2);
    EXPECT_EQ(calls.last, &c);
    // Right and middle presses, releases and clicks beside every button do nothing.
    list.on_mouse_key(1, true);
    list.on_mouse_key(2, true);
    click(list, 150, 25);
    EXPECT_EQ(calls.count, 2);
    // Buttons ignore the enabled flag.
    a.set_enabled(false);
    click(list, 50, 25);
    EXPECT_EQ(calls.count, 3);
    // Without a callback a click is harmless.
    Button bare("bare", 0, 0, 10, 10);
    bare.on_mouse_move(5, 5);
    bare.on_mouse_key(0, true);
}

TEST(GuiFocus, TheFocusedControlTakesEveryEventAndTheOthersNone)
{
    ControlList list;
    list.offset_x = 10;
    list.offset_y = 20;
    Recorder first, second;
    list.add(&first);
    list.add(&second);
    EXPECT_EQ(first.parent, &list);

    auto send_all = [&] {
        list.on_mouse_move(110, 220);
        list.on_mouse_key(0, true);
        list.on_text("x");
        list.on_key(GLFW_KEY_A, false);
    };
    const std::vector<std::string> all = {"move 100 200", "mouse 0 1", "text x", "key 65 0"};

    send_all();
    EXPECT_EQ(first.events, all);
    EXPECT_EQ(second.events, all);
    EXPECT_FALSE(list.has_focus());

    first.events.clear();
    second.events.clear();
    second.set_focus(true);
    EXPECT_TRUE(list.has_focus());
    EXPECT_TRUE(second.has_focus());
    EXPECT_FALSE(first.has_focus());
    EXPECT_EQ(first.get_focus(), &second);
    send_all();
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(second.events, all);
    // The list keeps the cursor in its controls' coordinates all the same.
    EXPECT_EQ(list.mouse_x, 100);
    EXPECT_EQ(list.mouse_y, 200);

    // Update reaches every control whatever the focus.
    first.events.clear();
    second.events.clear();
    list.update(0.1f);
    EXPECT_EQ(first.events, std::vector<std::string> {"update"});
    EXPECT_EQ(second.events, std::vector<std::string> {"update"});

    // Releasing another control's focus changes nothing; one's own clears it.
    first.set_focus(false);
    EXPECT_EQ(list.focus, &second);
    second.set_focus(false);
    EXPECT_EQ(list.focus, nullptr);

    // Without a list focus does nothing.
    Recorder alone;
    alone.set_focus(true);
    EXPECT_FALSE(alone.has_focus());
    EXPECT_EQ(alone.get_focus(), nullptr);
}

TEST(GuiFocus, ClicksOnOtherButtonsDoNothingWhileABoxIsEdited)
{
    ControlList list;
    Calls button_calls, box_calls;
    Button button("b", 0, 0, 100, 50);
    EditBox box("name", 0, 100, 100, 30);
    button.set_callback(Calls::record, &button_calls);
    box.set_callback(Calls::record, &box_calls);
    list.add(&button);
    list.add(&box);

    click(list, 50, 115);
    ASSERT_TRUE(box.has_focus());
    // The first click on the button only ends the editing.
    click(list, 50, 25);
    EXPECT_EQ(button_calls.count, 0);
    EXPECT_EQ(box_calls.count, 1);
    EXPECT_FALSE(list.has_focus());
    // The button saw no mouse move meanwhile; the next move reaches it.
    click(list, 50, 25);
    EXPECT_EQ(button_calls.count, 1);
}

TEST(GuiFocus, ReleasingABoxThroughTheBaseRunsTheBoxsOwnWork)
{
    ControlList list;
    Calls calls;
    EditBox box("", 0, 0, 100, 30);
    box.set_callback(Calls::record, &calls);
    list.add(&box);
    ControlBase* base = &box;
    base->set_focus(true);
    EXPECT_EQ(calls.count, 0);
    base->set_focus(false);
    EXPECT_EQ(calls.count, 1);
    base->set_focus(false);
    EXPECT_EQ(calls.count, 1);
}

TEST(GuiContextMenu, SixEntriesFillTheMenuFromTheTop)
{
    ContextMenu menu(100, 400);
    EXPECT_FALSE(menu.enabled);
    Calls calls;
    const std::vector<std::string> names = {"one", "two", "three", "four", "five", "six"};
    for (const std::string& name : names)
        menu.add(name, Calls::record, &calls);
    menu.initialize();
    ASSERT_EQ(menu.inner.controls.size(), 6u);
    const int ys[] = {5, 70, 135, 200, 265, 330};
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        Button* button = static_cast<Button*>(menu.inner.controls[k]);
        EXPECT_EQ(button->x, 5);
        EXPECT_EQ(button->y, ys[k]);
        EXPECT_EQ(button->w, 90);
        EXPECT_EQ(button->h, 60);
        EXPECT_EQ(button->text, names[5 - k]);
        EXPECT_EQ(button->parent, &menu.inner);
    }
}

TEST(GuiContextMenu, PositionHoverAndClicks)
{
    ControlList list;
    ContextMenu menu(100, 400);
    Calls item_calls, menu_calls;
    menu.add("first", Calls::record, &item_calls);
    menu.add("second", Calls::record, &item_calls);
    menu.initialize();
    menu.set_callback(Calls::record, &menu_calls);
    list.add(&menu);

    // Hidden: the mouse is followed, clicks are ignored.
    list.on_mouse_move(400, 400);
    list.on_mouse_key(0, true);
    EXPECT_EQ(menu_calls.count, 0);
    EXPECT_EQ(menu.mouse_x, 400);

    // Opened the way owners do it, at the mouse.
    menu.set_pos(400, 300);
    EXPECT_EQ(menu.x, 350);
    EXPECT_EQ(menu.y, 298);
    EXPECT_TRUE(menu.hover); // (400, 400) lies inside 350..450 x 298..698
    menu.set_pos(401, 300);
    EXPECT_EQ(menu.x, 351); // 100 / 2 truncated
    menu.set_pos(400, 300);
    menu.set_enabled(true);
    menu.set_focus(true);

    // The top button holds the first entry: 5 + 1 * (192 + 5) = 202 up, 192 high.
    list.on_mouse_move(400, 298 + 300);
    list.on_mouse_key(0, true);
    EXPECT_EQ(item_calls.count, 1);
    EXPECT_EQ(static_cast<Button*>(item_calls.last)->text, "first");
    EXPECT_EQ(menu_calls.count, 0);

    // A press and a release outside each tell the owner, while it stays open.
    list.on_mouse_move(10, 10);
    EXPECT_FALSE(menu.hover);
    list.on_mouse_key(1, true);
    EXPECT_EQ(menu_calls.count, 1);
    EXPECT_EQ(menu.mouse_x, 0);
    list.on_mouse_key(1, false);
    EXPECT_EQ(menu_calls.count, 2);
    // Closed, the release fires nothing more.
    menu.set_enabled(false);
    menu.set_focus(false);
    list.on_mouse_key(0, false);
    EXPECT_EQ(menu_calls.count, 2);
    EXPECT_EQ(item_calls.count, 1);
}

// Moved to the cursor, the menu and its items take their hover from where the
// cursor is then: a press before the next move fires what lies under it, or
// nothing, never the item that lay there at the menu's old place.
TEST(GuiContextMenu, SetPosTakesTheHoverOfTheNewPlace)
{
    ControlList list;
    ContextMenu menu(100, 400);
    Calls item_calls, menu_calls;
    for (const char* name : {"first", "second"})
        menu.add(name, Calls::record, &item_calls);
    menu.initialize();
    menu.set_callback(Calls::record, &menu_calls);
    list.add(&menu);
    // A button of the list holds the focus while the pointer moves on, so the
    // menu misses those moves.
    EditBox box("", 0, 0, 10, 10);
    list.add(&box);
    auto open_at = [&](int x, int y) {
        menu.set_pos(x, y);
        menu.set_enabled(true);
        menu.set_focus(true);
    };
    auto close = [&] {
        menu.set_enabled(false);
        menu.set_focus(false);
    };

    // Open at (400, 300), click "second" (the lower item, 5 + 192 high),
    // close the way an item's callback does.
    list.on_mouse_move(400, 300);
    open_at(400, 300);
    list.on_mouse_move(400, 400);
    list.on_mouse_key(0, true);
    ASSERT_EQ(item_calls.count, 1);
    EXPECT_EQ(static_cast<Button*>(item_calls.last)->text, "second");
    close();

    // Opened again at the resting pointer: it now sits in the menu's bottom
    // margin, over no item.
    open_at(400, 400);
    EXPECT_TRUE(menu.hover);
    list.on_mouse_key(0, true);
    EXPECT_EQ(item_calls.count, 1);
    close();

    // A press outside forgets the menu's own pointer; the pointer then moves
    // while a box holds the focus. Opened below it, the menu puts "first"
    // under the pointer, which the press then fires.
    open_at(400, 400);
    list.on_mouse_move(10, 10);
    list.on_mouse_key(0, true);
    EXPECT_EQ(menu_calls.count, 1);
    close();
    box.set_focus(true);
    list.on_mouse_move(400, 700);
    box.set_focus(false);
    open_at(400, 400);
    list.on_mouse_key(0, true);
    EXPECT_EQ(item_calls.count, 2);
    EXPECT_EQ(static_cast<Button*>(item_calls.last)->text, "first");
    EXPECT_EQ(menu_calls.count, 1);
}

TEST(GuiContextMenu, AnEmptyMenuMakesNoButtons)
{
    ContextMenu menu(100, 400);
    menu.initialize();
    EXPECT_TRUE(menu.inner.controls.empty());
    menu.set_enabled(true);
    menu.set_pos(50, 10);
    menu.on_mouse_move(50, 50);
    menu.on_mouse_key(0, true);
    menu.update(0.1f);
}

TEST(GuiEditBox, EditingStartsWithAClickAndEndsWithEnterOrAClickOutside)
{
    ControlList list;
    Calls calls;
    EditBox box("Name", 100, 100, 200, 30);
    box.set_callback(Calls::record, &calls);
    list.add(&box);

    // Typing without the focus changes nothing.
    type(list, "zz");
    EXPECT_EQ(box.text, "");

    click(list, 150, 110);
    ASSERT_TRUE(box.has_focus());
    click(list, 160, 110); // a click inside keeps the focus
    EXPECT_TRUE(box.has_focus());
    EXPECT_EQ(calls.count, 0);
    type(list, "ab");
    press(list, GLFW_KEY_BACKSPACE);
    type(list, "cd");
    EXPECT_EQ(box.text, "acd");
    // Held Backspace: the repeats arrive as presses.
    list.on_key(GLFW_KEY_BACKSPACE, true);
    list.on_key(GLFW_KEY_BACKSPACE, true);
    list.on_key(GLFW_KEY_BACKSPACE, true);
    list.on_key(GLFW_KEY_BACKSPACE, true);
    list.on_key(GLFW_KEY_BACKSPACE, false);
    EXPECT_EQ(box.text, "");
    type(list, "xy");
    press(list, GLFW_KEY_TAB); // other keys are ignored
    EXPECT_EQ(box.text, "xy");

    // Enter twice: the first ends the editing, the second reaches nobody.
    press(list, GLFW_KEY_ENTER);
    press(list, GLFW_KEY_ENTER);
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(box.has_focus());

    click(list, 150, 110);
    click(list, 10, 10);
    EXPECT_EQ(calls.count, 2);
    EXPECT_FALSE(box.has_focus());
    // Only the left button edits.
    list.on_mouse_move(150, 110);
    list.on_mouse_key(1, true);
    EXPECT_FALSE(box.has_focus());
}

TEST(GuiEditBox, AClickOnAnotherBoxFirstEndsTheEditedOne)
{
    ControlList list;
    Calls calls_a, calls_b;
    EditBox a("", 0, 0, 100, 30);
    EditBox b("", 0, 100, 100, 30);
    a.set_callback(Calls::record, &calls_a);
    b.set_callback(Calls::record, &calls_b);
    list.add(&a);
    list.add(&b);

    click(list, 50, 15);
    ASSERT_TRUE(a.has_focus());
    click(list, 50, 115);
    EXPECT_EQ(calls_a.count, 1);
    EXPECT_FALSE(list.has_focus());
    click(list, 50, 115);
    EXPECT_TRUE(b.has_focus());
    EXPECT_EQ(calls_b.count, 0);
}

TEST(GuiEditBox, ADisabledBoxIgnoresClicksTextAndKeys)
{
    ControlList list;
    Calls calls;
    EditBox box("", 0, 0, 100, 30);
    box.set_callback(Calls::record, &calls);
    box.set("kept");
    list.add(&box);
    box.set_enabled(false);
    click(list, 50, 15);
    EXPECT_FALSE(box.has_focus());

    // Disabled while being edited: text and keys still do nothing.
    box.set_enabled(true);
    click(list, 50, 15);
    box.set_enabled(false);
    type(list, "x");
    press(list, GLFW_KEY_BACKSPACE);
    press(list, GLFW_KEY_ENTER);
    EXPECT_EQ(box.text, "kept");
    EXPECT_TRUE(box.has_focus());
    EXPECT_EQ(calls.count, 0);
}

TEST(GuiEditBox, ValuesInAndOut)
{
    EditBox box("", 0, 0, 10, 10);
    box.set(42);
    EXPECT_EQ(box.text, "42");
    EXPECT_EQ(box.get_int(0), 42);
    box.set(2.5f);
    EXPECT_EQ(box.text, "2.5");
    EXPECT_FLOAT_EQ(box.get_float(0.0f), 2.5f);
    box.set(std::string("x"));
    EXPECT_EQ(box.get_int(-7), -7);
    EXPECT_FLOAT_EQ(box.get_float(-7.5f), -7.5f);
}

TEST(GuiRangeControl, ArrowsStepTheValue)
{
    const struct
    {
        const char* text;
        float step;
        bool up;
        const char* result;
    } cases[] = {
        {"abc", 1.0f, true, "1"},
        {"0.2", 0.1f, true, "0.3"},
        {"5", 1.0f, false, "4"},
        {"0", 0.5f, false, "-0.5"},
        {"2.5cm", 1.0f, true, "3.5"},
        {"", 8.0f, true, "8"},
        {"999999", 1.0f, true, "1e+06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ControlList list;
        Calls calls;
        // Box 100 wide from x = 0; arrows from x = 100 to 112, split at y = 10.
        RangeControl range("", 0, 0, 112, 20, true);
        range.set_callback(Calls::record, &calls);
        range.set_step(c.step);
        range.set(std::string(c.text));
        list.add(&range);
        click(list, 106, c.up ? 15 : 5);
        EXPECT_EQ(range.text, c.result);
        EXPECT_EQ(range.up_pressed, c.up);
        EXPECT_EQ(range.down_pressed, !c.up);
        EXPECT_EQ(calls.count, 1);
    }
}

TEST(GuiRangeControl, ArrowHalvesAndTheirBorders)
{
    // Box 100 wide at (0, 0), 21 high: mid = trunc(10.5) = 10, top = trunc(20.5) = 20.
    const struct
    {
        int x, y;
        bool up, down;
    } cases[] = {
        {106, 5, false, true},
        {106, 15, true, false},
        {100, 5, false, false},
        {101, 5, false, true},
        {111, 15, true, false},
        {112, 15, false, false},
        {106, 10, false, false},
        {106, 0, false, false},
        {106, 19, true, false},
        {106, 20, false, false},
        {50, 10, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        RangeControl range("", 0, 0, 112, 21, false);
        range.on_mouse_move(c.x, c.y);
        EXPECT_EQ(range.up_hover, c.up);
        EXPECT_EQ(range.down_hover, c.down);
        ListControl list_control("", 0, 0, 112, 21);
        list_control.on_mouse_move(c.x, c.y);
        EXPECT_EQ(list_control.up_hover, c.up);
        EXPECT_EQ(list_control.down_hover, c.down);
    }
}

TEST(GuiRangeControl, AnArrowPressFirstEndsTheEditingThenSteps)
{
    ControlList list;
    Calls calls;
    RangeControl range("", 0, 0, 112, 20, false);
    range.set_callback(Calls::record, &calls);
    list.add(&range);
    click(list, 50, 10);
    ASSERT_TRUE(range.has_focus());
    type(list, "1a.-2");
    EXPECT_EQ(range.text, "1-2"); // no letters, no point without decimals
    range.set(std::string("7"));
    click(list, 106, 15);
    EXPECT_FALSE(range.has_focus());
    EXPECT_EQ(range.text, "8");
    EXPECT_EQ(calls.count, 2); // the end of editing, then the step
    // A click elsewhere clears the arrow flags.
    click(list, 300, 300);
    EXPECT_FALSE(range.up_pressed);
    EXPECT_FALSE(range.down_pressed);
    EXPECT_EQ(calls.count, 2);

    // Disabled: no steps.
    range.set_enabled(false);
    click(list, 106, 15);
    EXPECT_EQ(range.text, "8");

    RangeControl decimal("", 0, 0, 112, 20, true);
    list.add(&decimal);
    decimal.set_focus(true);
    type(list, "-1.5.");
    EXPECT_EQ(decimal.text, "-1.5.");
}

TEST(GuiListControl, ArrowsStepAndClamp)
{
    ControlList list;
    Calls calls;
    ListControl items("Item", 0, 0, 112, 20);
    items.set_callback(Calls::record, &calls);
    list.add(&items);
    EXPECT_EQ(items.index, -1);
    EXPECT_EQ(items.get_item(), nullptr);
    // No items: the arrows do nothing.
    click(list, 106, 15);
    EXPECT_EQ(calls.count, 0);

    int a = 1, b = 2;
    items.add_item("alpha", &a);
    EXPECT_EQ(items.index, 0);
    EXPECT_EQ(items.text, "alpha");
    items.add_item("beta", &b);
    EXPECT_EQ(items.index, 0);

    click(list, 106, 15);
    EXPECT_EQ(items.index, 1);
    EXPECT_EQ(items.text, "beta");
    EXPECT_EQ(items.get_item()->data, &b);
    // At the end the upper arrow keeps the index and still fires.
    click(list, 106, 15);
    EXPECT_EQ(items.index, 1);
    click(list, 106, 5);
    EXPECT_EQ(items.index, 0);
    EXPECT_EQ(items.text, "alpha");
    click(list, 106, 5);
    EXPECT_EQ(items.index, 0);
    EXPECT_EQ(calls.by_arrow, (std::vector<bool> {true, true, true, true}));
    EXPECT_FALSE(items.by_arrow);

    const struct
    {
        int index, shown;
    } clamps[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {100, 1}};
    for (const auto& c : clamps) {
        items.set_index(c.index);
        EXPECT_EQ(items.index, c.shown) << c.index;
    }
    EXPECT_EQ(calls.count, 4); // set_index fires nothing
}

TEST(GuiListControl, TypingRenamesTheShownItem)
{
    ControlList list;
    Calls calls;
    ListControl items("", 0, 0, 112, 20);
    items.set_callback(Calls::record, &calls);
    list.add(&items);
    items.add_item("a", nullptr);
    items.add_item("b", nullptr);
    click(list, 50, 10);
    ASSERT_TRUE(items.has_focus());
    type(list, "x!");
    EXPECT_EQ(items.items[0].text, "ax!");
    EXPECT_EQ(items.items[1].text, "b");
    press(list, GLFW_KEY_ENTER);
    EXPECT_EQ(calls.by_arrow, std::vector<bool> {false});
}

TEST(GuiListControl, RemovalReclampsTheIndex)
{
    ListControl items("", 0, 0, 112, 20);
    items.add_item("a", nullptr);
    items.add_item("b", nullptr);
    items.add_item("c", nullptr);
    items.set_index(2);
    items.remove_item(&items.items[2]);
    EXPECT_EQ(items.index, 1);
    EXPECT_EQ(items.text, "b");
    items.set_index(0);
    items.remove_item(&items.items[0]);
    EXPECT_EQ(items.index, 0);
    EXPECT_EQ(items.text, "b");
    items.remove_item(&items.items[0]);
    EXPECT_TRUE(items.items.empty());
    EXPECT_EQ(items.index, 0);
    EXPECT_EQ(items.text, "");
    EXPECT_EQ(items.get_item(), nullptr);
    // A pointer that is not one of the items removes nothing.
    items.add_item("d", nullptr);
    ListItem stranger {"d", nullptr};
    items.remove_item(&stranger);
    EXPECT_EQ(items.items.size(), 1u);
}

TEST(GuiInputDialog, OpensCentredWithTheBoxBeingEdited)
{
    ControlList list;
    InputDialog dialog;
    list.add(&dialog);
    EXPECT_EQ(dialog.w, 500);
    EXPECT_EQ(dialog.h, 200);
    EXPECT_EQ(dialog.ok_button.w, 238);
    EXPECT_EQ(dialog.cancel_button.x, 254);
    EXPECT_EQ(dialog.box.w, 484);
    EXPECT_EQ(dialog.box.h, 86);
    dialog.box.set(std::string("old"));
    dialog.start("Save map name", 512, 384);
    EXPECT_EQ(dialog.x, 262);
    EXPECT_EQ(dialog.y, 284);
    EXPECT_EQ(dialog.inner.offset_x, 262);
    EXPECT_EQ(dialog.inner.offset_y, 284);
    EXPECT_EQ(dialog.title, "Save map name");
    EXPECT_EQ(dialog.get(), "");
    EXPECT_TRUE(dialog.has_focus());
    EXPECT_TRUE(dialog.box.has_focus());
}

TEST(GuiInputDialog, AnswersOnOkAndEnterButNotOnCancel)
{
    enum Ending { ENTER_TWICE, CLICK_OK, CLICK_CANCEL, END_FALSE };
    const struct
    {
        const char* label;
        Ending ending;
        int calls;
    } cases[] = {
        {"Enter, Enter", ENTER_TWICE, 1},
        {"OK", CLICK_OK, 1},
        {"Cancel", CLICK_CANCEL, 0},
        {"end(false)", END_FALSE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ControlList list;
        Calls calls;
        Button behind("behind", 0, 0, 1024, 768);
        Calls behind_calls;
        behind.set_callback(Calls::record, &behind_calls);
        InputDialog dialog;
        list.add(&behind);
        list.add(&dialog);
        dialog.set_callback(Calls::record, &calls);
        dialog.start("Name", 512, 384);
        type(list, "abc");
        EXPECT_EQ(dialog.get(), "abc");
        // OK sits at 262 + 8 .. 262 + 246, 284 + 8 .. 284 + 58; Cancel to its right.
        switch (c.ending) {
        case ENTER_TWICE:
            press(list, GLFW_KEY_ENTER);
            EXPECT_EQ(calls.count, 0);
            EXPECT_TRUE(dialog.has_focus());
            press(list, GLFW_KEY_ENTER);
            break;
        case CLICK_OK:
            click(list, 300, 310); // ends the box's editing only
            EXPECT_EQ(calls.count, 0);
            click(list, 300, 310);
            break;
        case CLICK_CANCEL:
            click(list, 600, 310);
            click(list, 600, 310);
            break;
        case END_FALSE:
            dialog.end(false);
            break;
        }
        EXPECT_EQ(calls.count, c.calls);
        EXPECT_EQ(calls.last, c.calls ? &dialog : nullptr);
        EXPECT_EQ(dialog.get(), "abc");
        EXPECT_FALSE(dialog.has_focus());
        EXPECT_FALSE(list.has_focus());
        EXPECT_EQ(behind_calls.count, 0);

        // Closed, it is inert: keys and clicks pass it by.
        press(list, GLFW_KEY_ENTER);
        type(list, "z");
        EXPECT_EQ(calls.count, c.calls);
        EXPECT_EQ(dialog.get(), "abc");
    }
}

// One dialog serves every question of an editor. Whatever the first use left
// on its buttons, two clicks in place on a button of the second use (the
// first only ends the typing) answer with that button, and with the second
// use's text.
TEST(GuiInputDialog, ASecondUseAnswersWithTheButtonUnderTheCursor)
{
    enum Ending { CLICK_OK, ENTER_TWICE, CLICK_CANCEL };
    // OK's and Cancel's middles with the dialog at (262, 284).
    const int ok_x = 389, cancel_x = 635, button_y = 317;
    struct Answers
    {
        std::vector<std::string> texts; // get() at each callback
        InputDialog* dialog = nullptr;
        static void record(ControlBase*, void* data)
        {
            Answers* answers = static_cast<Answers*>(data);
            answers->texts.push_back(answers->dialog->get());
        }
    };
    typedef std::vector<std::string> Texts;
    const struct
    {
        Ending first, second;
        Texts answers;
    } cases[] = {
        {CLICK_OK, CLICK_CANCEL, {"first"}},
        {CLICK_OK, CLICK_OK, {"first", "second"}},
        {ENTER_TWICE, CLICK_CANCEL, {"first"}},
        {ENTER_TWICE, CLICK_OK, {"first", "second"}},
        {CLICK_CANCEL, CLICK_CANCEL, {}},
        {CLICK_CANCEL, CLICK_OK, {"second"}},
    };
    const char* names[] = {"OK", "Enter twice", "Cancel"};
    auto press_twice = [](ControlList& list) {
        for (int i = 0; i < 2; i++) {
            list.on_mouse_key(0, true);
            list.on_mouse_key(0, false);
        }
    };
    for (const auto& c : cases) {
        // The pointer reaches the second button after the dialog opened (while
        // the box is being edited) or before it opened (it rests there).
        for (bool before_start : {false, true}) {
            SCOPED_TRACE(std::string(names[c.first]) + ", then " + names[c.second]
                + (before_start ? ", pointer placed before start" : ", pointer moved while typing"));
            ControlList list;
            InputDialog dialog;
            list.add(&dialog);
            Answers answers;
            answers.dialog = &dialog;
            dialog.set_callback(Answers::record, &answers);

            dialog.start("Load model name", 512, 384);
            type(list, "first");
            if (c.first == ENTER_TWICE) {
                press(list, GLFW_KEY_ENTER);
                press(list, GLFW_KEY_ENTER);
            } else {
                // As a player ends it: the first click only ends the typing.
                int x = c.first == CLICK_OK ? ok_x : cancel_x;
                click(list, x, button_y);
                click(list, x, button_y);
            }
            ASSERT_FALSE(dialog.has_focus());

            const int second_x = c.second == CLICK_OK ? ok_x : cancel_x;
            if (before_start)
                list.on_mouse_move(second_x, button_y);
            dialog.start("Save model name", 512, 384);
            type(list, "second");
            if (!before_start)
                list.on_mouse_move(second_x, button_y);
            press_twice(list);
            EXPECT_FALSE(dialog.has_focus());
            EXPECT_EQ(answers.texts, c.answers);
        }
    }
}

TEST(GuiConversions, FloatsAndIntsToAndFromText)
{
    const struct
    {
        const char* text;
        float value; // 99 marks the fallback
    } reads[] = {
        {"2.5", 2.5f},
        {"  -3", -3.0f},
        {"2.5cm", 2.5f},
        {"1e3", 1000.0f},
        {".5", 0.5f},
        {"-.5", -0.5f},
        {"+4", 4.0f},
        {"0x10", 0.0f},
        {"7.", 7.0f},
        {"", 99.0f},
        {"-", 99.0f},
        {"abc", 99.0f},
        {".", 99.0f},
        {"1e", 99.0f},
        {"1e99", 99.0f},
        {"nan", 99.0f},
        {"inf", 99.0f},
        {"\t\n 8", 8.0f},
    };
    for (const auto& r : reads)
        EXPECT_EQ(string_to_float(r.text, 99.0f), r.value) << '"' << r.text << '"';

    const struct
    {
        float value;
        const char* text;
    } writes[] = {
        {1.0f, "1"},
        {0.5f, "0.5"},
        {0.1f + 0.2f, "0.3"},
        {1000000.0f, "1e+06"},
        {123456.0f, "123456"},
        {1234567.0f, "1.23457e+06"},
        {0.00001f, "1e-05"},
        {0.0001f, "0.0001"},
        {-2.25f, "-2.25"},
        {0.0f, "0"},
        {1.0f / 3.0f, "0.333333"},
        {3e38f, "3e+38"},
    };
    for (const auto& w : writes)
        EXPECT_EQ(number_to_string(w.value), w.text) << w.text;

    EXPECT_EQ(number_to_string(0), "0");
    EXPECT_EQ(number_to_string(-17), "-17");
    EXPECT_EQ(number_to_string(2147483647), "2147483647");
    EXPECT_EQ(number_to_string(int(-2147483647 - 1)), "-2147483648");
}
