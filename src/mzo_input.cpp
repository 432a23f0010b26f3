// The handlers the event loop dispatches to, one per event type.
#include "mzo_input.h"

#include "mzo_grid.h"
#include "mzo_panel.h"

void on_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    panel_mouse_down(ed, mouse);
    grid_mouse_down(ed, mouse);
}

void on_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    panel_mouse_up(ed, mouse);
    grid_mouse_up(ed);
    panel_release_one_shot(ed, mouse);
}

void on_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    panel_mouse_axes(ed, mouse);
    grid_mouse_axes(ed, mouse);
}

bool on_key_down(editor* ed, int keycode) {
    switch (keycode) {
    case ALLEGRO_KEY_ESCAPE:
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
