// Screen rendering: the whole window, drawn anew in every frame.
#pragma once

#include "mzo_assets.h"
#include "mzo_editor.h"

// Draws the whole frame on the display's back buffer, recounting the level's
// pills, and flips the display.
void draw_frame(editor* ed, const asset_set* assets, ALLEGRO_DISPLAY* display);

// Draws the whole screen on the current target without flipping, recounting
// the level's pills. Draws that touch disjoint pixels are grouped by texture
// under held drawing; every pixel receives its draws in the layout's order.
void draw_screen(editor* ed, const asset_set* assets);
