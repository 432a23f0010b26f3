// Mzed 2: start-up, asset loading, the button panel, the event loop and the
// one clean-up sequence. main owns every resource of the run in one record.
#include "mzo_assets.h"
#include "mzo_draw.h"
#include "mzo_editor.h"
#include "mzo_input.h"
#include "mzo_layout.h"
#include "mzo_panel.h"
#include "mzo_pointer.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_native_dialog.h>
#include <allegro5/allegro_physfs.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>
#include <physfs.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr double TIMER_PERIOD = 1.0 / 60;
constexpr char LOG_FILE[] = "log.txt";
constexpr char ARCHIVE_FILE[] = "Mazello.pak";
constexpr char WINDOW_TITLE[] = "Mzed 2";
// An icon's property request to X is 4 bytes a pixel, and X refuses one over
// 16 MiB, which ends the process inside Xlib and hangs Allegro's exit handler.
// 1024 x 1024 is a quarter of that and far above any real icon.
constexpr int ICON_PIXELS_MAX = 1024 * 1024;
constexpr int FONT_SIZE = -32; // negative: the font's whole height is 32 pixels
constexpr int LINE_NAME_SIZE = 32;
constexpr int EXIT_RUN_ENDED = 0;
constexpr int EXIT_STARTUP_FAILED = 1; // also when the log cannot be made

// New and Load, created first, log a failed image; the others show the error box.
constexpr std::size_t LOGGED_BUTTON_FAILURES = 2;
constexpr int BUTTON_ERROR_SIZE = 64;
constexpr char ERROR_LOCATION[] = "main"; // the error box names the function

// Every resource of one run; handles are null until they are made.
struct program {
    editor ed;
    asset_set assets;
    ALLEGRO_DISPLAY* display;
    ALLEGRO_TIMER* timer;
    ALLEGRO_EVENT_QUEUE* queue;
    ALLEGRO_BITMAP* icon;
    x_pointer pointer; // X's word on the buttons held; without it the events alone tell
};

// Start values before anything can fail: null handles, zeroed buttons.
void program_init(program* p) {
    *p = program{};
    editor_state_init(&p->ed.state, &p->ed.mirror);
    p->assets.label_colours = {al_map_rgb_f(1, 0, 0), al_map_rgb_f(0, 1, 0), al_map_rgb_f(1, 1, 0),
                               al_map_rgb_f(1, 0, 1)};
}

// Copies a square region of a sheet into a sprite bitmap of its own.
bool copy_sprite(ALLEGRO_BITMAP** sprite, ALLEGRO_BITMAP* sheet, int x, int y, int size) {
    *sprite = al_create_bitmap(size, size);
    if (*sprite == nullptr) {
        printf("%s(%d): Error creating %dx%d sprite bitmap.\n", __FILE_NAME__, __LINE__, size,
               size);
        return false;
    }
    al_set_target_bitmap(*sprite);
    al_draw_bitmap_region(sheet, static_cast<float>(x), static_cast<float>(y),
                          static_cast<float>(size), static_cast<float>(size), 0, 0, 0);
    return true;
}

// Loads the cursor, sheets, sprites, background strip and font from the archive.
bool load_assets(asset_set* a, ALLEGRO_DISPLAY* display) {
    printf("Loading mouse pointer.\n");
    a->hand_bitmap = al_load_bitmap("Graphics/Hand.png");
    if (a->hand_bitmap == nullptr) {
        // "hand.png" in lower case is the log's fixed wording, not a slip.
        printf("%s(%d): Error loading hand.png.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    a->hand_cursor = al_create_mouse_cursor(a->hand_bitmap, 0, 0);
    if (a->hand_cursor == nullptr) {
        printf("%s(%d): Error setting mouse cursor.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    // The system pointer still works, so a refused cursor is only reported.
    if (!al_set_mouse_cursor(display, a->hand_cursor)) {
        printf("%s(%d): al_set_mouse_cursor() failed.\n", __FILE_NAME__, __LINE__);
    }

    printf("Loading line graphics.\n");
    for (int n = 0; n < LINE_STYLE_COUNT; ++n) {
        char name[LINE_NAME_SIZE];
        snprintf(name, sizeof name, "Graphics/Lines/Line%02d.png", n);
        a->line_sheets[n] = al_load_bitmap(name);
        if (a->line_sheets[n] == nullptr) {
            printf("%s(%d): Error loading lines[%d].\n", __FILE_NAME__, __LINE__, n);
            return false;
        }
    }

    printf("Loading pill graphics.\n");
    a->pill_sheet = al_load_bitmap("Graphics/Pill Sheet.png");
    if (a->pill_sheet == nullptr) {
        printf("%s(%d): Error loading Pill Sheet.png.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    for (int row = 0; row < PALETTE_ROWS; ++row) {
        for (int col = 0; col < PALETTE_COLS; ++col) {
            if (!copy_sprite(&a->pill_sprites[PALETTE_COLS * row + col], a->pill_sheet,
                             TILE_SIZE * col, TILE_SIZE * row, TILE_SIZE)) {
                return false;
            }
        }
    }

    printf("Loading chompa graphics.\n");
    a->player_sheet = al_load_bitmap("Graphics/Chompa.png");
    if (a->player_sheet == nullptr) {
        printf("%s(%d): Error loading Chompa.png.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!copy_sprite(&a->player_sprite, a->player_sheet, SPRITE_SIZE, 0, SPRITE_SIZE)) {
        return false;
    }

    printf("Loading ghost graphics.\n");
    a->ghost_sheet = al_load_bitmap("Graphics/Ghosts.png");
    if (a->ghost_sheet == nullptr) {
        printf("%s(%d): Error loading Ghosts.png.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    for (int i = 0; i < GHOST_COUNT; ++i) {
        if (!copy_sprite(&a->ghost_sprites[i], a->ghost_sheet, 0, SPRITE_SIZE * i, SPRITE_SIZE)) {
            return false;
        }
    }

    printf("Loading pickup graphic.\n");
    a->pickup_sheet = al_load_bitmap("Graphics/Pickups.png");
    if (a->pickup_sheet == nullptr) {
        printf("%s(%d): Error loading Pickups.png.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!copy_sprite(&a->pickup_sprite, a->pickup_sheet, 0, 0, SPRITE_SIZE)) {
        return false;
    }

    printf("Loading background graphics.\n");
    a->background_strip = al_load_bitmap("Graphics/Backgrounds.png");
    if (a->background_strip == nullptr) {
        printf("%s(%d): Error loading backgrounds.\n", __FILE_NAME__, __LINE__);
        return false;
    }

    printf("Loading truetype font.\n");
    a->font = al_load_ttf_font("Fonts/Arial Black.ttf", FONT_SIZE, 0);
    if (a->font == nullptr) {
        printf("%s(%d): Error loading font.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    return true;
}

// Creates the 16 buttons in their fixed order, stopping at the first failure:
// New and Load log it, the other 14 show it in the error box.
bool create_panel(button_panel* panel, ALLEGRO_DISPLAY* display) {
    for (std::size_t i = 0; i < PANEL_BUTTONS.size(); ++i) {
        const panel_entry* entry = &PANEL_BUTTONS[i];
        if (button_init(entry->record(panel), entry->toggle, entry->image, entry->x, entry->y)) {
            continue;
        }
        const char* file_name = std::strrchr(entry->image, '/') + 1;
        char message[BUTTON_ERROR_SIZE];
        snprintf(message, sizeof message, "Error loading %s.", file_name);
        if (i < LOGGED_BUTTON_FAILURES) {
            printf("%s(%d): %s\n", __FILE_NAME__, __LINE__, message);
        } else {
            show_error_box(ERROR_LOCATION, __LINE__, display, message);
        }
        return false;
    }
    return true;
}

// Everything from Allegro's set-up to the started timer, once the log is open:
// the addons, keyboard and mouse, the window, the archive, icon and title, the
// timer and queue, the assets, the buttons, the empty level and the event
// sources. Each step is checked as it returns; false ends it at the failed one.
bool start_up(program* p) {
    printf("Initializing Allegro.\n");
    if (!al_init()) {
        printf("%s(%d): al_init() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!al_init_image_addon()) {
        printf("%s(%d): al_init_image_addon() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    al_init_font_addon();
    if (!al_init_ttf_addon()) {
        printf("%s(%d): al_init_ttf_addon() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!al_init_primitives_addon()) {
        printf("%s(%d): al_init_primitives_addon() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!al_install_keyboard()) {
        printf("%s(%d): al_install_keyboard() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!al_install_mouse()) {
        printf("%s(%d): al_install_mouse() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }

    printf("Creating display.\n");
    // Allegro on X11 reports an uncovered window only when asked to.
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_GENERATE_EXPOSE_EVENTS);
    p->display = al_create_display(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (p->display == nullptr) {
        printf("%s(%d): al_create_display() failed!\n", __FILE_NAME__, __LINE__);
        return false;
    }
    // Optional: without it the window's own button events alone tell which
    // buttons are held. The editor runs on, and the log says what is missing.
    if (!x_pointer_open(&p->pointer)) {
        printf("%s(%d): XOpenDisplay() failed; a button let go of out of sight may stay held.\n",
               __FILE_NAME__, __LINE__);
    }

    // "PHYSYS" is the log's fixed wording, which tests match: not a slip.
    printf("Initializing PHYSYS.\n");
    if (PHYSFS_init(nullptr) == 0) {
        printf("%s(%d): PHYSFS_init() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    if (PHYSFS_mount(ARCHIVE_FILE, "/", 1) == 0) {
        // A failed mount logs "PHSYFS_init()": the fixed wording, not a slip.
        printf("%s(%d): PHSYFS_init() failed.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    al_set_physfs_file_interface();

    printf("Loading icon.\n");
    p->icon = al_load_bitmap("Graphics/Mazello Icon.png");
    if (p->icon == nullptr) {
        printf("%s(%d): Error loading Mazello icon.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    const int icon_width = al_get_bitmap_width(p->icon);
    const int icon_height = al_get_bitmap_height(p->icon);
    if (static_cast<long long>(icon_width) * icon_height > ICON_PIXELS_MAX) {
        // The window does without an icon; the editor works as well.
        printf("%s(%d): Icon of %dx%d pixels is too large for the window system; not set.\n",
               __FILE_NAME__, __LINE__, icon_width, icon_height);
    } else {
        al_set_display_icon(p->display, p->icon);
    }
    al_set_window_title(p->display, WINDOW_TITLE);

    p->timer = al_create_timer(TIMER_PERIOD);
    if (p->timer == nullptr) {
        printf("%s(%d): Error creating timer.\n", __FILE_NAME__, __LINE__);
        return false;
    }
    p->queue = al_create_event_queue();
    if (p->queue == nullptr) {
        printf("%s(%d): Error creating event queue.\n", __FILE_NAME__, __LINE__);
        return false;
    }

    if (!load_assets(&p->assets, p->display)) {
        return false;
    }
    p->ed.background_count = background_tile_count(p->assets.background_strip);
    if (!create_panel(&p->ed.panel, p->display)) {
        return false;
    }
    map_init(&p->ed.map);

    al_register_event_source(p->queue, al_get_mouse_event_source());
    al_register_event_source(p->queue, al_get_keyboard_event_source());
    al_register_event_source(p->queue, al_get_display_event_source(p->display));
    al_register_event_source(p->queue, al_get_timer_event_source(p->timer));
    al_start_timer(p->timer);
    return true;
}

// Window close and Escape: true when the run may end, asking while unsaved.
bool may_end(editor* ed, ALLEGRO_DISPLAY* display) {
    if (ed->state.saved) {
        return true;
    }
    const bool ok = show_message_box(display, "Warning", "CHANGES NOT SAVED YET", "Are you sure?",
                                     ALLEGRO_MESSAGEBOX_WARN | ALLEGRO_MESSAGEBOX_OK_CANCEL) == 1;
    // Input queued while the box was up was meant for the box, not the editor.
    ed->box_closed_at = al_get_time();
    ed->redraw = true; // the box covered part of the window, and X keeps nothing under it
    return ok;
}

// Lets go of the buttons that X reports not held: one released while the
// window was unmapped sent the window no release.
void resync_held_buttons(program* p) {
    int held = 0;
    if (x_pointer_buttons(&p->pointer, p->display, &held)) {
        mouse_tracker_resync(&p->ed.mouse, held);
    }
}

// Takes one event at a time until a handler sets done; frames only when idle.
void run_loop(program* p) {
    editor* ed = &p->ed;
    ed->redraw = true;
    for (;;) {
        ALLEGRO_EVENT event;
        al_wait_for_event(p->queue, &event);
        ed->done = false;

        switch (event.type) {
        case ALLEGRO_EVENT_DISPLAY_CLOSE:
            if (may_end(ed, p->display)) {
                ed->done = true;
            }
            break;
        case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
        case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
        case ALLEGRO_EVENT_MOUSE_AXES:
            // The state as it was at the event: a release still queued must
            // not undo the press being handled.
            on_mouse_event(ed, &event);
            break;
        case ALLEGRO_EVENT_KEY_DOWN:
            if (on_key_event(ed, &event) && may_end(ed, p->display)) {
                ed->done = true;
            }
            break;
        case ALLEGRO_EVENT_MOUSE_ENTER_DISPLAY:
            resync_held_buttons(p);
            break;
        case ALLEGRO_EVENT_DISPLAY_EXPOSE:
            ed->redraw = true; // another window uncovered ours, whose pixels X did not keep
            // Also the window mapped again: while any button is held, Allegro
            // reports no entering, so this is the first word that it is back.
            resync_held_buttons(p);
            break;
        default:
            break; // key releases, the timer and the rest only wake the loop
        }

        if (ed->redraw && al_is_event_queue_empty(p->queue)) {
            draw_frame(ed, &p->assets, p->display);
            ed->redraw = false;
        }
        if (ed->done) {
            return;
        }
    }
}

// Destroys a bitmap that exists and forgets it.
void release_bitmap(ALLEGRO_BITMAP** bitmap) {
    if (*bitmap != nullptr) {
        al_destroy_bitmap(*bitmap);
        *bitmap = nullptr;
    }
}

// The one release sequence, after the loop or any failed step; skips what was
// never made. Display and timer are left to Allegro's shut-down at exit.
void clean_up(program* p) {
    fclose(stdout);
    if (p->queue != nullptr) {
        al_destroy_event_queue(p->queue);
        p->queue = nullptr;
    }
    x_pointer_close(&p->pointer);
    asset_set* a = &p->assets;
    release_bitmap(&p->icon);
    release_bitmap(&a->background_strip);
    if (a->font != nullptr) {
        al_destroy_font(a->font);
        a->font = nullptr;
    }
    if (a->hand_cursor != nullptr) {
        al_destroy_mouse_cursor(a->hand_cursor);
        a->hand_cursor = nullptr;
    }
    release_bitmap(&a->hand_bitmap);
    release_bitmap(&a->pill_sheet);
    release_bitmap(&a->player_sheet);
    release_bitmap(&a->ghost_sheet);
    release_bitmap(&a->pickup_sheet);
    release_bitmap(&a->player_sprite);
    release_bitmap(&a->pickup_sprite);
    for (ALLEGRO_BITMAP*& sheet : a->line_sheets) {
        release_bitmap(&sheet);
    }
    for (ALLEGRO_BITMAP*& sprite : a->pill_sprites) {
        release_bitmap(&sprite);
    }
    // The buttons in the handlers' update order, each ghost's sprite right
    // after that ghost's button.
    button_panel* panel = &p->ed.panel;
    for (button* b : panel_update_order(panel)) {
        button_destroy(b);
        for (int i = 0; i < GHOST_COUNT; ++i) {
            if (b == &panel->ghosts[i]) {
                release_bitmap(&a->ghost_sprites[i]);
            }
        }
    }
}

} // namespace

// Opens the log, starts up, runs the loop, cleans up; 0 only when the loop ran
// and ended, so a launcher can tell a failed start from a finished run.
int main() {
    // Under a file-size limit a write past it raises SIGXFSZ, which would end the run
    // with the level unsaved; ignored, the write fails instead: a Save is refused and
    // reported, and log lines past the limit are lost.
    std::signal(SIGXFSZ, SIG_IGN);
    program p;
    program_init(&p);
    if (freopen(LOG_FILE, "w", stdout) == nullptr) {
        return EXIT_STARTUP_FAILED;
    }
    // Line by line, so a failed Load or Save shows while the editor runs and a
    // killed editor leaves what it logged.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool started = start_up(&p);
    if (started) {
        run_loop(&p);
    }
    clean_up(&p);
    return started ? EXIT_RUN_ENDED : EXIT_STARTUP_FAILED;
}
