// The floor for the start-up benchmark: the least an Allegro program does to
// show the editor's window. It opens the same 1024 x 768 window, flips one
// frame in the editor's clear colour and then waits to be closed or killed, so
// its start-up time, idle cost and memory can be measured as the editor's are.
// With the argument "timer" it also runs a 1/60 s timer into its queue, as the
// editor does, to show what the timer alone costs while idle.
#include <allegro5/allegro.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int DISPLAY_WIDTH = 1024;
constexpr int DISPLAY_HEIGHT = 768;
constexpr double TIMER_PERIOD = 1.0 / 60;
constexpr char TIMER_ARG[] = "timer";

// Waits until the window is closed; only the timer, if any, wakes it.
void wait_for_close(ALLEGRO_DISPLAY* display, ALLEGRO_TIMER* timer) {
    ALLEGRO_EVENT_QUEUE* queue = al_create_event_queue();
    if (queue == nullptr) {
        printf("%s(%d): al_create_event_queue() failed.\n", __FILE_NAME__, __LINE__);
        return;
    }
    al_register_event_source(queue, al_get_display_event_source(display));
    if (timer != nullptr) {
        al_register_event_source(queue, al_get_timer_event_source(timer));
        al_start_timer(timer);
    }
    for (;;) {
        ALLEGRO_EVENT event;
        al_wait_for_event(queue, &event);
        if (event.type == ALLEGRO_EVENT_DISPLAY_CLOSE) {
            break;
        }
    }
    al_destroy_event_queue(queue);
}

} // namespace

int main(int argc, char** argv) {
    if (!al_init()) {
        printf("%s(%d): al_init() failed.\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    al_set_new_display_flags(ALLEGRO_WINDOWED);
    ALLEGRO_DISPLAY* display = al_create_display(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    if (display == nullptr) {
        printf("%s(%d): al_create_display() failed!\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    al_clear_to_color(al_map_rgb_f(0.3f, 0.15f, 0.0f));
    al_flip_display();
    ALLEGRO_TIMER* timer = nullptr;
    if (argc > 1 && std::strcmp(argv[1], TIMER_ARG) == 0) {
        timer = al_create_timer(TIMER_PERIOD);
        if (timer == nullptr) {
            printf("%s(%d): al_create_timer() failed.\n", __FILE_NAME__, __LINE__);
            return 1;
        }
    }
    wait_for_close(display, timer);
    return 0;
}
