// Level map: the level record, the path-link rules and the map file.
#include "mzl_map.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using map_bytes = std::array<std::uint8_t, MAP_FILE_SIZE>;

// Offsets of the map file's fields.
constexpr int OFFSET_VERSION = 5;
constexpr int OFFSET_CELLS = 21;
constexpr int OFFSET_PILL_COUNT = OFFSET_CELLS + GRID_ROWS * GRID_COLS * 3;
static_assert(OFFSET_PILL_COUNT + 2 == MAP_FILE_SIZE);

// The entity positions in file order: player, ghosts 0 to 3, pickup.
constexpr int ENTITY_COUNT = 2 + GHOST_COUNT;

grid_pos* entity_slot(map_record* map, int index) {
    if (index == 0) {
        return &map->player;
    }
    if (index <= GHOST_COUNT) {
        return &map->ghosts[index - 1];
    }
    return &map->pickup;
}

const grid_pos* entity_slot(const map_record* map, int index) {
    return entity_slot(const_cast<map_record*>(map), index);
}

bool on_grid(int x, int y) {
    return x >= 0 && x < GRID_COLS && y >= 0 && y < GRID_ROWS;
}

std::uint8_t as_flag_byte(bool flag) {
    return flag ? 1 : 0;
}

// Lays the record out byte by byte as the map file holds it.
void map_encode(const map_record* map, map_bytes* bytes) {
    std::size_t at = 0;
    for (int i = 0; i < MAP_MAGIC_SIZE; ++i) {
        (*bytes)[at++] = static_cast<std::uint8_t>(map->magic[i]);
    }
    (*bytes)[at++] = map->version;
    (*bytes)[at++] = as_flag_byte(map->map_flag);
    (*bytes)[at++] = map->line_style;
    for (int e = 0; e < ENTITY_COUNT; ++e) {
        (*bytes)[at++] = entity_slot(map, e)->x;
        (*bytes)[at++] = entity_slot(map, e)->y;
    }
    (*bytes)[at++] = map->background;
    for (const map_row& row : map->cells) {
        for (const map_cell& cell : row) {
            (*bytes)[at++] = cell.value;
            (*bytes)[at++] = as_flag_byte(cell.pill);
            (*bytes)[at++] = as_flag_byte(cell.mark);
        }
    }
    (*bytes)[at++] = static_cast<std::uint8_t>(map->pill_count & 0xff);
    (*bytes)[at++] = static_cast<std::uint8_t>(map->pill_count >> 8);
}

// Fills the record from a complete map file whose magic and version passed.
void map_decode(const map_bytes* bytes, map_record* map) {
    std::size_t at = OFFSET_VERSION;
    std::memcpy(map->magic.data(), MAP_MAGIC, sizeof MAP_MAGIC);
    map->version = (*bytes)[at++];
    map->map_flag = (*bytes)[at++] != 0;
    map->line_style = (*bytes)[at++];
    for (int e = 0; e < ENTITY_COUNT; ++e) {
        entity_slot(map, e)->x = (*bytes)[at++];
        entity_slot(map, e)->y = (*bytes)[at++];
    }
    map->background = (*bytes)[at++];
    for (map_row& row : map->cells) {
        for (map_cell& cell : row) {
            cell.value = (*bytes)[at++];
            cell.pill = (*bytes)[at++] != 0;
            cell.mark = (*bytes)[at++] != 0;
        }
    }
    map->pill_count = static_cast<std::uint16_t>((*bytes)[at] | ((*bytes)[at + 1] << 8));
}

// True when some pill cell names a pill kind beyond the palette.
bool has_unknown_pill(const map_record* map) {
    for (const map_row& row : map->cells) {
        for (const map_cell& cell : row) {
            if (cell.pill && cell.value > PILL_VALUE_MAX) {
                return true;
            }
        }
    }
    return false;
}

bool is_path_cell(const map_cell* cell) {
    return cell->value != 0 && !cell->pill;
}

// Removes from a neighbouring path cell every link but those in keep.
void drop_link(map_record* map, int x, int y, std::uint8_t keep) {
    map_cell* cell = &map->cells[y][x];
    if (is_path_cell(cell)) {
        cell->value = static_cast<std::uint8_t>(((cell->value - 1) & keep) + 1);
    }
}

} // namespace

void map_init(map_record* map) {
    std::memcpy(map->magic.data(), MAP_MAGIC, sizeof MAP_MAGIC);
    map->version = MAP_VERSION;
    map->map_flag = false;
    map->line_style = 0;
    for (int e = 0; e < ENTITY_COUNT; ++e) {
        *entity_slot(map, e) = grid_pos{ENTITY_ABSENT, ENTITY_ABSENT};
    }
    map->background = 0;
    for (map_row& row : map->cells) {
        row.fill(map_cell{0, false, false});
    }
    map->pill_count = 0;
}

int map_validate(const map_record* /*map*/) {
    return 0;
}

int map_write(const map_record* map, const char* path) {
    map_bytes bytes{};
    map_encode(map, &bytes);

    // Write beside the target and swap it in only once every byte is on disk,
    // so a failed save never destroys the level saved before.
    const std::string temp_path = std::string(path) + ".tmp";
    std::FILE* file = std::fopen(temp_path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temp_path.c_str(), path) == 0) {
        return 1;
    }
    std::remove(temp_path.c_str());
    return 0;
}

int map_read(map_record* map, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("%s(%d): Error opening \"%s\" for reading.\n", __FILE_NAME__, __LINE__, path);
        return 0;
    }
    map_bytes bytes{};
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    if (size <= OFFSET_VERSION || std::memcmp(bytes.data(), MAP_MAGIC, MAP_MAGIC_SIZE) != 0 ||
        bytes[OFFSET_VERSION] != MAP_VERSION) {
        std::printf("%s(%d): Invalid map type or version.\n", __FILE_NAME__, __LINE__);
        return 0;
    }
    if (size < bytes.size()) {
        std::printf("%s(%d): Map file \"%s\" is truncated (%zu of %d bytes).\n", __FILE_NAME__,
                    __LINE__, path, size, MAP_FILE_SIZE);
        return 0;
    }

    // Decode into a copy so a refused file leaves the level in memory untouched.
    map_record loaded{};
    map_decode(&bytes, &loaded);
    if (loaded.line_style >= LINE_STYLE_COUNT) {
        std::printf("%s(%d): Invalid line style %d in \"%s\".\n", __FILE_NAME__, __LINE__,
                    loaded.line_style, path);
        return 0;
    }
    if (has_unknown_pill(&loaded)) {
        std::printf("%s(%d): Invalid pill kind in \"%s\".\n", __FILE_NAME__, __LINE__, path);
        return 0;
    }
    *map = loaded;
    return 1;
}

bool entity_on_cell(const map_record* map, int x, int y) {
    for (int e = 0; e < ENTITY_COUNT; ++e) {
        const grid_pos* pos = entity_slot(map, e);
        if (pos->x == x && pos->y == y) {
            return true;
        }
    }
    return false;
}

void link_cells(map_record* map, cell_cursor* cursor) {
    const int x = cursor->x;
    const int y = cursor->y;
    if (!on_grid(x, y)) {
        return;
    }
    // A previous cell off the grid is taken to be the current one.
    if (cursor->prev_x < 0 || cursor->prev_x >= GRID_COLS) {
        cursor->prev_x = x;
    }
    if (cursor->prev_y < 0 || cursor->prev_y >= GRID_ROWS) {
        cursor->prev_y = y;
    }
    if (entity_on_cell(map, x, y)) {
        return;
    }
    // Paths never run through an entity: drop a previous cell that carries one.
    if (entity_on_cell(map, cursor->prev_x, cursor->prev_y)) {
        cursor->prev_x = x;
        cursor->prev_y = y;
    }
    const int prev_x = cursor->prev_x;
    const int prev_y = cursor->prev_y;

    map_cell* cell = &map->cells[y][x];
    std::uint8_t mask = 0;
    if (is_path_cell(cell)) {
        mask = static_cast<std::uint8_t>(cell->value - 1);
    } else {
        *cell = map_cell{1, false, false};
    }
    if (x == prev_x && y == prev_y) {
        return;
    }

    std::uint8_t own_bit = 0;
    std::uint8_t prev_bit = 0;
    if (y == prev_y && x == prev_x + 1) {
        own_bit = LINK_WEST;
        prev_bit = LINK_EAST;
    } else if (y == prev_y && x == prev_x - 1) {
        own_bit = LINK_EAST;
        prev_bit = LINK_WEST;
    } else if (x == prev_x && y == prev_y + 1) {
        own_bit = LINK_NORTH;
        prev_bit = LINK_SOUTH;
    } else if (x == prev_x && y == prev_y - 1) {
        own_bit = LINK_SOUTH;
        prev_bit = LINK_NORTH;
    } else {
        return; // a diagonal step or a jump: no neighbour to link with
    }

    cell->value = static_cast<std::uint8_t>((mask | own_bit) + 1);
    map_cell* prev = &map->cells[prev_y][prev_x];
    if (prev->pill) {
        *prev = map_cell{0, false, false};
    }
    if (prev->value == 0) {
        prev->value = static_cast<std::uint8_t>(1 + prev_bit);
    } else {
        prev->value = static_cast<std::uint8_t>(((prev->value - 1) | prev_bit) + 1);
    }
}

void clear_cell(map_record* map, const cell_cursor* cursor) {
    const int x = cursor->x;
    const int y = cursor->y;
    if (!on_grid(x, y)) {
        return;
    }
    map->cells[y][x] = map_cell{0, false, false};
    if (x > 0) {
        drop_link(map, x - 1, y, LINK_NORTH | LINK_SOUTH | LINK_WEST);
    }
    if (x < GRID_COLS - 1) {
        drop_link(map, x + 1, y, LINK_NORTH | LINK_EAST | LINK_SOUTH);
    }
    if (y > 0) {
        drop_link(map, x, y - 1, LINK_NORTH | LINK_EAST | LINK_WEST);
    }
    if (y < GRID_ROWS - 1) {
        drop_link(map, x, y + 1, LINK_EAST | LINK_SOUTH | LINK_WEST);
    }
}
