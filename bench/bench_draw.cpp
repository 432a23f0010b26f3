// Frame benchmark: medians of clear-and-flip, of the frame drawn one call at
// a time in layout order, and of the grouped frame, on a private Xvfb.
// Usage: bench_draw [Mazello.pak]; without a readable archive the assets are
// synthetic.
#include "mzo_draw.h"
#include "mzo_panel.h"
#include "reference_frame.h"
#include "screen_setup.h"
#include "synthetic_assets.h"

#include <allegro5/allegro_opengl.h>
#include <allegro5/allegro_physfs.h>
#include <allegro5/allegro_ttf.h>
#include <physfs.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int WARM_UP_FRAMES = 20;
constexpr int MEASURED_FRAMES = 200;
// The frame may cost at most this many clear-and-flips, and must be at
// least this many times cheaper than the literal order.
constexpr double MAX_FRAME_IN_FLIPS = 12.0;
constexpr double MIN_SPEED_UP = 4.0;

using samples = std::array<double, MEASURED_FRAMES>;

double median(samples* s) {
    std::sort(s->begin(), s->end());
    return ((*s)[MEASURED_FRAMES / 2 - 1] + (*s)[MEASURED_FRAMES / 2]) / 2.0;
}

// Copies a region of a sheet into a bitmap of its own, as start-up does.
ALLEGRO_BITMAP* copy_region(ALLEGRO_BITMAP* sheet, int x, int y, int size) {
    // The sprite stays the target bitmap after return, so a caller must set the target back before
    // drawing to the screen.
    ALLEGRO_BITMAP* sprite = al_create_bitmap(size, size);
    if (sprite != nullptr) {
        al_set_target_bitmap(sprite);
        al_draw_bitmap_region(sheet, static_cast<float>(x), static_cast<float>(y),
                              static_cast<float>(size), static_cast<float>(size), 0, 0, 0);
    }
    return sprite;
}

// Loads the frame's assets and buttons from the archive; false when any is missing.
bool archive_assets_load(const char* argv0, const char* pak, asset_set* assets,
                         button_panel* panel) {
    *assets = {};
    *panel = {};
    // No path, an unreadable file or a failed PhysFS start each return false before anything is
    // mounted, and run then falls back to generated assets.
    if (pak == nullptr || access(pak, R_OK) != 0 || PHYSFS_init(argv0) == 0) {
        return false;
    }
    // Mounted at the root, so the names below are paths inside the archive.
    if (PHYSFS_mount(pak, "/", 1) == 0) {
        PHYSFS_deinit();
        return false;
    }
    // From here al_load_bitmap and al_load_ttf_font read from the mounted archive; the standard
    // interface is put back only after the buttons are set up.
    al_set_physfs_file_interface();
    bool ok = true;
    // Every sheet load is tried even after a failure, since ok only records it; names are
    // zero-padded, Line00.png upwards.
    for (int n = 0; n < LINE_STYLE_COUNT; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "Graphics/Lines/Line%02d.png", n);
        assets->line_sheets[static_cast<std::size_t>(n)] = al_load_bitmap(name);
        ok = ok && assets->line_sheets[static_cast<std::size_t>(n)] != nullptr;
    }
    ALLEGRO_BITMAP* pills = al_load_bitmap("Graphics/Pill Sheet.png");
    ALLEGRO_BITMAP* chompa = al_load_bitmap("Graphics/Chompa.png");
    ALLEGRO_BITMAP* ghosts = al_load_bitmap("Graphics/Ghosts.png");
    ALLEGRO_BITMAP* pickups = al_load_bitmap("Graphics/Pickups.png");
    ok = ok && pills != nullptr && chompa != nullptr && ghosts != nullptr && pickups != nullptr;
    if (ok) {
        // The pill sheet holds eight tiles per row, so kind k comes from column k % 8 and row k /
        // 8: k = 11 is read at (3 * TILE_SIZE, TILE_SIZE).
        for (int k = 0; k < PILL_KIND_COUNT; ++k) {
            assets->pill_sprites[static_cast<std::size_t>(k)] =
                copy_region(pills, TILE_SIZE * (k % 8), TILE_SIZE * (k / 8), TILE_SIZE);
        }
        // The player is the second frame of its sheet's first row; each ghost is the first frame
        // of row g.
        assets->player_sprite = copy_region(chompa, SPRITE_SIZE, 0, SPRITE_SIZE);
        for (int g = 0; g < GHOST_COUNT; ++g) {
            assets->ghost_sprites[static_cast<std::size_t>(g)] =
                copy_region(ghosts, 0, SPRITE_SIZE * g, SPRITE_SIZE);
        }
        assets->pickup_sprite = copy_region(pickups, 0, 0, SPRITE_SIZE);
    }
    // The sheets can go once the sprites are copied out, because each copy is a bitmap with its
    // own pixels.
    for (ALLEGRO_BITMAP* sheet : {pills, chompa, ghosts, pickups}) {
        if (sheet != nullptr) {
            al_destroy_bitmap(sheet);
        }
    }
    assets->background_strip = al_load_bitmap("Graphics/Backgrounds.png");
    ok = ok && assets->background_strip != nullptr;
    assets->font = al_load_ttf_font("Fonts/Arial Black.ttf", -32, 0);
    ok = ok && assets->font != nullptr;
    assets->label_colours = {al_map_rgb_f(1, 0, 0), al_map_rgb_f(0, 1, 0), al_map_rgb_f(1, 1, 0),
                             al_map_rgb_f(1, 0, 1)};
    // Once ok is false, the && skips every further button_init.
    for (const panel_entry& entry : PANEL_BUTTONS) {
        ok = ok && button_init(entry.record(panel), entry.toggle, entry.image, entry.x, entry.y);
    }
    al_set_standard_file_interface();
    // On failure whatever did load is released, and the caller then makes generated assets into
    // the same records.
    if (!ok) {
        synthetic_assets_destroy(assets, panel);
    }
    return ok;
}

void clear_and_flip(ALLEGRO_DISPLAY* display) {
    al_set_target_backbuffer(display);
    // The cheapest possible frame, in the same clear colour as the drawn frames, is the unit both
    // targets are measured in.
    al_clear_to_color(al_map_rgb_f(0.3f, 0.15f, 0.0f));
    al_flip_display();
}

void literal_frame(editor* ed, const asset_set* assets, ALLEGRO_DISPLAY* display) {
    al_set_target_backbuffer(display);
    draw_screen_in_order(ed, assets);
    al_flip_display();
}

// Runs the three kinds of frame in turn and prints their medians; 0 when the
// grouped frame meets both targets.
int measure(editor* ed, const asset_set* assets, ALLEGRO_DISPLAY* display, const char* source) {
    samples flips{};
    samples literal{};
    samples grouped{};
    // Each iteration times the three kinds of frame back to back, so slow drift in the machine's
    // load falls on all three alike.
    for (int i = 0; i < WARM_UP_FRAMES + MEASURED_FRAMES; ++i) {
        const double t0 = al_get_time();
        clear_and_flip(display);
        const double t1 = al_get_time();
        literal_frame(ed, assets, display);
        const double t2 = al_get_time();
        draw_frame(ed, assets, display);
        const double t3 = al_get_time();
        // Warm-up frames run in full but their times are dropped; k runs from 0 to MEASURED_FRAMES
        // - 1.
        if (i >= WARM_UP_FRAMES) {
            const auto k = static_cast<std::size_t>(i - WARM_UP_FRAMES);
            flips[k] = t1 - t0;
            literal[k] = t2 - t1;
            grouped[k] = t3 - t2;
        }
    }
    const double flip_ms = 1000.0 * median(&flips);
    const double literal_ms = 1000.0 * median(&literal);
    const double grouped_ms = 1000.0 * median(&grouped);
    // Reads from the OpenGL context of the window that screen_create opened with ALLEGRO_OPENGL; a
    // null answer prints as "?".
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("Frame benchmark: worst-case level, %d x %d, renderer %s, assets %s\n",
                SCREEN_WIDTH, SCREEN_HEIGHT, renderer != nullptr ? renderer : "?", source);
    std::printf("Medians of %d frames after %d warm-up frames:\n", MEASURED_FRAMES, WARM_UP_FRAMES);
    std::printf("  clear+flip       %8.3f ms\n", flip_ms);
    std::printf("  literal frame    %8.3f ms  %6.1f x clear+flip\n", literal_ms,
                literal_ms / flip_ms);
    std::printf("  regrouped frame  %8.3f ms  %6.1f x clear+flip\n", grouped_ms,
                grouped_ms / flip_ms);
    std::printf("  literal / regrouped: %.1f x\n", literal_ms / grouped_ms);
    // Example: clear-and-flip 1 ms, grouped 10 ms and literal 50 ms meet both targets, since 10 <=
    // 12 and 50 >= 40.
    const bool fast = grouped_ms <= MAX_FRAME_IN_FLIPS * flip_ms;
    const bool faster = literal_ms >= MIN_SPEED_UP * grouped_ms;
    std::printf("  target <= %.0f x clear+flip: %s; target >= %.0f x faster than literal: %s\n",
                MAX_FRAME_IN_FLIPS, fast ? "met" : "MISSED", MIN_SPEED_UP,
                faster ? "met" : "MISSED");
    // Missed targets return 2, which keeps them apart from the 1 that run returns when set-up
    // fails.
    return fast && faster ? 0 : 2;
}

int run(const char* argv0, const char* pak) {
    if (!allegro_start()) {
        std::printf("%s(%d): Allegro did not start.\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    ALLEGRO_DISPLAY* display = screen_create();
    if (display == nullptr) {
        std::printf("%s(%d): al_create_display() failed!\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    editor ed{};
    asset_set assets{};
    // Shown in the report: the archive path, or "synthetic" after the fallback.
    const char* source = pak;
    if (!archive_assets_load(argv0, pak, &assets, &ed.panel)) {
        source = "synthetic";
        if (!synthetic_assets_make(&assets, &ed.panel)) {
            std::printf("%s(%d): synthetic assets failed.\n", __FILE_NAME__, __LINE__);
            return 1;
        }
    }
    worst_case_level(&ed.map);
    // With more than one background tile the second is chosen, so the background is read from x =
    // 32 of the strip rather than from its start.
    ed.background_count = background_tile_count(assets.background_strip);
    ed.map.background = static_cast<std::uint8_t>(ed.background_count > 1 ? 1 : 0);
    // Grid on, lines mode and a palette selection make every optional part of the frame draw.
    ed.state.show_grid = true;
    ed.state.mode = MODE_LINES;
    ed.state.pill_col = 3;
    ed.state.pill_row = 2;
    const int result = measure(&ed, &assets, display, source);
    // Releases by field, so it serves archive assets as well as generated ones.
    synthetic_assets_destroy(&assets, &ed.panel);
    al_destroy_display(display);
    // Allegro's X connection must close before the server goes.
    al_uninstall_system();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    xvfb_server server{};
    // The server starts first because xvfb_start sets DISPLAY, which the window inside run opens
    // on; it stops only after run has shut Allegro down.
    if (!xvfb_start(&server)) {
        std::printf("%s(%d): Xvfb did not start.\n", __FILE_NAME__, __LINE__);
        return 1;
    }
    // Without an argument no archive is tried and generated assets are used.
    const int result = run(argv[0], argc > 1 ? argv[1] : nullptr);
    xvfb_stop(&server);
    return result;
}
