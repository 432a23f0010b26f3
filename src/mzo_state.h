// Editor working state, tool modes and the rules of the grid's place on the screen.
#pragma once

#include "mzl_map.h"
#include "mzo_layout.h"

#include <cstdint>

// The current tool. Ghost modes are the ghost's index 0 to 3; 6 is unused.
enum tool_mode : std::int32_t {
    MODE_GHOST_0 = 0,
    MODE_GHOST_3 = 3,
    MODE_LINES = 4,
    MODE_PILLS = 5,
    MODE_PLAYER = 7,
    MODE_PICKUP = 8,
};

// The editor's working record beside the level.
struct editor_state {
    cell_cursor cursor;      // cell under the pointer in the current stroke
    std::int32_t wheel_z;    // wheel position seen last
    std::uint8_t pill_col;   // palette column 0 to 7 of the selected pill
    std::uint8_t pill_row;   // palette row 0 to 4 of the selected pill
    std::uint8_t pill_index; // pill_col + 8 * pill_row
    bool saved;              // no unsaved changes
    bool show_grid;          // draw the grid lines
    bool sym_x;              // mirror columns: x to 22 - x
    bool sym_y;              // mirror rows: y to 16 - y
    tool_mode mode;          // the current tool
    friend bool operator==(const editor_state&, const editor_state&) = default;
};

// What a tool places: one entity, nothing (the line and pill tools and the
// unused 6), or the mode is none of the tools.
enum tool_piece_kind : std::uint8_t {
    PIECE_ENTITY,
    PIECE_NONE,
    PIECE_UNKNOWN_MODE,
};

struct tool_piece {
    tool_piece_kind kind;
    int entity; // for PIECE_ENTITY: the entity index in file order, as entity_slot takes it
};

// The piece that the tool of mode places.
tool_piece tool_piece_of(tool_mode mode);

// A cell of the grid as column and row.
struct grid_cell {
    int x;
    int y;
    friend bool operator==(const grid_cell&, const grid_cell&) = default;
};

// Sets the working state and the mirror cursor to their start values.
void editor_state_init(editor_state* state, cell_cursor* mirror);

// True when the pixel (x, y) lies on one of the grid's cells.
bool grid_contains(int x, int y);

// The cell under a pixel for which grid_contains holds.
grid_cell grid_cell_at(int x, int y);

// The cell that mirrors (column, row) under the state's sym_x and sym_y.
grid_cell mirror_cell(const editor_state* state, int column, int row);

// True while sym_x or sym_y asks for a second, mirrored edit.
bool mirroring_on(const editor_state* state);
