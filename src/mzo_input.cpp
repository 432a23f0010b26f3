// The handlers the event loop dispatches to, one per event type.
#include "mzo_input.h"

#include "mzo_grid.h"
#include "mzo_panel.h"

#include <climits>

namespace {

// Bits in the held-buttons mask: a higher button number has no bit of its own.
constexpr unsigned MOUSE_MASK_BITS = sizeof(int) * CHAR_BIT;

// The buttons that the window system's pointer query reports.
constexpr int REPORTED_BUTTONS = MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE;

// The mask bit of a mouse button number (1 left, 2 right, 3 middle); 0 for none.
int button_bit(unsigned button) {
    // Button 0, or a number past the mask's width, gets no bit, so the shift below stays under the
    // width of the mask; button 3 gives 1 << 2, which is 4.
    if (button < 1 || button > MOUSE_MASK_BITS) {
        return 0;
    }
    return static_cast<int>(1u << (button - 1));
}

} // namespace

bool mouse_tracker_take(mouse_tracker* tracker, const ALLEGRO_EVENT* event, bool made_at_question) {
    if (event->type == ALLEGRO_EVENT_MOUSE_BUTTON_DOWN) {
        const int bit = button_bit(event->mouse.button);
        tracker->buttons |= bit;
        if (made_at_question) {
            tracker->held_back |= bit;
        } else {
            tracker->held_back &= ~bit; // seen, even when a release made out of sight was not
        }
    } else if (event->type == ALLEGRO_EVENT_MOUSE_BUTTON_UP) {
        const int bit = button_bit(event->mouse.button);
        // Read before the two clears below, which wipe the record of whether the press came at the
        // question.
        const bool pressed_at_question = (tracker->held_back & bit) != 0;
        tracker->buttons &= ~bit;
        tracker->held_back &= ~bit;
        // Such a release runs nothing even when it came after the question closed: its press never
        // ran either.
        if (pressed_at_question) {
            return false;
        }
    }
    // Any other down, up or axes event runs exactly when it was not made at the question.
    return !made_at_question;
}

void mouse_state_at_event(const mouse_tracker* tracker, const ALLEGRO_EVENT* event,
                          ALLEGRO_MOUSE_STATE* state) {
    const ALLEGRO_MOUSE_EVENT* mouse = &event->mouse;
    *state = ALLEGRO_MOUSE_STATE{};
    state->x = mouse->x;
    state->y = mouse->y;
    state->z = mouse->z;
    state->w = mouse->w;
    // With buttons 0b101 and held_back 0b001, the handlers see 0b100: the press meant for the
    // question stays invisible until released.
    state->buttons = tracker->buttons & ~tracker->held_back;
    state->pressure = mouse->pressure;
    state->display = mouse->display;
}

bool event_runs_handler(const editor* ed, const ALLEGRO_EVENT* event) {
    switch (event->type) {
    case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
    case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
    case ALLEGRO_EVENT_MOUSE_AXES:
    case ALLEGRO_EVENT_KEY_DOWN:
        // Event timestamps come from al_get_time's clock, the same one that box_closed_at is set
        // from; an event stamped at the very moment of closing still runs.
        return event->any.timestamp >= ed->box_closed_at;
    default:
        return true;
    }
}

void mouse_tracker_resync(mouse_tracker* tracker, int held) {
    // Only clears bits. Buttons 0b1011 with held 1 leave 0b1001: right is dropped, while button 4,
    // which the query does not report, is kept. held_back is left as it is.
    tracker->buttons &= held | ~REPORTED_BUTTONS;
}

void on_mouse_event(editor* ed, const ALLEGRO_EVENT* event) {
    void (*handler)(editor*, const ALLEGRO_MOUSE_STATE*) = nullptr;
    switch (event->type) {
    case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
        handler = on_mouse_down;
        break;
    case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
        handler = on_mouse_up;
        break;
    case ALLEGRO_EVENT_MOUSE_AXES:
        handler = on_mouse_axes;
        break;
    default:
        return; // no mouse fields to read
    }
    // The event is taken in before the state is built, so the state already includes this event's
    // own press or release.
    const bool runs = mouse_tracker_take(&ed->mouse, event, !event_runs_handler(ed, event));
    ALLEGRO_MOUSE_STATE mouse;
    mouse_state_at_event(&ed->mouse, event, &mouse);
    if (!runs) {
        // A wheel turned at the question must not step the background later.
        ed->state.wheel_z = mouse.z;
        return;
    }
    // The mouse state is passed by pointer, so the panel and grid parts of each handler read the
    // same snapshot.
    handler(ed, &mouse);
}

void on_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    panel_mouse_down(ed, mouse);
    grid_mouse_down(ed, mouse);
}

void on_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    panel_mouse_up(ed, mouse);
    grid_mouse_up(ed);
    // The one-shot release runs after the grid has ended its stroke.
    panel_release_one_shot(ed, mouse);
}

void on_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    panel_mouse_axes(ed, mouse);
    grid_mouse_axes(ed, mouse);
}

bool on_key_down(editor* ed, int keycode) {
    switch (keycode) {
    case ALLEGRO_KEY_ESCAPE:
        // Escape changes nothing here; the caller asks may_end before stopping.
        return true;
    case ALLEGRO_KEY_G:
        ed->state.show_grid = !ed->state.show_grid;
        ed->redraw = true;
        return false;
    case ALLEGRO_KEY_X:
        ed->state.sym_x = !ed->state.sym_x;
        ed->redraw = true;
        return false;
    case ALLEGRO_KEY_Y:
        ed->state.sym_y = !ed->state.sym_y;
        ed->redraw = true;
        return false;
    default:
        return false;
    }
}

bool on_key_event(editor* ed, const ALLEGRO_EVENT* event) {
    // The && stops early, so a key pressed while the question was up never reaches on_key_down and
    // never asks to end.
    return event_runs_handler(ed, event) && on_key_down(ed, event->keyboard.keycode);
}
