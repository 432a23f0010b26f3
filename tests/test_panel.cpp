// The button panel through the mouse handlers: actions, update order, the
// tool buttons' interplay and the one-shot release.
#include "editor_fixture.h"
#include "mzo_panel.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace {

// Drives the editor's button panel only through the fixture's mouse helpers (down, move, up,
// click) and checks the editor's map and state afterwards; each test starts from the fixture's
// fresh editor.
class panel_test : public editor_fixture {
  protected:
    // Null until SetUp points it at the fixture's own panel, so tests may use it only after SetUp
    // has run.
    button_panel* p = nullptr;

    void SetUp() override {
        // The base SetUp must run first, so that ed is in its fresh state before p takes the
        // address of its panel.
        editor_fixture::SetUp();
        p = &ed.panel;
    }

    // Integer halving: a button at x 100 with width 33 gives 100 + 16 = 116, which lies inside the
    // button for any positive width.
    static int centre_x(const button* b) {
        return b->x + b->width / 2;
    }
    static int centre_y(const button* b) {
        return b->y + b->height / 2;
    }
    // Aiming at the centre keeps every press inside the button whatever its size; buttons is a
    // mask of MOUSE_ flags, and 0 means none held.
    void down_on(const button* b, int buttons) {
        down(centre_x(b), centre_y(b), buttons);
    }
    void move_on(const button* b, int buttons) {
        move(centre_x(b), centre_y(b), buttons);
    }

    // A short left drag on the grid: unsaved changes.
    void draw_stroke() {
        // Press on cell (3, 5), drag to (4, 5) with the left button held, then release; the level
        // is expected to be unsaved after it.
        down_cell(3, 5, MOUSE_LEFT);
        move_cell(4, 5, MOUSE_LEFT);
        up_cell(4, 5);
        // An ASSERT in a void helper ends only this helper on failure, and the calling test still
        // goes on.
        ASSERT_FALSE(ed.state.saved);
    }
};

// regex_match needs the whole text to match, so a pattern that ends in a newline also rules out
// any second log line.
bool matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

TEST_F(panel_test, table_creates_each_button_once_where_the_screen_has_it) {
    std::set<const button*> records;
    std::set<std::string> push_images;
    for (const panel_entry& entry : PANEL_BUTTONS) {
        // Each table entry maps itself to a field of the panel; the set catches two entries that
        // name the same field.
        const button* b = entry.record(p);
        SCOPED_TRACE(entry.image);
        EXPECT_TRUE(records.insert(b).second) << "a record named twice";
        EXPECT_EQ(entry.toggle, b->toggle);
        EXPECT_EQ(entry.x, b->x);
        EXPECT_EQ(entry.y, b->y);
        // Toggle entries all share one image, while each push entry must have an image of its own.
        if (entry.toggle) {
            EXPECT_STREQ(entry.image, "Graphics/Buttons/Button.png");
        } else {
            EXPECT_TRUE(push_images.insert(entry.image).second) << "a push image named twice";
        }
    }
    // Sixteen distinct records, eight of them with their own push images.
    EXPECT_EQ(records.size(), 16u);
    EXPECT_EQ(push_images.size(), 8u);
}

TEST_F(panel_test, creation_and_update_orders) {
    const std::array<button*, 16> created = {
        &p->new_level, &p->load,   &p->save,       &p->quit,       &p->grid,      &p->validate,
        &p->player,    &p->sym_x,  &p->sym_y,      &p->ghosts[0],  &p->ghosts[1], &p->ghosts[2],
        &p->ghosts[3], &p->pickup, &p->left_arrow, &p->right_arrow};
    // The update order is the creation order with the two arrows moved from the end to just after
    // Validate.
    const std::array<button*, 16> updated = {
        &p->new_level,  &p->load,        &p->save,      &p->quit,  &p->grid,  &p->validate,
        &p->left_arrow, &p->right_arrow, &p->player,    &p->sym_x, &p->sym_y, &p->ghosts[0],
        &p->ghosts[1],  &p->ghosts[2],   &p->ghosts[3], &p->pickup};
    EXPECT_EQ(panel_creation_order(p), created);
    EXPECT_EQ(panel_update_order(p), updated);
}

TEST_F(panel_test, new_resets_the_level_and_marks_it_saved) {
    draw_stroke();
    // A line style of 7 makes the level differ from an empty record in a header field as well as
    // in its cells.
    ed.map.line_style = 7;
    const editor_state before = ed.state;
    click(&p->new_level);
    map_record empty{};
    map_init(&empty);
    EXPECT_TRUE(ed.map == empty);
    EXPECT_TRUE(ed.state.saved);
    // New resets only the level and the saved mark; mode, grid display and cursor stay as they
    // were.
    EXPECT_EQ(ed.state.mode, before.mode);
    EXPECT_EQ(ed.state.show_grid, before.show_grid);
    EXPECT_EQ(ed.state.cursor, before.cursor);
}

TEST_F(panel_test, save_writes_the_level_file_and_load_reads_it_back) {
    draw_stroke();
    ed.map.line_style = 7;
    click(&p->save);
    EXPECT_TRUE(ed.state.saved);
    ASSERT_TRUE(std::filesystem::exists(LEVEL_FILE));
    // The panel writes to LEVEL_FILE, and the file has exactly the map file size.
    EXPECT_EQ(std::filesystem::file_size(LEVEL_FILE), static_cast<std::uintmax_t>(MAP_FILE_SIZE));
    const map_record saved_map = ed.map;

    // New and two strokes change the level after the save, so the Load has something to replace.
    click(&p->new_level);
    draw_stroke();
    down_cell(9, 9, MOUSE_LEFT);
    move_cell(9, 10, MOUSE_LEFT);
    up_cell(9, 10);
    click(&p->load);
    EXPECT_TRUE(ed.map == saved_map);
    EXPECT_TRUE(ed.state.saved);
}

TEST_F(panel_test, failed_load_keeps_the_level_and_its_unsaved_mark) {
    draw_stroke();
    const map_record before = ed.map;
    testing::internal::CaptureStdout();
    click(&p->load);
    const std::string log = testing::internal::GetCapturedStdout();
    // The expected opening error means the test relies on no readable level001.map where it runs.
    EXPECT_TRUE(
        matches(log, "mzl_map\\.cpp\\(\\d+\\): Error opening \"level001\\.map\" for reading\\.\n"))
        << log;
    EXPECT_TRUE(ed.map == before);
    EXPECT_FALSE(ed.state.saved);
}

TEST_F(panel_test, failed_save_keeps_the_unsaved_mark_and_logs_once) {
    // A folder at the level file's path makes every save fail. The loop shows that saved ends
    // false whether it started true or false.
    std::filesystem::create_directory(LEVEL_FILE);
    for (const bool saved_before : {false, true}) {
        SCOPED_TRACE(saved_before);
        ed.state.saved = saved_before;
        testing::internal::CaptureStdout();
        click(&p->save);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(matches(log, "mzo_panel\\.cpp\\(\\d+\\): Error saving \"level001\\.map\"\\.\n"))
            << log;
        EXPECT_FALSE(ed.state.saved);
    }
}

TEST_F(panel_test, quit_ends_the_loop_without_asking) {
    draw_stroke();
    // Quit sets done even while the level has unsaved changes.
    click(&p->quit);
    EXPECT_TRUE(ed.done);
    EXPECT_FALSE(ed.state.saved);
}

TEST_F(panel_test, grid_and_validate_leave_saved_as_it_was) {
    for (const bool saved_before : {true, false}) {
        SCOPED_TRACE(saved_before);
        // Each pass starts fresh, with the grid shown; two Grid clicks hide it and then show it
        // again.
        reset_editor();
        ed.state.saved = saved_before;
        const map_record before = ed.map;
        click(&p->grid);
        EXPECT_FALSE(ed.state.show_grid);
        click(&p->grid);
        EXPECT_TRUE(ed.state.show_grid);
        click(&p->validate);
        EXPECT_TRUE(ed.map == before);
        EXPECT_EQ(ed.state.saved, saved_before);
        EXPECT_FALSE(ed.done);
    }
}

TEST_F(panel_test, every_arrow_step_leaves_the_level_unsaved) {
    for (const button* arrow : {&p->left_arrow, &p->right_arrow}) {
        // Styles 0, 7 and the last one cover both ends where the arrows wrap; each step marks the
        // level unsaved, and a Save clears the mark.
        for (const int style : {0, 7, LINE_STYLE_COUNT - 1}) {
            SCOPED_TRACE(testing::Message()
                         << (arrow == &p->left_arrow ? "left " : "right ") << style);
            reset_editor();
            ed.map.line_style = static_cast<std::uint8_t>(style);
            click(arrow);
            EXPECT_FALSE(ed.state.saved);
            click(&p->save);
            EXPECT_TRUE(ed.state.saved);
        }
    }
}

TEST_F(panel_test, arrows_step_the_line_style_with_wrap) {
    struct arrow_case {
        bool right;
        int from;
        int to;
    };
    // The arrows wrap modulo LINE_STYLE_COUNT: left from 0 gives 19 and right from 19 gives 0, so
    // there are 20 styles.
    const arrow_case cases[] = {{false, 0, 19}, {false, 1, 0}, {false, 12, 11},
                                {true, 19, 0},  {true, 0, 1},  {true, 18, 19}};
    for (const arrow_case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.right ? "right " : "left ") << c.from);
        ed.map.line_style = static_cast<std::uint8_t>(c.from);
        click(c.right ? &p->right_arrow : &p->left_arrow);
        EXPECT_EQ(ed.map.line_style, c.to);
    }
}

TEST_F(panel_test, twenty_arrow_presses_come_back_to_the_start) {
    for (const button* arrow : {&p->left_arrow, &p->right_arrow}) {
        ed.map.line_style = 7;
        // Twenty steps in one direction come back to 7, and every style in between stays below
        // LINE_STYLE_COUNT.
        for (int i = 0; i < LINE_STYLE_COUNT; ++i) {
            click(arrow);
            EXPECT_LT(ed.map.line_style, LINE_STYLE_COUNT);
        }
        EXPECT_EQ(ed.map.line_style, 7);
    }
}

TEST_F(panel_test, push_action_runs_once_per_press) {
    // The action runs on the press: the style goes from 0 to 1.
    down_on(&p->right_arrow, MOUSE_LEFT);
    EXPECT_EQ(ed.map.line_style, 1);
    // Moving with the left button held keeps the button pressed, and the release runs nothing
    // more: the style stays 1 and the button shows hover.
    move(centre_x(&p->right_arrow) + 3, centre_y(&p->right_arrow), MOUSE_LEFT);
    move_on(&p->right_arrow, MOUSE_LEFT);
    EXPECT_EQ(p->right_arrow.state, BUTTON_PRESSED);
    up(centre_x(&p->right_arrow), centre_y(&p->right_arrow), 0);
    EXPECT_EQ(ed.map.line_style, 1);
    EXPECT_EQ(p->right_arrow.state, BUTTON_HOVER);
}

TEST_F(panel_test, press_elsewhere_released_over_a_push_button_runs_nothing) {
    // The press starts on empty space. Sliding over Quit shows it pressed, but releasing there
    // does not end the loop.
    down(EMPTY_X, EMPTY_Y, MOUSE_LEFT);
    move_on(&p->quit, MOUSE_LEFT);
    EXPECT_EQ(p->quit.state, BUTTON_PRESSED);
    up(centre_x(&p->quit), centre_y(&p->quit), 0);
    EXPECT_FALSE(ed.done);
}

TEST_F(panel_test, another_button_down_while_left_is_held_runs_it_again) {
    down_on(&p->right_arrow, MOUSE_LEFT);
    // A second down with the left button still in the mask runs the arrow again, so the style goes
    // 0, 1, 2.
    down_on(&p->right_arrow, MOUSE_LEFT | MOUSE_RIGHT);
    EXPECT_EQ(ed.map.line_style, 2);
}

TEST_F(panel_test, right_or_middle_click_over_a_push_button_runs_nothing) {
    // Only the left button runs push actions: the style stays 0 and done stays false after right
    // and middle clicks on the arrow and on Quit.
    for (const int buttons : {MOUSE_RIGHT, MOUSE_MIDDLE}) {
        SCOPED_TRACE(buttons);
        down_on(&p->right_arrow, buttons);
        up(centre_x(&p->right_arrow), centre_y(&p->right_arrow), 0);
        down_on(&p->quit, buttons);
        up(centre_x(&p->quit), centre_y(&p->quit), 0);
    }
    EXPECT_EQ(ed.map.line_style, 0);
    EXPECT_FALSE(ed.done);
}

TEST_F(panel_test, redraw_follows_button_changes_only) {
    // A redraw is asked for only when a button's state changes; a second move over Save changes
    // nothing, so redraw stays false.
    move(EMPTY_X, EMPTY_Y, 0);
    EXPECT_FALSE(ed.redraw);
    move_on(&p->save, 0); // hover
    EXPECT_TRUE(ed.redraw);
    ed.redraw = false;
    move_on(&p->save, 0);
    EXPECT_FALSE(ed.redraw);
    move_on(&p->ghosts[1], 0); // a toggle that is off shows hover too
    EXPECT_TRUE(ed.redraw);
    EXPECT_EQ(p->ghosts[1].state, BUTTON_HOVER);
}

TEST_F(panel_test, tool_buttons_release_one_another) {
    // The tool buttons exclude one another, and a ghost button's mode number is its index.
    click(&p->player);
    EXPECT_TRUE(on(&p->player));
    EXPECT_EQ(ed.state.mode, MODE_PLAYER);

    click(&p->ghosts[1]);
    EXPECT_TRUE(on(&p->ghosts[1]));
    EXPECT_FALSE(on(&p->player));
    EXPECT_EQ(ed.state.mode, 1);

    click(&p->player);
    EXPECT_TRUE(on(&p->player));
    EXPECT_FALSE(on(&p->ghosts[1]));
    EXPECT_EQ(ed.state.mode, MODE_PLAYER);

    click(&p->pickup);
    EXPECT_TRUE(on(&p->pickup));
    EXPECT_FALSE(on(&p->player));
    EXPECT_EQ(ed.state.mode, MODE_PICKUP);

    // With Pickup/Tool on, Player and the Ghosts cannot take over.
    for (button* b : {&p->player, &p->ghosts[0], &p->ghosts[3]}) {
        click(b);
        EXPECT_FALSE(on(b));
        EXPECT_TRUE(on(&p->pickup));
        EXPECT_EQ(ed.state.mode, MODE_PICKUP);
    }
}

TEST_F(panel_test, ghost_buttons_take_over_from_each_other) {
    click(&p->ghosts[0]);
    click(&p->ghosts[2]);
    EXPECT_TRUE(on(&p->ghosts[2]));
    EXPECT_FALSE(on(&p->ghosts[0]));
    EXPECT_EQ(ed.state.mode, 2);
    click(&p->ghosts[0]);
    EXPECT_TRUE(on(&p->ghosts[0]));
    EXPECT_FALSE(on(&p->ghosts[2]));
    EXPECT_EQ(ed.state.mode, 0);
}

TEST_F(panel_test, tool_that_is_on_selects_its_mode_at_every_press) {
    click(&p->player);
    // A palette press selects pills, but the next grid press with Player on returns to MODE_PLAYER
    // and places the player, leaving the cell's value at 0.
    click(PALETTE_X, PALETTE_Y);
    EXPECT_EQ(ed.state.mode, MODE_PILLS);
    EXPECT_TRUE(on(&p->player));
    down_cell(7, 7, MOUSE_LEFT);
    EXPECT_EQ(ed.map.player, (grid_pos{7, 7}));
    EXPECT_EQ(cell(7, 7).value, 0);
}

TEST_F(panel_test, pressing_a_tool_that_is_on_switches_it_off_and_keeps_its_tool) {
    click(&p->ghosts[3]);
    // The second click switches the button off but keeps mode 3. The next grid press still places
    // ghost 3, and the release there returns to lines.
    click(&p->ghosts[3]);
    EXPECT_FALSE(on(&p->ghosts[3]));
    EXPECT_EQ(ed.state.mode, 3);
    down_cell(4, 4, MOUSE_LEFT);
    EXPECT_EQ(ed.map.ghosts[3], (grid_pos{4, 4}));
    up_cell(4, 4);
    EXPECT_EQ(ed.state.mode, MODE_LINES);
}

TEST_F(panel_test, release_on_the_grid_by_any_button_ends_a_one_shot_tool) {
    struct tool_case {
        button* b;
        std::int32_t mode;
    };
    const tool_case tools[] = {{&p->player, MODE_PLAYER}, {&p->ghosts[0], 0},
                               {&p->ghosts[1], 1},        {&p->ghosts[2], 2},
                               {&p->ghosts[3], 3},        {&p->pickup, MODE_PICKUP}};
    // Six tools by three mouse buttons. The press starts off the grid and ends on cell (6, 6);
    // redraw is cleared first, so only the release can set it.
    for (const tool_case& t : tools) {
        for (const int buttons : {MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE}) {
            SCOPED_TRACE(testing::Message() << "mode " << t.mode << " buttons " << buttons);
            reset_editor();
            click(t.b); // released off the grid: the tool stays
            ASSERT_EQ(ed.state.mode, t.mode);
            down(EMPTY_X, EMPTY_Y, buttons);
            move_cell(6, 6, buttons);
            ed.redraw = false;
            up_cell(6, 6);
            EXPECT_EQ(ed.state.mode, MODE_LINES);
            EXPECT_FALSE(on(t.b));
            EXPECT_TRUE(ed.redraw);
        }
    }
}

TEST_F(panel_test, release_off_the_grid_keeps_the_tool) {
    click(&p->pickup);
    // The press is on the grid, but the release is off it, so the one-shot tool is not ended.
    down_cell(5, 5, MOUSE_LEFT);
    move(EMPTY_X, EMPTY_Y, MOUSE_LEFT);
    up(EMPTY_X, EMPTY_Y, 0);
    EXPECT_EQ(ed.state.mode, MODE_PICKUP);
    EXPECT_TRUE(on(&p->pickup));
}

TEST_F(panel_test, release_leaves_line_and_pill_tools_alone) {
    // A middle press off the grid selects pills, and a release on the grid leaves that mode alone.
    down(EMPTY_X, EMPTY_Y, MOUSE_MIDDLE); // pills
    up_cell(5, 5);
    EXPECT_EQ(ed.state.mode, MODE_PILLS);
}

TEST_F(panel_test, release_in_an_unknown_mode_logs_and_changes_nothing) {
    // Mode 11 matches no known mode: the release logs one line and leaves the mode and redraw
    // untouched.
    ed.state.mode = static_cast<tool_mode>(11);
    ed.redraw = false;
    testing::internal::CaptureStdout();
    up_cell(5, 5);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(matches(log, "mzo_panel\\.cpp\\(\\d+\\): Unknown mode - 11\n")) << log;
    EXPECT_EQ(ed.state.mode, 11);
    EXPECT_FALSE(ed.redraw);
}

TEST_F(panel_test, button_up_updates_only_the_push_buttons) {
    // The right button goes up while the left is still held over Player: an
    // update would flip it off.
    click(&p->player);
    move_on(&p->player, MOUSE_LEFT | MOUSE_RIGHT);
    // The up leaves the left button in the mask while the pointer is still over Player, and Player
    // must stay on.
    up(centre_x(&p->player), centre_y(&p->player), MOUSE_LEFT);
    EXPECT_TRUE(on(&p->player));
}

TEST_F(panel_test, motion_leaves_toggles_that_are_on_alone) {
    click(&p->sym_y);
    // Motion with the left button held over a toggle that is on, and then beside it, does not
    // switch it off.
    move_on(&p->sym_y, MOUSE_LEFT);
    move(centre_x(&p->sym_y) + 2, centre_y(&p->sym_y), MOUSE_LEFT);
    EXPECT_TRUE(on(&p->sym_y));
}

TEST_F(panel_test, toggle_switched_on_by_motion_acts_from_the_next_press) {
    // A press that begins off the panel can switch toggles on by dragging over them, but the mode
    // and sym_x change only at the next press.
    down(EMPTY_X, EMPTY_Y, MOUSE_LEFT);
    move_on(&p->player, MOUSE_LEFT);
    EXPECT_TRUE(on(&p->player));
    EXPECT_EQ(ed.state.mode, MODE_LINES);
    move_on(&p->sym_x, MOUSE_LEFT);
    EXPECT_TRUE(on(&p->sym_x));
    EXPECT_FALSE(ed.state.sym_x);
    up(EMPTY_X, EMPTY_Y, 0);

    down_cell(3, 5, MOUSE_LEFT);
    EXPECT_EQ(ed.state.mode, MODE_PLAYER);
    EXPECT_TRUE(ed.state.sym_x);
    EXPECT_EQ(ed.map.player, (grid_pos{3, 5}));
}

TEST_F(panel_test, press_that_switched_a_toggle_off_then_motion_over_it_switches_it_on) {
    click(&p->ghosts[1]);
    // Pressing a toggle that is on switches it off, and moving one pixel within it with the left
    // button held switches it on again.
    down_on(&p->ghosts[1], MOUSE_LEFT);
    EXPECT_FALSE(on(&p->ghosts[1]));
    move(centre_x(&p->ghosts[1]) + 1, centre_y(&p->ghosts[1]), MOUSE_LEFT);
    EXPECT_TRUE(on(&p->ghosts[1]));
}

TEST_F(panel_test, mirror_switches_set_the_flags_at_every_press) {
    // SymX and SymY start off, whatever the flags start at.
    down(EMPTY_X, EMPTY_Y, MOUSE_RIGHT);
    EXPECT_FALSE(ed.state.sym_x);
    EXPECT_FALSE(ed.state.sym_y);
    up(EMPTY_X, EMPTY_Y, 0);

    // Keys X and Y set the flags, but the next press, even a middle one on Grid, puts them back to
    // the buttons' off state.
    on_key_down(&ed, ALLEGRO_KEY_X);
    on_key_down(&ed, ALLEGRO_KEY_Y);
    EXPECT_TRUE(ed.state.sym_x);
    down_on(&p->grid, MOUSE_MIDDLE);
    EXPECT_FALSE(ed.state.sym_x);
    EXPECT_FALSE(ed.state.sym_y);
    up(EMPTY_X, EMPTY_Y, 0);

    click(&p->sym_y);
    EXPECT_TRUE(ed.state.sym_y);
    // Y clears sym_y, yet the next press sets it again from the SymY button, which is on.
    on_key_down(&ed, ALLEGRO_KEY_Y);
    EXPECT_FALSE(ed.state.sym_y);
    down(EMPTY_X, EMPTY_Y, MOUSE_RIGHT);
    EXPECT_TRUE(ed.state.sym_y);
    EXPECT_FALSE(ed.state.sym_x);
}

} // namespace
