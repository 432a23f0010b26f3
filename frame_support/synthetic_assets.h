// Shared set-up of the frame tests and the frame benchmark: a private Xvfb
// server, Allegro with its addons, synthetic assets and sample levels.
#pragma once

#include "mzo_assets.h"
#include "mzo_editor.h"
#include "mzo_layout.h"

#include <sys/types.h>

// The colour that the synthetic sprites carry at their corner pixels, and
// that no other synthetic pixel has.
inline constexpr unsigned char MARKER_RED = 0;
inline constexpr unsigned char MARKER_GREEN = 0;
inline constexpr unsigned char MARKER_BLUE = 255;

// An Xvfb server started by this process on a display number it chose.
struct xvfb_server {
    pid_t pid;
    int display_number;
};

// Starts Xvfb with GLX on a free display and points DISPLAY at it; false
// (nothing left running) when it does not come up.
bool xvfb_start(xvfb_server* server);

// Stops the server that xvfb_start started and waits for it.
void xvfb_stop(xvfb_server* server);

// Initialises Allegro and the image, font, ttf and primitives addons.
bool allegro_start();

// Creates the 1024 x 768 window on the current X display.
ALLEGRO_DISPLAY* screen_create();

// Makes every asset of the frame and 16 buttons from generated bitmaps with
// distinct, partly transparent patterns; the font is Lato Black when it is
// installed, else Allegro's built-in font. Must run after the display exists.
bool synthetic_assets_make(asset_set* assets, button_panel* panel);

// Releases what synthetic_assets_make made; safe on a zeroed record.
void synthetic_assets_destroy(asset_set* assets, button_panel* panel);

// Fills the level so that a frame costs the most: every cell filled with
// pills of all kinds and path tiles mixed, all six entities on the grid.
void worst_case_level(map_record* map);

// The whole screen drawn one call at a time in the layout's literal order,
// with the layout's numbers written out: the reference that draw_screen must
// match pixel for pixel, and recount the level's pills as it does.
void draw_screen_in_order(editor* ed, const asset_set* assets);

// Sets every button of the panel to one state.
void panel_set_state(button_panel* panel, button_state state);

// Everything a frame test draws with: its own Xvfb, the window and the
// synthetic assets with their 16 buttons.
struct screen_setup {
    xvfb_server server;
    ALLEGRO_DISPLAY* display;
    asset_set assets;
    button_panel panel;
};

// Brings the whole set-up up in order; false when a step fails, and
// screen_setup_stop then releases what was made.
bool screen_setup_start(screen_setup* setup);

// Releases the assets, the window and Allegro, then stops the server.
void screen_setup_stop(screen_setup* setup);
