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

// The record of one field of the panel, and of one ghost's button.
template <button button_panel::*field> button* field_record(button_panel* panel) {
    return &(panel->*field);
}

template <int ghost> button* ghost_record(button_panel* panel) {
    return &panel->ghosts[ghost];
}

// Updates the push buttons; runs their actions only at a button-down.
void update_push_buttons(editor* ed, const ALLEGRO_MOUSE_STATE* mouse, bool act) {
    for (const panel_entry& entry : PANEL_BUTTONS) {
        if (entry.toggle) {
            continue;
        }
        button* b = entry.record(&ed->panel);
        panel_update(ed, b, mouse);
        if (act && is_pressed(b)) {
            entry.action(ed);
        }
    }
}

// The toggle that selects the tool placing entity index (file order).
button* entity_button(button_panel* panel, int entity) {
    if (entity == ENTITY_PLAYER) {
        return &panel->player;
    }
    if (entity < ENTITY_PICKUP) {
        return &panel->ghosts[static_cast<std::size_t>(entity - ENTITY_FIRST_GHOST)];
    }
    return &panel->pickup;
}

void release_ghost_buttons(button_panel* panel) {
    for (button& ghost : panel->ghosts) {
        set_normal(&ghost);
    }
}

} // namespace

constexpr std::array<panel_entry, PANEL_BUTTON_COUNT> PANEL_BUTTONS = {{
    {field_record<&button_panel::new_level>, "Graphics/Buttons/New.png", false, COMMAND_LEFT,
     COMMAND_TOP, action_new},
    {field_record<&button_panel::load>, "Graphics/Buttons/Load.png", false, COMMAND_LEFT,
     COMMAND_TOP + COMMAND_STEP, action_load},
    {field_record<&button_panel::save>, "Graphics/Buttons/Save.png", false, COMMAND_LEFT,
     COMMAND_TOP + 2 * COMMAND_STEP, action_save},
    {field_record<&button_panel::quit>, "Graphics/Buttons/Quit.png", false, COMMAND_LEFT,
     COMMAND_TOP + 3 * COMMAND_STEP, action_quit},
    {field_record<&button_panel::grid>, "Graphics/Buttons/Grid.png", false, COMMAND_LEFT,
     COMMAND_TOP + 4 * COMMAND_STEP, action_grid},
    {field_record<&button_panel::validate>, "Graphics/Buttons/Validate.png", false, COMMAND_LEFT,
     COMMAND_TOP + 5 * COMMAND_STEP, action_validate},
    {field_record<&button_panel::player>, TOGGLE_IMAGE, true, PLAYER_LEFT, TOOL_ROW_TOP, nullptr},
    {field_record<&button_panel::sym_x>, TOGGLE_IMAGE, true, SYM_LEFT, TOOL_ROW2_TOP, nullptr},
    {field_record<&button_panel::sym_y>, TOGGLE_IMAGE, true, SYM_LEFT, ARROW_ROW_TOP, nullptr},
    {ghost_record<0>, TOGGLE_IMAGE, true, GHOST_LEFT, TOOL_ROW_TOP, nullptr},
    {ghost_record<1>, TOGGLE_IMAGE, true, GHOST_LEFT + GHOST_STEP, TOOL_ROW_TOP, nullptr},
    {ghost_record<2>, TOGGLE_IMAGE, true, GHOST_LEFT + 2 * GHOST_STEP, TOOL_ROW_TOP, nullptr},
    {ghost_record<3>, TOGGLE_IMAGE, true, GHOST_LEFT + 3 * GHOST_STEP, TOOL_ROW_TOP, nullptr},
    {field_record<&button_panel::pickup>, TOGGLE_IMAGE, true, PICKUP_LEFT, TOOL_ROW2_TOP, nullptr},
    {field_record<&button_panel::left_arrow>, "Graphics/Buttons/Left Arrow.png", false,
     LEFT_ARROW_LEFT, ARROW_ROW_TOP, action_left_arrow},
    {field_record<&button_panel::right_arrow>, "Graphics/Buttons/Right Arrow.png", false,
     RIGHT_ARROW_LEFT, ARROW_ROW_TOP, action_right_arrow},
}};

// A push button always has an action to run; the toggles act in panel_mouse_down.
static_assert([] {
    for (const panel_entry& entry : PANEL_BUTTONS) {
        if (entry.toggle != (entry.action == nullptr)) {
            return false;
        }
    }
    return true;
}());

std::array<button*, PANEL_BUTTON_COUNT> panel_creation_order(button_panel* panel) {
    std::array<button*, PANEL_BUTTON_COUNT> order{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = PANEL_BUTTONS[i].record(panel);
    }
    return order;
}

std::array<button*, PANEL_BUTTON_COUNT> panel_update_order(button_panel* panel) {
    std::array<button*, PANEL_BUTTON_COUNT> order{};
    std::size_t next = 0;
    for (const bool toggles : {false, true}) {
        for (const panel_entry& entry : PANEL_BUTTONS) {
            if (entry.toggle == toggles) {
                order[next++] = entry.record(panel);
            }
        }
    }
    return order;
}

void panel_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    button_panel* panel = &ed->panel;
    update_push_buttons(ed, mouse, true);

    // The toggles in the order of PANEL_BUTTONS, written out because each acts
    // in its own way, and each right after its own update: Player releases the
    // ghosts before they are updated.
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
        ed->state.mode = static_cast<tool_mode>(MODE_GHOST_0 + ghost);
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
    const tool_mode mode = ed->state.mode;
    const tool_piece piece = tool_piece_of(mode);
    if (piece.kind == PIECE_UNKNOWN_MODE) {
        std::printf("%s(%d): Unknown mode - %d\n", __FILE_NAME__, __LINE__, mode);
        return;
    }
    if (piece.kind == PIECE_NONE) {
        return; // the line and pill tools stay until switched
    }
    set_normal(entity_button(&ed->panel, piece.entity));
    ed->state.mode = MODE_LINES;
    ed->redraw = true;
}

void panel_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse) {
    update_push_buttons(ed, mouse, false);
    // A toggle that is on keeps its state under motion; one that is off may
    // be switched on by dragging over it, without its action.
    for (const panel_entry& entry : PANEL_BUTTONS) {
        button* toggle = entry.record(&ed->panel);
        if (entry.toggle && !is_pressed(toggle)) {
            panel_update(ed, toggle, mouse);
        }
    }
}
