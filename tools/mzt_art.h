// The asset generator's drawings: each fills a memory bitmap of the given size.
#pragma once

#include "mzl_gui.h"
#include "mzo_layout.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

inline constexpr int LINE_SHEET_W = TILE_SIZE * LINE_TILE_COUNT;
inline constexpr int LINE_SHEET_H = TILE_SIZE;
inline constexpr int SPRITE_PX = SPRITE_SIZE;
inline constexpr int PLAYER_FRAMES = 2;
inline constexpr int BACKGROUND_TILES = 10;
inline constexpr int HAND_PX = 32;
inline constexpr int ICON_PX = 48;
inline constexpr int COMMAND_W = 256; // command button frame
inline constexpr int COMMAND_H = 64;
inline constexpr int TOGGLE_PX = 30; // toggle box frame
inline constexpr int ARROW_W = 30;   // arrow button frame
inline constexpr int ARROW_H = 32;

// Line style n (0..19): 16 tiles of 32 x 32, tile t drawing the links of t.
bool draw_line_sheet(ALLEGRO_BITMAP* sheet, int style);

// The 40 pills, 8 columns by 5 rows of 32 x 32 tiles.
bool draw_pill_sheet(ALLEGRO_BITMAP* sheet);

// The chomping player: mouth half shut at (0, 0), open at (50, 0).
bool draw_player_sheet(ALLEGRO_BITMAP* sheet);

// The four ghosts one below the other: red, green, yellow, magenta.
bool draw_ghost_sheet(ALLEGRO_BITMAP* sheet);

// The pickup, a golden key, in the top-left 50 x 50 square.
bool draw_pickup_sheet(ALLEGRO_BITMAP* sheet);

// A row of dark 32 x 32 background tiles that repeat seamlessly.
bool draw_background_strip(ALLEGRO_BITMAP* strip);

// The pointing hand; its fingertip is the top-left pixel.
bool draw_hand(ALLEGRO_BITMAP* hand);

// The window icon.
bool draw_icon(ALLEGRO_BITMAP* icon);

// A command button: three frames (normal, hover, pressed) carrying the word.
bool draw_command_button(ALLEGRO_BITMAP* image, const ALLEGRO_FONT* font, const char* word);

// The toggle box: empty, highlighted, ticked.
bool draw_toggle_button(ALLEGRO_BITMAP* image);

// An arrow button pointing left or right, in three frames.
bool draw_arrow_button(ALLEGRO_BITMAP* image, bool right);
