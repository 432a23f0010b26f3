// Test helper preloaded into the editor: records every native message box
// before showing it for real, so an end-to-end case can read the box's texts
// and the answer it gave, which the X server does not expose.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

struct ALLEGRO_DISPLAY;

namespace {

using box_function = int (*)(ALLEGRO_DISPLAY*, const char*, const char*, const char*, const char*,
                             int);

// Appends one line to the record file named by MZ_BOX_SPY_FILE, if any.
void record(const char* kind, const char* title, const char* heading, const char* text, int value) {
    const char* path = std::getenv("MZ_BOX_SPY_FILE");
    if (path == nullptr) {
        return;
    }
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%s\t%s\t%s\t%s\t%d\n", kind, title != nullptr ? title : "",
                 heading != nullptr ? heading : "", text != nullptr ? text : "", value);
    std::fclose(file);
}

} // namespace

// Stands in for Allegro's box: records the call and its result around the real one.
extern "C" int al_show_native_message_box(ALLEGRO_DISPLAY* display, const char* title,
                                          const char* heading, const char* text,
                                          const char* buttons, int flags) {
    record("show", title, heading, text, flags);
    auto real = reinterpret_cast<box_function>(dlsym(RTLD_NEXT, "al_show_native_message_box"));
    const int result = real != nullptr ? real(display, title, heading, text, buttons, flags) : -1;
    record("result", title, heading, text, result);
    return result;
}
