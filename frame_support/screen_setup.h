// Allegro, the window and the synthetic assets on a private Xvfb, brought up together.
#pragma once

#include "synthetic_assets.h"
#include "xvfb_server.h"

// Initialises Allegro and the image, font, ttf and primitives addons.
bool allegro_start();

// Creates the 1024 x 768 window on the current X display.
ALLEGRO_DISPLAY* screen_create();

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
