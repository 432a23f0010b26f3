// Button panel: its 16 buttons, which of them each mouse event updates, and
// their actions.
#pragma once

#include "mzo_editor.h"
#include "mzo_layout.h"

#include <array>

// One button of the panel: its record, the image start-up creates it from, its
// kind and top-left corner, and what a push button does when a button-down
// finds it pressed.
struct panel_entry {
    button* (*record)(button_panel* panel);
    const char* image;
    bool toggle;
    int x;
    int y;
    void (*action)(editor* ed); // null for a toggle: panel_mouse_down acts on those
};

// Every toggle loads its own copy of one image.
inline constexpr char TOGGLE_IMAGE[] = "Graphics/Buttons/Button.png";

// The 16 buttons in the order start-up creates them. Every handler updates the
// push buttons in this order, then the toggles in this order.
extern const std::array<panel_entry, PANEL_BUTTON_COUNT> PANEL_BUTTONS;

// The panel's records in the order of PANEL_BUTTONS.
std::array<button*, PANEL_BUTTON_COUNT> panel_creation_order(button_panel* panel);

// The panel's records in the order the button-down handler updates them: the
// push buttons, then the toggles.
std::array<button*, PANEL_BUTTON_COUNT> panel_update_order(button_panel* panel);

// Button-down: updates all 16 buttons, each action right after its update.
void panel_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Button-up: updates the eight push buttons; runs no action.
void panel_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Button-up over the grid ends a one-shot tool and selects the line tool.
void panel_release_one_shot(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Motion: updates the push buttons and the toggles that are off.
void panel_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);
