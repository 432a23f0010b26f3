// The whole screen drawn one call at a time in the layout's literal order.
#include "reference_frame.h"

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>

#include <array>
#include <utility>

void draw_screen_in_order(editor* ed, const asset_set* assets) {
    map_record* map = &ed->map;
    const button_panel* panel = &ed->panel;
    ALLEGRO_FONT* font = assets->font;
    const ALLEGRO_COLOR white = al_map_rgb_f(1, 1, 1);
    const ALLEGRO_COLOR green = al_map_rgb_f(0, 1, 0);
    const ALLEGRO_COLOR red = al_map_rgb_f(1, 0, 0);
    // What a frame leaves out rather than read outside its images.
    const bool background = map->background < ed->background_count;
    // Source x of the chosen background tile in the strip: background 1 reads from x = 32.
    const auto bsx = static_cast<float>(32 * map->background);
    // An out-of-range style gives null, which skips the path tiles and the style preview below.
    ALLEGRO_BITMAP* sheet =
        map->line_style < LINE_STYLE_COUNT ? assets->line_sheets[map->line_style] : nullptr;
    const auto at = [](int n) { return static_cast<float>(n); };

    al_clear_to_color(al_map_rgb_f(0.3f, 0.15f, 0.0f));
    // Centred on x = 512, half the 1024-pixel width.
    al_draw_text(font, white, 512, 6, ALLEGRO_ALIGN_CENTRE, "Mzed 2");
    // Cell (r, c) has its top-left corner at (12 + 32c, 48 + 32r); every grid draw below uses this
    // mapping.
    for (int r = 0; background && r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            al_draw_bitmap_region(assets->background_strip, bsx, 0, 32, 32, at(12 + 32 * c),
                                  at(48 + 32 * r), 0);
        }
    }
    // Each pill cell with a nonzero value is counted, including values above PILL_VALUE_MAX that
    // draw nothing.
    map->pill_count = 0;
    for (int r = 0; r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            const map_cell* cell =
                &map->cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const int v = cell->value;
            if (v >= 1 && cell->pill) {
                ++map->pill_count;
                if (v <= PILL_VALUE_MAX) {
                    al_draw_bitmap(assets->pill_sprites[static_cast<std::size_t>(v - 1)],
                                   at(12 + 32 * c), at(48 + 32 * r), 0);
                }
            } else if (v >= 1 && v <= PATH_VALUE_MAX && sheet != nullptr) {
                // Path value v takes the v-th 32-pixel tile of the style's sheet: v = 5 reads from
                // x = 128.
                al_draw_bitmap_region(sheet, at(32 * (v - 1)), 0, 32, 32, at(12 + 32 * c),
                                      at(48 + 32 * r), 0);
            }
        }
    }
    // Listed in drawing order, so where sprites overlap the pickup covers the ghosts and the
    // ghosts cover the player.
    const std::array<std::pair<const grid_pos*, ALLEGRO_BITMAP*>, 2 + GHOST_COUNT> entities = {{
        {&map->player, assets->player_sprite},
        {&map->ghosts[0], assets->ghost_sprites[0]},
        {&map->ghosts[1], assets->ghost_sprites[1]},
        {&map->ghosts[2], assets->ghost_sprites[2]},
        {&map->ghosts[3], assets->ghost_sprites[3]},
        {&map->pickup, assets->pickup_sprite},
    }};
    for (const auto& [pos, sprite] : entities) {
        // An x at or beyond ENTITY_ABSENT marks an entity that is not placed; only x is checked.
        if (pos->x < ENTITY_ABSENT) {
            // A sprite is drawn 9 pixels left of and above its cell's corner: the player at (4, 3)
            // goes to (131, 135), the cell corner being (140, 144).
            al_draw_bitmap(sprite, at(32 * pos->x + 3), at(32 * pos->y + 39), 0);
        }
    }
    al_draw_rectangle(12, 48, 748, 592, white, 1);
    // Vertical lines run from x = 44 to 716 on the inner column boundaries; the border drawn just
    // before closes the outer edges at 12 and 748.
    for (int k = 0; ed->state.show_grid && k <= 21; ++k) {
        al_draw_line(at(44 + 32 * k), 48, at(44 + 32 * k), 592, white, 1);
    }
    // Horizontal lines run from y = 48 to 560, the first lying on the border's top edge.
    for (int k = 0; ed->state.show_grid && k <= 16; ++k) {
        al_draw_line(12, at(48 + 32 * k), 748, at(48 + 32 * k), white, 1);
    }

    // Buttons and labels keep this order because later draws cover earlier ones where they
    // overlap, and the grouped frame must produce the same pixels.
    button_draw(&panel->new_level);
    button_draw(&panel->load);
    button_draw(&panel->save);
    button_draw(&panel->quit);
    button_draw(&panel->grid);
    button_draw(&panel->validate);
    button_draw(&panel->player);
    al_draw_text(font, white, 45, 612, 0, "Player");
    for (int i = 0; i < GHOST_COUNT; ++i) {
        button_draw(&panel->ghosts[static_cast<std::size_t>(i)]);
        // Ghost labels sit 156 pixels apart from x = 202, each in the colour of its ghost from
        // label_colours.
        al_draw_textf(font, assets->label_colours[static_cast<std::size_t>(i)], at(202 + 156 * i),
                      612, 0, "Ghost");
    }
    button_draw(&panel->pickup);
    al_draw_text(font, white, 45, 662, 0, "Pickup/Tool");
    button_draw(&panel->left_arrow);

    // Sixteen tiles span x = 38 to 550 under the style preview, the same span as the frame drawn
    // around it.
    for (int k = 0; background && k < 16; ++k) {
        al_draw_bitmap_region(assets->background_strip, bsx, 0, 32, 32, at(38 + 32 * k), 712, 0);
    }
    if (sheet != nullptr) {
        // The whole sheet is drawn unclipped at (38, 712).
        al_draw_bitmap(sheet, 38, 712, 0);
    }
    // Green marks the line strip as the active mode, red otherwise; the palette frame below does
    // the same for pills.
    al_draw_rectangle(38, 712, 550, 744, ed->state.mode == MODE_LINES ? green : red, 1);

    button_draw(&panel->right_arrow);
    button_draw(&panel->sym_x);
    al_draw_text(font, white, 634, 661, 0, "SymX");
    button_draw(&panel->sym_y);
    al_draw_text(font, white, 634, 711, 0, "SymY");

    // The palette is five rows of eight: kind 8 * pr + pc sits at (762 + 32pc, 600 + 32pr), in the
    // same eight-per-row order as the pill sheet.
    for (int pr = 0; pr < 5; ++pr) {
        for (int pc = 0; pc < 8; ++pc) {
            if (background) {
                al_draw_bitmap_region(assets->background_strip, bsx, 0, 32, 32, at(762 + 32 * pc),
                                      at(600 + 32 * pr), 0);
            }
            al_draw_bitmap(assets->pill_sprites[static_cast<std::size_t>(8 * pr + pc)],
                           at(762 + 32 * pc), at(600 + 32 * pr), 0);
        }
    }
    al_draw_rectangle(762, 600, 1019, 761, ed->state.mode == MODE_PILLS ? green : red, 1);
    // The selection box is one pixel larger than a tile: pill_col 3 and pill_row 2 put it from
    // (858, 664) to (891, 697).
    const int sx = 762 + 32 * ed->state.pill_col;
    const int sy = 600 + 32 * ed->state.pill_row;
    al_draw_rectangle(at(sx), at(sy), at(sx + 33), at(sy + 33), white, 1);
}
