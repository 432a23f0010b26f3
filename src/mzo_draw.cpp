// Screen rendering: the whole window, drawn anew in every frame.
//
// The frame is first written down as a list of draws in the layout's order,
// each with the pixel box it can touch and the texture it binds. The list is
// then replayed under held drawing in the order that mzo_batch gives, texture
// by texture, so every pixel receives the same draws in the same order as in
// the layout. On software OpenGL nearly all of a frame's cost is per draw
// call, so this cuts it several times.
#include "mzo_draw.h"

#include "mzo_batch.h"

#include <allegro5/allegro_primitives.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char TITLE_TEXT[] = "Mzed 2";

constexpr int VERTICAL_LINE_COUNT = GRID_COLS - 1; // x = 44 to 716
constexpr int HORIZONTAL_LINE_COUNT = GRID_ROWS;   // y = 48 to 560
constexpr int GRID_LINE_COUNT = VERTICAL_LINE_COUNT + HORIZONTAL_LINE_COUNT;
constexpr float LINE_THICKNESS = 1.0f;

constexpr int PALETTE_TILES = PALETTE_COLS * PALETTE_ROWS;

constexpr int GRID_CELLS = GRID_COLS * GRID_ROWS;

// Label texts.
constexpr char PLAYER_LABEL[] = "Player";
constexpr char GHOST_LABEL[] = "Ghost";
constexpr char PICKUP_LABEL[] = "Pickup/Tool";
constexpr char SYM_X_LABEL[] = "SymX";
constexpr char SYM_Y_LABEL[] = "SymY";
constexpr int LABEL_COUNT = 4 + GHOST_COUNT;

// Vertices of the shapes as triangles: a thick line is 2, a rectangle 8.
constexpr int LINE_VERTICES = 6;
constexpr int RECTANGLE_VERTICES = 24;
constexpr int SHAPE_VERTEX_MAX = 4 * RECTANGLE_VERTICES + GRID_LINE_COUNT * LINE_VERTICES;

// Every draw of one frame: title, grid background and cells, entities, grid
// shapes, buttons, labels, strip tiles, sheet and outline, palette tiles and
// sprites, palette shapes.
constexpr int DRAW_OP_MAX = 1 + 2 * GRID_CELLS + ENTITY_COUNT + 1 + PANEL_BUTTON_COUNT +
                            LABEL_COUNT + LINE_TILE_COUNT + 1 + 1 + 2 * PALETTE_TILES + 1;
static_assert(DRAW_OP_MAX <= BATCH_DRAW_MAX);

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

int vertical_line_x(int k) {
    return GRID_LEFT + CELL_SIZE * (k + 1);
}

int horizontal_line_y(int k) {
    return GRID_TOP + CELL_SIZE * k;
}

int palette_left(int column) {
    return PALETTE_LEFT + TILE_SIZE * column;
}

int palette_top(int row) {
    return PALETTE_TOP + TILE_SIZE * row;
}

// A background outside the strip (or a strip without a whole tile) is left out.
bool background_shown(const editor* ed) {
    return ed->map.background < ed->background_count;
}

float background_sx(const map_record* map) {
    return as_float(TILE_SIZE * map->background);
}

// The current line-style sheet, or null for a style outside the twenty.
ALLEGRO_BITMAP* current_sheet(const map_record* map, const asset_set* assets) {
    return map->line_style < LINE_STYLE_COUNT ? assets->line_sheets[map->line_style] : nullptr;
}

// What a cell shows: a whole pill sprite or a tile of the sheet at sx, or
// nothing (empty, or a value that would read outside the sprites or sheet).
struct cell_look {
    ALLEGRO_BITMAP* bitmap;
    bool whole;
    float sx;
};

cell_look look_of_cell(const map_cell* cell, ALLEGRO_BITMAP* sheet, const asset_set* assets) {
    if (cell->value == 0) {
        return {nullptr, false, 0.0f};
    }
    if (cell->pill) {
        if (cell->value > PILL_VALUE_MAX) {
            return {nullptr, false, 0.0f};
        }
        return {assets->pill_sprites[cell->value - 1u], true, 0.0f};
    }
    if (cell->value > PATH_VALUE_MAX || sheet == nullptr) {
        return {nullptr, false, 0.0f};
    }
    return {sheet, false, as_float(TILE_SIZE * (cell->value - 1))};
}

// The sprite of entity index, numbered as entity_slot numbers them.
ALLEGRO_BITMAP* entity_sprite(const asset_set* assets, int index) {
    if (index == ENTITY_PLAYER) {
        return assets->player_sprite;
    }
    if (index < ENTITY_PICKUP) {
        return assets->ghost_sprites[static_cast<std::size_t>(index - ENTITY_FIRST_GHOST)];
    }
    return assets->pickup_sprite;
}

// An entity at column 99 or more is not placed; its row is not looked at.
bool entity_shown(const grid_pos* pos) {
    return pos->x < ENTITY_ABSENT;
}

int entity_left(const grid_pos* pos) {
    return cell_left(pos->x) - SPRITE_OFFSET;
}

int entity_top(const grid_pos* pos) {
    return cell_top(pos->y) - SPRITE_OFFSET;
}

int ghost_label_x(int ghost) {
    return GHOST_LABEL_X + GHOST_LABEL_STEP * ghost;
}

// ---------------------------------------------------------------------------
// The frame as a list of draws.

enum op_kind : std::uint8_t {
    OP_REGION, // a 32 x 32 tile of a sheet or strip
    OP_BITMAP, // a whole sprite or sheet
    OP_TEXT,
    OP_BUTTON,
    OP_SHAPE, // outlines and lines as one triangle list
};

struct draw_op {
    op_kind kind;
    ALLEGRO_BITMAP* bitmap;
    const button* widget;
    const char* text;
    int text_flags;
    ALLEGRO_COLOR colour;
    float sx;
    float x;
    float y;
    int first_vertex;
    int vertex_count;
};

// The list: what each draw makes, and beside it in batch, under the same
// index, its box and texture and the order of the draws.
struct draw_plan {
    std::array<draw_op, DRAW_OP_MAX> ops;
    draw_batch batch;
    int vertex_count;
    std::array<ALLEGRO_VERTEX, SHAPE_VERTEX_MAX> vertices;
};

// The lists are sized for the fullest frame that the layout allows, whatever
// the level holds, so running out is a fault in this file: it stops the
// program rather than leave draws out of the frame.
void require_room(int used, int capacity, const char* what) {
    if (used < capacity) {
        return;
    }
    std::printf("%s(%d): a frame needs more than the %d %s that its list holds.\n", __FILE_NAME__,
                __LINE__, capacity, what);
    std::fflush(stdout);
    std::abort();
}

// The texture that Allegro binds for a bitmap: a sub-bitmap draws from its parent.
const void* bitmap_texture(ALLEGRO_BITMAP* bitmap) {
    ALLEGRO_BITMAP* parent = al_get_parent_bitmap(bitmap);
    return parent != nullptr ? parent : bitmap;
}

// Appends a draw with the box it can touch and the texture it binds (null
// for none to share).
draw_op* plan_add(draw_plan* plan, op_kind kind, const void* texture, int x0, int y0, int x1,
                  int y1) {
    require_room(plan->batch.count, DRAW_OP_MAX, "draws");
    const auto i = static_cast<std::size_t>(plan->batch.count);
    batch_add(&plan->batch, texture, x0, y0, x1, y1); // room checked above
    plan->ops[i] = {};
    plan->ops[i].kind = kind;
    return &plan->ops[i];
}

void plan_region(draw_plan* plan, ALLEGRO_BITMAP* bitmap, float sx, int x, int y) {
    draw_op* op =
        plan_add(plan, OP_REGION, bitmap_texture(bitmap), x, y, x + TILE_SIZE, y + TILE_SIZE);
    op->bitmap = bitmap;
    op->sx = sx;
    op->x = as_float(x);
    op->y = as_float(y);
}

void plan_bitmap(draw_plan* plan, ALLEGRO_BITMAP* bitmap, int x, int y) {
    draw_op* op = plan_add(plan, OP_BITMAP, bitmap_texture(bitmap), x, y,
                           x + al_get_bitmap_width(bitmap), y + al_get_bitmap_height(bitmap));
    op->bitmap = bitmap;
    op->x = as_float(x);
    op->y = as_float(y);
}

// The box of a text is the font's bounding box of it, placed where
// al_draw_text puts the text. One pixel more on every side covers a centred
// text's fractional start.
void plan_text(draw_plan* plan, ALLEGRO_FONT* font, ALLEGRO_COLOR colour, float x, float y,
               int flags, const char* text) {
    const float start = (flags & ALLEGRO_ALIGN_CENTRE) != 0
                            ? x - as_float(al_get_text_width(font, text)) / 2.0f
                            : x;
    int bbx = 0;
    int bby = 0;
    int bbw = 0;
    int bbh = 0;
    al_get_text_dimensions(font, text, &bbx, &bby, &bbw, &bbh);
    const float x0 = start + as_float(bbx);
    const float y0 = y + as_float(bby);
    draw_op* op = plan_add(plan, OP_TEXT, font, static_cast<int>(std::floor(x0)) - 1,
                           static_cast<int>(std::floor(y0)) - 1,
                           static_cast<int>(std::ceil(x0 + as_float(bbw))) + 1,
                           static_cast<int>(std::ceil(y0 + as_float(bbh))) + 1);
    op->text = text;
    op->text_flags = flags;
    op->colour = colour;
    op->x = x;
    op->y = y;
}

// A label: left-aligned, its top-left corner at (x, y).
void plan_label(draw_plan* plan, const asset_set* assets, ALLEGRO_COLOR colour, int x, int y,
                const char* text) {
    plan_text(plan, assets->font, colour, as_float(x), as_float(y), 0, text);
}

// A button whose state is out of range draws nothing; it keeps its place in
// the list, where button_draw logs it.
void plan_button(draw_plan* plan, const button* b) {
    const bool drawn = b->state >= BUTTON_NORMAL && b->state <= BUTTON_PRESSED;
    draw_op* op = drawn ? plan_add(plan, OP_BUTTON,
                                   bitmap_texture(b->frames[static_cast<std::size_t>(b->state)]),
                                   b->x, b->y, b->x + b->width, b->y + b->height)
                        : plan_add(plan, OP_BUTTON, nullptr, 0, 0, 0, 0);
    op->widget = b;
}

void push_vertex(draw_plan* plan, float x, float y, ALLEGRO_COLOR colour) {
    require_room(plan->vertex_count, SHAPE_VERTEX_MAX, "shape vertices");
    ALLEGRO_VERTEX* v = &plan->vertices[static_cast<std::size_t>(plan->vertex_count++)];
    *v = {};
    v->x = x;
    v->y = y;
    v->color = colour;
}

// The two triangles of al_draw_line's thick line, in its fan's order.
void push_line(draw_plan* plan, float x1, float y1, float x2, float y2, ALLEGRO_COLOR colour) {
    const float len = hypotf(x2 - x1, y2 - y1);
    const float tx = 0.5f * LINE_THICKNESS * (y2 - y1) / len;
    const float ty = 0.5f * LINE_THICKNESS * -(x2 - x1) / len;
    const float fan[4][2] = {
        {x1 + tx, y1 + ty}, {x1 - tx, y1 - ty}, {x2 - tx, y2 - ty}, {x2 + tx, y2 + ty}};
    for (int i = 1; i <= 2; ++i) {
        push_vertex(plan, fan[0][0], fan[0][1], colour);
        push_vertex(plan, fan[i][0], fan[i][1], colour);
        push_vertex(plan, fan[i + 1][0], fan[i + 1][1], colour);
    }
}

// The eight triangles of al_draw_rectangle's thick outline, in its strip's order.
void push_rectangle(draw_plan* plan, float x1, float y1, float x2, float y2, ALLEGRO_COLOR colour) {
    const float t = LINE_THICKNESS / 2.0f;
    const float strip[10][2] = {
        {x1 - t, y1 - t}, {x1 + t, y1 + t}, {x2 + t, y1 - t}, {x2 - t, y1 + t}, {x2 + t, y2 + t},
        {x2 - t, y2 - t}, {x1 - t, y2 + t}, {x1 + t, y2 - t}, {x1 - t, y1 - t}, {x1 + t, y1 + t}};
    for (int i = 0; i < 8; ++i) {
        const int a = (i % 2 == 0) ? i : i + 1;
        const int b = (i % 2 == 0) ? i + 1 : i;
        push_vertex(plan, strip[a][0], strip[a][1], colour);
        push_vertex(plan, strip[b][0], strip[b][1], colour);
        push_vertex(plan, strip[i + 2][0], strip[i + 2][1], colour);
    }
}

// Closes the vertices pushed since first into one shape draw.
void plan_shape(draw_plan* plan, int first) {
    float x0 = as_float(plan->batch.target_width);
    float y0 = as_float(plan->batch.target_height);
    float x1 = 0.0f;
    float y1 = 0.0f;
    for (int i = first; i < plan->vertex_count; ++i) {
        const ALLEGRO_VERTEX* v = &plan->vertices[static_cast<std::size_t>(i)];
        x0 = std::min(x0, v->x);
        y0 = std::min(y0, v->y);
        x1 = std::max(x1, v->x);
        y1 = std::max(y1, v->y);
    }
    draw_op* op =
        plan_add(plan, OP_SHAPE, nullptr, static_cast<int>(std::floor(x0)) - 1,
                 static_cast<int>(std::floor(y0)) - 1, static_cast<int>(std::ceil(x1)) + 1,
                 static_cast<int>(std::ceil(y1)) + 1);
    op->first_vertex = first;
    op->vertex_count = plan->vertex_count - first;
}

// The frame's count of the level's pills, also those whose value lies past the
// pill sprites and so draws nothing. Only a frame sets it; a Save counts anew.
void recount_pills(map_record* map) {
    map->pill_count = map_count_pills(map);
}

// Writes down the frame in the layout's order.
void plan_frame(draw_plan* plan, const editor* ed, const asset_set* assets) {
    const map_record* map = &ed->map;
    const button_panel* panel = &ed->panel;
    const bool background = background_shown(ed);
    const float bsx = background_sx(map);
    ALLEGRO_BITMAP* sheet = current_sheet(map, assets);

    plan_text(plan, assets->font, white(), as_float(TITLE_X), as_float(TITLE_Y),
              ALLEGRO_ALIGN_CENTRE, TITLE_TEXT);
    for (int r = 0; background && r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            plan_region(plan, assets->background_strip, bsx, cell_left(c), cell_top(r));
        }
    }
    for (int r = 0; r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            const map_cell* cell =
                &map->cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const cell_look look = look_of_cell(cell, sheet, assets);
            if (look.bitmap != nullptr && look.whole) {
                plan_bitmap(plan, look.bitmap, cell_left(c), cell_top(r));
            } else if (look.bitmap != nullptr) {
                plan_region(plan, look.bitmap, look.sx, cell_left(c), cell_top(r));
            }
        }
    }
    for (int i = 0; i < ENTITY_COUNT; ++i) {
        const grid_pos* pos = entity_slot(map, i);
        if (entity_shown(pos)) {
            plan_bitmap(plan, entity_sprite(assets, i), entity_left(pos), entity_top(pos));
        }
    }

    const int grid_first = plan->vertex_count;
    push_rectangle(plan, as_float(GRID_LEFT), as_float(GRID_TOP), as_float(GRID_RIGHT),
                   as_float(GRID_BOTTOM), white());
    for (int k = 0; ed->state.show_grid && k < VERTICAL_LINE_COUNT; ++k) {
        const float x = as_float(vertical_line_x(k));
        push_line(plan, x, as_float(GRID_TOP), x, as_float(GRID_BOTTOM), white());
    }
    for (int k = 0; ed->state.show_grid && k < HORIZONTAL_LINE_COUNT; ++k) {
        const float y = as_float(horizontal_line_y(k));
        push_line(plan, as_float(GRID_LEFT), y, as_float(GRID_RIGHT), y, white());
    }
    plan_shape(plan, grid_first);

    plan_button(plan, &panel->new_level);
    plan_button(plan, &panel->load);
    plan_button(plan, &panel->save);
    plan_button(plan, &panel->quit);
    plan_button(plan, &panel->grid);
    plan_button(plan, &panel->validate);
    plan_button(plan, &panel->player);
    plan_label(plan, assets, white(), PLAYER_LABEL_X, PLAYER_LABEL_Y, PLAYER_LABEL);
    for (int i = 0; i < GHOST_COUNT; ++i) {
        const auto g = static_cast<std::size_t>(i);
        plan_button(plan, &panel->ghosts[g]);
        plan_label(plan, assets, assets->label_colours[g], ghost_label_x(i), GHOST_LABEL_Y,
                   GHOST_LABEL);
    }
    plan_button(plan, &panel->pickup);
    plan_label(plan, assets, white(), PICKUP_LABEL_X, PICKUP_LABEL_Y, PICKUP_LABEL);
    plan_button(plan, &panel->left_arrow);

    for (int k = 0; background && k < LINE_TILE_COUNT; ++k) {
        plan_region(plan, assets->background_strip, bsx, STRIP_LEFT + TILE_SIZE * k, STRIP_TOP);
    }
    if (sheet != nullptr) {
        plan_bitmap(plan, sheet, STRIP_LEFT, STRIP_TOP);
    }
    const int strip_first = plan->vertex_count;
    push_rectangle(plan, as_float(STRIP_LEFT), as_float(STRIP_TOP), as_float(STRIP_RIGHT),
                   as_float(STRIP_BOTTOM), tool_outline_colour(ed->state.mode == MODE_LINES));
    plan_shape(plan, strip_first);

    plan_button(plan, &panel->right_arrow);
    plan_button(plan, &panel->sym_x);
    plan_label(plan, assets, white(), SYM_LABEL_X, SYM_X_LABEL_Y, SYM_X_LABEL);
    plan_button(plan, &panel->sym_y);
    plan_label(plan, assets, white(), SYM_LABEL_X, SYM_Y_LABEL_Y, SYM_Y_LABEL);

    for (int pr = 0; pr < PALETTE_ROWS; ++pr) {
        for (int pc = 0; pc < PALETTE_COLS; ++pc) {
            if (background) {
                plan_region(plan, assets->background_strip, bsx, palette_left(pc), palette_top(pr));
            }
            plan_bitmap(plan,
                        assets->pill_sprites[static_cast<std::size_t>(PALETTE_COLS * pr + pc)],
                        palette_left(pc), palette_top(pr));
        }
    }
    const int palette_first = plan->vertex_count;
    push_rectangle(plan, as_float(PALETTE_LEFT), as_float(PALETTE_TOP), as_float(PALETTE_RIGHT),
                   as_float(PALETTE_BOTTOM), tool_outline_colour(ed->state.mode == MODE_PILLS));
    const int sx = palette_left(ed->state.pill_col);
    const int sy = palette_top(ed->state.pill_row);
    push_rectangle(plan, as_float(sx), as_float(sy), as_float(sx + SELECTION_SIZE),
                   as_float(sy + SELECTION_SIZE), white());
    plan_shape(plan, palette_first);
}

// Makes one draw; a shape leaves held drawing so that it lands after what
// has been batched before it.
void run_op(const draw_plan* plan, const draw_op* op, const asset_set* assets) {
    switch (op->kind) {
    case OP_REGION:
        al_draw_bitmap_region(op->bitmap, op->sx, 0.0f, as_float(TILE_SIZE), as_float(TILE_SIZE),
                              op->x, op->y, 0);
        break;
    case OP_BITMAP:
        al_draw_bitmap(op->bitmap, op->x, op->y, 0);
        break;
    case OP_TEXT:
        al_draw_text(assets->font, op->colour, op->x, op->y, op->text_flags, op->text);
        break;
    case OP_BUTTON:
        button_draw(op->widget);
        break;
    case OP_SHAPE:
        al_hold_bitmap_drawing(false);
        al_draw_prim(&plan->vertices[static_cast<std::size_t>(op->first_vertex)], nullptr, nullptr,
                     0, op->vertex_count, ALLEGRO_PRIM_TRIANGLE_LIST);
        al_hold_bitmap_drawing(true);
        break;
    }
}

// Replays the list under held drawing in the batch's order.
void run_plan(draw_plan* plan, const asset_set* assets) {
    batch_order(&plan->batch);
    const bool held = al_is_bitmap_drawing_held();
    al_hold_bitmap_drawing(true);
    for (int n = 0; n < plan->batch.count; ++n) {
        const std::uint16_t index = plan->batch.order[static_cast<std::size_t>(n)];
        run_op(plan, &plan->ops[index], assets);
    }
    al_hold_bitmap_drawing(held);
}

} // namespace

void draw_screen(editor* ed, const asset_set* assets) {
    draw_plan plan;
    plan.vertex_count = 0;
    ALLEGRO_BITMAP* target = al_get_target_bitmap();
    batch_start(&plan.batch, al_get_bitmap_width(target), al_get_bitmap_height(target));
    recount_pills(&ed->map);
    // Measuring the texts may cache glyphs, which must happen before holding.
    plan_frame(&plan, ed, assets);
    al_clear_to_color(clear_colour());
    run_plan(&plan, assets);
}

void draw_frame(editor* ed, const asset_set* assets, ALLEGRO_DISPLAY* display) {
    al_set_target_bitmap(al_get_backbuffer(display));
    draw_screen(ed, assets);
    al_flip_display();
}
