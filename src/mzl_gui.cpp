// GUI widgets: the three-state image button and the native error box.
#include "mzl_gui.h"

#include <allegro5/allegro_native_dialog.h>

#include <cstdio>

// Loads the three-frame strip and cuts it into frames at the button's place.
bool button_init(button* b, bool toggle, const char* file, int x, int y) {
    b->x = x;
    b->y = y;
    b->state = BUTTON_NORMAL;
    b->prev_state = BUTTON_NORMAL;
    b->toggle = toggle;
    b->image = al_load_bitmap(file);
    if (b->image == nullptr) {
        // The caller knows which image it asked for and reports it.
        return false;
    }
    b->width = al_get_bitmap_width(b->image);
    b->height = al_get_bitmap_height(b->image) / BUTTON_FRAME_COUNT;
    for (int s = 0; s < BUTTON_FRAME_COUNT; ++s) {
        b->frames[static_cast<std::size_t>(s)] =
            al_create_sub_bitmap(b->image, 0, s * b->height, b->width, b->height);
    }
    return true;
}

// Whether the point lies on the button; right and bottom edges are outside.
static bool button_contains(const button* b, int px, int py) {
    return px >= b->x && px < b->x + b->width && py >= b->y && py < b->y + b->height;
}

// Moves the button to its next state from this mouse snapshot alone.
bool button_update(button* b, const ALLEGRO_MOUSE_STATE* mouse) {
    constexpr int primary_button = 1;
    b->prev_state = b->state;
    const bool on = b->toggle && b->state == BUTTON_PRESSED;
    if (!on) {
        b->state = BUTTON_NORMAL;
    }
    if (button_contains(b, mouse->x, mouse->y)) {
        if (!on) {
            b->state = BUTTON_HOVER;
        }
        if ((mouse->buttons & primary_button) != 0) {
            // Every held update flips a toggle: the caller picks the events.
            b->state = on ? BUTTON_NORMAL : BUTTON_PRESSED;
        }
    }
    return b->state != b->prev_state;
}

// Blits the frame of the current state to the caller's target.
void button_draw(const button* b) {
    if (b->state < BUTTON_NORMAL || b->state > BUTTON_PRESSED) {
        printf("%s(%d): Error, Invalid state: %d", __FILE_NAME__, __LINE__,
               static_cast<int>(b->state));
        return;
    }
    al_draw_bitmap_region(b->frames[static_cast<std::size_t>(b->state)], 0.0f, 0.0f,
                          static_cast<float>(b->width), static_cast<float>(b->height),
                          static_cast<float>(b->x), static_cast<float>(b->y), 0);
}

// Releases the frames before the image they share, each only once.
void button_destroy(button* b) {
    for (ALLEGRO_BITMAP*& frame : b->frames) {
        if (frame != nullptr) {
            al_destroy_bitmap(frame);
            frame = nullptr;
        }
    }
    if (b->image != nullptr) {
        al_destroy_bitmap(b->image);
        b->image = nullptr;
    }
}

// Formats the box text; the message is an argument so its percent signs stay literal.
char* compose_error_text(char* text, std::size_t size, const char* location, int line,
                         const char* message) {
    snprintf(text, size, "%s(%d): %s", location, line, message);
    return text;
}

// Shows the failure in a modal native error box over the display.
int show_error_box(const char* location, int line, ALLEGRO_DISPLAY* display, const char* message) {
    char text[ERROR_TEXT_SIZE];
    compose_error_text(text, sizeof text, location, line, message);
    return al_show_native_message_box(display, "Error", "Error", text, nullptr,
                                      ALLEGRO_MESSAGEBOX_ERROR);
}
