// Grid editing with the mouse: strokes, pills, entities, clearing, mirroring,
// the palette and strip clicks, the middle-button switch and the wheel.
#pragma once

#include "mzo_editor.h"

// Button-down: middle-button switch, grid press, palette click, strip click.
void grid_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Button-up: ends the stroke in both cursors.
void grid_mouse_up(editor* ed);

// Motion: stroke step, right clearing, wheel step.
void grid_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);
