// The level's pill count on a real display: in memory only a frame recounts
// it, so between frames it is the count that the last frame or the loaded file
// left; a Save writes the count of the pill cells whenever it comes. Edits and
// buttons go through the event loop's handlers; frames are drawn on a private
// Xvfb with synthetic assets.
#include "editor_fixture.h"
#include "mzo_draw.h"
#include "screen_fixture.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The 16-bit count closes the map file.
constexpr std::size_t COUNT_OFFSET = MAP_FILE_SIZE - 2;

// Three pill cells apart from each other and from their mirrors.
constexpr grid_cell PILL_CELLS[] = {{2, 3}, {10, 7}, {20, 15}};
constexpr int PILLS_PLACED = 3;

class frame_count_test : public screen_fixture<editor_fixture> {
  protected:
    void SetUp() override {
        screen_fixture::SetUp();
        start_editor();
    }

    // The editor as start-up leaves it, with buttons that can be drawn.
    void start_editor() {
        reset_editor();
        use_screen(&ed);
    }

    // The three pills of the test level, written straight into the cells.
    static void place_pills(map_record* map) {
        for (std::size_t i = 0; i < std::size(PILL_CELLS); ++i) {
            const grid_cell c = PILL_CELLS[i];
            map->cells[c.y][c.x] = {static_cast<std::uint8_t>(1 + 5 * i), true, false};
        }
    }

    void frame() {
        draw_frame(&ed, &screen.assets, screen.display);
    }

    int pill_cells() const {
        int count = 0;
        for (const map_row& row : ed.map.cells) {
            for (const map_cell& c : row) {
                count += c.pill && c.value != 0 ? 1 : 0;
            }
        }
        return count;
    }

    // Writes level001.map with the count given in place of the counted one, as
    // another program may leave it; true once the whole file is written.
    static bool write_with_count(const map_record* map, int count) {
        map_bytes bytes{};
        map_encode(map, &bytes);
        bytes[COUNT_OFFSET] = static_cast<std::uint8_t>(count & 0xff);
        bytes[COUNT_OFFSET + 1] = static_cast<std::uint8_t>(count >> 8);
        std::ofstream out(LEVEL_FILE, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out.flush());
    }

    // The count stored in level001.map; -1 when the file is not a whole map.
    static int file_count() {
        std::ifstream in(LEVEL_FILE, std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() != static_cast<std::size_t>(MAP_FILE_SIZE)) {
            return -1;
        }
        return bytes[COUNT_OFFSET] | (bytes[COUNT_OFFSET + 1] << 8);
    }
};

// Each edit changes the pills by one; the count in memory follows only at the
// next frame, the file at once.
TEST_F(frame_count_test, save_between_edit_and_frame_writes_the_true_count) {
    enum class edit { pill_stroke, right_press };
    struct edit_case {
        const char* name;
        edit what;
        int pills_after;
    };
    const edit_case cases[] = {
        {"stroke from a pill onto an empty cell in the pill tool", edit::pill_stroke,
         PILLS_PLACED + 1},
        {"right press on a pill", edit::right_press, PILLS_PLACED - 1},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        start_editor();
        place_pills(&ed.map);
        frame();
        ASSERT_EQ(ed.map.pill_count, PILLS_PLACED);

        if (c.what == edit::pill_stroke) {
            const grid_cell from = PILL_CELLS[0];
            click(PALETTE_X, PALETTE_Y);
            down_cell(from.x, from.y, MOUSE_LEFT);
            move_cell(from.x + 1, from.y, MOUSE_LEFT);
            up_cell(from.x + 1, from.y);
        } else {
            const grid_cell at = PILL_CELLS[1];
            down_cell(at.x, at.y, MOUSE_RIGHT);
            up_cell(at.x, at.y);
        }
        ASSERT_EQ(pill_cells(), c.pills_after) << "the edit did not change the pills";
        EXPECT_EQ(ed.map.pill_count, PILLS_PLACED) << "counted without a frame";
        click(&ed.panel.save);
        EXPECT_EQ(file_count(), c.pills_after);

        frame();
        EXPECT_EQ(ed.map.pill_count, c.pills_after);
        click(&ed.panel.save);
        EXPECT_EQ(file_count(), c.pills_after);
    }
}

// A file whose count disagrees with its cells loads with its own count, which
// holds in memory until the next frame recounts the cells; a Save before that
// frame already writes the cells' count.
TEST_F(frame_count_test, loaded_count_holds_until_the_next_frame) {
    for (int stored : {0, 2, 9, 300, 65535}) {
        SCOPED_TRACE("count in the file " + std::to_string(stored));
        map_record level;
        map_init(&level);
        place_pills(&level);
        ASSERT_TRUE(write_with_count(&level, stored));

        frame(); // the level in memory is the empty one
        ASSERT_EQ(ed.map.pill_count, 0);
        click(&ed.panel.load);
        ASSERT_EQ(pill_cells(), PILLS_PLACED) << "the level did not load";
        EXPECT_EQ(ed.map.pill_count, stored);
        click(&ed.panel.save);
        EXPECT_EQ(file_count(), PILLS_PLACED);
        EXPECT_EQ(ed.map.pill_count, stored) << "the Save changed the count in memory";

        frame();
        EXPECT_EQ(ed.map.pill_count, PILLS_PLACED);
        click(&ed.panel.save);
        EXPECT_EQ(file_count(), PILLS_PLACED);
        click(&ed.panel.new_level); // empty again for the next file
    }
}

} // namespace
