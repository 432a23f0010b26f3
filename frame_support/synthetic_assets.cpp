// Generated stand-ins for the archive's images, font and buttons, and sample levels.
#include "synthetic_assets.h"

#include "mzo_panel.h"

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstddef>
#include <cstdint>

namespace {

// Tried first; when it cannot be loaded, Allegro's built-in font is used instead.
constexpr char LATO_BLACK[] = "/usr/share/fonts/truetype/lato/Lato-Black.ttf";
// The same size the archive font is loaded at.
constexpr int FONT_SIZE = -32;

// Frame sizes of the synthetic button images: command buttons, the toggle
// buttons' Button.png and the arrows.
constexpr int COMMAND_WIDTH = 96;
constexpr int COMMAND_HEIGHT = 64;
constexpr int TOGGLE_SIZE = 32;
constexpr int ARROW_SIZE = 32;

// Pattern channels stay below this, so white and the marker never occur by chance.
constexpr unsigned CHANNEL_LIMIT = 200;

// Fills a bitmap with a pattern of its own seed: opaque, half and fully
// transparent patches, premultiplied as Allegro expects; with marked, the
// four corner pixels get the opaque marker colour.
bool pattern_fill(ALLEGRO_BITMAP* bitmap, unsigned seed, bool marked) {
    // ABGR_8888_LE stores red, green, blue and alpha in that byte order, as px[0] to px[3] assume;
    // a write-only lock leaves pixels undefined, so every pixel is written below.
    ALLEGRO_LOCKED_REGION* lr =
        al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_WRITEONLY);
    if (lr == nullptr) {
        return false;
    }
    const int w = al_get_bitmap_width(bitmap);
    const int h = al_get_bitmap_height(bitmap);
    for (int y = 0; y < h; ++y) {
        auto* row =
            static_cast<unsigned char*>(lr->data) + static_cast<std::ptrdiff_t>(y) * lr->pitch;
        for (int x = 0; x < w; ++x) {
            const unsigned ux = static_cast<unsigned>(x);
            const unsigned uy = static_cast<unsigned>(y);
            // Mixes x, y and seed into one word, so neighbouring pixels and different seeds get
            // unrelated channels.
            unsigned hash = (ux * 73856093u) ^ (uy * 19349663u) ^ ((seed + 1u) * 83492791u);
            hash ^= hash >> 13;
            hash *= 0x5bd1e995u;
            hash ^= hash >> 15;
            // Patches five pixels wide and three high cycle through six classes: class 0 is
            // transparent, 1 half and 2 to 5 opaque; pixel (0, 0) with seed 1 is class 1, alpha
            // 128.
            const unsigned patch = (ux / 5u + uy / 3u + seed) % 6u;
            const unsigned alpha = patch == 0 ? 0u : (patch == 1 ? 128u : 255u);
            unsigned char* px = row + 4 * x;
            // True only for the four corners, since both axes are checked.
            const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
            if (marked && corner) {
                px[0] = MARKER_RED;
                px[1] = MARKER_GREEN;
                px[2] = MARKER_BLUE;
                px[3] = 255;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Each channel is 16 to 199 before premultiplying: value 100 at alpha 128 stores
                // 50. Red is at least 8 at alpha 128, so the marker's zero red with full alpha
                // cannot arise elsewhere.
                const unsigned value = 16u + ((hash >> (8 * c)) & 0xffu) % (CHANNEL_LIMIT - 16u);
                px[c] = static_cast<unsigned char>(value * alpha / 255u);
            }
            px[3] = static_cast<unsigned char>(alpha);
        }
    }
    al_unlock_bitmap(bitmap);
    return true;
}

ALLEGRO_BITMAP* pattern_bitmap(int w, int h, unsigned seed, bool marked) {
    ALLEGRO_BITMAP* bitmap = al_create_bitmap(w, h);
    // A failed fill destroys the bitmap, so a caller only ever sees null.
    if (bitmap != nullptr && !pattern_fill(bitmap, seed, marked)) {
        al_destroy_bitmap(bitmap);
        return nullptr;
    }
    return bitmap;
}

// A button with a three-frame image of its own, each frame a different pattern.
bool fake_button(button* b, bool toggle, int x, int y, int w, int h, unsigned seed) {
    *b = {};
    b->x = x;
    b->y = y;
    b->width = w;
    b->height = h;
    b->toggle = toggle;
    // All frames live in one bitmap stacked vertically; frame s is the sub-bitmap at y = s * h.
    b->image = pattern_bitmap(w, BUTTON_FRAME_COUNT * h, seed, false);
    if (b->image == nullptr) {
        return false;
    }
    for (int s = 0; s < BUTTON_FRAME_COUNT; ++s) {
        b->frames[static_cast<std::size_t>(s)] = al_create_sub_bitmap(b->image, 0, s * h, w, h);
        // On failure the image and earlier frames stay in the record, where
        // synthetic_assets_destroy releases them through button_destroy.
        if (b->frames[static_cast<std::size_t>(s)] == nullptr) {
            return false;
        }
    }
    return true;
}

void destroy_bitmap(ALLEGRO_BITMAP** bitmap) {
    // The pointer is nulled after destroying, so a second call does nothing.
    if (*bitmap != nullptr) {
        al_destroy_bitmap(*bitmap);
        *bitmap = nullptr;
    }
}

} // namespace

bool synthetic_assets_make(asset_set* assets, button_panel* panel) {
    *assets = {};
    *panel = {};
    // Each bitmap and button takes the next seed, so no two of them share a pattern.
    unsigned seed = 1;
    bool ok = true;
    // Failures are recorded in ok but later bitmaps are still made; the button calls below
    // short-circuit instead.
    for (ALLEGRO_BITMAP*& sheet : assets->line_sheets) {
        sheet = pattern_bitmap(LINE_TILE_COUNT * TILE_SIZE, TILE_SIZE, seed++, false);
        ok = ok && sheet != nullptr;
    }
    for (ALLEGRO_BITMAP*& pill : assets->pill_sprites) {
        pill = pattern_bitmap(TILE_SIZE, TILE_SIZE, seed++, false);
        ok = ok && pill != nullptr;
    }
    // Only the sprites carry the corner marker; sheets, pills and the strip do not.
    assets->player_sprite = pattern_bitmap(SPRITE_SIZE, SPRITE_SIZE, seed++, true);
    ok = ok && assets->player_sprite != nullptr;
    for (ALLEGRO_BITMAP*& ghost : assets->ghost_sprites) {
        ghost = pattern_bitmap(SPRITE_SIZE, SPRITE_SIZE, seed++, true);
        ok = ok && ghost != nullptr;
    }
    assets->pickup_sprite = pattern_bitmap(SPRITE_SIZE, SPRITE_SIZE, seed++, true);
    ok = ok && assets->pickup_sprite != nullptr;
    // Three whole tiles and a part tile, as a strip that is not a multiple of 32.
    assets->background_strip = pattern_bitmap(3 * TILE_SIZE + 4, TILE_SIZE, seed++, false);
    ok = ok && assets->background_strip != nullptr;
    assets->font = al_load_ttf_font(LATO_BLACK, FONT_SIZE, 0);
    if (assets->font == nullptr) {
        assets->font = al_create_builtin_font();
    }
    ok = ok && assets->font != nullptr;
    assets->label_colours = {al_map_rgb_f(1, 0, 0), al_map_rgb_f(0, 1, 0), al_map_rgb_f(1, 1, 0),
                             al_map_rgb_f(1, 0, 1)};

    // Command buttons stack down one column, COMMAND_STEP apart from COMMAND_TOP.
    button* commands[] = {&panel->new_level, &panel->load, &panel->save,
                          &panel->quit,      &panel->grid, &panel->validate};
    for (int i = 0; i < 6; ++i) {
        ok = ok && fake_button(commands[i], false, COMMAND_LEFT, COMMAND_TOP + COMMAND_STEP * i,
                               COMMAND_WIDTH, COMMAND_HEIGHT, seed++);
    }
    ok = ok && fake_button(&panel->left_arrow, false, LEFT_ARROW_LEFT, ARROW_ROW_TOP, ARROW_SIZE,
                           ARROW_SIZE, seed++);
    ok = ok && fake_button(&panel->right_arrow, false, RIGHT_ARROW_LEFT, ARROW_ROW_TOP, ARROW_SIZE,
                           ARROW_SIZE, seed++);
    ok = ok && fake_button(&panel->player, true, PLAYER_LEFT, TOOL_ROW_TOP, TOGGLE_SIZE,
                           TOGGLE_SIZE, seed++);
    ok = ok && fake_button(&panel->sym_x, true, SYM_LEFT, TOOL_ROW2_TOP, TOGGLE_SIZE, TOGGLE_SIZE,
                           seed++);
    ok = ok && fake_button(&panel->sym_y, true, SYM_LEFT, ARROW_ROW_TOP, TOGGLE_SIZE, TOGGLE_SIZE,
                           seed++);
    for (int g = 0; g < GHOST_COUNT; ++g) {
        ok = ok && fake_button(&panel->ghosts[static_cast<std::size_t>(g)], true,
                               GHOST_LEFT + GHOST_STEP * g, TOOL_ROW_TOP, TOGGLE_SIZE, TOGGLE_SIZE,
                               seed++);
    }
    ok = ok && fake_button(&panel->pickup, true, PICKUP_LEFT, TOOL_ROW2_TOP, TOGGLE_SIZE,
                           TOGGLE_SIZE, seed++);
    return ok;
}

void synthetic_assets_destroy(asset_set* assets, button_panel* panel) {
    // Buttons are released first, then the bitmaps, each pointer set back to null.
    for (button* b : panel_creation_order(panel)) {
        button_destroy(b);
    }
    for (ALLEGRO_BITMAP*& sheet : assets->line_sheets) {
        destroy_bitmap(&sheet);
    }
    for (ALLEGRO_BITMAP*& pill : assets->pill_sprites) {
        destroy_bitmap(&pill);
    }
    destroy_bitmap(&assets->player_sprite);
    for (ALLEGRO_BITMAP*& ghost : assets->ghost_sprites) {
        destroy_bitmap(&ghost);
    }
    destroy_bitmap(&assets->pickup_sprite);
    destroy_bitmap(&assets->background_strip);
    if (assets->font != nullptr) {
        al_destroy_font(assets->font);
        assets->font = nullptr;
    }
}

void worst_case_level(map_record* map) {
    map_init(map);
    for (int r = 0; r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            map_cell* cell = &map->cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const int n = r * GRID_COLS + c;
            // By index n = r * GRID_COLS + c, two of every three cells hold pills; cell 0 is a
            // path tile of value 1.
            cell->pill = n % 3 != 0;
            // Pill kinds step by 7 modulo PILL_KIND_COUNT, so neighbouring pills differ; path
            // values cycle from 1 to PATH_VALUE_MAX.
            cell->value = static_cast<std::uint8_t>(cell->pill ? 1 + (n * 7) % PILL_KIND_COUNT
                                                               : 1 + n % PATH_VALUE_MAX);
        }
    }
    // A nonzero style and background, so neither image is read from its start.
    map->line_style = 3;
    map->background = 1;
    // Every entity gets a distinct cell inside the grid, so each one is drawn.
    map->player = {4, 3};
    map->ghosts = {grid_pos{10, 8}, grid_pos{11, 8}, grid_pos{12, 8}, grid_pos{13, 9}};
    map->pickup = {18, 14};
}

void panel_set_state(button_panel* panel, button_state state) {
    for (button* b : panel_creation_order(panel)) {
        b->state = state;
    }
}
