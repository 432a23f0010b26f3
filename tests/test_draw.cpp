// Frame tests on a real display: a private Xvfb with GLX, synthetic assets.
// The grouped frame must give exactly the pixels of the frame drawn one call
// at a time in layout order; spot checks hold that order to the layout.
#include "mzo_draw.h"
#include "reference_frame.h"
#include "screen_fixture.h"

#include <allegro5/allegro_font.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct rgb {
    int r;
    int g;
    int b;
};

using frame_pixels = std::vector<std::uint32_t>;

rgb pixel_at(const frame_pixels& frame, int x, int y) {
    const std::uint32_t p = frame[static_cast<std::size_t>(y * SCREEN_WIDTH + x)];
    return {static_cast<int>(p & 0xffu), static_cast<int>((p >> 8) & 0xffu),
            static_cast<int>((p >> 16) & 0xffu)};
}

bool same_colour(rgb a, rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

constexpr rgb WHITE = {255, 255, 255};
constexpr rgb GREEN = {0, 255, 0};
constexpr rgb RED = {255, 0, 0};
constexpr rgb MARKER = {MARKER_RED, MARKER_GREEN, MARKER_BLUE};

// A line of thickness 1 on the boundary x lands on pixel x - 1 or x.
bool colour_near(const frame_pixels& frame, int x, int y, bool vertical_line, rgb colour) {
    const rgb a = pixel_at(frame, x, y);
    const rgb b = vertical_line ? pixel_at(frame, x - 1, y) : pixel_at(frame, x, y - 1);
    return same_colour(a, colour) || same_colour(b, colour);
}

class draw_test : public screen_fixture<> {
  protected:
    void SetUp() override {
        screen_fixture::SetUp();
        ed = {};
        map_init(&ed.map);
        use_screen(&ed);
        panel_set_state(&ed.panel, BUTTON_NORMAL);
        ed.state.show_grid = true;
        ed.state.mode = MODE_LINES;
    }

    // Draws the screen on the back buffer, grouped or in layout order, and reads it back.
    frame_pixels render(bool grouped) {
        al_set_target_backbuffer(screen.display);
        if (grouped) {
            draw_screen(&ed, &screen.assets);
        } else {
            draw_screen_in_order(&ed, &screen.assets);
        }
        frame_pixels frame(static_cast<std::size_t>(SCREEN_WIDTH * SCREEN_HEIGHT));
        ALLEGRO_BITMAP* back = al_get_backbuffer(screen.display);
        ALLEGRO_LOCKED_REGION* lr =
            al_lock_bitmap(back, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_READONLY);
        EXPECT_NE(lr, nullptr);
        if (lr != nullptr) {
            for (int y = 0; y < SCREEN_HEIGHT; ++y) {
                std::memcpy(&frame[static_cast<std::size_t>(y * SCREEN_WIDTH)],
                            static_cast<const char*>(lr->data) +
                                static_cast<std::ptrdiff_t>(y) * lr->pitch,
                            SCREEN_WIDTH * sizeof(std::uint32_t));
            }
            al_unlock_bitmap(back);
        }
        return frame;
    }

    // Compares every pixel of the two frames and the pill counts they leave.
    void expect_same_frame() {
        const frame_pixels literal = render(false);
        const std::uint16_t literal_count = ed.map.pill_count;
        const frame_pixels grouped = render(true);
        EXPECT_EQ(ed.map.pill_count, literal_count);
        int differ = 0;
        int first = -1;
        for (std::size_t i = 0; i < literal.size(); ++i) {
            if (literal[i] != grouped[i]) {
                if (first < 0) {
                    first = static_cast<int>(i);
                }
                ++differ;
            }
        }
        EXPECT_EQ(differ, 0) << "first differing pixel at (" << first % SCREEN_WIDTH << ", "
                             << first / SCREEN_WIDTH << ")";
    }

    // Runs the comparison under several tool modes, grid switches and selections.
    void expect_same_frame_in_every_state() {
        struct variant {
            tool_mode mode;
            bool show_grid;
            std::uint8_t pill_col;
            std::uint8_t pill_row;
            button_state buttons;
        };
        const variant variants[] = {
            {MODE_LINES, true, 0, 0, BUTTON_NORMAL},
            {MODE_PILLS, false, 7, 4, BUTTON_HOVER},
            {static_cast<tool_mode>(MODE_GHOST_0 + 2), true, 3, 2, BUTTON_PRESSED},
        };
        for (const variant& v : variants) {
            SCOPED_TRACE("mode " + std::to_string(v.mode) + ", grid " +
                         std::to_string(v.show_grid));
            ed.state.mode = v.mode;
            ed.state.show_grid = v.show_grid;
            ed.state.pill_col = v.pill_col;
            ed.state.pill_row = v.pill_row;
            ed.state.pill_index = static_cast<std::uint8_t>(v.pill_col + PALETTE_COLS * v.pill_row);
            panel_set_state(&ed.panel, v.buttons);
            expect_same_frame();
        }
    }

    map_cell& cell(int x, int y) {
        return ed.map.cells[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    }

    // Every kind of cell: path values 1 to 16, pills 1 to 40, path values
    // beyond the sheet, pill flags on empty cells and empty cells.
    void fill_mixed_level() {
        for (int y = 0; y < GRID_ROWS; ++y) {
            for (int x = 0; x < GRID_COLS; ++x) {
                const int n = y * GRID_COLS + x;
                map_cell& c = cell(x, y);
                switch (n % 5) {
                case 0:
                    c = {static_cast<std::uint8_t>(1 + n % PATH_VALUE_MAX), false, false};
                    break;
                case 1:
                case 2:
                    c = {static_cast<std::uint8_t>(1 + n % PILL_KIND_COUNT), true, n % 2 == 0};
                    break;
                case 3:
                    c = {0, n % 2 == 0, false};
                    break;
                default:
                    c = {static_cast<std::uint8_t>(1 + (n / 5) % PATH_VALUE_MAX), false, false};
                    break;
                }
            }
        }
        cell(4, 4) = {17, false, false};
        cell(5, 4) = {255, false, false};
        ed.map.line_style = 7;
        ed.map.background = 2;
    }

    editor ed;
};

TEST_F(draw_test, empty_level_frame_matches_layout_order) {
    expect_same_frame_in_every_state();
}

// Every kind of cell under all six entities placed on the grid.
TEST_F(draw_test, full_mixed_level_frame_matches_layout_order) {
    worst_case_level(&ed.map); // for its entities: fill_mixed_level leaves them alone
    fill_mixed_level();
    ASSERT_LT(ed.map.pickup.x, GRID_COLS);
    expect_same_frame_in_every_state();
}

TEST_F(draw_test, background_out_of_range_frame_matches_layout_order) {
    fill_mixed_level();
    for (int background : {ed.background_count, 255}) {
        SCOPED_TRACE("background " + std::to_string(background));
        ed.map.background = static_cast<std::uint8_t>(background);
        expect_same_frame_in_every_state();
    }
}

TEST_F(draw_test, worst_case_level_frame_matches_layout_order) {
    worst_case_level(&ed.map);
    expect_same_frame_in_every_state();
}

// Entities stacked, at the grid's edges, beyond the grid over the panel and
// the palette, and hidden; over a full level so that the order over cells shows.
TEST_F(draw_test, entity_placements_frame_matches_layout_order) {
    struct placement {
        const char* name;
        grid_pos player;
        std::array<grid_pos, GHOST_COUNT> ghosts;
        grid_pos pickup;
    };
    const placement placements[] = {
        {"stacked", {5, 5}, {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}, {5, 5}},
        {"corners", {0, 0}, {{{22, 0}, {0, 16}, {22, 16}, {11, 8}}}, {22, 15}},
        {"beyond the grid", {23, 5}, {{{24, 16}, {30, 18}, {26, 20}, {5, 19}}}, {98, 3}},
        {"hidden", {99, 5}, {{{150, 0}, {255, 255}, {99, 0}, {98, 200}}}, {31, 17}},
        {"across the grid's edge onto the palette",
         {23, 16},
         {{{23, 17}, {99, 0}, {99, 0}, {99, 0}}},
         {99, 0}},
    };
    fill_mixed_level();
    for (const placement& p : placements) {
        SCOPED_TRACE(p.name);
        ed.map.player = p.player;
        ed.map.ghosts = p.ghosts;
        ed.map.pickup = p.pickup;
        expect_same_frame_in_every_state();
    }
}

// A button drawn before a label, slid pixel by pixel across each edge of it:
// wherever the button overlaps the glyphs the label must still land on top,
// so a text box that leaves out part of its glyphs shows.
TEST_F(draw_test, label_lands_over_an_earlier_button_slid_across_its_edges) {
    // "Pickup/Tool" at (45, 662) has ascenders, a descender and a slash.
    constexpr int label_x = 45;
    constexpr int label_y = 662;
    constexpr int slide = 6;
    ALLEGRO_FONT* font = screen.assets.font;
    const int width = al_get_text_width(font, "Pickup/Tool");
    const int height = al_get_font_ascent(font) + al_get_font_descent(font);
    button* b = &ed.panel.validate; // the last button before the labels
    // Where the button's edge meets the label's, and the way it slides.
    struct edge {
        const char* name;
        int x;
        int y;
        int step_x;
        int step_y;
    };
    const edge edges[] = {
        {"left", label_x - b->width, label_y, 1, 0},
        {"right", label_x + width, label_y, 1, 0},
        {"top", label_x, label_y - b->height, 0, 1},
        {"bottom", label_x, label_y + height, 0, 1},
    };
    for (const edge& e : edges) {
        for (int d = -slide; d <= slide; ++d) {
            SCOPED_TRACE(std::string(e.name) + " edge, button moved by " + std::to_string(d));
            b->x = e.x + d * e.step_x;
            b->y = e.y + d * e.step_y;
            expect_same_frame();
        }
    }
}

TEST_F(draw_test, frame_recounts_pills_over_the_file_count) {
    cell(0, 0) = {1, true, false};
    cell(22, 16) = {40, true, true};
    cell(3, 7) = {12, true, false};
    cell(4, 7) = {0, true, false}; // pill flag without a value: not a pill
    cell(5, 7) = {5, false, false};
    cell(6, 7) = {16, false, false};
    for (bool grouped : {false, true}) {
        ed.map.pill_count = 7;
        render(grouped);
        EXPECT_EQ(ed.map.pill_count, 3) << (grouped ? "grouped" : "in order");
    }
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            cell(x, y) = {static_cast<std::uint8_t>(1 + (x + y) % PILL_KIND_COUNT), true, false};
        }
    }
    for (bool grouped : {false, true}) {
        ed.map.pill_count = 0;
        render(grouped);
        EXPECT_EQ(ed.map.pill_count, GRID_COLS * GRID_ROWS) << (grouped ? "grouped" : "in order");
    }
}

TEST_F(draw_test, clear_colour_fills_free_pixels) {
    const frame_pixels frame = render(true);
    for (auto [x, y] : {std::pair{5, 300}, std::pair{1020, 500}, std::pair{300, 2}}) {
        const rgb p = pixel_at(frame, x, y);
        EXPECT_NEAR(p.r, 77, 1) << x << ", " << y;
        EXPECT_NEAR(p.g, 38, 1) << x << ", " << y;
        EXPECT_EQ(p.b, 0) << x << ", " << y;
    }
}

TEST_F(draw_test, grid_outline_is_white_with_or_without_lines) {
    for (bool show_grid : {true, false}) {
        ed.state.show_grid = show_grid;
        const frame_pixels frame = render(true);
        EXPECT_TRUE(colour_near(frame, 12, 310, true, WHITE));
        EXPECT_TRUE(colour_near(frame, 748, 310, true, WHITE));
        EXPECT_TRUE(colour_near(frame, 410, 48, false, WHITE));
        EXPECT_TRUE(colour_near(frame, 410, 592, false, WHITE));
    }
}

TEST_F(draw_test, grid_lines_follow_show_grid) {
    for (bool show_grid : {true, false}) {
        ed.state.show_grid = show_grid;
        const frame_pixels frame = render(true);
        EXPECT_EQ(colour_near(frame, 44, 310, true, WHITE), show_grid);
        EXPECT_EQ(colour_near(frame, 716, 310, true, WHITE), show_grid);
        EXPECT_EQ(colour_near(frame, 410, 80, false, WHITE), show_grid);
        EXPECT_EQ(colour_near(frame, 410, 560, false, WHITE), show_grid);
        // No line beyond the last ones that the layout lists.
        EXPECT_FALSE(colour_near(frame, 410, 575, false, WHITE));
    }
}

TEST_F(draw_test, tool_outlines_are_green_for_the_current_tool) {
    struct mode_case {
        tool_mode mode;
        rgb strip;
        rgb palette;
    };
    const mode_case cases[] = {
        {MODE_LINES, GREEN, RED}, {MODE_PILLS, RED, GREEN}, {MODE_GHOST_0, RED, RED},
        {MODE_GHOST_3, RED, RED}, {MODE_PLAYER, RED, RED},  {MODE_PICKUP, RED, RED},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ed.state.mode = c.mode;
        const frame_pixels frame = render(true);
        EXPECT_TRUE(colour_near(frame, 300, 712, false, c.strip));
        EXPECT_TRUE(colour_near(frame, 550, 728, true, c.strip));
        EXPECT_TRUE(colour_near(frame, 900, 600, false, c.palette));
        EXPECT_TRUE(colour_near(frame, 1019, 700, true, c.palette));
        EXPECT_TRUE(colour_near(frame, 900, 761, false, c.palette));
    }
}

TEST_F(draw_test, selection_box_frames_the_selected_pill_33_pixels_across) {
    ed.state.pill_col = 3;
    ed.state.pill_row = 2;
    ed.state.pill_index = 19;
    const frame_pixels frame = render(true);
    EXPECT_TRUE(colour_near(frame, 858, 680, true, WHITE));
    EXPECT_TRUE(colour_near(frame, 891, 680, true, WHITE));
    EXPECT_TRUE(colour_near(frame, 875, 664, false, WHITE));
    EXPECT_TRUE(colour_near(frame, 875, 697, false, WHITE));
    EXPECT_FALSE(colour_near(frame, 826, 680, true, WHITE));
    EXPECT_FALSE(colour_near(frame, 875, 632, false, WHITE));
}

TEST_F(draw_test, entity_sprite_sits_9_pixels_up_and_left_of_its_cell) {
    ed.state.show_grid = false;
    ed.map.player = {5, 4};
    ed.map.ghosts[1] = {0, 0};
    ed.map.pickup = {22, 16};
    const frame_pixels frame = render(true);
    struct corner {
        int x;
        int y;
    };
    // Sprite corners carry the marker: player at (163, 167), ghost 1 at (3, 39),
    // pickup at (707, 551), each 50 x 50.
    for (corner c : {corner{163, 167}, corner{3, 39}, corner{707, 551}}) {
        EXPECT_TRUE(same_colour(pixel_at(frame, c.x, c.y), MARKER)) << c.x << ", " << c.y;
        EXPECT_TRUE(same_colour(pixel_at(frame, c.x + 49, c.y + 49), MARKER)) << c.x << ", " << c.y;
        EXPECT_FALSE(same_colour(pixel_at(frame, c.x - 1, c.y), MARKER)) << c.x << ", " << c.y;
        EXPECT_FALSE(same_colour(pixel_at(frame, c.x, c.y - 1), MARKER)) << c.x << ", " << c.y;
    }
}

} // namespace
