// Button panel: which buttons each mouse event updates, and their actions.
#pragma once

#include "mzo_editor.h"

// Button-down: updates all 16 buttons, each action right after its update.
void panel_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Button-up: updates the eight push buttons; runs no action.
void panel_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Button-up over the grid ends a one-shot tool and selects the line tool.
void panel_release_one_shot(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Motion: updates the push buttons and the toggles that are off.
void panel_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);
