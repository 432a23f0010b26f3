// The whole screen drawn one call at a time in the layout's literal order.
#pragma once

#include "mzo_assets.h"
#include "mzo_editor.h"

// The whole screen drawn one call at a time in the layout's literal order,
// with the layout's numbers written out: the reference that draw_screen must
// match pixel for pixel, and recount the level's pills as it does.
void draw_screen_in_order(editor* ed, const asset_set* assets);
