// The handlers the event loop dispatches to, one per event type.
#pragma once

#include "mzo_editor.h"

// Takes a mouse event into the tracker; true when its handler runs. An event
// made_at_question runs none, and a button pressed then is held back: the
// handlers do not see it held, and its release runs no handler either, so a
// press meant for the question does not act once the question is gone.
bool mouse_tracker_take(mouse_tracker* tracker, const ALLEGRO_EVENT* event, bool made_at_question);

// The mouse state as it was at a mouse event that the tracker has taken in:
// position and wheel from the event, the held buttons less the held-back ones.
void mouse_state_at_event(const mouse_tracker* tracker, const ALLEGRO_EVENT* event,
                          ALLEGRO_MOUSE_STATE* state);

// Whether an event runs its handler. Mouse and key input stamped before the
// last question closed was made while the question was up, and must not act
// once it is answered; every other event runs as it comes.
bool event_runs_handler(const editor* ed, const ALLEGRO_EVENT* event);

// Takes in the buttons that the window system reports held as the pointer
// enters the window or the window is shown again: one released where the
// window could not see it is not held any more. Only releases are taken: a
// press that the window saw is still queued behind this event, and one that it
// did not see is not taken as held.
void mouse_tracker_resync(mouse_tracker* tracker, int held);

// A mouse button down, button up or axes event: its handler, on the mouse
// state of that event. An event that runs no handler still keeps the held
// buttons and the wheel position up to date.
void on_mouse_event(editor* ed, const ALLEGRO_EVENT* event);

// Mouse button down: the panel first, then the grid, on one mouse state.
void on_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Mouse button up: push buttons, cursor reset, then the one-shot release.
void on_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Mouse motion and wheel: the panel, then the grid drags and the wheel.
void on_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Key press: G, X and Y switch; true when the key asks to end (Escape).
bool on_key_down(editor* ed, int keycode);

// A key-down event: on_key_down for its key, if the event runs its handler.
bool on_key_event(editor* ed, const ALLEGRO_EVENT* event);
