// The images and the font that the editor draws, loaded once at start-up.
#pragma once

#include "mzl_map.h"
#include "mzo_layout.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

#include <array>

// Handles of every loaded asset; each is null until it is made.
struct asset_set {
    ALLEGRO_BITMAP* hand_bitmap;
    ALLEGRO_MOUSE_CURSOR* hand_cursor;
    std::array<ALLEGRO_BITMAP*, LINE_STYLE_COUNT> line_sheets;
    ALLEGRO_BITMAP* pill_sheet;
    std::array<ALLEGRO_BITMAP*, PILL_KIND_COUNT> pill_sprites;
    ALLEGRO_BITMAP* player_sheet;
    ALLEGRO_BITMAP* player_sprite;
    ALLEGRO_BITMAP* ghost_sheet;
    std::array<ALLEGRO_BITMAP*, GHOST_COUNT> ghost_sprites;
    ALLEGRO_BITMAP* pickup_sheet;
    ALLEGRO_BITMAP* pickup_sprite;
    ALLEGRO_BITMAP* background_strip;
    ALLEGRO_FONT* font;
    std::array<ALLEGRO_COLOR, GHOST_COUNT> label_colours;
};

// Whole tiles in a background strip: the backgrounds the wheel steps over and
// a frame may show. None without a strip.
inline int background_tile_count(ALLEGRO_BITMAP* strip) {
    return strip != nullptr ? al_get_bitmap_width(strip) / TILE_SIZE : 0;
}
