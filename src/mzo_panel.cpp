// Button panel: which buttons each mouse event updates, and their actions.
#include "mzo_panel.h"

#include <array>
#include <cstdio>

namespace {

// Updates one button with this event's mouse state; a change owes a frame.
void panel_update(editor* ed, button* b, const ALLEGRO_MOUSE_STATE* mouse) {
    if (button_update(b, mouse)) {
        ed->redraw = true;
    }
}

// A push button reads pressed while the left button is held over it; a
// toggle while it is on.
bool is_pressed(const button* b) {
    return b->state == BUTTON_PRESSED;
}

// Switches a toggle off without running its action.
void set_normal(button* b) {
    b->state = BUTTON_NORMAL;
}

void action_new(editor* ed) {
    map_init(&ed->map);
    ed->state.saved = true;
}

// A failed read leaves the level as it was, so its unsaved edits still count.
void action_load(editor* ed) {
    if (map_read(&ed->map, LEVEL_FILE)) {
        ed->state.saved = true;
    }
}

// A failed write keeps the close question armed: nothing reached the disk.
void action_save(editor* ed) {
    if (map_write(&ed->map, LEVEL_FILE)) {
        ed->state.saved = true;
        return;
    }
    ed->state.saved = false;
    std::printf("%s(%d): Error saving \"%s\".\n", __FILE_NAME__, __LINE__, LEVEL_FILE);
}

void action_quit(editor* ed) {
    ed->done = true;
}

void action_grid(editor* ed) {
    ed->state.show_grid = !ed->state.show_grid;
}

void action_validate(editor* ed) {
    map_validate(&ed->map);
}

// Every arrow step gives the level another style, which Save writes.
void action_left_arrow(editor* ed) {
    std::uint8_t* style = &ed->map.line_style;
    *style = static_cast<std::uint8_t>(*style == 0 ? LINE_STYLE_COUNT - 1 : *style - 1);
    ed->state.saved = false;
}

void action_right_arrow(editor* ed) {
    std::uint8_t* style = &ed->map.line_style;
    const int next = *style + 1;
    *style = static_cast<std::uint8_t>(next >= LINE_STYLE_COUNT ? 0 : next);
    ed->state.saved = false;
}

// A push button of the panel and what it does when it reads pressed.
struct push_entry {
    button button_panel::*field;
    void (*action)(editor*);
};

// The push buttons in the order every handler updates them.
constexpr std::array<push_entry, 8> PUSH_BUTTONS = {{
    {&button_panel::new_level, action_new},
    {&button_panel::load, action_load},
    {&button_panel::save, action_save},
    {&button_panel::quit, action_quit},
    {&button_panel::grid, action_grid},
    {&button_panel::validate, action_validate},
    {&button_panel::left_arrow, action_left_arrow},
    {&button_panel::right_arrow, action_right_arrow},
}};

// The toggle buttons in their update order.
std::array<button*, 8> toggle_buttons(button_panel* panel) {
    return {&panel->player,    &panel->sym_x,     &panel->sym_y,     &panel->ghosts[0],
            &panel->ghosts[1], &panel->ghosts[2], &panel->ghosts[3], &panel->pickup};
}

// Updates the push buttons; runs their actions only at a button-down.
void update_push_buttons(editor* ed, const ALLEGRO_MOUSE_STATE* mouse, bool act) {
    for (const push_entry& entry : PUSH_BUTTONS) {
        button* b = &(ed->panel.*entry.field);
        panel_update(ed, b, mouse);
        if (act && is_pressed(b)) {
            entry.action(ed);
        }
    }
}

void release_ghost_buttons(button_panel* panel) {
    for (button& ghost : panel->ghosts) {
        set_normal(&ghost);
    }
}

} // namespace

std::array<button*, PANEL_BUTTON_COUNT> panel_creation_order(button_panel* panel) {
    return {&panel->new_level, &panel->load,      &panel->save,       &panel->quit,
            &panel->grid,      &panel->validate,  &panel->player,     &panel->sym_x,
            &panel->sym_y,     &panel->ghosts[0], &panel->ghosts[1],  &panel->ghosts[2],
            &panel->ghosts[3], &panel->pickup,    &panel->left_arrow, &panel->right_arrow};
}

void panel_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    button_panel* panel = &ed->panel;
    update_push_buttons(ed, mouse, true);

    panel_update(ed, &panel->player, mouse);
    if (is_pressed(&panel->player)) {
        ed->state.mode = MODE_PLAYER;
        release_ghost_buttons(panel);
    }

    // The mirror switches take their flags at every press, on or off, so a
    // flip by the X or Y key lasts only until then.
    panel_update(ed, &panel->sym_x, mouse);
    ed->state.sym_x = is_pressed(&panel->sym_x);
    panel_update(ed, &panel->sym_y, mouse);
    ed->state.sym_y = is_pressed(&panel->sym_y);

    for (int ghost = 0; ghost < GHOST_COUNT; ++ghost) {
        panel_update(ed, &panel->ghosts[ghost], mouse);
        if (!is_pressed(&panel->ghosts[ghost])) {
            continue;
        }
        ed->state.mode = MODE_GHOST_0 + ghost;
        set_normal(&panel->player);
        for (int other = 0; other < GHOST_COUNT; ++other) {
            if (other != ghost) {
                set_normal(&panel->ghosts[other]);
            }
        }
    }

    // Updated last, so the pickup tool has the last word over the others.
    panel_update(ed, &panel->pickup, mouse);
    if (is_pressed(&panel->pickup)) {
        ed->state.mode = MODE_PICKUP;
        set_normal(&panel->player);
        release_ghost_buttons(panel);
    }
}

void panel_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    update_push_buttons(ed, mouse, false);
}

void panel_release_one_shot(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    if (!grid_contains(mouse->x, mouse->y)) {
        return;
    }
    const std::int32_t mode = ed->state.mode;
    button* tool = nullptr;
    if (mode >= MODE_GHOST_0 && mode <= MODE_GHOST_3) {
        tool = &ed->panel.ghosts[mode - MODE_GHOST_0];
    } else if (mode == MODE_PLAYER) {
        tool = &ed->panel.player;
    } else if (mode == MODE_PICKUP) {
        tool = &ed->panel.pickup;
    } else if (mode < MODE_GHOST_0 || mode > MODE_PICKUP) {
        std::printf("%s(%d): Unknown mode - %d\n", __FILE_NAME__, __LINE__, mode);
        return;
    } else {
        return; // the line and pill tools stay until switched
    }
    set_normal(tool);
    ed->state.mode = MODE_LINES;
    ed->redraw = true;
}

void panel_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    update_push_buttons(ed, mouse, false);
    // A toggle that is on keeps its state under motion; one that is off may
    // be switched on by dragging over it, without its action.
    for (button* toggle : toggle_buttons(&ed->panel)) {
        if (!is_pressed(toggle)) {
            panel_update(ed, toggle, mouse);
        }
    }
}
