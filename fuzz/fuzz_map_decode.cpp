// Feeds arbitrary bytes to the map decoder as the contents of a map file and checks its
// contract: no crash, a refused buffer leaves the level untouched and says why, an
// accepted one encodes back to the bytes it came from, but for the pill count, which
// holds the pill cells counted, and decodes again to the same level with that count.
#include "mzl_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stops the run with a message libFuzzer records beside the crashing input.
void fail(const char* what) {
    std::fprintf(stderr, "map decoder contract broken: %s\n", what);
    std::abort();
}

// A level that differs from every default, so a partial overwrite shows.
void fill_level(map_record* map) {
    map_init(map);
    map->map_flag = true;
    map->line_style = 13;
    map->player = {3, 4};
    map->ghosts = {grid_pos{5, 6}, grid_pos{7, 8}, grid_pos{9, 10}, grid_pos{11, 12}};
    map->pickup = {13, 14};
    map->background = 201;
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            const int n = x * 7 + y * 3;
            map->cells[y][x] =
                map_cell{static_cast<std::uint8_t>(1 + n % PATH_VALUE_MAX), n % 4 == 0, n % 5 == 0};
        }
    }
    map->pill_count = 0xa55a;
}

// True when the byte at this file offset is one of the 0-or-1 flags.
bool is_flag_offset(std::size_t at) {
    if (at == MAP_OFFSET_MAP_FLAG) {
        return true;
    }
    return at >= MAP_OFFSET_CELLS && at < MAP_OFFSET_PILL_COUNT &&
           (at - MAP_OFFSET_CELLS) % MAP_CELL_BYTES != 0;
}

// The pill cells of a whole map file, counted from its bytes: value and pill flag set.
std::uint16_t pill_cells_in(const std::uint8_t* data) {
    std::uint16_t count = 0;
    for (std::size_t at = MAP_OFFSET_CELLS; at < MAP_OFFSET_PILL_COUNT; at += MAP_CELL_BYTES) {
        if (data[at] != 0 && data[at + MAP_CELL_PILL_BYTE] != 0) {
            ++count;
        }
    }
    return count;
}

bool has_map_header(const std::uint8_t* data, std::size_t size) {
    return size > MAP_OFFSET_VERSION && std::memcmp(data, MAP_MAGIC, MAP_MAGIC_SIZE) == 0 &&
           data[MAP_OFFSET_VERSION] == MAP_VERSION;
}

// Checks that a refusal names a reason the input bears out, as the log line will say it.
void check_reason(map_decode_result result, const std::uint8_t* data, std::size_t size) {
    const bool complete = size >= static_cast<std::size_t>(MAP_FILE_SIZE);
    switch (result) {
    case MAP_FOREIGN:
        if (has_map_header(data, size)) {
            fail("refused as foreign with a right magic and version");
        }
        return;
    case MAP_TRUNCATED:
        if (!has_map_header(data, size) || complete) {
            fail("refused as truncated but foreign or complete");
        }
        return;
    case MAP_BAD_LINE_STYLE:
    case MAP_BAD_PILL_KIND:
    case MAP_BAD_PATH_CELL:
        if (!has_map_header(data, size) || !complete) {
            fail("refused for a value of a foreign or truncated buffer");
        }
        if (result == MAP_BAD_LINE_STYLE && data[MAP_OFFSET_LINE_STYLE] < LINE_STYLE_COUNT) {
            fail("refused for a line style within the sheets");
        }
        return;
    case MAP_DECODED:
        return;
    }
    fail("refused for no known reason");
}

// Checks a level that the decoder accepted from the given bytes.
void check_accepted(const map_record* map, const std::uint8_t* data, std::size_t size) {
    if (size < static_cast<std::size_t>(MAP_FILE_SIZE)) {
        fail("accepted a buffer shorter than a map file");
    }
    if (std::memcmp(map->magic.data(), MAP_MAGIC, sizeof MAP_MAGIC) != 0 ||
        map->version != MAP_VERSION) {
        fail("accepted level lost its magic or version");
    }
    if (map->line_style >= LINE_STYLE_COUNT) {
        fail("accepted level holds a line style beyond the sheets");
    }
    for (const map_row& row : map->cells) {
        for (const map_cell& cell : row) {
            if (cell.pill && cell.value > PILL_VALUE_MAX) {
                fail("accepted level holds a pill kind beyond the palette");
            }
            if (!cell.pill && cell.value > PATH_VALUE_MAX) {
                fail("accepted level holds a path value no link mask gives");
            }
        }
    }

    // The level keeps the count as the buffer holds it.
    const std::uint16_t stored = static_cast<std::uint16_t>(data[MAP_OFFSET_PILL_COUNT] |
                                                            (data[MAP_OFFSET_PILL_COUNT + 1] << 8));
    if (map->pill_count != stored) {
        fail("accepted level holds another pill count than the buffer");
    }

    // The bytes are kept as they stand, flags folded to 0 or 1, the count replaced by
    // the pill cells counted.
    const std::uint16_t pills = pill_cells_in(data);
    map_bytes encoded{};
    map_encode(map, &encoded);
    for (std::size_t at = 0; at < MAP_OFFSET_PILL_COUNT; ++at) {
        const std::uint8_t expected =
            is_flag_offset(at) ? static_cast<std::uint8_t>(data[at] != 0) : data[at];
        if (encoded[at] != expected) {
            fail("encoded byte differs from the buffer that was decoded");
        }
    }
    if (encoded[MAP_OFFSET_PILL_COUNT] != (pills & 0xff) ||
        encoded[MAP_OFFSET_PILL_COUNT + 1] != (pills >> 8)) {
        fail("encoded pill count is not the count of the pill cells");
    }
    map_record again{};
    map_init(&again);
    if (map_decode(&encoded, encoded.size(), &again) != MAP_DECODED) {
        fail("encoded level was refused");
    }
    map_record counted = *map;
    counted.pill_count = pills;
    if (!(again == counted)) {
        fail("encoded level decodes different");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    map_bytes buffer{};
    std::copy_n(data, std::min(size, buffer.size()), buffer.begin());

    // Zeroed first so the padding is known and memcmp sees every byte.
    map_record map;
    std::memset(&map, 0, sizeof map);
    fill_level(&map);
    map_record before;
    std::memcpy(&before, &map, sizeof map);

    const map_decode_result result = map_decode(&buffer, size, &map);
    check_reason(result, data, size);
    if (result == MAP_DECODED) {
        check_accepted(&map, data, size);
    } else if (!(map == before) || std::memcmp(&map, &before, sizeof map) != 0) {
        fail("refused buffer changed the level");
    }
    return 0;
}
