// The handlers the event loop dispatches to, one per event type.
#pragma once

#include "mzo_editor.h"

// The mouse state as it was at a mouse event: position and wheel from the
// event, the buttons from the tracker after it has taken in the event.
void mouse_state_at_event(mouse_tracker* tracker, const ALLEGRO_EVENT* event,
                          ALLEGRO_MOUSE_STATE* state);

// A mouse button down, button up or axes event: its handler, on the mouse
// state of that event.
void on_mouse_event(editor* ed, const ALLEGRO_EVENT* event);

// Mouse button down: the panel first, then the grid, on one mouse state.
void on_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Mouse button up: push buttons, cursor reset, then the one-shot release.
void on_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Mouse motion and wheel: the panel, then the grid drags and the wheel.
void on_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Key press: G, X and Y switch; true when the key asks to end (Escape).
bool on_key_down(editor* ed, int keycode);
