// The editor's run state that the input handlers and the frame work on.
// main owns the one instance; nothing here is global.
#pragma once

#include "mzl_gui.h"
#include "mzl_map.h"
#include "mzo_state.h"

#include <array>

// The 16 buttons of the panel, in the order in which the button-down handler
// updates them and the clean-up releases them (panel_update_order).
struct button_panel {
    button new_level;
    button load;
    button save;
    button quit;
    button grid;
    button validate;
    button left_arrow;
    button right_arrow;
    button player;
    button sym_x;
    button sym_y;
    std::array<button, GHOST_COUNT> ghosts; // indexed by ghost number
    button pickup;
};

inline constexpr int PANEL_BUTTON_COUNT = 12 + GHOST_COUNT;

// The fixed file that Load and Save act on, in the current directory.
inline constexpr char LEVEL_FILE[] = "level001.map";

// The mouse buttons held, as the button events taken from the queue so far
// tell it: a handler that runs late must not see a release still queued.
struct mouse_tracker {
    int buttons;   // bit n - 1 for button n: MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE, ...
    int held_back; // of those, the ones pressed at the question: unseen until let go of
};

// Everything the handlers read and change, as main holds it.
struct editor {
    map_record map;
    editor_state state;
    cell_cursor mirror;
    button_panel panel;
    int background_count; // whole tiles in the background strip
    mouse_tracker mouse;  // buttons held as of the last mouse event
    bool redraw;          // a frame is owed; only drawing a frame clears it
    bool done;            // leave the loop after this event
    double box_closed_at; // al_get_time() when the last question closed
};
