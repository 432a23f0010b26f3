// The X server's own word on which mouse buttons are held.
#include "mzo_pointer.h"

#include "mzl_gui.h"

#include <allegro5/allegro_x.h>

bool x_pointer_open(x_pointer* pointer) {
    pointer->connection = XOpenDisplay(nullptr);
    return pointer->connection != nullptr;
}

void x_pointer_close(x_pointer* pointer) {
    if (pointer->connection != nullptr) {
        XCloseDisplay(pointer->connection);
        pointer->connection = nullptr;
    }
}

bool x_pointer_buttons(const x_pointer* pointer, ALLEGRO_DISPLAY* display, int* buttons) {
    if (pointer->connection == nullptr) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    // False also when the reply failed; the pointer that just entered the
    // window is on its screen, so nothing is lost by not trusting the mask then.
    if (!XQueryPointer(pointer->connection, al_get_x_window_id(display), &root, &child, &root_x,
                       &root_y, &window_x, &window_y, &mask)) {
        return false;
    }
    *buttons = mouse_buttons_from_x_mask(mask);
    return true;
}

int mouse_buttons_from_x_mask(unsigned int mask) {
    int buttons = 0;
    if ((mask & Button1Mask) != 0) {
        buttons |= MOUSE_LEFT;
    }
    if ((mask & Button2Mask) != 0) {
        buttons |= MOUSE_MIDDLE;
    }
    if ((mask & Button3Mask) != 0) {
        buttons |= MOUSE_RIGHT;
    }
    return buttons;
}
