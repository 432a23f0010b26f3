// The X server's own word on which mouse buttons are held. Allegro's X driver
// learns of buttons only from the window's events, so a button released while
// the window is unmapped stays held as far as Allegro knows.
#pragma once

#include <allegro5/allegro.h>

struct _XDisplay; // Xlib's Display, so that only the source file includes Xlib

// A connection to the X server of the editor's own; null when X cannot be asked.
struct x_pointer {
    _XDisplay* connection;
};

// Opens the connection on $DISPLAY; false, and no connection, when X refuses.
bool x_pointer_open(x_pointer* pointer);

// Closes the connection if there is one.
void x_pointer_close(x_pointer* pointer);

// The left, right and middle buttons held at this moment, as the bits of
// ALLEGRO_MOUSE_STATE::buttons; false when X cannot be asked or gives no answer.
bool x_pointer_buttons(const x_pointer* pointer, ALLEGRO_DISPLAY* display, int* buttons);

// An X button mask as ALLEGRO_MOUSE_STATE bits: X numbers the middle button 2
// and the right one 3, Allegro the other way round.
int mouse_buttons_from_x_mask(unsigned int mask);
