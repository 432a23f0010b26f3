// A headless editor with its 16 buttons placed as on screen, driven through
// the same handlers as the event loop, in a scratch working directory.
#pragma once

#include "mzo_editor.h"
#include "mzo_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Pixel in the middle of a grid column or row: the grid's corner is (12, 48)
// and its cells are 32 pixels, written out so a wrong layout constant shows.
constexpr int col_px(int column) {
    return 12 + 32 * column + 16;
}
constexpr int row_px(int row) {
    return 48 + 32 * row + 16;
}

// A spot that lies on no button, the grid, the palette or the strip.
inline constexpr int EMPTY_X = 700;
inline constexpr int EMPTY_Y = 700;

// A point inside the pill palette and one inside the line-style strip.
inline constexpr int PALETTE_X = 800;
inline constexpr int PALETTE_Y = 650;
inline constexpr int STRIP_X = 300;
inline constexpr int STRIP_Y = 728;

inline void place_button(button* b, bool toggle, int x, int y, int width, int height) {
    *b = button{};
    b->x = x;
    b->y = y;
    b->width = width;
    b->height = height;
    b->toggle = toggle;
    b->state = BUTTON_NORMAL;
    b->prev_state = BUTTON_NORMAL;
}

// The panel's layout, with the frame sizes of the editor's button images.
inline void place_panel(button_panel* p) {
    constexpr int command_x = 759;
    constexpr int command_w = 256;
    constexpr int command_h = 64;
    constexpr int tool = 30;
    place_button(&p->new_level, false, command_x, 48, command_w, command_h);
    place_button(&p->load, false, command_x, 120, command_w, command_h);
    place_button(&p->save, false, command_x, 192, command_w, command_h);
    place_button(&p->quit, false, command_x, 264, command_w, command_h);
    place_button(&p->grid, false, command_x, 336, command_w, command_h);
    place_button(&p->validate, false, command_x, 408, command_w, command_h);
    place_button(&p->left_arrow, false, 6, 712, tool, tool);
    place_button(&p->right_arrow, false, 552, 712, 40, tool);
    place_button(&p->player, true, 12, 612, tool, tool);
    place_button(&p->sym_x, true, 600, 662, tool, tool);
    place_button(&p->sym_y, true, 600, 712, tool, tool);
    for (int g = 0; g < GHOST_COUNT; ++g) {
        place_button(&p->ghosts[g], true, 168 + 156 * g, 612, tool, tool);
    }
    place_button(&p->pickup, true, 12, 662, tool, tool);
}

class editor_fixture : public ::testing::Test {
  protected:
    editor ed{};
    int wheel = 0; // the z that every mouse state carries
    std::filesystem::path old_dir;
    std::filesystem::path scratch;

    // The editor as start-up leaves it; table tests call it between cases.
    void reset_editor() {
        ed = editor{};
        map_init(&ed.map);
        editor_state_init(&ed.state, &ed.mirror);
        place_panel(&ed.panel);
        ed.background_count = 8;
        wheel = 0;
    }

    void SetUp() override {
        reset_editor();
        old_dir = std::filesystem::current_path();
        std::string name = (std::filesystem::temp_directory_path() / "mzed_editor_XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        scratch = name;
        std::filesystem::current_path(scratch);
    }

    void TearDown() override {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(scratch);
    }

    ALLEGRO_MOUSE_STATE mouse(int x, int y, int buttons) const {
        ALLEGRO_MOUSE_STATE m{};
        m.x = x;
        m.y = y;
        m.z = wheel;
        m.buttons = buttons;
        return m;
    }

    void down(int x, int y, int buttons) {
        const ALLEGRO_MOUSE_STATE m = mouse(x, y, buttons);
        on_mouse_down(&ed, &m);
    }
    void up(int x, int y, int buttons_left) {
        const ALLEGRO_MOUSE_STATE m = mouse(x, y, buttons_left);
        on_mouse_up(&ed, &m);
    }
    void move(int x, int y, int buttons) {
        const ALLEGRO_MOUSE_STATE m = mouse(x, y, buttons);
        on_mouse_axes(&ed, &m);
    }

    // A left click: press and release at one spot.
    void click(int x, int y) {
        down(x, y, MOUSE_LEFT);
        up(x, y, 0);
    }
    void click(const button* b) {
        click(b->x + b->width / 2, b->y + b->height / 2);
    }

    void down_cell(int column, int row, int buttons) {
        down(col_px(column), row_px(row), buttons);
    }
    void up_cell(int column, int row) {
        up(col_px(column), row_px(row), 0);
    }
    void move_cell(int column, int row, int buttons) {
        move(col_px(column), row_px(row), buttons);
    }

    const map_cell& cell(int column, int row) const {
        return ed.map.cells[row][column];
    }

    int filled_cells() const {
        int count = 0;
        for (const map_row& row : ed.map.cells) {
            for (const map_cell& c : row) {
                count += c.value != 0 ? 1 : 0;
            }
        }
        return count;
    }

    bool on(const button* b) const {
        return b->state == BUTTON_PRESSED;
    }
};
