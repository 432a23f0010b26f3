// Allegro, the window and the synthetic assets on a private Xvfb, brought up together.
#include "screen_setup.h"

#include "mzo_layout.h"

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

bool allegro_start() {
    // The && stops at the first addon that fails, leaving the later ones uninitialised.
    return al_init() && al_init_image_addon() && al_init_font_addon() && al_init_ttf_addon() &&
           al_init_primitives_addon();
}

ALLEGRO_DISPLAY* screen_create() {
    // ALLEGRO_OPENGL gives the window an OpenGL context that glGetString can query.
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_OPENGL);
    return al_create_display(SCREEN_WIDTH, SCREEN_HEIGHT);
}

bool screen_setup_start(screen_setup* setup) {
    *setup = {};
    // The server comes first because it sets DISPLAY, which the window then opens on; assets come
    // last, after the display exists.
    if (!xvfb_start(&setup->server) || !allegro_start()) {
        return false;
    }
    setup->display = screen_create();
    return setup->display != nullptr && synthetic_assets_make(&setup->assets, &setup->panel);
}

void screen_setup_stop(screen_setup* setup) {
    synthetic_assets_destroy(&setup->assets, &setup->panel);
    if (setup->display != nullptr) {
        al_destroy_display(setup->display);
        setup->display = nullptr;
    }
    // Allegro shuts down before the server stops, so its X connection closes while the server is
    // still there.
    al_uninstall_system();
    xvfb_stop(&setup->server);
}
