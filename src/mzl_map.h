// Level map: the level record, the path-link rules and the map file.
// Standard library only; nothing here knows about Allegro or the screen.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int GRID_COLS = 23;
inline constexpr int GRID_ROWS = 17;
inline constexpr std::uint8_t ENTITY_ABSENT = 99;

inline constexpr int GHOST_COUNT = 4;
inline constexpr int LINE_STYLE_COUNT = 20;
inline constexpr int PILL_KIND_COUNT = 40;

// A path cell's value is 1 + its link mask; a pill cell's value is 1 + its kind.
inline constexpr std::uint8_t PATH_VALUE_MAX = 16;
inline constexpr std::uint8_t PILL_VALUE_MAX = PILL_KIND_COUNT;

inline constexpr std::uint8_t MAP_VERSION = 1;
inline constexpr char MAP_MAGIC[] = "Mzed2";
inline constexpr int MAP_MAGIC_SIZE = 5;
inline constexpr int MAP_FILE_SIZE = 1196;

// The four link bits of a path cell's link mask.
enum link_bit : std::uint8_t {
    LINK_NORTH = 1,
    LINK_EAST = 2,
    LINK_SOUTH = 4,
    LINK_WEST = 8,
};

// An entity's cell; ENTITY_ABSENT in both bytes when it is not placed.
struct grid_pos {
    std::uint8_t x;
    std::uint8_t y;
    friend bool operator==(const grid_pos&, const grid_pos&) = default;
};

// One cell: empty (value 0), a path cell (pill 0) or a pill cell (pill 1).
struct map_cell {
    std::uint8_t value;
    bool pill;
    bool mark;
    friend bool operator==(const map_cell&, const map_cell&) = default;
};

using map_row = std::array<map_cell, GRID_COLS>;

// One level in memory, in the order of the map file.
struct map_record {
    std::array<char, MAP_MAGIC_SIZE + 1> magic;
    std::uint8_t version;
    bool map_flag;
    std::uint8_t line_style;
    grid_pos player;
    std::array<grid_pos, GHOST_COUNT> ghosts;
    grid_pos pickup;
    std::uint8_t background;
    std::array<map_row, GRID_ROWS> cells;
    std::uint16_t pill_count;
    friend bool operator==(const map_record&, const map_record&) = default;
};

// The current and previous cell of an editing stroke.
struct cell_cursor {
    std::int32_t x;
    std::int32_t y;
    std::int32_t prev_x;
    std::int32_t prev_y;
    friend bool operator==(const cell_cursor&, const cell_cursor&) = default;
};

// Resets the record to the empty level: no entities, no cells, style 0.
void map_init(map_record* map);

// Validation hook: holds no rule yet, changes nothing, returns 0.
int map_validate(const map_record* map);

// Stores the level in the 1196-byte map file that path leads to (links followed);
// 1 on success, 0 when it could not be written completely. An existing file keeps its
// mode and, unless it has to be rewritten in place, is left as it was on failure.
int map_write(const map_record* map, const char* path);

// Loads a map file into the record; 1 when accepted, 0 (record unchanged,
// reason logged) when the file is missing, not a regular file, foreign, short or out
// of range.
int map_read(map_record* map, const char* path);

// True when one of the six entities stands on the cell (x, y).
bool entity_on_cell(const map_record* map, int x, int y);

// Makes the cursor's cell a path cell and links it with the previous cell
// when the two are horizontal or vertical neighbours.
void link_cells(map_record* map, cell_cursor* cursor);

// Empties the cursor's cell and removes the links its neighbours hold to it.
void clear_cell(map_record* map, const cell_cursor* cursor);
