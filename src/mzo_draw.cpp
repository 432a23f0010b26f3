// Screen rendering: the whole window, drawn anew in every frame.
//
// The frame is drawn step by step in the layout's order. Within the steps
// whose draws never overlap (the grid's background tiles, its cells, the
// strip's background tiles, the palette's tiles) the draws are held and
// grouped by texture; reordering draws that touch disjoint pixels changes no
// pixel, and on software OpenGL nearly all of a frame's cost is per draw call.
// Where draws can overlap (entities, buttons and labels) they keep their order.
#include "mzo_draw.h"

#include <allegro5/allegro_primitives.h>

#include <cmath>

namespace {

constexpr float TITLE_X = 512.0f;
constexpr float TITLE_Y = 6.0f;
constexpr char TITLE_TEXT[] = "Mzed 2";

constexpr int GRID_RIGHT = GRID_LEFT + GRID_COLS * CELL_SIZE; // 748
constexpr int GRID_BOTTOM = GRID_TOP + GRID_ROWS * CELL_SIZE; // 592
constexpr int SPRITE_OFFSET = (SPRITE_SIZE - CELL_SIZE) / 2;  // centres a sprite on its cell
constexpr int VERTICAL_LINE_COUNT = GRID_COLS - 1;            // x = 44 to 716
constexpr int HORIZONTAL_LINE_COUNT = GRID_ROWS;              // y = 48 to 560
constexpr int GRID_LINE_COUNT = VERTICAL_LINE_COUNT + HORIZONTAL_LINE_COUNT;
constexpr float LINE_THICKNESS = 1.0f;

constexpr int STRIP_LEFT = 38;
constexpr int STRIP_TOP = 712;
constexpr int STRIP_RIGHT = STRIP_LEFT + LINE_TILE_COUNT * TILE_SIZE; // 550
constexpr int STRIP_BOTTOM = STRIP_TOP + TILE_SIZE;                   // 744

constexpr int PALETTE_LEFT = 762;
constexpr int PALETTE_TOP = 600;
// The palette's outline and the selection box end one pixel beyond the tiles.
constexpr int PALETTE_RIGHT = PALETTE_LEFT + PALETTE_COLS * TILE_SIZE + 1; // 1019
constexpr int PALETTE_BOTTOM = PALETTE_TOP + PALETTE_ROWS * TILE_SIZE + 1; // 761
constexpr int SELECTION_SIZE = TILE_SIZE + 1;

constexpr int ENTITY_COUNT = 2 + GHOST_COUNT; // player, ghosts, pickup

// Label texts and positions; fixed numbers, not offsets from the buttons.
constexpr char PLAYER_LABEL[] = "Player";
constexpr char PICKUP_LABEL[] = "Pickup/Tool";
constexpr char SYM_X_LABEL[] = "SymX";
constexpr char SYM_Y_LABEL[] = "SymY";
constexpr float PLAYER_LABEL_X = 45.0f;
constexpr float PLAYER_LABEL_Y = 612.0f;
constexpr int GHOST_LABEL_X = 202;
constexpr int GHOST_LABEL_STEP = 156;
constexpr float GHOST_LABEL_Y = 612.0f;
constexpr float PICKUP_LABEL_X = 45.0f;
constexpr float PICKUP_LABEL_Y = 662.0f;
constexpr float SYM_LABEL_X = 634.0f;
constexpr float SYM_X_LABEL_Y = 661.0f;
constexpr float SYM_Y_LABEL_Y = 711.0f;

// Vertices of the shapes as triangles: a thick line is 2, a rectangle 8.
// The largest shape is the grid's outline with all its lines.
constexpr int LINE_VERTICES = 6;
constexpr int RECTANGLE_VERTICES = 24;
constexpr int SHAPE_VERTEX_MAX = RECTANGLE_VERTICES + GRID_LINE_COUNT * LINE_VERTICES;

// A cell's texture: the line sheet for a path cell, else its pill kind plus one.
constexpr int SHEET_SLOT = 0;
constexpr int NO_SLOT = -1;

ALLEGRO_COLOR clear_colour() {
    return al_map_rgb_f(0.3f, 0.15f, 0.0f);
}

ALLEGRO_COLOR white() {
    return al_map_rgb_f(1.0f, 1.0f, 1.0f);
}

// Green for the outline of the current tool's area, red for the other.
ALLEGRO_COLOR tool_outline_colour(bool current) {
    return current ? al_map_rgb_f(0.0f, 1.0f, 0.0f) : al_map_rgb_f(1.0f, 0.0f, 0.0f);
}

float as_float(int value) {
    return static_cast<float>(value);
}

int cell_left(int column) {
    return GRID_LEFT + CELL_SIZE * column;
}

int cell_top(int row) {
    return GRID_TOP + CELL_SIZE * row;
}

int palette_left(int column) {
    return PALETTE_LEFT + TILE_SIZE * column;
}

int palette_top(int row) {
    return PALETTE_TOP + TILE_SIZE * row;
}

const map_cell* cell_at(const map_record* map, int column, int row) {
    return &map->cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// A background outside the strip (or a strip without a whole tile) is left out.
bool background_shown(const map_record* map, const asset_set* assets) {
    return map->background < assets->background_count;
}

// The current line-style sheet, or null for a style outside the twenty.
ALLEGRO_BITMAP* current_sheet(const map_record* map, const asset_set* assets) {
    return map->line_style < LINE_STYLE_COUNT ? assets->line_sheets[map->line_style] : nullptr;
}

void draw_tile(ALLEGRO_BITMAP* bitmap, int tile, int x, int y) {
    al_draw_bitmap_region(bitmap, as_float(TILE_SIZE * tile), 0.0f, as_float(TILE_SIZE),
                          as_float(TILE_SIZE), as_float(x), as_float(y), 0);
}

void draw_background_tile(const map_record* map, const asset_set* assets, int x, int y) {
    draw_tile(assets->background_strip, map->background, x, y);
}

// The texture slot that a cell draws from, or NO_SLOT when it shows nothing
// (empty, or a value that would read outside the sprites or the sheet).
int cell_slot(const map_cell* cell, bool sheet_shown) {
    if (cell->value == 0) {
        return NO_SLOT;
    }
    if (cell->pill) {
        return cell->value <= PILL_VALUE_MAX ? cell->value : NO_SLOT;
    }
    return cell->value <= PATH_VALUE_MAX && sheet_shown ? SHEET_SLOT : NO_SLOT;
}

const grid_pos* entity_pos(const map_record* map, int index) {
    if (index == 0) {
        return &map->player;
    }
    if (index <= GHOST_COUNT) {
        return &map->ghosts[static_cast<std::size_t>(index - 1)];
    }
    return &map->pickup;
}

ALLEGRO_BITMAP* entity_sprite(const asset_set* assets, int index) {
    if (index == 0) {
        return assets->player_sprite;
    }
    if (index <= GHOST_COUNT) {
        return assets->ghost_sprites[static_cast<std::size_t>(index - 1)];
    }
    return assets->pickup_sprite;
}

// Outlines and lines gathered as one triangle list, drawn with one call.
struct shape_list {
    int count;
    std::array<ALLEGRO_VERTEX, SHAPE_VERTEX_MAX> vertices;
};

void push_vertex(shape_list* shapes, float x, float y, ALLEGRO_COLOR colour) {
    if (shapes->count >= SHAPE_VERTEX_MAX) {
        return;
    }
    ALLEGRO_VERTEX* v = &shapes->vertices[static_cast<std::size_t>(shapes->count++)];
    *v = {};
    v->x = x;
    v->y = y;
    v->color = colour;
}

// The two triangles of al_draw_line's thick line, in its fan's order.
void push_line(shape_list* shapes, float x1, float y1, float x2, float y2, ALLEGRO_COLOR colour) {
    const float len = hypotf(x2 - x1, y2 - y1);
    const float tx = 0.5f * LINE_THICKNESS * (y2 - y1) / len;
    const float ty = 0.5f * LINE_THICKNESS * -(x2 - x1) / len;
    const float fan[4][2] = {
        {x1 + tx, y1 + ty}, {x1 - tx, y1 - ty}, {x2 - tx, y2 - ty}, {x2 + tx, y2 + ty}};
    for (int i = 1; i <= 2; ++i) {
        push_vertex(shapes, fan[0][0], fan[0][1], colour);
        push_vertex(shapes, fan[i][0], fan[i][1], colour);
        push_vertex(shapes, fan[i + 1][0], fan[i + 1][1], colour);
    }
}

// The eight triangles of al_draw_rectangle's thick outline, in its strip's order.
void push_rectangle(shape_list* shapes, int left, int top, int right, int bottom,
                    ALLEGRO_COLOR colour) {
    const float x1 = as_float(left);
    const float y1 = as_float(top);
    const float x2 = as_float(right);
    const float y2 = as_float(bottom);
    const float t = LINE_THICKNESS / 2.0f;
    const float strip[10][2] = {
        {x1 - t, y1 - t}, {x1 + t, y1 + t}, {x2 + t, y1 - t}, {x2 - t, y1 + t}, {x2 + t, y2 + t},
        {x2 - t, y2 - t}, {x1 - t, y2 + t}, {x1 + t, y2 - t}, {x1 - t, y1 - t}, {x1 + t, y1 + t}};
    for (int i = 0; i < 8; ++i) {
        const int a = (i % 2 == 0) ? i : i + 1;
        const int b = (i % 2 == 0) ? i + 1 : i;
        push_vertex(shapes, strip[a][0], strip[a][1], colour);
        push_vertex(shapes, strip[b][0], strip[b][1], colour);
        push_vertex(shapes, strip[i + 2][0], strip[i + 2][1], colour);
    }
}

void draw_shapes(const shape_list* shapes) {
    al_draw_prim(shapes->vertices.data(), nullptr, nullptr, 0, shapes->count,
                 ALLEGRO_PRIM_TRIANGLE_LIST);
}

// Step 3: the title.
void draw_title(const asset_set* assets) {
    al_draw_text(assets->font, white(), TITLE_X, TITLE_Y, ALLEGRO_ALIGN_CENTRE, TITLE_TEXT);
}

// Step 4: one background tile under every cell, all from the strip.
void draw_grid_background(const map_record* map, const asset_set* assets) {
    if (!background_shown(map, assets)) {
        return;
    }
    al_hold_bitmap_drawing(true);
    for (int r = 0; r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            draw_background_tile(map, assets, cell_left(c), cell_top(r));
        }
    }
    al_hold_bitmap_drawing(false);
}

// Step 5's count: the level's pill count is that of the cells a frame draws
// as pills, and only a frame sets it.
void recount_pills(map_record* map) {
    map->pill_count = 0;
    for (const map_row& row : map->cells) {
        for (const map_cell& cell : row) {
            if (cell.value >= 1 && cell.pill) {
                ++map->pill_count;
            }
        }
    }
}

// Step 5's drawing: the path cells from the sheet first, then the pill cells
// kind by kind, so that each texture is one batch.
void draw_cells(const map_record* map, const asset_set* assets) {
    ALLEGRO_BITMAP* sheet = current_sheet(map, assets);
    al_hold_bitmap_drawing(true);
    for (int slot = SHEET_SLOT; slot <= PILL_KIND_COUNT; ++slot) {
        for (int r = 0; r < GRID_ROWS; ++r) {
            for (int c = 0; c < GRID_COLS; ++c) {
                const map_cell* cell = cell_at(map, c, r);
                if (cell_slot(cell, sheet != nullptr) != slot) {
                    continue;
                }
                if (slot == SHEET_SLOT) {
                    draw_tile(sheet, cell->value - 1, cell_left(c), cell_top(r));
                } else {
                    al_draw_bitmap(assets->pill_sprites[static_cast<std::size_t>(slot - 1)],
                                   as_float(cell_left(c)), as_float(cell_top(r)), 0);
                }
            }
        }
    }
    al_hold_bitmap_drawing(false);
}

// Step 6: the entities in order, later ones over earlier ones; one at column
// 99 or more is not placed and its row is not looked at.
void draw_entities(const map_record* map, const asset_set* assets) {
    for (int i = 0; i < ENTITY_COUNT; ++i) {
        const grid_pos* pos = entity_pos(map, i);
        if (pos->x < ENTITY_ABSENT) {
            al_draw_bitmap(entity_sprite(assets, i), as_float(cell_left(pos->x) - SPRITE_OFFSET),
                           as_float(cell_top(pos->y) - SPRITE_OFFSET), 0);
        }
    }
}

// Steps 7 and 8: the grid's outline, then its lines while they are shown.
void draw_grid_shapes(const editor_state* state) {
    shape_list shapes;
    shapes.count = 0;
    push_rectangle(&shapes, GRID_LEFT, GRID_TOP, GRID_RIGHT, GRID_BOTTOM, white());
    for (int k = 0; state->show_grid && k < VERTICAL_LINE_COUNT; ++k) {
        const float x = as_float(cell_left(k + 1));
        push_line(&shapes, x, as_float(GRID_TOP), x, as_float(GRID_BOTTOM), white());
    }
    for (int k = 0; state->show_grid && k < HORIZONTAL_LINE_COUNT; ++k) {
        const float y = as_float(cell_top(k));
        push_line(&shapes, as_float(GRID_LEFT), y, as_float(GRID_RIGHT), y, white());
    }
    draw_shapes(&shapes);
}

void draw_label(const asset_set* assets, ALLEGRO_COLOR colour, float x, float y, const char* text) {
    al_draw_text(assets->font, colour, x, y, 0, text);
}

// Step 9: the command buttons and the tool buttons with their labels.
void draw_tool_buttons(const button_panel* panel, const asset_set* assets) {
    button_draw(&panel->new_level);
    button_draw(&panel->load);
    button_draw(&panel->save);
    button_draw(&panel->quit);
    button_draw(&panel->grid);
    button_draw(&panel->validate);
    button_draw(&panel->player);
    draw_label(assets, white(), PLAYER_LABEL_X, PLAYER_LABEL_Y, PLAYER_LABEL);
    for (int i = 0; i < GHOST_COUNT; ++i) {
        const auto g = static_cast<std::size_t>(i);
        button_draw(&panel->ghosts[g]);
        // The format takes no arguments: all four labels read the same.
        al_draw_textf(assets->font, assets->label_colours[g],
                      as_float(GHOST_LABEL_X + GHOST_LABEL_STEP * i), GHOST_LABEL_Y, 0, "Ghost");
    }
    button_draw(&panel->pickup);
    draw_label(assets, white(), PICKUP_LABEL_X, PICKUP_LABEL_Y, PICKUP_LABEL);
    button_draw(&panel->left_arrow);
}

// Step 10: the strip's background tiles, the current sheet and the outline.
void draw_strip(const editor* ed, const asset_set* assets) {
    const map_record* map = &ed->map;
    if (background_shown(map, assets)) {
        al_hold_bitmap_drawing(true);
        for (int k = 0; k < LINE_TILE_COUNT; ++k) {
            draw_background_tile(map, assets, STRIP_LEFT + TILE_SIZE * k, STRIP_TOP);
        }
        al_hold_bitmap_drawing(false);
    }
    ALLEGRO_BITMAP* sheet = current_sheet(map, assets);
    if (sheet != nullptr) {
        al_draw_bitmap(sheet, as_float(STRIP_LEFT), as_float(STRIP_TOP), 0);
    }
    shape_list shapes;
    shapes.count = 0;
    push_rectangle(&shapes, STRIP_LEFT, STRIP_TOP, STRIP_RIGHT, STRIP_BOTTOM,
                   tool_outline_colour(ed->state.mode == MODE_LINES));
    draw_shapes(&shapes);
}

// Step 11: the arrow right of the strip and the mirror buttons with their labels.
void draw_sym_buttons(const button_panel* panel, const asset_set* assets) {
    button_draw(&panel->right_arrow);
    button_draw(&panel->sym_x);
    draw_label(assets, white(), SYM_LABEL_X, SYM_X_LABEL_Y, SYM_X_LABEL);
    button_draw(&panel->sym_y);
    draw_label(assets, white(), SYM_LABEL_X, SYM_Y_LABEL_Y, SYM_Y_LABEL);
}

// Step 12: every palette tile's background, then every pill sprite over it.
void draw_palette_tiles(const map_record* map, const asset_set* assets) {
    al_hold_bitmap_drawing(true);
    if (background_shown(map, assets)) {
        for (int pr = 0; pr < PALETTE_ROWS; ++pr) {
            for (int pc = 0; pc < PALETTE_COLS; ++pc) {
                draw_background_tile(map, assets, palette_left(pc), palette_top(pr));
            }
        }
    }
    for (int pr = 0; pr < PALETTE_ROWS; ++pr) {
        for (int pc = 0; pc < PALETTE_COLS; ++pc) {
            al_draw_bitmap(assets->pill_sprites[static_cast<std::size_t>(PALETTE_COLS * pr + pc)],
                           as_float(palette_left(pc)), as_float(palette_top(pr)), 0);
        }
    }
    al_hold_bitmap_drawing(false);
}

// Steps 13 and 14: the palette's outline and the selection box.
void draw_palette_shapes(const editor_state* state) {
    shape_list shapes;
    shapes.count = 0;
    push_rectangle(&shapes, PALETTE_LEFT, PALETTE_TOP, PALETTE_RIGHT, PALETTE_BOTTOM,
                   tool_outline_colour(state->mode == MODE_PILLS));
    const int x = palette_left(state->pill_col);
    const int y = palette_top(state->pill_row);
    push_rectangle(&shapes, x, y, x + SELECTION_SIZE, y + SELECTION_SIZE, white());
    draw_shapes(&shapes);
}

} // namespace

void draw_screen(editor* ed, const asset_set* assets) {
    al_clear_to_color(clear_colour());
    draw_title(assets);
    draw_grid_background(&ed->map, assets);
    recount_pills(&ed->map);
    draw_cells(&ed->map, assets);
    draw_entities(&ed->map, assets);
    draw_grid_shapes(&ed->state);
    draw_tool_buttons(&ed->panel, assets);
    draw_strip(ed, assets);
    draw_sym_buttons(&ed->panel, assets);
    draw_palette_tiles(&ed->map, assets);
    draw_palette_shapes(&ed->state);
}

void draw_frame(editor* ed, const asset_set* assets, ALLEGRO_DISPLAY* display) {
    al_set_target_bitmap(al_get_backbuffer(display));
    draw_screen(ed, assets);
    al_flip_display();
}
