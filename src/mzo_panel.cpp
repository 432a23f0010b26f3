// Button panel: placeholder bodies until the panel lands.
#include "mzo_panel.h"

void panel_mouse_down(editor*, const ALLEGRO_MOUSE_STATE*) {}
void panel_mouse_up(editor*, const ALLEGRO_MOUSE_STATE*) {}
void panel_release_one_shot(editor*, const ALLEGRO_MOUSE_STATE*) {}
void panel_mouse_axes(editor*, const ALLEGRO_MOUSE_STATE*) {}
