// Screen rendering: the whole window, drawn anew in every frame.
#pragma once

#include "mzo_assets.h"
#include "mzo_editor.h"

// Draws the whole frame on the display's back buffer, recounting the level's
// pills, and flips the display.
void draw_frame(editor* ed, const asset_set* assets, ALLEGRO_DISPLAY* display);
