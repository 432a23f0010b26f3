// The mouse state each handler works on, taken from its own event: a press
// and a release that were queued together still make a click, and the queued
// motions of a drag each keep their own position.
#include "editor_fixture.h"
#include "mzo_panel.h"
#include "mzo_pointer.h"

#include <X11/X.h>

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

// The same event as the queue stamped it, in seconds of al_get_time().
ALLEGRO_EVENT at(double time, ALLEGRO_EVENT event) {
    event.any.timestamp = time;
    return event;
}

ALLEGRO_EVENT key_event(ALLEGRO_EVENT_TYPE type, int keycode) {
    ALLEGRO_EVENT event{};
    event.type = type;
    event.keyboard.keycode = keycode;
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
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 1, MOUSE_LEFT},
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 2, MOUSE_LEFT | MOUSE_RIGHT},
        {ALLEGRO_EVENT_MOUSE_AXES, 0, MOUSE_LEFT | MOUSE_RIGHT},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 1, MOUSE_RIGHT},
        {ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 3, MOUSE_RIGHT | MOUSE_MIDDLE},
        {ALLEGRO_EVENT_MOUSE_BUTTON_UP, 3, MOUSE_RIGHT},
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
        EXPECT_TRUE(mouse_tracker_take(&tracker, &event, false));
        ALLEGRO_MOUSE_STATE state;
        mouse_state_at_event(&tracker, &event, &state);
        EXPECT_EQ(state.buttons, s.held_after);
        EXPECT_EQ(tracker.buttons, s.held_after);
    }
}

TEST_F(input_test, state_takes_position_and_wheel_from_the_event) {
    mouse_tracker tracker{MOUSE_LEFT, 0};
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
    EXPECT_EQ(state.buttons, MOUSE_LEFT);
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
    ed.mouse.buttons = MOUSE_LEFT;
    ALLEGRO_EVENT timer{};
    timer.type = ALLEGRO_EVENT_TIMER;
    on_mouse_event(&ed, &timer);
    EXPECT_EQ(ed.mouse.buttons, MOUSE_LEFT);
    EXPECT_FALSE(ed.redraw);
    EXPECT_EQ(filled_cells(), 0);
}

// --- input made while the unsaved-changes question was up ---------------------

// When the question of these tests closed; events before it were made while it was up.
constexpr double BOX_CLOSED = 50.0;
constexpr double WHILE_UP = BOX_CLOSED - 1.0;
constexpr double AFTER = BOX_CLOSED + 1.0;

TEST_F(input_test, only_mouse_and_key_presses_from_before_the_close_are_held_back) {
    struct gate_case {
        const char* name;
        ALLEGRO_EVENT_TYPE type;
        double time;
        bool runs;
    };
    const gate_case cases[] = {
        {"button down while up", ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, WHILE_UP, false},
        {"button up while up", ALLEGRO_EVENT_MOUSE_BUTTON_UP, WHILE_UP, false},
        {"motion while up", ALLEGRO_EVENT_MOUSE_AXES, WHILE_UP, false},
        {"key down while up", ALLEGRO_EVENT_KEY_DOWN, WHILE_UP, false},
        {"button down at the close", ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, BOX_CLOSED, true},
        {"button down after", ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, AFTER, true},
        {"button up after", ALLEGRO_EVENT_MOUSE_BUTTON_UP, AFTER, true},
        {"motion after", ALLEGRO_EVENT_MOUSE_AXES, AFTER, true},
        {"key down after", ALLEGRO_EVENT_KEY_DOWN, AFTER, true},
        {"window close while up", ALLEGRO_EVENT_DISPLAY_CLOSE, WHILE_UP, true},
        {"key up while up", ALLEGRO_EVENT_KEY_UP, WHILE_UP, true},
        {"pointer entering while up", ALLEGRO_EVENT_MOUSE_ENTER_DISPLAY, WHILE_UP, true},
        {"expose while up", ALLEGRO_EVENT_DISPLAY_EXPOSE, WHILE_UP, true},
        {"timer while up", ALLEGRO_EVENT_TIMER, WHILE_UP, true},
    };
    ed.box_closed_at = BOX_CLOSED;
    for (const gate_case& c : cases) {
        SCOPED_TRACE(c.name);
        ALLEGRO_EVENT event{};
        event.type = c.type;
        event.any.timestamp = c.time;
        EXPECT_EQ(event_runs_handler(&ed, &event), c.runs);
    }
    // Before any question every event runs.
    ed.box_closed_at = 0;
    const ALLEGRO_EVENT first = at(0, press(EMPTY_X, EMPTY_Y));
    EXPECT_TRUE(event_runs_handler(&ed, &first));
}

TEST_F(input_test, press_on_new_at_the_question_released_after_it_keeps_the_level) {
    handle(
        {press(col_px(3), row_px(5)), motion(col_px(4), row_px(5)), release(col_px(4), row_px(5))});
    ASSERT_EQ(filled_cells(), 2);
    const map_record drawn = ed.map;
    ed.box_closed_at = BOX_CLOSED;
    const int new_x = ed.panel.new_level.x + 20;
    const int new_y = ed.panel.new_level.y + 20;
    handle({at(WHILE_UP, motion(new_x, new_y)), at(WHILE_UP, press(new_x, new_y))});
    EXPECT_EQ(ed.mouse.buttons, MOUSE_LEFT); // the press is still counted as held
    handle({at(AFTER, release(new_x, new_y))});
    EXPECT_TRUE(ed.map == drawn);
    EXPECT_FALSE(ed.state.saved);
    EXPECT_EQ(ed.mouse.buttons, 0);
    EXPECT_NE(ed.panel.new_level.state, BUTTON_PRESSED);
    // A click after the close acts.
    handle({at(AFTER, press(new_x, new_y)), at(AFTER, release(new_x, new_y))});
    EXPECT_EQ(filled_cells(), 0);
    EXPECT_TRUE(ed.state.saved);
}

TEST_F(input_test, input_made_at_the_question_changes_nothing_but_the_held_buttons) {
    const int quit_x = ed.panel.quit.x + 20;
    const int quit_y = ed.panel.quit.y + 20;
    const int player_x = ed.panel.player.x + 10;
    const int player_y = ed.panel.player.y + 10;
    struct held_back_case {
        const char* name;
        std::vector<ALLEGRO_EVENT> events;
        int held_after;
    };
    const held_back_case cases[] = {
        {"click on Quit", {press(quit_x, quit_y), release(quit_x, quit_y)}, 0},
        {"click on a cell", {press(col_px(8), row_px(8)), release(col_px(8), row_px(8))}, 0},
        {"right click on a path cell",
         {press(col_px(3), row_px(5), 2), release(col_px(3), row_px(5), 2)},
         0},
        {"drag over the grid",
         {press(col_px(6), row_px(9)), motion(col_px(7), row_px(9)), motion(col_px(8), row_px(9)),
          release(col_px(8), row_px(9))},
         0},
        {"right drag over the path",
         {press(col_px(3), row_px(5), 2), motion(col_px(4), row_px(5))},
         MOUSE_RIGHT},
        {"press held on a cell", {press(col_px(10), row_px(2))}, MOUSE_LEFT},
        {"click on Player", {press(player_x, player_y), release(player_x, player_y)}, 0},
        {"click on the palette", {press(PALETTE_X, PALETTE_Y), release(PALETTE_X, PALETTE_Y)}, 0},
        {"middle click", {press(EMPTY_X, EMPTY_Y, 3), release(EMPTY_X, EMPTY_Y, 3)}, 0},
        {"wheel", {mouse_event(ALLEGRO_EVENT_MOUSE_AXES, EMPTY_X, EMPTY_Y, 0, 2)}, 0},
    };
    for (const held_back_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_editor();
        handle({press(col_px(3), row_px(5)), motion(col_px(4), row_px(5)),
                release(col_px(4), row_px(5))});
        ed.redraw = false;
        ed.box_closed_at = BOX_CLOSED;
        editor before = ed; // not const: button_states reads it through the panel table
        for (ALLEGRO_EVENT event : c.events) {
            event.any.timestamp = WHILE_UP;
            on_mouse_event(&ed, &event);
        }
        EXPECT_TRUE(ed.map == before.map);
        EXPECT_EQ(ed.state.mode, before.state.mode);
        EXPECT_EQ(ed.state.cursor, before.state.cursor);
        EXPECT_EQ(ed.state.saved, before.state.saved);
        EXPECT_EQ(button_states(&ed.panel), button_states(&before.panel));
        EXPECT_FALSE(ed.done);
        EXPECT_FALSE(ed.redraw);
        EXPECT_EQ(ed.mouse.buttons, c.held_after);
        // Nothing of them is made up for at the next event.
        ALLEGRO_EVENT later = at(AFTER, motion(EMPTY_X, EMPTY_Y));
        later.mouse.z = c.events.back().mouse.z; // the wheel stays where it was turned to
        on_mouse_event(&ed, &later);
        EXPECT_TRUE(ed.map == before.map);
        EXPECT_EQ(ed.map.background, before.map.background);
    }
}

TEST_F(input_test, button_pressed_at_the_question_is_unseen_until_let_go_of) {
    struct step {
        ALLEGRO_EVENT_TYPE type;
        unsigned button;
        bool made_at_question;
        bool runs;
        int seen; // the buttons in the handlers' mouse state
        int held; // the buttons the tracker counts as held
    };
    constexpr ALLEGRO_EVENT_TYPE DOWN = ALLEGRO_EVENT_MOUSE_BUTTON_DOWN;
    constexpr ALLEGRO_EVENT_TYPE UP = ALLEGRO_EVENT_MOUSE_BUTTON_UP;
    constexpr ALLEGRO_EVENT_TYPE AXES = ALLEGRO_EVENT_MOUSE_AXES;
    const step steps[] = {
        {DOWN, 1, true, false, 0, MOUSE_LEFT},
        {AXES, 0, false, true, 0, MOUSE_LEFT},
        {DOWN, 2, false, true, MOUSE_RIGHT, MOUSE_LEFT | MOUSE_RIGHT},
        {UP, 1, false, false, MOUSE_RIGHT, MOUSE_RIGHT}, // the held-back release
        {DOWN, 1, false, true, MOUSE_LEFT | MOUSE_RIGHT, MOUSE_LEFT | MOUSE_RIGHT},
        {UP, 1, false, true, MOUSE_RIGHT, MOUSE_RIGHT},
        {UP, 2, false, true, 0, 0},
        // Pressed before the question, let go of after it: acts as ever.
        {DOWN, 3, false, true, MOUSE_MIDDLE, MOUSE_MIDDLE},
        {AXES, 0, true, false, MOUSE_MIDDLE, MOUSE_MIDDLE},
        {UP, 3, false, true, 0, 0},
        // A click made wholly at the question.
        {DOWN, 2, true, false, 0, MOUSE_RIGHT},
        {UP, 2, true, false, 0, 0},
        // A press at the question whose release was never seen; the next press is seen.
        {DOWN, 1, true, false, 0, MOUSE_LEFT},
        {DOWN, 1, false, true, MOUSE_LEFT, MOUSE_LEFT},
        {UP, 1, false, true, 0, 0},
    };
    mouse_tracker tracker{};
    int index = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        const ALLEGRO_EVENT event = mouse_event(s.type, 10, 20, s.button);
        EXPECT_EQ(mouse_tracker_take(&tracker, &event, s.made_at_question), s.runs);
        ALLEGRO_MOUSE_STATE state;
        mouse_state_at_event(&tracker, &event, &state);
        EXPECT_EQ(state.buttons, s.seen);
        EXPECT_EQ(tracker.buttons, s.held);
    }
}

TEST_F(input_test, press_at_the_question_acts_neither_held_nor_let_go_of_after_it) {
    struct pressed_case {
        const char* name;
        bool player; // the Player tool ticked before the question
        unsigned button;
        bool moved; // dragged over the path and an empty cell after the close
    };
    const pressed_case cases[] = {
        {"left, Player, let go at once", true, 1, false},
        {"left, Player, dragged", true, 1, true},
        {"right, Player, let go at once", true, 2, false},
        {"right, Player, dragged", true, 2, true},
        {"left, line tool, dragged", false, 1, true},
        {"right, line tool, dragged", false, 2, true},
    };
    const int player_x = ed.panel.player.x + 10;
    const int player_y = ed.panel.player.y + 10;
    for (const pressed_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_editor();
        handle({press(col_px(3), row_px(5)), motion(col_px(4), row_px(5)),
                release(col_px(4), row_px(5))});
        if (c.player) {
            handle({press(player_x, player_y), release(player_x, player_y)});
            ASSERT_EQ(ed.state.mode, MODE_PLAYER);
        }
        ed.box_closed_at = BOX_CLOSED;
        editor before = ed; // not const: button_states reads it through the panel table
        std::vector<ALLEGRO_EVENT> events = {at(WHILE_UP, press(col_px(8), row_px(8), c.button))};
        if (c.moved) {
            events.push_back(at(AFTER, motion(col_px(4), row_px(5))));
            events.push_back(at(AFTER, motion(col_px(4), row_px(6))));
        }
        events.push_back(at(AFTER, release(col_px(4), row_px(6), c.button)));
        handle(events);
        EXPECT_TRUE(ed.map == before.map);
        EXPECT_EQ(ed.state.mode, before.state.mode);
        EXPECT_EQ(ed.state.saved, before.state.saved);
        EXPECT_EQ(on(&ed.panel.player), c.player);
        EXPECT_EQ(ed.mouse.buttons, 0);
        // A fresh click then acts as it would have without the press at the question.
        for (editor* run : {&ed, &before}) {
            const ALLEGRO_EVENT fresh[] = {at(AFTER, press(col_px(10), row_px(10))),
                                           at(AFTER, release(col_px(10), row_px(10)))};
            for (const ALLEGRO_EVENT& event : fresh) {
                on_mouse_event(run, &event);
            }
        }
        EXPECT_TRUE(ed.map == before.map);
        EXPECT_TRUE(ed.state == before.state);
        EXPECT_EQ(button_states(&ed.panel), button_states(&before.panel));
        EXPECT_EQ(ed.map.player == (grid_pos{10, 10}), c.player);
    }
}

TEST_F(input_test, drag_begun_before_the_question_goes_on_after_it) {
    handle({press(col_px(3), row_px(8)), motion(col_px(4), row_px(8))});
    ed.box_closed_at = BOX_CLOSED;
    // The right button pressed at the question stays out of the stroke.
    handle({at(WHILE_UP, press(col_px(4), row_px(8), 2)), at(AFTER, motion(col_px(5), row_px(8))),
            at(AFTER, release(col_px(5), row_px(8), 2)), at(AFTER, motion(col_px(6), row_px(8))),
            at(AFTER, release(col_px(6), row_px(8)))});
    EXPECT_EQ(cell(3, 8).value, 1 + LINK_EAST);
    EXPECT_EQ(cell(4, 8).value, 1 + (LINK_EAST | LINK_WEST));
    EXPECT_EQ(cell(5, 8).value, 1 + (LINK_EAST | LINK_WEST));
    EXPECT_EQ(cell(6, 8).value, 1 + LINK_WEST);
    EXPECT_EQ(filled_cells(), 4);
    EXPECT_EQ(ed.mouse.buttons, 0);
}

TEST_F(input_test, keys_typed_at_the_question_do_not_act_after_it) {
    ed.box_closed_at = BOX_CLOSED;
    const editor_state before = ed.state;
    for (int key : {ALLEGRO_KEY_ESCAPE, ALLEGRO_KEY_G, ALLEGRO_KEY_X, ALLEGRO_KEY_Y}) {
        SCOPED_TRACE(key);
        const ALLEGRO_EVENT event = at(WHILE_UP, key_event(ALLEGRO_EVENT_KEY_DOWN, key));
        EXPECT_FALSE(on_key_event(&ed, &event));
    }
    EXPECT_TRUE(ed.state == before);
    EXPECT_FALSE(ed.redraw);
    // The same keys after the close act.
    const ALLEGRO_EVENT escape = at(AFTER, key_event(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_ESCAPE));
    EXPECT_TRUE(on_key_event(&ed, &escape));
    const ALLEGRO_EVENT g = at(AFTER, key_event(ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_G));
    EXPECT_FALSE(on_key_event(&ed, &g));
    EXPECT_NE(ed.state.show_grid, before.show_grid);
}

TEST_F(input_test, wheel_turned_at_the_question_does_not_step_the_background_later) {
    ed.box_closed_at = BOX_CLOSED;
    handle({at(WHILE_UP, mouse_event(ALLEGRO_EVENT_MOUSE_AXES, EMPTY_X, EMPTY_Y, 0, 3))});
    handle({at(AFTER, mouse_event(ALLEGRO_EVENT_MOUSE_AXES, EMPTY_X + 5, EMPTY_Y, 0, 3))});
    EXPECT_EQ(ed.map.background, 0);
    // A turn after the close steps it.
    handle({at(AFTER, mouse_event(ALLEGRO_EVENT_MOUSE_AXES, EMPTY_X, EMPTY_Y, 0, 4))});
    EXPECT_EQ(ed.map.background, 1);
}

// --- buttons released where the window could not see them -------------------

TEST_F(input_test, resync_lets_go_of_buttons_the_window_system_reports_released) {
    constexpr int FOURTH = 8; // a button that the pointer query does not report
    struct resync_case {
        int tracked;
        int reported;
        int after;
    };
    const resync_case cases[] = {
        {MOUSE_LEFT, 0, 0},
        {MOUSE_RIGHT, 0, 0},
        {MOUSE_MIDDLE, 0, 0},
        {MOUSE_LEFT | MOUSE_RIGHT, MOUSE_RIGHT, MOUSE_RIGHT},
        {MOUSE_LEFT, MOUSE_LEFT, MOUSE_LEFT},
        {MOUSE_LEFT | MOUSE_MIDDLE, MOUSE_LEFT | MOUSE_MIDDLE, MOUSE_LEFT | MOUSE_MIDDLE},
        {0, MOUSE_LEFT, 0}, // a press the window did not see is not taken as held
        {0, 0, 0},
        {MOUSE_LEFT | FOURTH, 0, FOURTH},
        {FOURTH, MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE, FOURTH},
    };
    for (const resync_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tracked " << c.tracked << ", reported " << c.reported);
        mouse_tracker tracker{c.tracked, 0};
        mouse_tracker_resync(&tracker, c.reported);
        EXPECT_EQ(tracker.buttons, c.after);
    }
}

TEST_F(input_test, drag_released_out_of_sight_draws_and_clears_nothing_after_the_resync) {
    // A path to clear, then a left and a right drag each let go of out of sight.
    handle({press(col_px(3), row_px(5)), motion(col_px(4), row_px(5)), motion(col_px(5), row_px(5)),
            release(col_px(5), row_px(5))});
    for (unsigned button : {1u, 2u}) {
        SCOPED_TRACE(button);
        handle({press(col_px(10), row_px(10), button)});
        const map_record pressed = ed.map;
        mouse_tracker_resync(&ed.mouse, 0);
        handle({motion(col_px(4), row_px(5)), motion(col_px(5), row_px(5)),
                motion(col_px(5), row_px(6)), motion(col_px(6), row_px(6))});
        EXPECT_TRUE(ed.map == pressed);
        EXPECT_EQ(ed.mouse.buttons, 0);
    }
}

TEST_F(input_test, drag_still_held_on_return_goes_on_drawing) {
    handle({press(col_px(3), row_px(5)), motion(col_px(4), row_px(5))});
    mouse_tracker_resync(&ed.mouse, MOUSE_LEFT);
    handle({motion(col_px(5), row_px(5)), release(col_px(5), row_px(5))});
    EXPECT_EQ(cell(3, 5).value, 1 + LINK_EAST);
    EXPECT_EQ(cell(4, 5).value, 1 + (LINK_EAST | LINK_WEST));
    EXPECT_EQ(cell(5, 5).value, 1 + LINK_WEST);
}

TEST(x_pointer, button_mask_as_mouse_state_bits) {
    struct mask_case {
        unsigned int mask;
        int buttons;
    };
    const mask_case cases[] = {
        {0, 0},
        {Button1Mask, MOUSE_LEFT},
        {Button2Mask, MOUSE_MIDDLE},
        {Button3Mask, MOUSE_RIGHT},
        {Button1Mask | Button3Mask, MOUSE_LEFT | MOUSE_RIGHT},
        {Button4Mask | Button5Mask, 0}, // the wheel
        {ShiftMask | ControlMask | Mod1Mask, 0},
        {Button1Mask | Button2Mask | Button3Mask | ShiftMask,
         MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(mouse_buttons_from_x_mask(c.mask), c.buttons);
    }
}

TEST(x_pointer, without_a_connection_nothing_is_reported) {
    x_pointer pointer{};
    int buttons = -1;
    EXPECT_FALSE(x_pointer_buttons(&pointer, nullptr, &buttons));
    EXPECT_EQ(buttons, -1);
    x_pointer_close(&pointer); // closing no connection is safe
}

} // namespace
