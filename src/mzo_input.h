// The handlers the event loop dispatches to, one per event type.
#pragma once

#include "mzo_editor.h"

// Mouse button down: the panel first, then the grid, on one mouse state.
void on_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Mouse button up: push buttons, cursor reset, then the one-shot release.
void on_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Mouse motion and wheel: the panel, then the grid drags and the wheel.
void on_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Key press: G, X and Y switch; true when the key asks to end (Escape).
bool on_key_down(editor* ed, int keycode);
