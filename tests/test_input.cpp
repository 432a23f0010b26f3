// The mouse state each handler works on, taken from its own event: a press
// and a release that were queued together still make a click, and the queued
// motions of a drag each keep their own position.
#include "editor_fixture.h"
#include "mzo_panel.h"

#include <array>
#include <filesystem>
#include <vector>

namespace {

// A mouse event as the queue delivers it; button is 1 left, 2 right, 3 middle.
ALLEGRO_EVENT mouse_event(ALLEGRO_EVENT_TYPE type, int x, int y, unsigned button = 0, int z = 0) {
    ALLEGRO_EVENT event{};
    event.type = type;
    event.mouse.x = x;
    event.mouse.y = y;
    event.mouse.z = z;
    event.mouse.button = button;
    return event;
}

ALLEGRO_EVENT press(int x, int y, unsigned button = 1) {
    return mouse_event(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x, y, button);
}
ALLEGRO_EVENT release(int x, int y, unsigned button = 1) {
    return mouse_event(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x, y, button);
}
ALLEGRO_EVENT motion(int x, int y) {
    return mouse_event(ALLEGRO_EVENT_MOUSE_AXES, x, y);
}

// The state of all 16 buttons, to compare two runs.
std::array<button_state, PANEL_BUTTON_COUNT> button_states(button_panel* p) {
    std::array<button_state, PANEL_BUTTON_COUNT> states{};
    const std::array<button*, PANEL_BUTTON_COUNT> buttons = panel_update_order(p);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        states[i] = buttons[i]->state;
    }
    return states;
}

class input_test : public editor_fixture {
  protected:
    // Handles the events one after the other, as the loop takes them from a
    // queue that already holds them all.
    void handle(const std::vector<ALLEGRO_EVENT>& events) {
        for (const ALLEGRO_EVENT& event : events) {
            on_mouse_event(&ed, &event);
        }
    }
};

TEST_F(input_test, held_mask_follows_each_button_event) {
    struct step {
        ALLEGRO_EVENT_TYPE type;
        unsigned button;
        int held_after;
    };
    const step steps[] = {
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 1, LEFT},
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 2, LEFT | RIGHT},
        {ALLEGRO_EVENT_MOUSE_AXES, 0, LEFT | RIGHT},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 1, RIGHT},
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 3, RIGHT | MIDDLE},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 3, RIGHT},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 2, 0},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 1, 0}, // a release of a button not held
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 4, 8},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 4, 0},
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 0, 0},  // no button: no bit
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 40, 0}, // beyond the mask: no bit
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 32, static_cast<int>(1u << 31)},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 32, 0},
    };
    mouse_tracker tracker{};
    int index = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        const ALLEGRO_EVENT event = mouse_event(s.type, 10, 20, s.button);
        ALLEGRO_MOUSE_STATE state;
        mouse_state_at_event(&tracker, &event, &state);
        EXPECT_EQ(state.buttons, s.held_after);
        EXPECT_EQ(tracker.buttons, s.held_after);
    }
}

TEST_F(input_test, state_takes_position_and_wheel_from_the_event) {
    mouse_tracker tracker{LEFT};
    ALLEGRO_EVENT event = mouse_event(ALLEGRO_EVENT_MOUSE_AXES, 345, 678, 0, -3);
    event.mouse.w = 5;
    event.mouse.pressure = 1.0f;
    ALLEGRO_MOUSE_STATE state;
    state.more_axes[0] = 99; // whatever the caller's record held before
    mouse_state_at_event(&tracker, &event, &state);
    EXPECT_EQ(state.x, 345);
    EXPECT_EQ(state.y, 678);
    EXPECT_EQ(state.z, -3);
    EXPECT_EQ(state.w, 5);
    EXPECT_EQ(state.buttons, LEFT);
    EXPECT_EQ(state.pressure, 1.0f);
    EXPECT_EQ(state.more_axes[0], 0);
}

// A left click whose release was already queued when its press was handled.
struct quick_click_case {
    const char* name;
    int x;
    int y;
};

// Pixels inside the Save and Right Arrow buttons and the Player toggle, as
// the fixture places them, and a grid cell.
const quick_click_case quick_clicks[] = {
    {"Save", 759 + 128, 192 + 32},       {"grid cell (3, 5)", col_px(3), row_px(5)},
    {"Player", 12 + 15, 612 + 15},       {"pill palette", PALETTE_X, PALETTE_Y},
    {"Right Arrow", 552 + 20, 712 + 15},
};

TEST_F(input_test, queued_press_and_release_act_like_a_slow_click) {
    for (const quick_click_case& c : quick_clicks) {
        SCOPED_TRACE(c.name);
        reset_editor();
        std::filesystem::remove(LEVEL_FILE);
        handle({motion(c.x, c.y), press(c.x, c.y), release(c.x, c.y)});
        editor quick = ed;
        const bool quick_wrote = std::filesystem::exists(LEVEL_FILE);

        // The same click with each handler reading the buttons as they were.
        reset_editor();
        std::filesystem::remove(LEVEL_FILE);
        move(c.x, c.y, 0);
        click(c.x, c.y);
        EXPECT_TRUE(quick.map == ed.map);
        EXPECT_TRUE(quick.state == ed.state);
        EXPECT_EQ(quick.mirror, ed.mirror);
        EXPECT_EQ(button_states(&quick.panel), button_states(&ed.panel));
        EXPECT_EQ(quick_wrote, std::filesystem::exists(LEVEL_FILE));
        EXPECT_EQ(quick.mouse.buttons, 0);
    }
}

TEST_F(input_test, each_quick_click_has_its_effect) {
    // Save: the file is written.
    handle({press(887, 224), release(887, 224)});
    EXPECT_TRUE(std::filesystem::exists(LEVEL_FILE));
    // A grid cell: a path cell.
    handle({press(col_px(3), row_px(5)), release(col_px(3), row_px(5))});
    EXPECT_EQ(cell(3, 5).value, 1);
    // Player, then a cell: the player stands there, the tool is released.
    handle({press(27, 627), release(27, 627)});
    EXPECT_TRUE(on(&ed.panel.player));
    handle({press(col_px(8), row_px(9)), release(col_px(8), row_px(9))});
    EXPECT_EQ(ed.map.player, (grid_pos{8, 9}));
    EXPECT_EQ(ed.state.mode, MODE_LINES);
    // A right click on the path cell clears it.
    handle({press(col_px(3), row_px(5), 2), release(col_px(3), row_px(5), 2)});
    EXPECT_EQ(cell(3, 5).value, 0);
    EXPECT_FALSE(ed.state.saved);
}

TEST_F(input_test, queued_drag_motions_each_use_their_own_position) {
    handle({press(col_px(3), row_px(5)), motion(col_px(4), row_px(5)), motion(col_px(5), row_px(5)),
            motion(col_px(5), row_px(6)), release(col_px(5), row_px(6)),
            motion(col_px(6), row_px(6))});
    EXPECT_EQ(cell(3, 5).value, 1 + LINK_EAST);
    EXPECT_EQ(cell(4, 5).value, 1 + (LINK_EAST | LINK_WEST));
    EXPECT_EQ(cell(5, 5).value, 1 + (LINK_WEST | LINK_SOUTH));
    EXPECT_EQ(cell(5, 6).value, 1 + LINK_NORTH);
    // The motion after the release draws nothing.
    EXPECT_EQ(filled_cells(), 4);
    EXPECT_FALSE(ed.state.saved);
}

TEST_F(input_test, queued_right_drag_clears_where_each_motion_was) {
    handle({press(col_px(2), row_px(2)), motion(col_px(3), row_px(2)), motion(col_px(4), row_px(2)),
            motion(col_px(5), row_px(2)), release(col_px(5), row_px(2))});
    ASSERT_EQ(filled_cells(), 4);
    handle({press(col_px(3), row_px(2), 2), motion(col_px(4), row_px(2)),
            release(col_px(4), row_px(2), 2)});
    EXPECT_EQ(cell(2, 2).value, 1);
    EXPECT_EQ(cell(3, 2).value, 0);
    EXPECT_EQ(cell(4, 2).value, 0);
    EXPECT_EQ(cell(5, 2).value, 1);
}

TEST_F(input_test, events_of_other_kinds_change_nothing) {
    ed.mouse.buttons = LEFT;
    ALLEGRO_EVENT timer{};
    timer.type = ALLEGRO_EVENT_TIMER;
    on_mouse_event(&ed, &timer);
    EXPECT_EQ(ed.mouse.buttons, LEFT);
    EXPECT_FALSE(ed.redraw);
    EXPECT_EQ(filled_cells(), 0);
}

} // namespace
