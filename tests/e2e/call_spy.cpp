// Test helper preloaded into the editor: records the resource and message-box
// calls that the program itself makes, then forwards each to Allegro, so an
// end-to-end case can check what was made, what was released and in which
// order, and read the texts of the boxes, which the X server does not expose.
// With MZ_CALL_SPY_REFUSE_X set it also refuses the program's own X connection,
// while Allegro's and GTK's go through.
#include <dlfcn.h>
#include <link.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct ALLEGRO_BITMAP;
struct ALLEGRO_DISPLAY;
struct ALLEGRO_EVENT_QUEUE;
struct ALLEGRO_FONT;
struct ALLEGRO_MOUSE_CURSOR;
struct ALLEGRO_TIMER;
struct _XDisplay;

namespace {

// The address range of the main program's loaded segments.
struct program_range {
    std::uintptr_t low;
    std::uintptr_t high;
};

// dl_iterate_phdr visits the main program first, under an empty name.
int find_program(dl_phdr_info* info, std::size_t, void* data) {
    auto* range = static_cast<program_range*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = start + segment.p_memsz;
        if (range->low == 0 || start < range->low) {
            range->low = start;
        }
        if (end > range->high) {
            range->high = end;
        }
    }
    return 1; // stop after the main program
}

// Allegro's own calls between its libraries are not the editor's: skip them.
bool from_program(const void* caller) {
    static program_range range{0, 0};
    if (range.high == 0) {
        dl_iterate_phdr(find_program, &range);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    return address >= range.low && address < range.high;
}

// Appends one tab-separated line to the file named by MZ_CALL_SPY_FILE.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    const char* path = std::getenv("MZ_CALL_SPY_FILE");
    if (path == nullptr) {
        return;
    }
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

// The record's first line, as soon as the recorder is loaded: a case that finds
// no record knows the recorder was never preloaded, not that nothing was made.
__attribute__((constructor)) void note_loaded() {
    record("loaded");
}

std::uintptr_t id(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// The real Allegro function behind an interposed name.
template <typename function> function real(const char* name) {
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

// Each stand-in forwards to Allegro and records the call when the editor made it.

ALLEGRO_BITMAP* al_load_bitmap(const char* file) {
    ALLEGRO_BITMAP* b = real<ALLEGRO_BITMAP* (*)(const char*)>("al_load_bitmap")(file);
    if (from_program(__builtin_return_address(0))) {
        record("load\t%" PRIxPTR "\t%s", id(b), text_or_empty(file));
    }
    return b;
}

ALLEGRO_BITMAP* al_create_bitmap(int w, int h) {
    ALLEGRO_BITMAP* b = real<ALLEGRO_BITMAP* (*)(int, int)>("al_create_bitmap")(w, h);
    if (from_program(__builtin_return_address(0))) {
        record("create\t%" PRIxPTR "\t%dx%d", id(b), w, h);
    }
    return b;
}

ALLEGRO_BITMAP* al_create_sub_bitmap(ALLEGRO_BITMAP* parent, int x, int y, int w, int h) {
    ALLEGRO_BITMAP* b = real<ALLEGRO_BITMAP* (*)(ALLEGRO_BITMAP*, int, int, int, int)>(
        "al_create_sub_bitmap")(parent, x, y, w, h);
    if (from_program(__builtin_return_address(0))) {
        record("sub\t%" PRIxPTR "\t%" PRIxPTR, id(b), id(parent));
    }
    return b;
}

void al_destroy_bitmap(ALLEGRO_BITMAP* b) {
    if (from_program(__builtin_return_address(0))) {
        record("destroy\t%" PRIxPTR, id(b));
    }
    real<void (*)(ALLEGRO_BITMAP*)>("al_destroy_bitmap")(b);
}

ALLEGRO_FONT* al_load_ttf_font(const char* file, int size, int flags) {
    ALLEGRO_FONT* f =
        real<ALLEGRO_FONT* (*)(const char*, int, int)>("al_load_ttf_font")(file, size, flags);
    if (from_program(__builtin_return_address(0))) {
        record("font\t%" PRIxPTR "\t%s\t%d\t%d", id(f), text_or_empty(file), size, flags);
    }
    return f;
}

void al_destroy_font(ALLEGRO_FONT* f) {
    if (from_program(__builtin_return_address(0))) {
        record("destroy_font\t%" PRIxPTR, id(f));
    }
    real<void (*)(ALLEGRO_FONT*)>("al_destroy_font")(f);
}

ALLEGRO_MOUSE_CURSOR* al_create_mouse_cursor(ALLEGRO_BITMAP* b, int x, int y) {
    ALLEGRO_MOUSE_CURSOR* c = real<ALLEGRO_MOUSE_CURSOR* (*)(ALLEGRO_BITMAP*, int, int)>(
        "al_create_mouse_cursor")(b, x, y);
    if (from_program(__builtin_return_address(0))) {
        record("cursor\t%" PRIxPTR "\t%" PRIxPTR "\t%d\t%d", id(c), id(b), x, y);
    }
    return c;
}

bool al_set_mouse_cursor(ALLEGRO_DISPLAY* d, ALLEGRO_MOUSE_CURSOR* c) {
    const bool ok =
        real<bool (*)(ALLEGRO_DISPLAY*, ALLEGRO_MOUSE_CURSOR*)>("al_set_mouse_cursor")(d, c);
    if (from_program(__builtin_return_address(0))) {
        record("set_cursor\t%" PRIxPTR "\t%d", id(c), ok ? 1 : 0);
    }
    return ok;
}

void al_destroy_mouse_cursor(ALLEGRO_MOUSE_CURSOR* c) {
    if (from_program(__builtin_return_address(0))) {
        record("destroy_cursor\t%" PRIxPTR, id(c));
    }
    real<void (*)(ALLEGRO_MOUSE_CURSOR*)>("al_destroy_mouse_cursor")(c);
}

ALLEGRO_EVENT_QUEUE* al_create_event_queue(void) {
    ALLEGRO_EVENT_QUEUE* q = real<ALLEGRO_EVENT_QUEUE* (*)()>("al_create_event_queue")();
    if (from_program(__builtin_return_address(0))) {
        record("queue\t%" PRIxPTR, id(q));
    }
    return q;
}

void al_destroy_event_queue(ALLEGRO_EVENT_QUEUE* q) {
    if (from_program(__builtin_return_address(0))) {
        record("destroy_queue\t%" PRIxPTR, id(q));
    }
    real<void (*)(ALLEGRO_EVENT_QUEUE*)>("al_destroy_event_queue")(q);
}

void al_set_display_icon(ALLEGRO_DISPLAY* d, ALLEGRO_BITMAP* icon) {
    if (from_program(__builtin_return_address(0))) {
        record("set_icon\t%" PRIxPTR, id(icon));
    }
    real<void (*)(ALLEGRO_DISPLAY*, ALLEGRO_BITMAP*)>("al_set_display_icon")(d, icon);
}

void al_destroy_display(ALLEGRO_DISPLAY* d) {
    if (from_program(__builtin_return_address(0))) {
        record("destroy_display\t%" PRIxPTR, id(d));
    }
    real<void (*)(ALLEGRO_DISPLAY*)>("al_destroy_display")(d);
}

void al_destroy_timer(ALLEGRO_TIMER* t) {
    if (from_program(__builtin_return_address(0))) {
        record("destroy_timer\t%" PRIxPTR, id(t));
    }
    real<void (*)(ALLEGRO_TIMER*)>("al_destroy_timer")(t);
}

int al_show_native_message_box(ALLEGRO_DISPLAY* display, const char* title, const char* heading,
                               const char* text, const char* buttons, int flags) {
    record("show\t%s\t%s\t%s\t%d", text_or_empty(title), text_or_empty(heading),
           text_or_empty(text), flags);
    const int result =
        real<int (*)(ALLEGRO_DISPLAY*, const char*, const char*, const char*, const char*, int)>(
            "al_show_native_message_box")(display, title, heading, text, buttons, flags);
    record("result\t%d", result);
    return result;
}

// Xlib's connection: refused to the program alone when asked, so that only its own
// pointer queries go without.
_XDisplay* XOpenDisplay(const char* name) {
    if (from_program(__builtin_return_address(0)) &&
        std::getenv("MZ_CALL_SPY_REFUSE_X") != nullptr) {
        return nullptr;
    }
    return real<_XDisplay* (*)(const char*)>("XOpenDisplay")(name);
}

} // extern "C"
