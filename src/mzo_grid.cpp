// Grid editing with the mouse: strokes, pills, entities, clearing, mirroring,
// the palette and strip clicks, the middle-button switch and the wheel.
#include "mzo_grid.h"

#include <cstdio>

namespace {

// The background index is one byte: tiles past 255 cannot be reached.
constexpr int BACKGROUND_INDEX_LIMIT = 256;

bool held(const ALLEGRO_MOUSE_STATE* mouse, int bit) {
    return (mouse->buttons & bit) != 0;
}

bool in_area(const ALLEGRO_MOUSE_STATE* mouse, int left, int top, int right, int bottom) {
    return mouse->x >= left && mouse->x <= right && mouse->y >= top && mouse->y <= bottom;
}

// Paints the selected pill; neighbours keep their links, entities stay.
void paint_pill(editor* ed, int x, int y) {
    map_cell* cell = &ed->map.cells[y][x];
    cell->pill = true;
    cell->mark = false;
    cell->value = static_cast<std::uint8_t>(ed->state.pill_index + 1);
}

// Path and pill edits and clearing are repeated on the mirror cell.
void link_both(editor* ed) {
    link_cells(&ed->map, &ed->state.cursor);
    if (mirroring_on(&ed->state)) {
        link_cells(&ed->map, &ed->mirror);
    }
}

void paint_both(editor* ed) {
    paint_pill(ed, ed->state.cursor.x, ed->state.cursor.y);
    if (mirroring_on(&ed->state)) {
        paint_pill(ed, ed->mirror.x, ed->mirror.y);
    }
}

void clear_both(editor* ed) {
    clear_cell(&ed->map, &ed->state.cursor);
    if (mirroring_on(&ed->state)) {
        clear_cell(&ed->map, &ed->mirror);
    }
}

// Runs the left or right action of the current tool on the cursor's cell.
void press_action(editor* ed, bool left) {
    const tool_mode mode = ed->state.mode;
    const cell_cursor* cursor = &ed->state.cursor;
    const grid_pos here{static_cast<std::uint8_t>(cursor->x), static_cast<std::uint8_t>(cursor->y)};
    const tool_piece piece = tool_piece_of(mode);
    if (piece.kind == PIECE_UNKNOWN_MODE) {
        std::printf("%s(%d): Unknown mode - %d\n", __FILE_NAME__, __LINE__, mode);
        return;
    }
    if (piece.kind == PIECE_ENTITY) {
        grid_pos* entity = entity_slot(&ed->map, piece.entity);
        if (left) {
            // The entity moves here and nothing stays beneath it.
            *entity = here;
            clear_cell(&ed->map, cursor);
        } else if (*entity == here) {
            *entity = grid_pos{ENTITY_ABSENT, ENTITY_ABSENT};
        }
        return;
    }
    if (mode != MODE_LINES && mode != MODE_PILLS) {
        return; // the unused mode value edits nothing
    }
    if (!left) {
        clear_both(ed);
    } else if (mode == MODE_LINES) {
        link_both(ed);
    } else {
        paint_both(ed);
    }
}

// Both cursors start a stroke in the pressed cell and its mirror.
void start_stroke(editor* ed, grid_cell cell) {
    ed->state.cursor = cell_cursor{cell.x, cell.y, cell.x, cell.y};
    const grid_cell mirrored = mirror_cell(&ed->state, cell.x, cell.y);
    ed->mirror = cell_cursor{mirrored.x, mirrored.y, mirrored.x, mirrored.y};
}

void middle_switch(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    if (!held(mouse, MOUSE_MIDDLE)) {
        return;
    }
    if (ed->state.mode == MODE_LINES) {
        ed->state.mode = MODE_PILLS;
        ed->redraw = true;
    } else if (ed->state.mode == MODE_PILLS) {
        ed->state.mode = MODE_LINES;
        ed->redraw = true;
    }
}

void grid_press(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    if (!grid_contains(mouse->x, mouse->y)) {
        return;
    }
    start_stroke(ed, grid_cell_at(mouse->x, mouse->y));
    if (held(mouse, MOUSE_LEFT)) {
        press_action(ed, true);
    } else if (held(mouse, MOUSE_RIGHT)) {
        press_action(ed, false);
    }
    ed->redraw = true;
}

void palette_click(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    if (!held(mouse, MOUSE_LEFT) || !in_area(mouse, PALETTE_CLICK_LEFT, PALETTE_CLICK_TOP,
                                             PALETTE_CLICK_RIGHT, PALETTE_CLICK_BOTTOM)) {
        return;
    }
    ed->state.pill_col = static_cast<std::uint8_t>((mouse->x - PALETTE_CLICK_LEFT) / TILE_SIZE);
    ed->state.pill_row = static_cast<std::uint8_t>((mouse->y - PALETTE_CLICK_TOP) / TILE_SIZE);
    ed->state.pill_index =
        static_cast<std::uint8_t>(ed->state.pill_col + PALETTE_COLS * ed->state.pill_row);
    ed->state.mode = MODE_PILLS;
    ed->redraw = true;
}

void strip_click(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    if (!held(mouse, MOUSE_LEFT) ||
        !in_area(mouse, STRIP_CLICK_LEFT, STRIP_CLICK_TOP, STRIP_CLICK_RIGHT, STRIP_CLICK_BOTTOM)) {
        return;
    }
    ed->state.mode = MODE_LINES;
    ed->redraw = true;
}

// A left drag in the line or pill tool edits each new cell it reaches.
void stroke_step(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    const tool_mode mode = ed->state.mode;
    if (!grid_contains(mouse->x, mouse->y) || !held(mouse, MOUSE_LEFT) ||
        (mode != MODE_LINES && mode != MODE_PILLS)) {
        return;
    }
    // Each cursor's current cell becomes its own previous one, so a mirror that X or
    // Y moved mid-drag goes on from where it now is.
    cell_cursor* cursor = &ed->state.cursor;
    cursor->prev_x = cursor->x;
    cursor->prev_y = cursor->y;
    ed->mirror.prev_x = ed->mirror.x;
    ed->mirror.prev_y = ed->mirror.y;
    const grid_cell cell = grid_cell_at(mouse->x, mouse->y);
    cursor->x = cell.x;
    cursor->y = cell.y;
    const grid_cell mirrored = mirror_cell(&ed->state, cell.x, cell.y);
    ed->mirror.x = mirrored.x;
    ed->mirror.y = mirrored.y;
    if (cell.x == cursor->prev_x && cell.y == cursor->prev_y) {
        return; // still in the cell of the last step
    }
    if (mode == MODE_LINES) {
        link_both(ed);
    } else {
        paint_both(ed);
    }
    ed->state.saved = false;
    ed->redraw = true;
}

// A right drag clears every cell it passes, in every tool.
void right_clearing(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    if (!grid_contains(mouse->x, mouse->y) || !held(mouse, MOUSE_RIGHT)) {
        return;
    }
    const grid_cell cell = grid_cell_at(mouse->x, mouse->y);
    ed->state.cursor = cell_cursor{cell.x, cell.y, cell.x, cell.y};
    const grid_cell mirrored = mirror_cell(&ed->state, cell.x, cell.y);
    ed->mirror.x = mirrored.x;
    ed->mirror.y = mirrored.y;
    clear_both(ed);
    ed->state.saved = false;
    ed->redraw = true;
}

// One tile per event, however far the wheel turned; wraps at both ends.
void wheel_step(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    const int count = ed->background_count < BACKGROUND_INDEX_LIMIT ? ed->background_count
                                                                    : BACKGROUND_INDEX_LIMIT;
    if (count <= 0) {
        return; // no whole tile to step to
    }
    const int z = mouse->z;
    const int background = ed->map.background;
    int next = background;
    if (z < ed->state.wheel_z) {
        next = background == 0 ? count - 1 : background - 1;
    } else if (z > ed->state.wheel_z) {
        next = background + 1 >= count ? 0 : background + 1;
    } else {
        return;
    }
    ed->state.wheel_z = z;
    ed->map.background = static_cast<std::uint8_t>(next);
    ed->redraw = true;
}

// Any change to the level that Save writes leaves it unsaved; a step that
// changed nothing keeps the mark as it was.
void note_level_change(editor* ed, const map_record* before) {
    if (!(ed->map == *before)) {
        ed->state.saved = false;
    }
}

} // namespace

void grid_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    const map_record before = ed->map;
    middle_switch(ed, mouse);
    grid_press(ed, mouse);
    palette_click(ed, mouse);
    strip_click(ed, mouse);
    note_level_change(ed, &before);
}

void grid_mouse_up(editor* ed) {
    ed->state.cursor.prev_x = ed->state.cursor.x;
    ed->state.cursor.prev_y = ed->state.cursor.y;
    ed->mirror.prev_x = ed->mirror.x;
    ed->mirror.prev_y = ed->mirror.y;
}

void grid_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    const map_record before = ed->map;
    stroke_step(ed, mouse);
    right_clearing(ed, mouse);
    wheel_step(ed, mouse);
    note_level_change(ed, &before);
}
