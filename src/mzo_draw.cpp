// Screen rendering: placeholder body until the frame lands.
#include "mzo_draw.h"

void draw_frame(editor*, const asset_set*, ALLEGRO_DISPLAY* display) {
    al_set_target_backbuffer(display);
    al_clear_to_color(al_map_rgb_f(0.3f, 0.15f, 0.0f));
    al_flip_display();
}
