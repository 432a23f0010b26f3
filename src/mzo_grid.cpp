// Grid editing: placeholder bodies until grid editing lands.
#include "mzo_grid.h"

void grid_mouse_down(editor*, const ALLEGRO_MOUSE_STATE*) {}
void grid_mouse_up(editor*) {}
void grid_mouse_axes(editor*, const ALLEGRO_MOUSE_STATE*) {}
