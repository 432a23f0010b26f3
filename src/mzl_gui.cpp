// GUI widgets: the three-state image button and the native error box.
#include "mzl_gui.h"

#include <allegro5/allegro_native_dialog.h>
#include <dlfcn.h>

#include <cstdio>

#define MZ_STRINGIFY(x) #x
#define MZ_VERSION_TEXT(x) MZ_STRINGIFY(x)

namespace {

// The addon's soname, of the Allegro version whose headers the flags come from.
constexpr const char* DIALOG_LIBRARY = "liballegro_dialog.so." MZ_VERSION_TEXT(
    ALLEGRO_VERSION) "." MZ_VERSION_TEXT(ALLEGRO_SUB_VERSION);

} // namespace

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
    const int width = al_get_bitmap_width(b->image);
    const int height = al_get_bitmap_height(b->image) / BUTTON_FRAME_COUNT;
    std::array<ALLEGRO_BITMAP*, BUTTON_FRAME_COUNT> frames{};
    for (int s = 0; s < BUTTON_FRAME_COUNT; ++s) {
        frames[static_cast<std::size_t>(s)] =
            al_create_sub_bitmap(b->image, 0, s * height, width, height);
        if (frames[static_cast<std::size_t>(s)] == nullptr) {
            // A button without all its frames could not be drawn: it fails as
            // an image that did not load, and keeps nothing of it.
            for (ALLEGRO_BITMAP* frame : frames) {
                if (frame != nullptr) {
                    al_destroy_bitmap(frame);
                }
            }
            al_destroy_bitmap(b->image);
            b->image = nullptr;
            return false;
        }
    }
    b->width = width;
    b->height = height;
    b->frames = frames;
    return true;
}

// Whether the point lies on the button; right and bottom edges are outside.
static bool button_contains(const button* b, int px, int py) {
    return px >= b->x && px < b->x + b->width && py >= b->y && py < b->y + b->height;
}

// Moves the button to its next state from this mouse snapshot alone.
bool button_update(button* b, const ALLEGRO_MOUSE_STATE* mouse) {
    b->prev_state = b->state;
    const bool on = b->toggle && b->state == BUTTON_PRESSED;
    if (!on) {
        b->state = BUTTON_NORMAL;
    }
    if (button_contains(b, mouse->x, mouse->y)) {
        if (!on) {
            b->state = BUTTON_HOVER;
        }
        if ((mouse->buttons & MOUSE_LEFT) != 0) {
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
    return show_message_box(display, "Error", "Error", text, ALLEGRO_MESSAGEBOX_ERROR);
}

// Loads and sets up the dialog addon at each box rather than at start-up, where
// GTK cost a third of the time to the first frame. The library is never closed:
// once set up, Allegro's shut-down calls into it. A repeated dlopen only counts
// one more reference to the loaded library, and a repeated set-up returns at once.
// The box itself is found by name in the whole process, so a preloaded wrapper of
// it is the one called.
int show_message_box(ALLEGRO_DISPLAY* display, const char* title, const char* heading,
                     const char* text, int flags) {
    void* addon = dlopen(DIALOG_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (addon == nullptr) {
        printf("%s(%d): dlopen(%s) failed.\n", __FILE_NAME__, __LINE__, DIALOG_LIBRARY);
        return 0;
    }
    auto* init = reinterpret_cast<decltype(&al_init_native_dialog_addon)>(
        dlsym(addon, "al_init_native_dialog_addon"));
    if (init == nullptr || !init()) {
        printf("%s(%d): al_init_native_dialog_addon() failed.\n", __FILE_NAME__, __LINE__);
        return 0;
    }
    auto* show = reinterpret_cast<decltype(&al_show_native_message_box)>(
        dlsym(RTLD_DEFAULT, "al_show_native_message_box"));
    if (show == nullptr) {
        printf("%s(%d): al_show_native_message_box lookup failed.\n", __FILE_NAME__, __LINE__);
        return 0;
    }
    return show(display, title, heading, text, nullptr, flags);
}
