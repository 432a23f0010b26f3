// The editor's run state that the input handlers and the frame work on.
// main owns the one instance; nothing here is global.
#pragma once

#include "mzl_gui.h"
#include "mzl_map.h"
#include "mzo_state.h"

#include <array>

// The 16 buttons of the panel. The field order is the order in which the
// button-down handler updates them and the clean-up releases them.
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

// The fixed file that Load and Save act on, in the current directory.
inline constexpr char LEVEL_FILE[] = "level001.map";

// Everything the handlers read and change, as main holds it.
struct editor {
    map_record map;
    editor_state state;
    cell_cursor mirror;
    button_panel panel;
    int background_count; // whole tiles in the background strip
    bool redraw;          // a frame is owed; only drawing a frame clears it
    bool done;            // leave the loop after this event
};
