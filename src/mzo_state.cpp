// Editor working state, tool modes and the grid's place on the screen.
#include "mzo_state.h"

// Value-initialisation clears everything first; the assignments below then set the start values
// that differ from zero: nothing unsaved, grid shown, both mirror axes on, line tool.
void editor_state_init(editor_state* state, cell_cursor* mirror) {
    *state = editor_state{};
    state->cursor = cell_cursor{0, 0, 0, 0};
    state->wheel_z = 0;
    state->pill_col = 0;
    state->pill_row = 0;
    state->pill_index = 0;
    state->saved = true;
    state->show_grid = true;
    state->sym_x = true;
    state->sym_y = true;
    state->mode = MODE_LINES;
    *mirror = cell_cursor{0, 0, 0, 0};
}

tool_piece tool_piece_of(tool_mode mode) {
    // Only modes 0 to 8 are tools; the unused 6 passes this check and ends at PIECE_NONE along
    // with lines and pills.
    if (mode < MODE_GHOST_0 || mode > MODE_PICKUP) {
        return {PIECE_UNKNOWN_MODE, 0};
    }
    if (mode <= MODE_GHOST_3) {
        // Ghost modes map in order, e.g. mode 2 gives ENTITY_FIRST_GHOST + 2.
        return {PIECE_ENTITY, ENTITY_FIRST_GHOST + (mode - MODE_GHOST_0)};
    }
    if (mode == MODE_PLAYER) {
        return {PIECE_ENTITY, ENTITY_PLAYER};
    }
    if (mode == MODE_PICKUP) {
        return {PIECE_ENTITY, ENTITY_PICKUP};
    }
    return {PIECE_NONE, 0};
}

bool grid_contains(int x, int y) {
    // Right and bottom bounds are exclusive, so the pixel at GRID_LEFT + GRID_COLS * CELL_SIZE is
    // off the grid.
    return x >= GRID_LEFT && x < GRID_LEFT + GRID_COLS * CELL_SIZE && y >= GRID_TOP &&
           y < GRID_TOP + GRID_ROWS * CELL_SIZE;
}

grid_cell grid_cell_at(int x, int y) {
    // Integer division truncates toward zero, so a pixel just left of or above the grid would
    // still give cell 0.
    return grid_cell{(x - GRID_LEFT) / CELL_SIZE, (y - GRID_TOP) / CELL_SIZE};
}

grid_cell mirror_cell(const editor_state* state, int column, int row) {
    // Each axis reflects on its own: column 0 becomes GRID_COLS - 1, and reflecting twice returns
    // the cell.
    return grid_cell{state->sym_x ? GRID_COLS - 1 - column : column,
                     state->sym_y ? GRID_ROWS - 1 - row : row};
}

bool mirroring_on(const editor_state* state) {
    return state->sym_x || state->sym_y;
}
