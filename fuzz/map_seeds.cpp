// Writes the fuzzer's seed corpus: real levels as the encoder lays them out, and edge
// files made from them that sit on either side of each check in the decoder.
#include "mzl_map.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using file_bytes = std::vector<std::uint8_t>;

// A level with paths, pills, marks and every entity placed.
void full_level(map_record* map) {
    // Starts from map_init, so any field not set below keeps its default.
    map_init(map);
    map->map_flag = true;
    map->line_style = LINE_STYLE_COUNT - 1;
    map->player = {0, 0};
    // One ghost is left at ENTITY_ABSENT, so an unplaced entity appears in the seeds.
    map->ghosts = {grid_pos{22, 16}, grid_pos{1, 2}, grid_pos{ENTITY_ABSENT, ENTITY_ABSENT},
                   grid_pos{11, 8}};
    map->pickup = {5, 6};
    map->background = 7;
    std::uint16_t pills = 0;
    // With n = x + y * GRID_COLS, every third cell is a pill of kind 1 + n % PILL_KIND_COUNT and
    // the rest are path values 1 to 16; every fifth cell is marked. For example, n = 0 is a pill
    // of kind 1 with a mark, and n = 1 is a path value of 2.
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            const int n = x + y * GRID_COLS;
            const bool is_pill = n % 3 == 0;
            pills = static_cast<std::uint16_t>(pills + (is_pill ? 1 : 0));
            map->cells[y][x] =
                map_cell{static_cast<std::uint8_t>(is_pill ? 1 + n % PILL_KIND_COUNT : 1 + n % 16),
                         is_pill, n % 5 == 0};
        }
    }
    // The stored count matches the pill cells, so the encoder's recount leaves this header
    // unchanged.
    map->pill_count = pills;
}

file_bytes encoded(const map_record* map) {
    map_bytes bytes{};
    map_encode(map, &bytes);
    return file_bytes(bytes.begin(), bytes.end());
}

bool store(const std::string& path, const file_bytes& content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // fclose is checked too, because a buffered write can fail only when it is flushed.
    const bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && ok;
}

// Writes one edge file: the base file with one byte replaced.
bool store_with(const std::string& path, file_bytes content, std::size_t at, std::uint8_t value) {
    // The content is a copy, so the base file stays whole for the next edge file.
    content[at] = value;
    return store(path, content);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: map_seeds DIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    map_record map{};
    map_init(&map);
    // This is written before full_level overwrites the same record.
    bool ok = store(dir + "/fresh.map", encoded(&map));
    full_level(&map);
    const file_bytes full = encoded(&map);
    // store comes before && ok, so every file is still attempted after an earlier failure.
    ok = store(dir + "/full.map", full) && ok;
    if (!ok) {
        std::printf("map_seeds: could not write the real levels into \"%s\"\n", dir.c_str());
        return 1;
    }
    const std::size_t first_pill = map_cell_offset(0, 0); // n = 0 is a pill cell
    const std::size_t first_path = map_cell_offset(1, 0);
    file_bytes longer = full;
    // These three bytes past a complete file give the decoder a size larger than MAP_FILE_SIZE.
    longer.insert(longer.end(), {0xff, 0x00, 0x4d});

    ok = store(dir + "/empty.map", {}) && ok;
    ok = store(dir + "/magic_only.map", file_bytes(full.begin(), full.begin() + 5)) && ok;
    ok = store(dir + "/header_only.map",
               file_bytes(full.begin(), full.begin() + MAP_OFFSET_VERSION + 1)) &&
         ok;
    ok = store(dir + "/truncated.map", file_bytes(full.begin(), full.end() - 1)) && ok;
    ok = store(dir + "/longer.map", longer) && ok;
    ok = store_with(dir + "/version_2.map", full, MAP_OFFSET_VERSION, 2) && ok;
    ok = store_with(dir + "/magic_case.map", full, 0, 'm') && ok;
    // A flag byte other than 0 or 1, which the fuzzers expect to be folded to 1.
    ok = store_with(dir + "/flag_255.map", full, MAP_OFFSET_MAP_FLAG, 0xff) && ok;
    ok = store_with(dir + "/mark_2.map", full, first_path + MAP_CELL_MARK_BYTE, 2) && ok;
    // LINE_STYLE_COUNT is the first line style the decoder must refuse.
    ok = store_with(dir + "/line_style_20.map", full, MAP_OFFSET_LINE_STYLE,
                    static_cast<std::uint8_t>(LINE_STYLE_COUNT)) &&
         ok;
    // Each pair puts a cell value at its maximum, then one past it, straddling the accept and
    // refuse checks.
    ok = store_with(dir + "/pill_40.map", full, first_pill, PILL_VALUE_MAX) && ok;
    ok = store_with(dir + "/pill_41.map", full, first_pill, PILL_VALUE_MAX + 1) && ok;
    ok = store_with(dir + "/path_16.map", full, first_path, PATH_VALUE_MAX) && ok;
    ok = store_with(dir + "/path_17.map", full, first_path, PATH_VALUE_MAX + 1) && ok;
    ok = store_with(dir + "/path_255.map", full, first_path, 0xff) && ok;
    ok = store_with(dir + "/player_off_grid.map", full, MAP_OFFSET_ENTITIES, 200) && ok;
    if (!ok) {
        std::printf("map_seeds: could not write the edge files into \"%s\"\n", dir.c_str());
        return 1;
    }
    return 0;
}
