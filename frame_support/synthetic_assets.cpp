// Shared set-up of the frame tests and the frame benchmark.
#include "synthetic_assets.h"

#include "mzo_panel.h"

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int XVFB_WAIT_MS = 15000;
constexpr char LATO_BLACK[] = "/usr/share/fonts/truetype/lato/Lato-Black.ttf";
constexpr int FONT_SIZE = -32;

// Frame sizes of the synthetic button images: command buttons, the toggle
// buttons' Button.png and the arrows.
constexpr int COMMAND_WIDTH = 96;
constexpr int COMMAND_HEIGHT = 64;
constexpr int TOGGLE_SIZE = 32;
constexpr int ARROW_SIZE = 32;

// Pattern channels stay below this, so white and the marker never occur by chance.
constexpr unsigned CHANNEL_LIMIT = 200;

// Fills a bitmap with a pattern of its own seed: opaque, half and fully
// transparent patches, premultiplied as Allegro expects; with marked, the
// four corner pixels get the opaque marker colour.
bool pattern_fill(ALLEGRO_BITMAP* bitmap, unsigned seed, bool marked) {
    ALLEGRO_LOCKED_REGION* lr =
        al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_WRITEONLY);
    if (lr == nullptr) {
        return false;
    }
    const int w = al_get_bitmap_width(bitmap);
    const int h = al_get_bitmap_height(bitmap);
    for (int y = 0; y < h; ++y) {
        auto* row =
            static_cast<unsigned char*>(lr->data) + static_cast<std::ptrdiff_t>(y) * lr->pitch;
        for (int x = 0; x < w; ++x) {
            const unsigned ux = static_cast<unsigned>(x);
            const unsigned uy = static_cast<unsigned>(y);
            unsigned hash = (ux * 73856093u) ^ (uy * 19349663u) ^ ((seed + 1u) * 83492791u);
            hash ^= hash >> 13;
            hash *= 0x5bd1e995u;
            hash ^= hash >> 15;
            const unsigned patch = (ux / 5u + uy / 3u + seed) % 6u;
            const unsigned alpha = patch == 0 ? 0u : (patch == 1 ? 128u : 255u);
            unsigned char* px = row + 4 * x;
            const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
            if (marked && corner) {
                px[0] = MARKER_RED;
                px[1] = MARKER_GREEN;
                px[2] = MARKER_BLUE;
                px[3] = 255;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const unsigned value = 16u + ((hash >> (8 * c)) & 0xffu) % (CHANNEL_LIMIT - 16u);
                px[c] = static_cast<unsigned char>(value * alpha / 255u);
            }
            px[3] = static_cast<unsigned char>(alpha);
        }
    }
    al_unlock_bitmap(bitmap);
    return true;
}

ALLEGRO_BITMAP* pattern_bitmap(int w, int h, unsigned seed, bool marked) {
    ALLEGRO_BITMAP* bitmap = al_create_bitmap(w, h);
    if (bitmap != nullptr && !pattern_fill(bitmap, seed, marked)) {
        al_destroy_bitmap(bitmap);
        return nullptr;
    }
    return bitmap;
}

// A button with a three-frame image of its own, each frame a different pattern.
bool fake_button(button* b, bool toggle, int x, int y, int w, int h, unsigned seed) {
    *b = {};
    b->x = x;
    b->y = y;
    b->width = w;
    b->height = h;
    b->toggle = toggle;
    b->image = pattern_bitmap(w, BUTTON_FRAME_COUNT * h, seed, false);
    if (b->image == nullptr) {
        return false;
    }
    for (int s = 0; s < BUTTON_FRAME_COUNT; ++s) {
        b->frames[static_cast<std::size_t>(s)] = al_create_sub_bitmap(b->image, 0, s * h, w, h);
        if (b->frames[static_cast<std::size_t>(s)] == nullptr) {
            return false;
        }
    }
    return true;
}

void destroy_bitmap(ALLEGRO_BITMAP** bitmap) {
    if (*bitmap != nullptr) {
        al_destroy_bitmap(*bitmap);
        *bitmap = nullptr;
    }
}

} // namespace

bool xvfb_start(xvfb_server* server) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        char fd_text[16];
        std::snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "+extension",
               "GLX", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[32] = {};
    std::size_t used = 0;
    pollfd pfd = {fds[0], POLLIN, 0};
    while (used + 1 < sizeof text && std::strchr(text, '\n') == nullptr) {
        if (poll(&pfd, 1, XVFB_WAIT_MS) <= 0) {
            break;
        }
        const ssize_t got = read(fds[0], text + used, sizeof text - 1 - used);
        if (got <= 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    close(fds[0]);
    if (std::strchr(text, '\n') == nullptr) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    server->pid = pid;
    server->display_number = std::atoi(text);
    char display[32];
    std::snprintf(display, sizeof display, ":%d", server->display_number);
    setenv("DISPLAY", display, 1);
    return true;
}

void xvfb_stop(xvfb_server* server) {
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        while (waitpid(server->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        server->pid = 0;
    }
}

bool allegro_start() {
    return al_init() && al_init_image_addon() && al_init_font_addon() && al_init_ttf_addon() &&
           al_init_primitives_addon();
}

ALLEGRO_DISPLAY* screen_create() {
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_OPENGL);
    return al_create_display(SCREEN_WIDTH, SCREEN_HEIGHT);
}

bool synthetic_assets_make(asset_set* assets, button_panel* panel) {
    *assets = {};
    *panel = {};
    unsigned seed = 1;
    bool ok = true;
    for (ALLEGRO_BITMAP*& sheet : assets->line_sheets) {
        sheet = pattern_bitmap(LINE_TILE_COUNT * TILE_SIZE, TILE_SIZE, seed++, false);
        ok = ok && sheet != nullptr;
    }
    for (ALLEGRO_BITMAP*& pill : assets->pill_sprites) {
        pill = pattern_bitmap(TILE_SIZE, TILE_SIZE, seed++, false);
        ok = ok && pill != nullptr;
    }
    assets->player_sprite = pattern_bitmap(SPRITE_SIZE, SPRITE_SIZE, seed++, true);
    ok = ok && assets->player_sprite != nullptr;
    for (ALLEGRO_BITMAP*& ghost : assets->ghost_sprites) {
        ghost = pattern_bitmap(SPRITE_SIZE, SPRITE_SIZE, seed++, true);
        ok = ok && ghost != nullptr;
    }
    assets->pickup_sprite = pattern_bitmap(SPRITE_SIZE, SPRITE_SIZE, seed++, true);
    ok = ok && assets->pickup_sprite != nullptr;
    // Three whole tiles and a part tile, as a strip that is not a multiple of 32.
    assets->background_strip = pattern_bitmap(3 * TILE_SIZE + 4, TILE_SIZE, seed++, false);
    ok = ok && assets->background_strip != nullptr;
    assets->background_count = assets->background_strip != nullptr
                                   ? al_get_bitmap_width(assets->background_strip) / TILE_SIZE
                                   : 0;
    assets->font = al_load_ttf_font(LATO_BLACK, FONT_SIZE, 0);
    if (assets->font == nullptr) {
        assets->font = al_create_builtin_font();
    }
    ok = ok && assets->font != nullptr;
    assets->label_colours = {al_map_rgb_f(1, 0, 0), al_map_rgb_f(0, 1, 0), al_map_rgb_f(1, 1, 0),
                             al_map_rgb_f(1, 0, 1)};

    button* commands[] = {&panel->new_level, &panel->load, &panel->save,
                          &panel->quit,      &panel->grid, &panel->validate};
    for (int i = 0; i < 6; ++i) {
        ok = ok && fake_button(commands[i], false, COMMAND_LEFT, COMMAND_TOP + COMMAND_STEP * i,
                               COMMAND_WIDTH, COMMAND_HEIGHT, seed++);
    }
    ok = ok && fake_button(&panel->left_arrow, false, LEFT_ARROW_LEFT, ARROW_ROW_TOP, ARROW_SIZE,
                           ARROW_SIZE, seed++);
    ok = ok && fake_button(&panel->right_arrow, false, RIGHT_ARROW_LEFT, ARROW_ROW_TOP, ARROW_SIZE,
                           ARROW_SIZE, seed++);
    ok = ok && fake_button(&panel->player, true, PLAYER_LEFT, TOOL_ROW_TOP, TOGGLE_SIZE,
                           TOGGLE_SIZE, seed++);
    ok = ok && fake_button(&panel->sym_x, true, SYM_LEFT, TOOL_ROW2_TOP, TOGGLE_SIZE, TOGGLE_SIZE,
                           seed++);
    ok = ok && fake_button(&panel->sym_y, true, SYM_LEFT, ARROW_ROW_TOP, TOGGLE_SIZE, TOGGLE_SIZE,
                           seed++);
    for (int g = 0; g < GHOST_COUNT; ++g) {
        ok = ok && fake_button(&panel->ghosts[static_cast<std::size_t>(g)], true,
                               GHOST_LEFT + GHOST_STEP * g, TOOL_ROW_TOP, TOGGLE_SIZE, TOGGLE_SIZE,
                               seed++);
    }
    ok = ok && fake_button(&panel->pickup, true, PICKUP_LEFT, TOOL_ROW2_TOP, TOGGLE_SIZE,
                           TOGGLE_SIZE, seed++);
    return ok;
}

void synthetic_assets_destroy(asset_set* assets, button_panel* panel) {
    for (button* b : panel_creation_order(panel)) {
        button_destroy(b);
    }
    for (ALLEGRO_BITMAP*& sheet : assets->line_sheets) {
        destroy_bitmap(&sheet);
    }
    for (ALLEGRO_BITMAP*& pill : assets->pill_sprites) {
        destroy_bitmap(&pill);
    }
    destroy_bitmap(&assets->player_sprite);
    for (ALLEGRO_BITMAP*& ghost : assets->ghost_sprites) {
        destroy_bitmap(&ghost);
    }
    destroy_bitmap(&assets->pickup_sprite);
    destroy_bitmap(&assets->background_strip);
    if (assets->font != nullptr) {
        al_destroy_font(assets->font);
        assets->font = nullptr;
    }
}

void worst_case_level(map_record* map) {
    map_init(map);
    for (int r = 0; r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            map_cell* cell = &map->cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const int n = r * GRID_COLS + c;
            cell->pill = n % 3 != 0;
            cell->value = static_cast<std::uint8_t>(cell->pill ? 1 + (n * 7) % PILL_KIND_COUNT
                                                               : 1 + n % PATH_VALUE_MAX);
        }
    }
    map->line_style = 3;
    map->background = 1;
    map->player = {4, 3};
    map->ghosts = {grid_pos{10, 8}, grid_pos{11, 8}, grid_pos{12, 8}, grid_pos{13, 9}};
    map->pickup = {18, 14};
}

void draw_screen_in_order(editor* ed, const asset_set* assets) {
    map_record* map = &ed->map;
    const button_panel* panel = &ed->panel;
    ALLEGRO_FONT* font = assets->font;
    const ALLEGRO_COLOR white = al_map_rgb_f(1, 1, 1);
    const ALLEGRO_COLOR green = al_map_rgb_f(0, 1, 0);
    const ALLEGRO_COLOR red = al_map_rgb_f(1, 0, 0);
    // What a frame leaves out rather than read outside its images.
    const bool background = map->background < assets->background_count;
    const auto bsx = static_cast<float>(32 * map->background);
    ALLEGRO_BITMAP* sheet =
        map->line_style < LINE_STYLE_COUNT ? assets->line_sheets[map->line_style] : nullptr;
    const auto at = [](int n) { return static_cast<float>(n); };

    al_clear_to_color(al_map_rgb_f(0.3f, 0.15f, 0.0f));
    al_draw_text(font, white, 512, 6, ALLEGRO_ALIGN_CENTRE, "Mzed 2");
    for (int r = 0; background && r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            al_draw_bitmap_region(assets->background_strip, bsx, 0, 32, 32, at(12 + 32 * c),
                                  at(48 + 32 * r), 0);
        }
    }
    map->pill_count = 0;
    for (int r = 0; r < GRID_ROWS; ++r) {
        for (int c = 0; c < GRID_COLS; ++c) {
            const map_cell* cell =
                &map->cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const int v = cell->value;
            if (v >= 1 && cell->pill) {
                ++map->pill_count;
                if (v <= PILL_VALUE_MAX) {
                    al_draw_bitmap(assets->pill_sprites[static_cast<std::size_t>(v - 1)],
                                   at(12 + 32 * c), at(48 + 32 * r), 0);
                }
            } else if (v >= 1 && v <= PATH_VALUE_MAX && sheet != nullptr) {
                al_draw_bitmap_region(sheet, at(32 * (v - 1)), 0, 32, 32, at(12 + 32 * c),
                                      at(48 + 32 * r), 0);
            }
        }
    }
    const std::array<std::pair<const grid_pos*, ALLEGRO_BITMAP*>, 2 + GHOST_COUNT> entities = {{
        {&map->player, assets->player_sprite},
        {&map->ghosts[0], assets->ghost_sprites[0]},
        {&map->ghosts[1], assets->ghost_sprites[1]},
        {&map->ghosts[2], assets->ghost_sprites[2]},
        {&map->ghosts[3], assets->ghost_sprites[3]},
        {&map->pickup, assets->pickup_sprite},
    }};
    for (const auto& [pos, sprite] : entities) {
        if (pos->x < ENTITY_ABSENT) {
            al_draw_bitmap(sprite, at(32 * pos->x + 3), at(32 * pos->y + 39), 0);
        }
    }
    al_draw_rectangle(12, 48, 748, 592, white, 1);
    for (int k = 0; ed->state.show_grid && k <= 21; ++k) {
        al_draw_line(at(44 + 32 * k), 48, at(44 + 32 * k), 592, white, 1);
    }
    for (int k = 0; ed->state.show_grid && k <= 16; ++k) {
        al_draw_line(12, at(48 + 32 * k), 748, at(48 + 32 * k), white, 1);
    }

    button_draw(&panel->new_level);
    button_draw(&panel->load);
    button_draw(&panel->save);
    button_draw(&panel->quit);
    button_draw(&panel->grid);
    button_draw(&panel->validate);
    button_draw(&panel->player);
    al_draw_text(font, white, 45, 612, 0, "Player");
    for (int i = 0; i < GHOST_COUNT; ++i) {
        button_draw(&panel->ghosts[static_cast<std::size_t>(i)]);
        al_draw_textf(font, assets->label_colours[static_cast<std::size_t>(i)], at(202 + 156 * i),
                      612, 0, "Ghost");
    }
    button_draw(&panel->pickup);
    al_draw_text(font, white, 45, 662, 0, "Pickup/Tool");
    button_draw(&panel->left_arrow);

    for (int k = 0; background && k < 16; ++k) {
        al_draw_bitmap_region(assets->background_strip, bsx, 0, 32, 32, at(38 + 32 * k), 712, 0);
    }
    if (sheet != nullptr) {
        al_draw_bitmap(sheet, 38, 712, 0);
    }
    al_draw_rectangle(38, 712, 550, 744, ed->state.mode == MODE_LINES ? green : red, 1);

    button_draw(&panel->right_arrow);
    button_draw(&panel->sym_x);
    al_draw_text(font, white, 634, 661, 0, "SymX");
    button_draw(&panel->sym_y);
    al_draw_text(font, white, 634, 711, 0, "SymY");

    for (int pr = 0; pr < 5; ++pr) {
        for (int pc = 0; pc < 8; ++pc) {
            if (background) {
                al_draw_bitmap_region(assets->background_strip, bsx, 0, 32, 32, at(762 + 32 * pc),
                                      at(600 + 32 * pr), 0);
            }
            al_draw_bitmap(assets->pill_sprites[static_cast<std::size_t>(8 * pr + pc)],
                           at(762 + 32 * pc), at(600 + 32 * pr), 0);
        }
    }
    al_draw_rectangle(762, 600, 1019, 761, ed->state.mode == MODE_PILLS ? green : red, 1);
    const int sx = 762 + 32 * ed->state.pill_col;
    const int sy = 600 + 32 * ed->state.pill_row;
    al_draw_rectangle(at(sx), at(sy), at(sx + 33), at(sy + 33), white, 1);
}

void panel_set_state(button_panel* panel, button_state state) {
    for (button* b : panel_creation_order(panel)) {
        b->state = state;
    }
}

bool screen_setup_start(screen_setup* setup) {
    *setup = {};
    if (!xvfb_start(&setup->server) || !allegro_start()) {
        return false;
    }
    setup->display = screen_create();
    return setup->display != nullptr && synthetic_assets_make(&setup->assets, &setup->panel);
}

void screen_setup_stop(screen_setup* setup) {
    synthetic_assets_destroy(&setup->assets, &setup->panel);
    if (setup->display != nullptr) {
        al_destroy_display(setup->display);
        setup->display = nullptr;
    }
    al_uninstall_system();
    xvfb_stop(&setup->server);
}
