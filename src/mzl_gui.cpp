// GUI widgets: placeholder bodies until the widget module lands.
#include "mzl_gui.h"

bool button_init(button*, bool, const char*, int, int) {
    return false;
}
bool button_update(button*, const ALLEGRO_MOUSE_STATE*) {
    return false;
}
void button_draw(const button*) {}
void button_destroy(button*) {}
char* compose_error_text(char* text, std::size_t, const char*, int, const char*) {
    return text;
}
int show_error_box(const char*, int, ALLEGRO_DISPLAY*, const char*) {
    return 0;
}
