// Level map: the level record, the path-link rules and the map file.
// Standard library only; nothing here knows about Allegro or the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int GRID_COLS = 23;
inline constexpr int GRID_ROWS = 17;
inline constexpr std::uint8_t ENTITY_ABSENT = 99;

inline constexpr int GHOST_COUNT = 4;
// The entities in file order: 0 the player, 1 to 4 ghosts 0 to 3, 5 the pickup.
inline constexpr int ENTITY_COUNT = 2 + GHOST_COUNT;
inline constexpr int ENTITY_PLAYER = 0;
inline constexpr int ENTITY_FIRST_GHOST = 1;
inline constexpr int ENTITY_PICKUP = ENTITY_FIRST_GHOST + GHOST_COUNT;
inline constexpr int LINE_STYLE_COUNT = 20;
inline constexpr int PILL_KIND_COUNT = 40;

// A path cell's value is 1 + its link mask; a pill cell's value is 1 + its kind.
inline constexpr std::uint8_t PATH_VALUE_MAX = 16;
inline constexpr std::uint8_t PILL_VALUE_MAX = PILL_KIND_COUNT;

inline constexpr std::uint8_t MAP_VERSION = 1;
inline constexpr char MAP_MAGIC[] = "Mzed2";
inline constexpr int MAP_MAGIC_SIZE = 5;
inline constexpr int MAP_FILE_SIZE = 1196;

// Where the fields lie in the map file; every other byte follows from these.
inline constexpr std::size_t MAP_OFFSET_VERSION = 5;
inline constexpr std::size_t MAP_OFFSET_MAP_FLAG = 6;
inline constexpr std::size_t MAP_OFFSET_LINE_STYLE = 7;
inline constexpr std::size_t MAP_OFFSET_ENTITIES = 8; // player, ghosts 0 to 3, pickup: x, y
inline constexpr std::size_t MAP_ENTITY_BYTES = 2;
inline constexpr std::size_t MAP_OFFSET_BACKGROUND = 20;
inline constexpr std::size_t MAP_OFFSET_CELLS = 21;
inline constexpr std::size_t MAP_CELL_BYTES = 3; // value, pill, mark
inline constexpr std::size_t MAP_CELL_PILL_BYTE = 1;
inline constexpr std::size_t MAP_CELL_MARK_BYTE = 2;
inline constexpr std::size_t MAP_OFFSET_PILL_COUNT =
    MAP_OFFSET_CELLS + GRID_ROWS * GRID_COLS * MAP_CELL_BYTES; // least significant byte first
static_assert(MAP_OFFSET_PILL_COUNT + 2 == MAP_FILE_SIZE);

// Offset of the value byte of the cell in column x and row y.
constexpr std::size_t map_cell_offset(int x, int y) {
    return MAP_OFFSET_CELLS + static_cast<std::size_t>(y * GRID_COLS + x) * MAP_CELL_BYTES;
}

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
    std::uint16_t pill_count; // as loaded or as the last frame counted; Save counts anew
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

// One map file's bytes, as they lie on disk.
using map_bytes = std::array<std::uint8_t, MAP_FILE_SIZE>;

// What map_decode made of a buffer: accepted, or why it was refused.
enum map_decode_result : std::uint8_t {
    MAP_DECODED,
    MAP_FOREIGN,        // shorter than magic and version, or either of them differs
    MAP_TRUNCATED,      // a map file that ends before its last byte
    MAP_BAD_LINE_STYLE, // a line style beyond the sheets
    MAP_BAD_PILL_KIND,  // a pill cell whose kind is beyond the palette
    MAP_BAD_PATH_CELL,  // a path cell whose value no link mask gives
};

// Resets the record to the empty level: no entities, no cells, style 0.
void map_init(map_record* map);

// Validation hook: holds no rule yet, changes nothing, returns 0.
int map_validate(const map_record* map);

// The level's pill cells: value above 0 and the pill flag set, also one whose kind
// lies past the palette.
std::uint16_t map_count_pills(const map_record* map);

// Lays the record out as the map file holds it, flags as 0 or 1, and the pill count
// as map_count_pills gives it, whatever the record's pill_count says.
void map_encode(const map_record* map, map_bytes* bytes);

// Fills the record from the first size bytes of a map file (a larger size means more
// bytes followed, which are ignored). On any result but MAP_DECODED the record is
// unchanged.
map_decode_result map_decode(const map_bytes* bytes, std::size_t size, map_record* map);

// Stores the level in the 1196-byte map file that path leads to, replacing the old file
// safely as save_file (mzl_save.h) does; 1 on success, 0 when it could not be written
// completely or path is null or empty.
int map_write(const map_record* map, const char* path);

// Loads a map file into the record; 1 when accepted, 0 (record unchanged,
// reason logged) when the file is missing, not a regular file, foreign, short or out
// of range.
int map_read(map_record* map, const char* path);

// The position of entity index (0 to ENTITY_COUNT - 1), in file order.
grid_pos* entity_slot(map_record* map, int index);
const grid_pos* entity_slot(const map_record* map, int index);

// True when one of the six entities stands on the cell (x, y).
bool entity_on_cell(const map_record* map, int x, int y);

// Makes the cursor's cell a path cell and links it with the previous cell
// when the two are horizontal or vertical neighbours.
void link_cells(map_record* map, cell_cursor* cursor);

// Empties the cursor's cell and removes the links its neighbours hold to it.
void clear_cell(map_record* map, const cell_cursor* cursor);
