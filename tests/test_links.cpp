// Path-link rules: link_cells and clear_cell against hand-worked cases.
#include "mzl_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Indexed as map.cells[y][x], so x is the column and y the row.
struct cell_at {
    int x;
    int y;
    map_cell cell;
};

enum class link_op { link, clear };

// Only the cells named in after are expected to change. The test builds its expectation by writing
// them over the board set up from before, so a cell left out of after must come back exactly as it
// was set up.
struct link_case {
    const char* name;
    std::vector<cell_at> before;  // cells set up before the call
    std::vector<grid_pos> placed; // player, then ghosts, then pickup
    link_op op;
    // Laid out as {x, y, prev_x, prev_y}: the current cell, then the previous one. A first call
    // passes the same cell twice, and link_cells may rewrite either pair.
    cell_cursor cursor;
    std::vector<cell_at> after; // cells that change; every other cell must not
    cell_cursor cursor_after;
};

// A value of 1 is a bare path cell, and links add to it. Traced from the cases: a step east adds 2
// to the cell left and 8 to the cell entered, a step south adds 4 and 1, and 16 is a cell with all
// four links.
constexpr map_cell path(int value, bool mark = false) {
    return map_cell{static_cast<std::uint8_t>(value), false, mark};
}

constexpr map_cell pill(int value, bool mark = false) {
    return map_cell{static_cast<std::uint8_t>(value), true, mark};
}

// All three fields are zero; this is what clear_cell leaves behind, with the mark dropped as well.
constexpr map_cell empty_cell{0, false, false};

// Places the first entities in file order at the given cells.
void place_entities(map_record* map, const std::vector<grid_pos>& placed) {
    // Index i fills entity slot i, so reaching a ghost means filling the earlier slots too. The
    // cases park those slots at (99, 99), off the 23 by 17 grid, so they block nothing.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        *entity_slot(map, static_cast<int>(i)) = placed[i];
    }
}

// Worked example for clearing between four full cells. The west neighbour loses its east link (16
// - 2 = 14), the east one its west link (16 - 8 = 8), the north one its south link (16 - 4 = 12)
// and the south one its north link (16 - 1 = 15). When a previous coordinate is off the grid, that
// coordinate alone is replaced by the current one: {5, 5, 30, 6} becomes {5, 5, 5, 6}, a step
// south that links both cells.
const std::vector<link_case> link_cases = {
    {"first call on an empty cell makes a bare path cell",
     {},
     {},
     link_op::link,
     {3, 3, 3, 3},
     {{3, 3, path(1)}},
     {3, 3, 3, 3}},
    {"first call on a pill cell clears the pill and the mark",
     {{3, 3, pill(5, true)}},
     {},
     link_op::link,
     {3, 3, 3, 3},
     {{3, 3, path(1)}},
     {3, 3, 3, 3}},
    {"first call on a path cell changes nothing",
     {{3, 3, path(7, true)}},
     {},
     link_op::link,
     {3, 3, 3, 3},
     {},
     {3, 3, 3, 3}},
    {"an entity on the current cell blocks every change",
     {{3, 3, path(1)}},
     {{4, 3}},
     link_op::link,
     {4, 3, 3, 3},
     {},
     {4, 3, 3, 3}},
    {"a ghost on the current cell blocks it too",
     {},
     {{99, 99}, {99, 99}, {99, 99}, {4, 3}},
     link_op::link,
     {4, 3, 4, 3},
     {},
     {4, 3, 4, 3}},
    {"a step east links both cells",
     {{3, 3, path(1)}},
     {},
     link_op::link,
     {4, 3, 3, 3},
     {{4, 3, path(9)}, {3, 3, path(3)}},
     {4, 3, 3, 3}},
    {"a step west links both cells",
     {{4, 3, path(1)}},
     {},
     link_op::link,
     {3, 3, 4, 3},
     {{3, 3, path(3)}, {4, 3, path(9)}},
     {3, 3, 4, 3}},
    {"a step south links both cells",
     {{3, 3, path(1)}},
     {},
     link_op::link,
     {3, 4, 3, 3},
     {{3, 4, path(2)}, {3, 3, path(5)}},
     {3, 4, 3, 3}},
    {"a step onto a linked cell keeps its links and an existing link",
     {{3, 3, path(3)}, {4, 3, path(7)}},
     {},
     link_op::link,
     {4, 3, 3, 3},
     {{4, 3, path(15)}},
     {4, 3, 3, 3}},
    {"a diagonal step makes no link",
     {{3, 3, path(1)}},
     {},
     link_op::link,
     {4, 4, 3, 3},
     {{4, 4, path(1)}},
     {4, 4, 3, 3}},
    {"a diagonal step onto a path cell keeps it",
     {{3, 3, path(1)}, {4, 4, path(5)}},
     {},
     link_op::link,
     {4, 4, 3, 3},
     {},
     {4, 4, 3, 3}},
    {"a jump of two cells makes no link",
     {{3, 3, path(1)}},
     {},
     link_op::link,
     {5, 3, 3, 3},
     {{5, 3, path(1)}},
     {5, 3, 3, 3}},
    {"a step away from an entity drops the previous cell",
     {{3, 3, path(1)}},
     {{3, 3}},
     link_op::link,
     {4, 3, 3, 3},
     {{4, 3, path(1)}},
     {4, 3, 4, 3}},
    {"an empty previous cell below keeps its mark",
     {{3, 4, map_cell{0, false, true}}},
     {},
     link_op::link,
     {3, 3, 3, 4},
     {{3, 3, path(5)}, {3, 4, path(2, true)}},
     {3, 3, 3, 4}},
    {"a linked previous path cell keeps its mark",
     {{3, 3, path(2, true)}},
     {},
     link_op::link,
     {4, 3, 3, 3},
     {{4, 3, path(9)}, {3, 3, path(4, true)}},
     {4, 3, 3, 3}},
    {"a pill previous cell becomes a path cell",
     {{4, 3, pill(7, true)}},
     {},
     link_op::link,
     {3, 3, 4, 3},
     {{3, 3, path(3)}, {4, 3, path(9)}},
     {3, 3, 4, 3}},
    {"an empty previous cell with the pill flag becomes a path cell",
     {{4, 3, map_cell{0, true, true}}},
     {},
     link_op::link,
     {4, 4, 4, 3},
     {{4, 4, path(2)}, {4, 3, path(5)}},
     {4, 4, 4, 3}},
    {"column 23 is off the grid",
     {{3, 3, path(1)}},
     {},
     link_op::link,
     {23, 3, 22, 3},
     {},
     {23, 3, 22, 3}},
    {"column -1 is off the grid", {}, {}, link_op::link, {-1, 3, 40, 3}, {}, {-1, 3, 40, 3}},
    {"row 17 is off the grid", {}, {}, link_op::link, {3, 17, 3, -5}, {}, {3, 17, 3, -5}},
    {"row -1 is off the grid", {}, {}, link_op::link, {3, -1, 3, 0}, {}, {3, -1, 3, 0}},
    {"a previous column off the grid is replaced and the cells linked",
     {},
     {},
     link_op::link,
     {5, 5, 30, 6},
     {{5, 5, path(5)}, {5, 6, path(2)}},
     {5, 5, 5, 6}},
    {"previous cell rewritten even when an entity blocks the current cell",
     {},
     {{5, 5}},
     link_op::link,
     {5, 5, -1, 40},
     {},
     {5, 5, 5, 5}},
    {"clearing a corner touches only its two neighbours",
     {{0, 0, path(3)}, {1, 0, path(9)}, {0, 1, path(2)}},
     {},
     link_op::clear,
     {0, 0, 0, 0},
     {{0, 0, empty_cell}, {1, 0, path(1)}, {0, 1, path(1)}},
     {0, 0, 0, 0}},
    {"clearing the far corner touches only west and north",
     {{22, 16, path(16)}, {21, 16, path(16)}, {22, 15, path(16)}},
     {},
     link_op::clear,
     {22, 16, 1, 2},
     {{22, 16, empty_cell}, {21, 16, path(14)}, {22, 15, path(12)}},
     {22, 16, 1, 2}},
    {"clearing between four full cells removes one link from each",
     {{5, 5, path(16)},
      {4, 5, path(16, true)},
      {6, 5, path(16)},
      {5, 4, path(16)},
      {5, 6, path(16)}},
     {},
     link_op::clear,
     {5, 5, 5, 5},
     {{5, 5, empty_cell},
      {4, 5, path(14, true)},
      {6, 5, path(8)},
      {5, 4, path(12)},
      {5, 6, path(15)}},
     {5, 5, 5, 5}},
    {"clearing leaves pill and empty neighbours alone",
     {{5, 5, pill(3, true)}, {4, 5, pill(16)}, {6, 5, map_cell{0, false, true}}},
     {},
     link_op::clear,
     {5, 5, 0, 0},
     {{5, 5, empty_cell}},
     {5, 5, 0, 0}},
    {"clearing an entity's cell keeps the entity",
     {{7, 7, path(1)}},
     {{7, 7}},
     link_op::clear,
     {7, 7, 7, 7},
     {{7, 7, empty_cell}},
     {7, 7, 7, 7}},
    {"clearing off the grid changes nothing",
     {{0, 5, path(9)}},
     {},
     link_op::clear,
     {-1, 5, 0, 0},
     {},
     {-1, 5, 0, 0}},
    {"clearing below the grid changes nothing",
     {{5, 16, path(5)}},
     {},
     link_op::clear,
     {5, 17, 0, 0},
     {},
     {5, 17, 0, 0}},
};

// Names the case instead of dumping its bytes in test listings.
void PrintTo(const link_case& c, std::ostream* out) {
    *out << c.name;
}

class LinkRules : public testing::TestWithParam<link_case> {};

TEST_P(LinkRules, ChangeOnlyTheExpectedCellsAndCursor) {
    const link_case& c = GetParam();
    map_record map{};
    // map_init runs first, then entities, then cells. Setup in the other order would be
    // overwritten by the init.
    map_init(&map);
    place_entities(&map, c.placed);
    for (const cell_at& at : c.before) {
        map.cells[at.y][at.x] = at.cell;
    }
    // The copy is taken after setup, so the placed entities are part of what must survive. The
    // whole-record comparison below catches a call that moves or drops them.
    map_record expected = map;
    for (const cell_at& at : c.after) {
        expected.cells[at.y][at.x] = at.cell;
    }

    // The case is const and shared by every run, so the function under test works on a copy of its
    // cursor.
    cell_cursor cursor = c.cursor;
    if (c.op == link_op::link) {
        link_cells(&map, &cursor);
    } else {
        clear_cell(&map, &cursor);
    }

    // Compares field by field so a failure names the cell and the field. The final comparison then
    // covers everything outside the cells.
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            const map_cell& got = map.cells[y][x];
            const map_cell& want = expected.cells[y][x];
            EXPECT_EQ(got.value, want.value) << "value of (" << x << ", " << y << ")";
            EXPECT_EQ(got.pill, want.pill) << "pill of (" << x << ", " << y << ")";
            EXPECT_EQ(got.mark, want.mark) << "mark of (" << x << ", " << y << ")";
        }
    }
    EXPECT_TRUE(map == expected) << "fields outside the cells changed";
    EXPECT_EQ(cursor.x, c.cursor_after.x);
    EXPECT_EQ(cursor.y, c.cursor_after.y);
    EXPECT_EQ(cursor.prev_x, c.cursor_after.prev_x);
    EXPECT_EQ(cursor.prev_y, c.cursor_after.prev_y);
}

// Parameter names given to googletest may hold only letters, digits and underscores. Every other
// character becomes '_', so "row 17 is off the grid" becomes "row_17_is_off_the_grid".
std::string case_name(const testing::TestParamInfo<link_case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        const char ch = *p;
        // The cast keeps std::isalnum from receiving a negative char, which it is not defined for.
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkRules, testing::ValuesIn(link_cases), case_name);

// A drawn path followed by erasing its middle cell leaves both ends bare.
TEST(LinkRules, DrawThenEraseKeepsBothHalvesConsistent) {
    map_record map{};
    map_init(&map);
    // Previous equal to current makes the first call a bare path cell at (2, 2), as in the first
    // parameterised case.
    cell_cursor cursor{2, 2, 2, 2};
    link_cells(&map, &cursor);
    for (int x = 3; x <= 4; ++x) {
        // The previous column is set from the current one before the current one moves. Each call
        // therefore sees a one-cell step east, from 2 to 3, then 3 to 4.
        cursor.prev_x = cursor.x;
        cursor.x = x;
        link_cells(&map, &cursor);
    }
    // With one east step on each side: (2, 2) is 1 + 2 = 3, (2, 3) is 1 + 2 + 8 = 11, and (2, 4)
    // is 1 + 8 = 9.
    EXPECT_EQ(map.cells[2][2].value, 3);
    EXPECT_EQ(map.cells[2][3].value, 11);
    EXPECT_EQ(map.cells[2][4].value, 9);

    const cell_cursor middle{3, 2, 3, 2};
    // Clearing (3, 2) takes the east link off its west neighbour (3 - 2 = 1) and the west link off
    // its east neighbour (9 - 8 = 1). Both ends are left as bare path cells.
    clear_cell(&map, &middle);
    EXPECT_EQ(map.cells[2][2].value, 1);
    EXPECT_EQ(map.cells[2][3].value, 0);
    EXPECT_EQ(map.cells[2][4].value, 1);
}

} // namespace
