// Button panel: which buttons each mouse event updates, and their actions.
#pragma once

#include "mzo_editor.h"
#include "mzo_layout.h"

#include <array>

// Where start-up creates a button of the panel, and from which image.
struct button_place {
    const char* image;
    bool toggle;
    int x;
    int y;
};

// The 16 buttons in the order start-up creates them; panel_creation_order gives
// the records in the same order. Every toggle loads its own copy of one image.
inline constexpr char TOGGLE_IMAGE[] = "Graphics/Buttons/Button.png";
inline constexpr std::array<button_place, PANEL_BUTTON_COUNT> PANEL_PLACES = {{
    {"Graphics/Buttons/New.png", false, COMMAND_LEFT, COMMAND_TOP},
    {"Graphics/Buttons/Load.png", false, COMMAND_LEFT, COMMAND_TOP + COMMAND_STEP},
    {"Graphics/Buttons/Save.png", false, COMMAND_LEFT, COMMAND_TOP + 2 * COMMAND_STEP},
    {"Graphics/Buttons/Quit.png", false, COMMAND_LEFT, COMMAND_TOP + 3 * COMMAND_STEP},
    {"Graphics/Buttons/Grid.png", false, COMMAND_LEFT, COMMAND_TOP + 4 * COMMAND_STEP},
    {"Graphics/Buttons/Validate.png", false, COMMAND_LEFT, COMMAND_TOP + 5 * COMMAND_STEP},
    {TOGGLE_IMAGE, true, PLAYER_LEFT, TOOL_ROW_TOP},
    {TOGGLE_IMAGE, true, SYM_LEFT, TOOL_ROW2_TOP},
    {TOGGLE_IMAGE, true, SYM_LEFT, ARROW_ROW_TOP},
    {TOGGLE_IMAGE, true, GHOST_LEFT, TOOL_ROW_TOP},
    {TOGGLE_IMAGE, true, GHOST_LEFT + GHOST_STEP, TOOL_ROW_TOP},
    {TOGGLE_IMAGE, true, GHOST_LEFT + 2 * GHOST_STEP, TOOL_ROW_TOP},
    {TOGGLE_IMAGE, true, GHOST_LEFT + 3 * GHOST_STEP, TOOL_ROW_TOP},
    {TOGGLE_IMAGE, true, PICKUP_LEFT, TOOL_ROW2_TOP},
    {"Graphics/Buttons/Left Arrow.png", false, LEFT_ARROW_LEFT, ARROW_ROW_TOP},
    {"Graphics/Buttons/Right Arrow.png", false, RIGHT_ARROW_LEFT, ARROW_ROW_TOP},
}};

// The panel's records in the order of PANEL_PLACES.
std::array<button*, PANEL_BUTTON_COUNT> panel_creation_order(button_panel* panel);

// Button-down: updates all 16 buttons, each action right after its update.
void panel_mouse_down(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Button-up: updates the eight push buttons; runs no action.
void panel_mouse_up(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Button-up over the grid ends a one-shot tool and selects the line tool.
void panel_release_one_shot(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);

// Motion: updates the push buttons and the toggles that are off.
void panel_mouse_axes(editor* ed, const ALLEGRO_MOUSE_STATE* mouse);
