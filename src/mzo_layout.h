// The editor's screen layout, in pixels of its 1024 x 768 window from the
// top-left corner: the title, the level grid, the panel's 16 buttons and
// their labels, the line-style strip and the pill palette, and the sizes of
// the tiles and sprites that fill them. The editor, the asset generator and
// the frame benchmark all place things from here. Constants only.
#pragma once

#include "mzl_map.h"

inline constexpr int SCREEN_WIDTH = 1024;
inline constexpr int SCREEN_HEIGHT = 768;

inline constexpr int TILE_SIZE = 32;       // line-style, pill and background tiles
inline constexpr int SPRITE_SIZE = 50;     // player, ghost and pickup sprites
inline constexpr int LINE_TILE_COUNT = 16; // tiles in one line-style sheet, one per link mask

// The title is centred on its x.
inline constexpr int TITLE_X = 512;
inline constexpr int TITLE_Y = 6;

// The level grid.
inline constexpr int GRID_LEFT = 12;
inline constexpr int GRID_TOP = 48;
inline constexpr int CELL_SIZE = 32;
inline constexpr int GRID_RIGHT = GRID_LEFT + GRID_COLS * CELL_SIZE; // 748
inline constexpr int GRID_BOTTOM = GRID_TOP + GRID_ROWS * CELL_SIZE; // 592
// A sprite stands this far up and left of its cell's corner, centred on the cell.
inline constexpr int SPRITE_OFFSET = (SPRITE_SIZE - CELL_SIZE) / 2;

// The panel's buttons, by their top-left corner; their extents come from
// their images.
inline constexpr int COMMAND_LEFT = 759; // New, Load, Save, Quit, Grid, Validate
inline constexpr int COMMAND_TOP = 48;
inline constexpr int COMMAND_STEP = 72;
inline constexpr int TOOL_ROW_TOP = 612;  // Player and the ghosts
inline constexpr int TOOL_ROW2_TOP = 662; // Pickup/Tool and SymX
inline constexpr int ARROW_ROW_TOP = 712; // the arrows and SymY
inline constexpr int PLAYER_LEFT = 12;
inline constexpr int PICKUP_LEFT = 12;
inline constexpr int SYM_LEFT = 600;
inline constexpr int GHOST_LEFT = 168;
inline constexpr int GHOST_STEP = 156;
inline constexpr int LEFT_ARROW_LEFT = 6;
inline constexpr int RIGHT_ARROW_LEFT = 552;

// The labels' top-left corners: fixed numbers, not offsets from the buttons.
inline constexpr int PLAYER_LABEL_X = 45;
inline constexpr int PLAYER_LABEL_Y = 612;
inline constexpr int GHOST_LABEL_X = 202;
inline constexpr int GHOST_LABEL_STEP = 156;
inline constexpr int GHOST_LABEL_Y = 612;
inline constexpr int PICKUP_LABEL_X = 45;
inline constexpr int PICKUP_LABEL_Y = 662;
inline constexpr int SYM_LABEL_X = 634;
inline constexpr int SYM_X_LABEL_Y = 661;
inline constexpr int SYM_Y_LABEL_Y = 711;

// The line-style strip; its outline ends at the strip's far edges.
inline constexpr int STRIP_LEFT = 38;
inline constexpr int STRIP_TOP = 712;
inline constexpr int STRIP_RIGHT = STRIP_LEFT + LINE_TILE_COUNT * TILE_SIZE; // 550
inline constexpr int STRIP_BOTTOM = STRIP_TOP + TILE_SIZE;                   // 744

// The pill palette. Its outline and the selection box end one pixel beyond
// the tiles.
inline constexpr int PALETTE_COLS = 8;
inline constexpr int PALETTE_ROWS = 5;
static_assert(PALETTE_COLS * PALETTE_ROWS == PILL_KIND_COUNT);
inline constexpr int PALETTE_LEFT = 762;
inline constexpr int PALETTE_TOP = 600;
inline constexpr int PALETTE_RIGHT = PALETTE_LEFT + PALETTE_COLS * TILE_SIZE + 1; // 1019
inline constexpr int PALETTE_BOTTOM = PALETTE_TOP + PALETTE_ROWS * TILE_SIZE + 1; // 761
inline constexpr int SELECTION_SIZE = TILE_SIZE + 1;

// Where a click counts: the insides of the strip's and the palette's
// outlines, both ends included. The palette's extent follows from its tile
// count, so a click inside can only name a pill that exists.
inline constexpr int STRIP_CLICK_LEFT = STRIP_LEFT + 1;     // 39
inline constexpr int STRIP_CLICK_TOP = STRIP_TOP + 1;       // 713
inline constexpr int STRIP_CLICK_RIGHT = STRIP_RIGHT - 1;   // 549
inline constexpr int STRIP_CLICK_BOTTOM = STRIP_BOTTOM - 1; // 743
inline constexpr int PALETTE_CLICK_LEFT = PALETTE_LEFT + 1; // 763
inline constexpr int PALETTE_CLICK_TOP = PALETTE_TOP + 1;   // 601
inline constexpr int PALETTE_CLICK_RIGHT =
    PALETTE_CLICK_LEFT + PALETTE_COLS * TILE_SIZE - 1; // 1018
inline constexpr int PALETTE_CLICK_BOTTOM = PALETTE_CLICK_TOP + PALETTE_ROWS * TILE_SIZE - 1; // 760
