// Level record and map codec: the empty level, the entity slots, and the record laid
// out as the map file's bytes and back. No file access.
#include "mzl_map.h"

#include <cstring>

static_assert(MAP_OFFSET_ENTITIES + ENTITY_COUNT * MAP_ENTITY_BYTES == MAP_OFFSET_BACKGROUND);
static_assert(MAP_OFFSET_BACKGROUND + 1 == MAP_OFFSET_CELLS);

grid_pos* entity_slot(map_record* map, int index) {
    if (index == ENTITY_PLAYER) {
        return &map->player;
    }
    if (index < ENTITY_PICKUP) {
        return &map->ghosts[index - ENTITY_FIRST_GHOST];
    }
    return &map->pickup;
}

const grid_pos* entity_slot(const map_record* map, int index) {
    return entity_slot(const_cast<map_record*>(map), index);
}

namespace {

std::uint8_t as_flag_byte(bool flag) {
    return flag ? 1 : 0;
}

// True when some pill cell (pill set) or path cell (pill clear) holds a value above
// value_max: a pill kind beyond the palette, or a value no link mask gives, which the
// frame could not draw and the link rules would misread.
bool has_value_above(const map_record* map, bool pill, std::uint8_t value_max) {
    for (const map_row& row : map->cells) {
        for (const map_cell& cell : row) {
            if (cell.pill == pill && cell.value > value_max) {
                return true;
            }
        }
    }
    return false;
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

std::uint16_t map_count_pills(const map_record* map) {
    std::uint16_t count = 0;
    for (const map_row& row : map->cells) {
        for (const map_cell& cell : row) {
            if (cell.value != 0 && cell.pill) {
                ++count;
            }
        }
    }
    return count;
}

void map_encode(const map_record* map, map_bytes* bytes) {
    std::memcpy(bytes->data(), map->magic.data(), MAP_MAGIC_SIZE);
    (*bytes)[MAP_OFFSET_VERSION] = map->version;
    (*bytes)[MAP_OFFSET_MAP_FLAG] = as_flag_byte(map->map_flag);
    (*bytes)[MAP_OFFSET_LINE_STYLE] = map->line_style;
    for (int e = 0; e < ENTITY_COUNT; ++e) {
        const std::size_t at = MAP_OFFSET_ENTITIES + static_cast<std::size_t>(e) * MAP_ENTITY_BYTES;
        (*bytes)[at] = entity_slot(map, e)->x;
        (*bytes)[at + 1] = entity_slot(map, e)->y;
    }
    (*bytes)[MAP_OFFSET_BACKGROUND] = map->background;
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            const map_cell& cell = map->cells[y][x];
            const std::size_t at = map_cell_offset(x, y);
            (*bytes)[at] = cell.value;
            (*bytes)[at + MAP_CELL_PILL_BYTE] = as_flag_byte(cell.pill);
            (*bytes)[at + MAP_CELL_MARK_BYTE] = as_flag_byte(cell.mark);
        }
    }
    // Counted here rather than taken from pill_count, which only a frame refreshes:
    // a Save queued behind edits would otherwise write the last frame's count.
    const std::uint16_t pills = map_count_pills(map);
    (*bytes)[MAP_OFFSET_PILL_COUNT] = static_cast<std::uint8_t>(pills & 0xff);
    (*bytes)[MAP_OFFSET_PILL_COUNT + 1] = static_cast<std::uint8_t>(pills >> 8);
}

map_decode_result map_decode(const map_bytes* bytes, std::size_t size, map_record* map) {
    const map_bytes& in = *bytes;
    if (size <= MAP_OFFSET_VERSION || std::memcmp(in.data(), MAP_MAGIC, MAP_MAGIC_SIZE) != 0 ||
        in[MAP_OFFSET_VERSION] != MAP_VERSION) {
        return MAP_FOREIGN;
    }
    if (size < in.size()) {
        return MAP_TRUNCATED;
    }
    // Decoded into a copy so a refused buffer leaves the level in memory untouched.
    map_record loaded{};
    std::memcpy(loaded.magic.data(), MAP_MAGIC, sizeof MAP_MAGIC);
    loaded.version = in[MAP_OFFSET_VERSION];
    loaded.map_flag = in[MAP_OFFSET_MAP_FLAG] != 0;
    loaded.line_style = in[MAP_OFFSET_LINE_STYLE];
    for (int e = 0; e < ENTITY_COUNT; ++e) {
        const std::size_t at = MAP_OFFSET_ENTITIES + static_cast<std::size_t>(e) * MAP_ENTITY_BYTES;
        *entity_slot(&loaded, e) = grid_pos{in[at], in[at + 1]};
    }
    loaded.background = in[MAP_OFFSET_BACKGROUND];
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            const std::size_t at = map_cell_offset(x, y);
            loaded.cells[y][x] = map_cell{in[at], in[at + MAP_CELL_PILL_BYTE] != 0,
                                          in[at + MAP_CELL_MARK_BYTE] != 0};
        }
    }
    loaded.pill_count = static_cast<std::uint16_t>(in[MAP_OFFSET_PILL_COUNT] |
                                                   (in[MAP_OFFSET_PILL_COUNT + 1] << 8));

    if (loaded.line_style >= LINE_STYLE_COUNT) {
        return MAP_BAD_LINE_STYLE;
    }
    if (has_value_above(&loaded, true, PILL_VALUE_MAX)) {
        return MAP_BAD_PILL_KIND;
    }
    if (has_value_above(&loaded, false, PATH_VALUE_MAX)) {
        return MAP_BAD_PATH_CELL;
    }
    *map = loaded;
    return MAP_DECODED;
}
