// GUI widgets: the three-state image button and the native error box.
#pragma once

#include <allegro5/allegro.h>

#include <array>
#include <cstddef>
#include <cstdint>

enum button_state : std::int32_t {
    BUTTON_NORMAL = 0,
    BUTTON_HOVER = 1,
    BUTTON_PRESSED = 2, // for a toggle button: on
};

inline constexpr int BUTTON_FRAME_COUNT = 3;

// Bits of ALLEGRO_MOUSE_STATE::buttons: the mouse buttons held.
inline constexpr int MOUSE_LEFT = 1;
inline constexpr int MOUSE_RIGHT = 2;
inline constexpr int MOUSE_MIDDLE = 4;

// An image button drawn from one of three frames stacked in its image.
struct button {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    button_state state;
    button_state prev_state;
    bool toggle;
    ALLEGRO_BITMAP* image;
    std::array<ALLEGRO_BITMAP*, BUTTON_FRAME_COUNT> frames;
};

// Loads the three-frame image and places the button; false when the image
// could not be loaded or cut into its frames, which leaves no bitmap behind.
// The record must be zeroed before.
bool button_init(button* b, bool toggle, const char* file, int x, int y);

// Moves the button to its next state for this mouse state; true when the
// state changed.
bool button_update(button* b, const ALLEGRO_MOUSE_STATE* mouse);

// Draws the frame of the button's state on the current target.
void button_draw(const button* b);

// Releases the frames and the image; safe on a zeroed or released record.
void button_destroy(button* b);

// Size of the error box's text buffer, terminating zero included.
inline constexpr std::size_t ERROR_TEXT_SIZE = 264;

// Composes "location(line): message" into text, cut to fit; returns text.
char* compose_error_text(char* text, std::size_t size, const char* location, int line,
                         const char* message);

// Shows "location(line): message" in a native error box over display and
// waits until it is closed; returns the box's result.
int show_error_box(const char* location, int line, ALLEGRO_DISPLAY* display, const char* message);

// Shows a native message box over display, without button texts, and waits until
// it is answered; the dialog addon is loaded at the first box. Returns the box's
// result, or 0 (as Cancel) when the addon cannot be loaded or set up.
int show_message_box(ALLEGRO_DISPLAY* display, const char* title, const char* heading,
                     const char* text, int flags);
