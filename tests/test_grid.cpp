// Grid editing through the mouse handlers: strokes, pills, entities, clearing,
// mirroring, the palette and strip clicks, the middle button and the wheel.
#include "editor_fixture.h"

#include <regex>
#include <string>
#include <vector>

namespace {

// The four kinds of step that run dispatches: DOWN, MOVE and UP go to the fixture's down, move and
// up with the event's button mask, and CLICK goes to click with the pixel only.
enum event_kind { DOWN, MOVE, UP, CLICK };

// One mouse event at a pixel; CLICK is a left press and release.
struct mouse_event {
    event_kind kind;
    // Window pixels, not cells; on_cell converts a cell to its pixel through col_px and row_px.
    int x;
    int y;
    // Mask of the MOUSE_LEFT, MOUSE_RIGHT and MOUSE_MIDDLE bits held at the event; the CLICK
    // constants leave it 0 because run never passes it to click.
    int buttons;
};

// constexpr so that the case tables can be built from cell coordinates; the pixel stays inside the
// cell, and the "motion inside one cell" case expects offsets of up to 15 pixels from it to land
// in the same cell.
constexpr mouse_event on_cell(event_kind kind, int column, int row, int buttons) {
    return {kind, col_px(column), row_px(row), buttons};
}

struct cell_expect {
    int column;
    int row;
    int value;
    bool pill;
};

// Entity slots: 0 the player, 1 to 4 the ghosts, 5 the pickup.
struct entity_expect {
    int slot;
    // Compared whole, so a removed entity is expected as ABSENT in both coordinates.
    grid_pos pos;
};

struct stroke_case {
    const char* name;
    std::vector<mouse_event> events;
    std::vector<cell_expect> cells; // every cell that is not empty
    // The saved flag expected after the last event; most edits clear it.
    bool saved;
    // Only the slots listed here are checked; other entities may be anywhere.
    std::vector<entity_expect> entities;
};

// Pixels of the tool buttons, as the fixture places them.
constexpr mouse_event player_click{CLICK, 27, 627, 0};
constexpr mouse_event ghost_click(int ghost) {
    return {CLICK, 183 + 156 * ghost, 627, 0};
}
// Each mirror switch toggles on every click; two clicks of one switch in a case would turn it off
// again.
constexpr mouse_event sym_x_click{CLICK, 615, 677, 0};
constexpr mouse_event sym_y_click{CLICK, 615, 727, 0};
// The Save button's middle: a Save marks the level saved.
constexpr mouse_event save_click{CLICK, 759 + 128, 192 + 32, 0};
// Pill 10: palette column 2, row 1.
constexpr mouse_event pill_10_click{CLICK, 763 + 2 * 32 + 5, 601 + 32 + 5, 0};

// The position entity_slot is expected to hold for an entity that is not on the grid.
const grid_pos ABSENT{ENTITY_ABSENT, ENTITY_ABSENT};

// Each test either calls reset_editor itself or relies on the fixture's start state, so no case
// inherits the mode, mirroring or cursor of an earlier one.
class grid_test : public editor_fixture {
  protected:
    // Events are replayed strictly in table order, because the cursor and mirror state of each
    // step depend on the steps before it.
    void run(const std::vector<mouse_event>& events) {
        for (const mouse_event& e : events) {
            switch (e.kind) {
            case DOWN:
                down(e.x, e.y, e.buttons);
                break;
            case MOVE:
                move(e.x, e.y, e.buttons);
                break;
            case UP:
                up(e.x, e.y, e.buttons);
                break;
            case CLICK:
                click(e.x, e.y);
                break;
            }
        }
    }

    // The listed cells must match in value and pill flag, and the count check then fails on any
    // further non-empty cell, so an empty list asserts an empty grid. A cell listed twice would
    // count twice.
    void expect_cells(const std::vector<cell_expect>& cells) {
        for (const cell_expect& c : cells) {
            EXPECT_EQ(cell(c.column, c.row).value, c.value) << "cell " << c.column << "," << c.row;
            EXPECT_EQ(cell(c.column, c.row).pill, c.pill) << "cell " << c.column << "," << c.row;
        }
        // Compares the number of non-empty cells with the length of the list.
        EXPECT_EQ(filled_cells(), static_cast<int>(cells.size()));
    }
};

// A three-cell path (3,5)-(4,5)-(5,5), released in (5,5).
const std::vector<mouse_event> three_cell_path = {
    on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT),
    on_cell(MOVE, 5, 5, MOUSE_LEFT), on_cell(UP, 5, 5, 0)};

// Both vectors are taken by value, so the shared sequences such as three_cell_path stay untouched
// while the copy is extended and returned.
std::vector<mouse_event> after(std::vector<mouse_event> first, std::vector<mouse_event> then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Each case starts from reset_editor. Saved is false wherever an event changed the level; the
// in-cell motion case presses Save part way through and expects true, because moves that stay in
// one cell edit nothing. Entity cases show that placing clears the cell's path and its neighbours'
// links, that a pill can sit under an entity, and that a right press removes only the current
// tool's entity.
const std::vector<stroke_case> stroke_cases = {
    {"lines drag east links each step",
     three_cell_path,
     {{3, 5, 3, false}, {4, 5, 11, false}, {5, 5, 9, false}},
     false,
     {}},
    {"lines diagonal step makes no link",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 6, MOUSE_LEFT)},
     {{3, 5, 1, false}, {4, 6, 1, false}},
     false,
     {}},
    {"lines jump of two cells makes no link",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 5, 5, MOUSE_LEFT)},
     {{3, 5, 1, false}, {5, 5, 1, false}},
     false,
     {}},
    {"press alone makes a path cell and clears saved",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT)},
     {{3, 5, 1, false}},
     false,
     {}},
    {"motion inside one cell edits nothing",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT),
      on_cell(UP, 3, 5, 0),
      save_click,
      on_cell(DOWN, 3, 5, MOUSE_LEFT),
      {MOVE, col_px(3) + 10, row_px(5) - 9, MOUSE_LEFT},
      {MOVE, col_px(3) - 15, row_px(5) + 15, MOUSE_LEFT}},
     {{3, 5, 1, false}},
     true,
     {}},
    {"both buttons held: stroke then clearing",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(DOWN, 3, 5, MOUSE_LEFT | MOUSE_RIGHT),
      on_cell(MOVE, 4, 5, MOUSE_LEFT | MOUSE_RIGHT), on_cell(MOVE, 5, 5, MOUSE_LEFT | MOUSE_RIGHT),
      on_cell(MOVE, 6, 5, MOUSE_LEFT | MOUSE_RIGHT)},
     {{3, 5, 1, false}, {4, 5, 1, false}, {5, 5, 1, false}},
     false,
     {}},
    {"right press clears the cell and the neighbours' links",
     after(three_cell_path, {on_cell(DOWN, 4, 5, MOUSE_RIGHT), on_cell(UP, 4, 5, 0)}),
     {{3, 5, 1, false}, {5, 5, 1, false}},
     false,
     {}},
    {"right drag over empty cells still clears saved",
     {on_cell(DOWN, 8, 8, MOUSE_RIGHT), on_cell(MOVE, 9, 8, MOUSE_RIGHT)},
     {},
     false,
     {}},
    {"right press while left held acts as a left press",
     after(three_cell_path,
           {on_cell(DOWN, 4, 5, MOUSE_LEFT), on_cell(DOWN, 4, 5, MOUSE_LEFT | MOUSE_RIGHT)}),
     {{3, 5, 3, false}, {4, 5, 11, false}, {5, 5, 9, false}},
     false,
     {}},
    {"middle with left in lines switches to pills then paints",
     {pill_10_click, {CLICK, STRIP_X, STRIP_Y, 0}, on_cell(DOWN, 3, 5, MOUSE_LEFT | MOUSE_MIDDLE)},
     {{3, 5, 11, true}},
     false,
     {}},
    {"pill drag paints each new cell",
     {pill_10_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT),
      on_cell(MOVE, 4, 6, MOUSE_LEFT)},
     {{3, 5, 11, true}, {4, 5, 11, true}, {4, 6, 11, true}},
     false,
     {}},
    {"pill over a path's middle keeps the outer links",
     after(three_cell_path, {pill_10_click, on_cell(DOWN, 4, 5, MOUSE_LEFT)}),
     {{3, 5, 3, false}, {4, 5, 11, true}, {5, 5, 9, false}},
     false,
     {}},
    {"player on a path's middle empties it and cuts the links",
     after(three_cell_path, {player_click, on_cell(DOWN, 4, 5, MOUSE_LEFT), on_cell(UP, 4, 5, 0)}),
     {{3, 5, 1, false}, {5, 5, 1, false}},
     false,
     {{0, {4, 5}}}},
    {"placing moves the entity and leaves its old cell",
     {player_click, on_cell(DOWN, 6, 6, MOUSE_LEFT), on_cell(UP, 6, 6, 0), pill_10_click,
      on_cell(DOWN, 6, 6, MOUSE_LEFT), on_cell(UP, 6, 6, 0), player_click,
      on_cell(DOWN, 2, 2, MOUSE_LEFT), on_cell(UP, 2, 2, 0)},
     {{6, 6, 11, true}},
     false,
     {{0, {2, 2}}}},
    {"placing on a pill removes the pill",
     {pill_10_click, on_cell(DOWN, 7, 7, MOUSE_LEFT), ghost_click(3),
      on_cell(DOWN, 7, 7, MOUSE_LEFT), on_cell(UP, 7, 7, 0)},
     {},
     false,
     {{4, {7, 7}}}},
    {"player where ghost 2 stands: both share the cell",
     {ghost_click(2), on_cell(DOWN, 7, 7, MOUSE_LEFT), on_cell(UP, 7, 7, 0), player_click,
      on_cell(DOWN, 7, 7, MOUSE_LEFT), on_cell(UP, 7, 7, 0)},
     {},
     false,
     {{0, {7, 7}}, {3, {7, 7}}}},
    {"pickup placed and removed by a right press on its cell",
     {{CLICK, 27, 677, 0},
      on_cell(DOWN, 9, 9, MOUSE_LEFT),
      on_cell(UP, 9, 9, 0),
      {CLICK, 27, 677, 0},
      on_cell(DOWN, 9, 9, MOUSE_RIGHT),
      on_cell(UP, 9, 9, 0)},
     {},
     false,
     {{5, ABSENT}}},
    {"right press elsewhere removes nothing and clears nothing",
     after(three_cell_path, {player_click, on_cell(DOWN, 7, 7, MOUSE_LEFT), on_cell(UP, 7, 7, 0),
                             player_click, on_cell(DOWN, 4, 5, MOUSE_RIGHT), on_cell(UP, 4, 5, 0)}),
     {{3, 5, 3, false}, {4, 5, 11, false}, {5, 5, 9, false}},
     false,
     {{0, {7, 7}}}},
    {"right press removes only that tool's entity",
     {ghost_click(0), on_cell(DOWN, 7, 7, MOUSE_LEFT), on_cell(UP, 7, 7, 0), ghost_click(1),
      on_cell(DOWN, 7, 7, MOUSE_LEFT), on_cell(UP, 7, 7, 0), ghost_click(1),
      on_cell(DOWN, 7, 7, MOUSE_RIGHT), on_cell(UP, 7, 7, 0)},
     {},
     false,
     {{1, {7, 7}}, {2, ABSENT}}},
    {"right drag in the player tool clears cells and keeps the player",
     after(three_cell_path, {player_click,
                             on_cell(DOWN, 8, 8, MOUSE_LEFT),
                             {UP, EMPTY_X, EMPTY_Y, 0},
                             on_cell(DOWN, 4, 5, MOUSE_RIGHT),
                             on_cell(MOVE, 5, 5, MOUSE_RIGHT),
                             on_cell(MOVE, 8, 8, MOUSE_RIGHT)}),
     {{3, 5, 3, false}, {4, 5, 9, false}},
     false,
     {{0, {8, 8}}}},
    {"a path never runs through an entity",
     {player_click, on_cell(DOWN, 4, 5, MOUSE_LEFT), on_cell(UP, 4, 5, 0),
      on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT),
      on_cell(MOVE, 5, 5, MOUSE_LEFT)},
     {{3, 5, 1, false}, {5, 5, 1, false}},
     false,
     {{0, {4, 5}}}},
    {"a pill goes under an entity",
     {player_click, on_cell(DOWN, 4, 5, MOUSE_LEFT), on_cell(UP, 4, 5, 0), pill_10_click,
      on_cell(DOWN, 4, 5, MOUSE_LEFT)},
     {{4, 5, 11, true}},
     false,
     {{0, {4, 5}}}},
};

TEST_F(grid_test, strokes_and_presses_per_mode) {
    for (const stroke_case& c : stroke_cases) {
        SCOPED_TRACE(c.name);
        reset_editor();
        // The whole sequence is replayed before any check, so only the final state is tested.
        run(c.events);
        expect_cells(c.cells);
        EXPECT_EQ(ed.state.saved, c.saved);
        for (const entity_expect& e : c.entities) {
            // entity_slot maps slot 0 to the player, 1 to 4 to the ghosts and 5 to the pickup, as
            // the slot comment above the struct describes.
            EXPECT_EQ(*entity_slot(&ed.map, e.slot), e.pos) << "entity slot " << e.slot;
        }
    }
}

struct saved_case {
    const char* name;
    // Any setup that must happen before the Save, such as placing a path or choosing a tool.
    std::vector<mouse_event> before; // run, then Save marks the level saved
    std::vector<mouse_event> events;
    // True when the events must leave the level unchanged and still marked saved.
    bool saved;
};

// A right press and release in one cell, which in the line tool clears that cell.
std::vector<mouse_event> right_click(int column, int row) {
    return {on_cell(DOWN, column, row, MOUSE_RIGHT), on_cell(UP, column, row, 0)};
}

// The player placed on (6, 6) and the Player tool selected again.
const std::vector<mouse_event> player_on_6_6 = {player_click, on_cell(CLICK, 6, 6, 0),
                                                player_click};

// Each case checks that saved survives exactly the clicks that leave the map equal: clicking an
// existing path cell or the same pill changes nothing, while a different pill, a removal, or
// clearing only the mirror cell at (19, 5) does change it.
const std::vector<saved_case> saved_cases = {
    {"line click on an empty cell", {}, {on_cell(CLICK, 3, 5, 0)}, false},
    {"line click on an unlinked path cell",
     {on_cell(CLICK, 3, 5, 0)},
     {on_cell(CLICK, 3, 5, 0)},
     true},
    {"line click on a linked path cell", three_cell_path, {on_cell(CLICK, 4, 5, 0)}, true},
    {"line click on a pill cell",
     {pill_10_click, on_cell(CLICK, 3, 5, 0), {CLICK, STRIP_X, STRIP_Y, 0}},
     {on_cell(CLICK, 3, 5, 0)},
     false},
    {"pill click on an empty cell", {pill_10_click}, {on_cell(CLICK, 3, 5, 0)}, false},
    {"pill click on the same pill",
     {pill_10_click, on_cell(CLICK, 3, 5, 0)},
     {on_cell(CLICK, 3, 5, 0)},
     true},
    {"pill click over another pill",
     {pill_10_click, on_cell(CLICK, 3, 5, 0), {CLICK, PALETTE_X, PALETTE_Y, 0}},
     {on_cell(CLICK, 3, 5, 0)},
     false},
    {"right click on an empty cell", {}, right_click(8, 8), true},
    {"right click on a path cell", {on_cell(CLICK, 3, 5, 0)}, right_click(3, 5), false},
    {"right click that clears only the mirror cell",
     {on_cell(CLICK, 3, 5, 0), sym_x_click},
     right_click(19, 5),
     false},
    {"player placed by a click", {player_click}, {on_cell(CLICK, 6, 6, 0)}, false},
    {"player clicked where it stands", player_on_6_6, {on_cell(CLICK, 6, 6, 0)}, true},
    {"player removed by a right click", player_on_6_6, right_click(6, 6), false},
    {"right click beside the player", player_on_6_6, right_click(7, 7), true},
    {"ghost placed by a click", {ghost_click(2)}, {on_cell(CLICK, 7, 7, 0)}, false},
    {"pickup placed by a click", {{CLICK, 27, 677, 0}}, {on_cell(CLICK, 9, 9, 0)}, false},
    {"palette, strip and middle-button clicks",
     {},
     {pill_10_click,
      {CLICK, STRIP_X, STRIP_Y, 0},
      {DOWN, EMPTY_X, EMPTY_Y, MOUSE_MIDDLE},
      {UP, EMPTY_X, EMPTY_Y, 0}},
     true},
    {"middle press on the grid edits nothing",
     {},
     {on_cell(DOWN, 3, 5, MOUSE_MIDDLE), on_cell(UP, 3, 5, 0)},
     true},
    {"tool buttons and mirror switches", {}, {player_click, sym_x_click, sym_y_click}, true},
};

TEST_F(grid_test, a_click_that_changes_the_level_clears_saved) {
    for (const saved_case& c : saved_cases) {
        SCOPED_TRACE(c.name);
        reset_editor();
        run(c.before);
        // The Save is replayed after the setup, so every case starts from a saved level whatever
        // its setup edited.
        run({save_click});
        ASSERT_TRUE(ed.state.saved);
        // A copy of the whole map, compared with the map after the events.
        const map_record before = ed.map;
        run(c.events);
        EXPECT_EQ(ed.state.saved, c.saved);
        // Ties the saved flag to a real change in both directions: an edit that leaves saved set
        // fails, and so does a click that clears saved without changing the map.
        EXPECT_EQ(ed.map == before, c.saved); // unsaved exactly when the level changed
    }
}

TEST_F(grid_test, a_wheel_step_that_changes_the_background_clears_saved) {
    // count is the number of background tiles, background the starting tile, z the new wheel
    // position.
    struct wheel_case {
        int count;
        std::uint8_t background;
        int z;
        bool saved;
    };
    // From tile 0 of 8, z 1 gives 1 and z -1 wraps to 7, so both change the level; z 0 equals the
    // start position and gives no step. With one tile every step lands on 0 again, and with none
    // nothing moves. The last case starts out of range at 5 with one tile: the step lands on 0,
    // which differs from 5, so saved is cleared.
    const wheel_case cases[] = {
        {8, 0, 1, false}, {8, 0, -1, false}, {8, 3, 0, true},  {1, 0, 1, true},
        {1, 0, -1, true}, {0, 0, 1, true},   {1, 5, 1, false},
    };
    for (const wheel_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " tiles, from " << int{c.background} << ", z " << c.z);
        reset_editor();
        // These expectations take reset_editor to leave the level saved, since the unchanged cases
        // expect true without a Save.
        ed.background_count = c.count;
        ed.map.background = c.background;
        // The fixture's wheel value is delivered with the next move event, not on its own.
        wheel = c.z;
        move(EMPTY_X, EMPTY_Y, 0);
        EXPECT_EQ(ed.state.saved, c.saved);
    }
}

struct mirror_case {
    const char* name;
    std::vector<mouse_event> events;
    std::vector<cell_expect> cells;
};

// SymX maps column c to 22 - c (3 to 19, 4 to 18, 11 to itself) and SymY maps row r to 16 - r (5
// to 11, 8 to itself); both together map (3, 5) to (19, 11). Mirrored links swap direction, so the
// mirror of a west end becomes an east end: (3, 5) holds 3 and (19, 5) holds 9.
const std::vector<mirror_case> mirror_cases = {
    {"SymX mirrors a stroke across the columns",
     {sym_x_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT)},
     {{3, 5, 3, false}, {4, 5, 9, false}, {19, 5, 9, false}, {18, 5, 3, false}}},
    {"SymY mirrors a stroke across the rows",
     {sym_y_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT)},
     {{3, 5, 3, false}, {4, 5, 9, false}, {3, 11, 3, false}, {4, 11, 9, false}}},
    {"SymX and SymY mirror through the centre",
     {sym_x_click, sym_y_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT)},
     {{3, 5, 3, false}, {4, 5, 9, false}, {19, 11, 9, false}, {18, 11, 3, false}}},
    {"column 11 is its own mirror under SymX",
     {sym_x_click, on_cell(DOWN, 11, 5, MOUSE_LEFT), on_cell(MOVE, 11, 6, MOUSE_LEFT)},
     {{11, 5, 5, false}, {11, 6, 2, false}}},
    {"row 8 is its own mirror under SymY",
     {sym_y_click, on_cell(DOWN, 3, 8, MOUSE_LEFT), on_cell(MOVE, 4, 8, MOUSE_LEFT)},
     {{3, 8, 3, false}, {4, 8, 9, false}}},
    {"pills are mirrored",
     {sym_x_click, pill_10_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 3, 6, MOUSE_LEFT)},
     {{3, 5, 11, true}, {19, 5, 11, true}, {3, 6, 11, true}, {19, 6, 11, true}}},
    {"a right press clears the mirror cell too",
     {sym_x_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT),
      on_cell(UP, 4, 5, 0), on_cell(DOWN, 4, 5, MOUSE_RIGHT), on_cell(UP, 4, 5, 0)},
     {{3, 5, 1, false}, {19, 5, 1, false}}},
    {"a right drag clears the mirror cells too",
     {sym_y_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT),
      on_cell(MOVE, 5, 5, MOUSE_LEFT), on_cell(UP, 5, 5, 0), on_cell(DOWN, 3, 5, MOUSE_RIGHT),
      on_cell(MOVE, 4, 5, MOUSE_RIGHT)},
     {{5, 5, 1, false}, {5, 11, 1, false}}},
    {"placing an entity is not mirrored",
     {sym_x_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT),
      on_cell(UP, 4, 5, 0), player_click, on_cell(DOWN, 4, 5, MOUSE_LEFT), on_cell(UP, 4, 5, 0)},
     {{3, 5, 1, false}, {19, 5, 9, false}, {18, 5, 3, false}}},
    // The mirror goes on from its own last cell also where the pointer's previous
    // cell was reset: past an entity, or by the right button held with the left.
    {"a stroke past an entity links the mirror side as the pointer side",
     {player_click, on_cell(DOWN, 4, 5, MOUSE_LEFT), on_cell(UP, 4, 5, 0), sym_x_click,
      on_cell(DOWN, 2, 5, MOUSE_LEFT), on_cell(MOVE, 3, 5, MOUSE_LEFT),
      on_cell(MOVE, 4, 5, MOUSE_LEFT), on_cell(MOVE, 5, 5, MOUSE_LEFT),
      on_cell(MOVE, 6, 5, MOUSE_LEFT), on_cell(MOVE, 7, 5, MOUSE_LEFT)},
     {{2, 5, 3, false},
      {3, 5, 9, false},
      {5, 5, 3, false},
      {6, 5, 11, false},
      {7, 5, 9, false},
      {15, 5, 3, false},
      {16, 5, 11, false},
      {17, 5, 11, false},
      {18, 5, 11, false},
      {19, 5, 11, false},
      {20, 5, 9, false}}},
    {"both buttons held: the mirror side is left as the pointer side",
     {sym_x_click, on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(DOWN, 3, 5, MOUSE_LEFT | MOUSE_RIGHT),
      on_cell(MOVE, 4, 5, MOUSE_LEFT | MOUSE_RIGHT), on_cell(MOVE, 5, 5, MOUSE_LEFT | MOUSE_RIGHT),
      on_cell(MOVE, 6, 5, MOUSE_LEFT | MOUSE_RIGHT)},
     {{3, 5, 1, false},
      {4, 5, 1, false},
      {5, 5, 1, false},
      {19, 5, 1, false},
      {18, 5, 1, false},
      {17, 5, 1, false}}},
    {"mirroring off without SymX and SymY",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT)},
     {{3, 5, 3, false}, {4, 5, 9, false}}},
};

TEST_F(grid_test, mirroring) {
    for (const mirror_case& c : mirror_cases) {
        SCOPED_TRACE(c.name);
        reset_editor();
        // Mirroring is off after reset_editor unless the case clicks a switch.
        run(c.events);
        expect_cells(c.cells);
    }
}

// A press on the strip selects the line tool without starting a new path, so the next grid step
// links from the cell where the last stroke ended.
TEST_F(grid_test, stroke_resumes_from_the_strip_with_the_last_cell) {
    run({on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT), on_cell(UP, 4, 5, 0)});
    down(STRIP_X, STRIP_Y, MOUSE_LEFT);
    move_cell(4, 5, MOUSE_LEFT); // the cell the stroke ended in: nothing yet
    expect_cells({{3, 5, 3, false}, {4, 5, 9, false}});
    // Entering (5, 5) links it to (4, 5), which turns the end value 9 into the middle value 11.
    move_cell(5, 5, MOUSE_LEFT);
    expect_cells({{3, 5, 3, false}, {4, 5, 11, false}, {5, 5, 9, false}});
}

// The pointer resumes from (10, 5) and the mirror from (12, 5); both step into column 11, its own
// mirror, so the two halves join into one run from 9 to 13.
TEST_F(grid_test, stroke_resumes_from_the_strip_through_the_mirror) {
    run({sym_x_click, on_cell(DOWN, 9, 5, MOUSE_LEFT), on_cell(MOVE, 10, 5, MOUSE_LEFT),
         on_cell(UP, 10, 5, 0)});
    down(STRIP_X, STRIP_Y, MOUSE_LEFT);
    move_cell(11, 5, MOUSE_LEFT);
    expect_cells({{9, 5, 3, false},
                  {10, 5, 11, false},
                  {11, 5, 11, false},
                  {12, 5, 11, false},
                  {13, 5, 9, false}});
}

// With no grid press yet the cursor starts at (0, 0), so the first step into (1, 0) links from
// there and creates the (0, 0) cell too.
TEST_F(grid_test, stroke_before_any_grid_press_starts_from_cell_0_0) {
    down(STRIP_X, STRIP_Y, MOUSE_LEFT);
    move_cell(1, 0, MOUSE_LEFT);
    expect_cells({{0, 0, 3, false}, {1, 0, 9, false}});
}

TEST_F(grid_test, x_key_mirrors_until_the_next_press) {
    down_cell(3, 5, MOUSE_LEFT);
    on_key_down(&ed, ALLEGRO_KEY_X);
    move_cell(4, 5, MOUSE_LEFT);
    move_cell(5, 5, MOUSE_LEFT);
    // The mirror cursor joins in the stroke at the key: (18,5) onwards.
    EXPECT_NE(cell(18, 5).value, 0);
    // The mirror enters at (18, 5) when the pointer reaches (4, 5) and links to (17, 5) at the
    // next step, leaving (17, 5) as a one-link end.
    EXPECT_EQ(cell(17, 5).value, 1 + LINK_EAST);
    up_cell(5, 5);

    // The key's effect lasts only for the stroke: after the release, a new press finds sym_x false
    // and nothing is mirrored.
    down_cell(3, 7, MOUSE_LEFT);
    move_cell(4, 7, MOUSE_LEFT);
    EXPECT_FALSE(ed.state.sym_x);
    // Column 19 is the mirror of the pressed column 3, and 18 of column 4.
    EXPECT_EQ(cell(19, 7).value, 0);
    EXPECT_EQ(cell(18, 7).value, 0);
}

TEST_F(grid_test, x_key_switches_mirroring_off_until_the_next_press) {
    click(615, 677); // SymX on
    down_cell(3, 5, MOUSE_LEFT);
    // With SymX already on, the key turns mirroring off for the rest of this stroke.
    on_key_down(&ed, ALLEGRO_KEY_X);
    move_cell(4, 5, MOUSE_LEFT);
    EXPECT_EQ(cell(18, 5).value, 0);
    up_cell(4, 5);
    down_cell(6, 5, MOUSE_LEFT);
    EXPECT_TRUE(ed.state.sym_x);
    // The press at (6, 5) restores SymX and creates a lone mirror cell at 22 - 6 = 16.
    EXPECT_EQ(cell(16, 5).value, 1);
}

// X or Y pressed with the left button held: the mirror cursor moves to the other
// side at the next step, which starts its path anew there; from then on it links.
struct flip_case {
    const char* name;
    // Must end with the left button held, since the key acts on the stroke in progress.
    std::vector<mouse_event> before_key; // ends with the left button held
    int key;
    std::vector<mouse_event> after_key;
    std::vector<cell_expect> cells; // every cell that is not empty
};

// The cell pressed before the key keeps no mirror link. With both switches off, X starts a mirror
// at (19, 6) on the first step. With both on, X drops the column mirror: the pre-key mirror (17,
// 13) stays a lone 1, and a new path starts at (5, 12) and runs up to (5, 10). Y alone starts at
// (4, 11).
const std::vector<flip_case> flip_cases = {
    {"X with both boxes off, then a drag down",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT)},
     ALLEGRO_KEY_X,
     {on_cell(MOVE, 3, 6, MOUSE_LEFT), on_cell(MOVE, 3, 7, MOUSE_LEFT),
      on_cell(MOVE, 3, 8, MOUSE_LEFT), on_cell(UP, 3, 8, 0)},
     {{3, 5, 5, false},
      {3, 6, 6, false},
      {3, 7, 6, false},
      {3, 8, 2, false},
      {19, 6, 5, false},
      {19, 7, 6, false},
      {19, 8, 2, false}}},
    {"X with both boxes ticked, then a drag down",
     {sym_x_click, sym_y_click, on_cell(DOWN, 5, 3, MOUSE_LEFT)},
     ALLEGRO_KEY_X,
     {on_cell(MOVE, 5, 4, MOUSE_LEFT), on_cell(MOVE, 5, 5, MOUSE_LEFT),
      on_cell(MOVE, 5, 6, MOUSE_LEFT), on_cell(UP, 5, 6, 0)},
     {{5, 3, 5, false},
      {5, 4, 6, false},
      {5, 5, 6, false},
      {5, 6, 2, false},
      {17, 13, 1, false},
      {5, 12, 2, false},
      {5, 11, 6, false},
      {5, 10, 5, false}}},
    {"Y with both boxes off, then a drag east",
     {on_cell(DOWN, 3, 5, MOUSE_LEFT)},
     ALLEGRO_KEY_Y,
     {on_cell(MOVE, 4, 5, MOUSE_LEFT), on_cell(MOVE, 5, 5, MOUSE_LEFT),
      on_cell(MOVE, 6, 5, MOUSE_LEFT), on_cell(UP, 6, 5, 0)},
     {{3, 5, 3, false},
      {4, 5, 11, false},
      {5, 5, 11, false},
      {6, 5, 9, false},
      {4, 11, 3, false},
      {5, 11, 11, false},
      {6, 11, 9, false}}},
};

TEST_F(grid_test, x_or_y_key_during_a_drag_links_the_mirrored_path) {
    for (const flip_case& c : flip_cases) {
        SCOPED_TRACE(c.name);
        reset_editor();
        run(c.before_key);
        // Sent straight to the key handler, between the mouse events of one drag.
        on_key_down(&ed, c.key);
        run(c.after_key);
        expect_cells(c.cells);
    }
}

// That step may be a motion inside the pressed cell: it edits nothing, and the next
// step links the mirror's path from (19,5).
TEST_F(grid_test, x_key_then_motion_inside_the_pressed_cell_moves_only_the_mirror) {
    down_cell(3, 5, MOUSE_LEFT);
    on_key_down(&ed, ALLEGRO_KEY_X);
    // Set by hand so the check after the in-cell motion shows that the motion does not clear it.
    ed.state.saved = true;
    move(col_px(3) + 6, row_px(5) + 6, MOUSE_LEFT);
    // The first pair of the cursor is its current cell and the second its previous one; an in-cell
    // motion leaves both on (3, 5).
    EXPECT_EQ(ed.state.cursor, (cell_cursor{3, 5, 3, 5}));
    // The mirror has jumped to (19, 5) while its previous cell is still (3, 5), so this step links
    // nothing on the mirror side.
    EXPECT_EQ(ed.mirror, (cell_cursor{19, 5, 3, 5}));
    expect_cells({{3, 5, 1, false}});
    EXPECT_TRUE(ed.state.saved);
    move_cell(3, 6, MOUSE_LEFT);
    // Now (19, 5) is the mirror's previous cell, so this and the next step link the mirror path
    // down from it.
    EXPECT_EQ(ed.mirror, (cell_cursor{19, 6, 19, 5}));
    move_cell(3, 7, MOUSE_LEFT);
    expect_cells({{3, 5, 5, false},
                  {3, 6, 6, false},
                  {3, 7, 2, false},
                  {19, 5, 5, false},
                  {19, 6, 6, false},
                  {19, 7, 2, false}});
}

struct palette_case {
    int x;
    int y;
    bool selects;
    int col;
    int row;
};

TEST_F(grid_test, palette_pixel_edges) {
    // The palette spans x 763 to 1018 and y 601 to 760; for (1018, 760), (1018 - 763) / 32 = 7 and
    // (760 - 601) / 32 = 4. x 762 or 1019 and y 600 or 761 fall outside, and 794 or 632 still
    // belong to column or row 0.
    const palette_case cases[] = {
        {762, 650, false, 0, 0}, {800, 600, false, 0, 0}, {1019, 700, false, 0, 0},
        {900, 761, false, 0, 0}, {763, 601, true, 0, 0},  {794, 601, true, 0, 0},
        {795, 601, true, 1, 0},  {763, 632, true, 0, 0},  {763, 633, true, 0, 1},
        {1018, 760, true, 7, 4},
    };
    for (const palette_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        reset_editor();
        // Start from pill 11 (column 3, row 1) in the line tool.
        ed.state.pill_col = 3;
        ed.state.pill_row = 1;
        ed.state.pill_index = 11;
        down(c.x, c.y, MOUSE_LEFT);
        if (c.selects) {
            EXPECT_EQ(ed.state.pill_col, c.col);
            EXPECT_EQ(ed.state.pill_row, c.row);
            // The index is column plus 8 times row, 8 being the number of palette columns.
            EXPECT_EQ(ed.state.pill_index, c.col + 8 * c.row);
            EXPECT_EQ(ed.state.mode, MODE_PILLS);
        } else {
            // A miss leaves the whole selection and the line tool as they were.
            EXPECT_EQ(ed.state.pill_index, 11);
            EXPECT_EQ(ed.state.pill_col, 3);
            EXPECT_EQ(ed.state.mode, MODE_LINES);
        }
    }
}

// A right press on a palette cell selects nothing, keeps the line tool and does not set redraw.
TEST_F(grid_test, palette_needs_the_left_button) {
    down(PALETTE_X, PALETTE_Y, MOUSE_RIGHT);
    EXPECT_EQ(ed.state.mode, MODE_LINES);
    EXPECT_EQ(ed.state.pill_index, 0);
    EXPECT_FALSE(ed.redraw);
}

TEST_F(grid_test, strip_pixel_edges) {
    struct strip_case {
        int x;
        int y;
        bool selects;
    };
    // The strip spans x 39 to 549 and y 713 to 743; one pixel beyond each edge leaves the pill
    // tool selected.
    const strip_case cases[] = {
        {38, 720, false}, {300, 712, false}, {550, 720, false}, {300, 744, false},
        {39, 713, true},  {549, 743, true},  {300, 728, true},
    };
    for (const strip_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        reset_editor();
        ed.state.mode = MODE_PILLS;
        down(c.x, c.y, MOUSE_LEFT);
        EXPECT_EQ(ed.state.mode, c.selects ? MODE_LINES : MODE_PILLS);
        // Redraw is set only when the strip press changes the tool.
        EXPECT_EQ(ed.redraw, c.selects);
    }
}

// The middle button toggles between the line and pill tools wherever it is pressed, here on a
// pixel outside the grid.
TEST_F(grid_test, middle_button_switches_lines_and_pills_only) {
    down(EMPTY_X, EMPTY_Y, MOUSE_MIDDLE);
    EXPECT_EQ(ed.state.mode, MODE_PILLS);
    EXPECT_TRUE(ed.redraw);
    up(EMPTY_X, EMPTY_Y, 0);
    down(EMPTY_X, EMPTY_Y, MOUSE_MIDDLE);
    EXPECT_EQ(ed.state.mode, MODE_LINES);

    click(183, 627); // Ghost 0 on: a one-shot tool
    down(EMPTY_X, EMPTY_Y, MOUSE_MIDDLE);
    // In an entity tool the middle button neither switches tools nor changes the level, so saved
    // stays set.
    EXPECT_EQ(ed.state.mode, MODE_GHOST_0);
    EXPECT_TRUE(ed.state.saved);
}

TEST_F(grid_test, press_sets_redraw_and_motion_in_one_cell_does_not) {
    // A press with no button held still asks for a redraw but fills no cell.
    down_cell(3, 5, 0);
    EXPECT_TRUE(ed.redraw);
    EXPECT_EQ(filled_cells(), 0);
    down_cell(3, 5, MOUSE_LEFT);
    EXPECT_FALSE(ed.state.saved);
    ed.state.saved = true;
    ed.redraw = false;
    move(col_px(3) + 5, row_px(5) + 5, MOUSE_LEFT);
    // Motion within the pressed cell neither redraws nor clears saved, nor does the release after
    // it.
    EXPECT_FALSE(ed.redraw);
    up_cell(3, 5);
    EXPECT_FALSE(ed.redraw);
    EXPECT_TRUE(ed.state.saved);
}

TEST_F(grid_test, button_up_ends_the_stroke_in_both_cursors) {
    click(615, 677); // SymX on
    down_cell(3, 5, MOUSE_LEFT);
    move_cell(4, 5, MOUSE_LEFT);
    up(EMPTY_X, EMPTY_Y, 0);
    // Releasing, even outside the grid, sets both cells of each cursor to the stroke's last cell,
    // so the next step starts a fresh link from there.
    EXPECT_EQ(ed.state.cursor, (cell_cursor{4, 5, 4, 5}));
    EXPECT_EQ(ed.mirror, (cell_cursor{18, 5, 18, 5}));
}

TEST_F(grid_test, each_tool_places_its_own_piece) {
    struct piece_case {
        // Raw numbers rather than tool_mode so that values outside the enum can be passed.
        std::int32_t mode;
        tool_piece_kind kind;
        const grid_pos* entity; // the field that entity_slot gives for the piece
    };
    // Raw values 0 to 3 give the four ghosts in order, 6 gives no piece like the line and pill
    // tools, and -1 and 9 are unknown. The pointers are into ed, which lives for the whole test.
    const piece_case cases[] = {
        {-1, PIECE_UNKNOWN_MODE, nullptr},
        {0, PIECE_ENTITY, &ed.map.ghosts[0]},
        {1, PIECE_ENTITY, &ed.map.ghosts[1]},
        {2, PIECE_ENTITY, &ed.map.ghosts[2]},
        {3, PIECE_ENTITY, &ed.map.ghosts[3]},
        {MODE_LINES, PIECE_NONE, nullptr},
        {MODE_PILLS, PIECE_NONE, nullptr},
        {6, PIECE_NONE, nullptr},
        {MODE_PLAYER, PIECE_ENTITY, &ed.map.player},
        {MODE_PICKUP, PIECE_ENTITY, &ed.map.pickup},
        {9, PIECE_UNKNOWN_MODE, nullptr},
    };
    for (const piece_case& c : cases) {
        SCOPED_TRACE(c.mode);
        const tool_piece piece = tool_piece_of(static_cast<tool_mode>(c.mode));
        EXPECT_EQ(piece.kind, c.kind);
        if (c.kind == PIECE_ENTITY) {
            // Pointer equality: the piece's entity must resolve to the very field listed, not just
            // an equal position.
            EXPECT_EQ(entity_slot(&ed.map, piece.entity), c.entity);
        }
    }
}

TEST_F(grid_test, unknown_mode_logs_and_edits_nothing) {
    // 9 and -1 are unknown modes and 6 is a mode with no piece; each run starts from a fresh
    // two-cell path.
    for (const std::int32_t mode : {9, -1, 6}) {
        SCOPED_TRACE(mode);
        reset_editor();
        run({on_cell(DOWN, 3, 5, MOUSE_LEFT), on_cell(MOVE, 4, 5, MOUSE_LEFT),
             on_cell(UP, 4, 5, 0)});
        const map_record before = ed.map;
        ed.state.mode = static_cast<tool_mode>(mode);
        ed.redraw = false;
        // gtest's internal capture collects everything the handlers print to stdout during the two
        // presses.
        testing::internal::CaptureStdout();
        down_cell(4, 5, MOUSE_LEFT);
        down_cell(3, 5, MOUSE_RIGHT);
        const std::string log = testing::internal::GetCapturedStdout();
        // Neither press may change any cell or entity, though both still set redraw.
        EXPECT_TRUE(ed.map == before);
        EXPECT_TRUE(ed.redraw);
        if (mode == 6) {
            // A mode with no piece edits nothing and logs nothing.
            EXPECT_EQ(log, "");
        } else {
            const std::string line =
                "mzo_grid\\.cpp\\(\\d+\\): Unknown mode - " + std::to_string(mode) + "\n";
            // Exactly two lines, one for the left press and one for the right, each giving the
            // source file, a line number in parentheses and the mode.
            EXPECT_TRUE(std::regex_match(log, std::regex("(" + line + "){2}"))) << log;
        }
    }
}

TEST_F(grid_test, wheel_wraps_both_ways_one_tile_per_event) {
    ed.background_count = 5;
    // From z 0 to -1: one step down from tile 0 wraps to 4.
    wheel = -1;
    move(EMPTY_X, EMPTY_Y, 0);
    EXPECT_EQ(ed.map.background, 4);
    EXPECT_EQ(ed.state.wheel_z, -1);
    EXPECT_TRUE(ed.redraw);
    wheel = 0;
    move(EMPTY_X, EMPTY_Y, 0);
    EXPECT_EQ(ed.map.background, 0);
    wheel = 3; // three steps in one event
    move(EMPTY_X, EMPTY_Y, 0);
    // A jump of three positions moves one tile, from 0 to 1; wheel_z still records the new
    // position 3.
    EXPECT_EQ(ed.map.background, 1);
    EXPECT_EQ(ed.state.wheel_z, 3);
    ed.redraw = false;
    move(EMPTY_X, EMPTY_Y, 0); // same z: no step
    EXPECT_EQ(ed.map.background, 1);
    EXPECT_FALSE(ed.redraw);
    ed.map.background = 4;
    wheel = 4;
    move_cell(5, 5, 0); // on the grid too
    // From tile 4 of 5 one step up wraps to 0, and a wheel step over the grid counts as well and
    // clears saved.
    EXPECT_EQ(ed.map.background, 0);
    EXPECT_FALSE(ed.state.saved);
}

TEST_F(grid_test, wheel_with_one_tile_stays_at_0) {
    ed.background_count = 1;
    // Every direction, including a z equal to the last, leaves the only tile 0.
    for (const int z : {1, 2, 1, 0, -1}) {
        wheel = z;
        move(EMPTY_X, EMPTY_Y, 0);
        EXPECT_EQ(ed.map.background, 0);
    }
}

TEST_F(grid_test, wheel_without_tiles_changes_nothing) {
    ed.background_count = 0;
    for (const int z : {1, -1}) {
        wheel = z;
        move(EMPTY_X, EMPTY_Y, 0);
        EXPECT_EQ(ed.map.background, 0);
        // Without tiles the new position is not even recorded and no redraw is asked for.
        EXPECT_EQ(ed.state.wheel_z, 0);
        EXPECT_FALSE(ed.redraw);
    }
}

} // namespace
