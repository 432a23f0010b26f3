// Generated stand-ins for the archive's images, font and buttons, and sample levels.
#pragma once

#include "mzo_assets.h"
#include "mzo_editor.h"
#include "mzo_layout.h"

// The colour that the synthetic sprites carry at their corner pixels, and
// that no other synthetic pixel has.
inline constexpr unsigned char MARKER_RED = 0;
inline constexpr unsigned char MARKER_GREEN = 0;
inline constexpr unsigned char MARKER_BLUE = 255;

// Makes every asset of the frame and 16 buttons from generated bitmaps with
// distinct, partly transparent patterns; the font is Lato Black when it is
// installed, else Allegro's built-in font. Must run after the display exists.
bool synthetic_assets_make(asset_set* assets, button_panel* panel);

// Releases what synthetic_assets_make made; safe on a zeroed record.
void synthetic_assets_destroy(asset_set* assets, button_panel* panel);

// Fills the level so that a frame costs the most: every cell filled with
// pills of all kinds and path tiles mixed, all six entities on the grid.
void worst_case_level(map_record* map);

// Sets every button of the panel to one state.
void panel_set_state(button_panel* panel, button_state state);
