// Feeds arbitrary bytes to map_read as a map file and checks the reader's contract:
// no crash, a refused file leaves the level untouched, an accepted one saves and
// reads back to the same level, byte for byte as the file held it.
#include "mzl_map.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Offsets of the bytes that the reader folds to 0 or 1.
constexpr std::size_t OFFSET_MAP_FLAG = 6;
constexpr std::size_t OFFSET_CELLS = 21;
constexpr std::size_t CELL_BYTES = 3;

// Stops the run with a message libFuzzer records beside the crashing input.
void fail(const char* what) {
    std::fprintf(stderr, "map_read contract broken: %s\n", what);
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

// Puts the input in an anonymous memory file, reachable by path through /proc, so no
// directory entry is made and removed for every run; -1 when that fails.
int memory_file(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("mzed2_fuzz_input", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// Reads up to capacity bytes of a file; the count read, or -1 when it cannot be opened.
long read_file(const std::string& path, std::uint8_t* out, std::size_t capacity) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return -1;
    }
    const std::size_t size = std::fread(out, 1, capacity, file);
    std::fclose(file);
    return static_cast<long>(size);
}

// True when the byte at this file offset is one of the 0-or-1 flags.
bool is_flag_offset(std::size_t at) {
    if (at == OFFSET_MAP_FLAG) {
        return true;
    }
    return at >= OFFSET_CELLS && at < OFFSET_CELLS + GRID_ROWS * GRID_COLS * CELL_BYTES &&
           (at - OFFSET_CELLS) % CELL_BYTES != 0;
}

// Checks a level that map_read accepted from the given file bytes.
void check_accepted(const map_record* map, const std::uint8_t* data, std::size_t size,
                    const std::string& save_path) {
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
        }
    }

    if (map_write(map, save_path.c_str()) != 1) {
        fail("accepted level could not be saved");
    }
    std::uint8_t saved[MAP_FILE_SIZE + 1];
    if (read_file(save_path, saved, sizeof saved) != MAP_FILE_SIZE) {
        fail("saved file is not exactly the map file size");
    }
    // A complete file is kept as it stands, flags folded to 0 or 1; anything shorter
    // is the reader's own completion and is only held to the round trip.
    if (size >= static_cast<std::size_t>(MAP_FILE_SIZE)) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(MAP_FILE_SIZE); ++at) {
            const std::uint8_t expected =
                is_flag_offset(at) ? static_cast<std::uint8_t>(data[at] != 0) : data[at];
            if (saved[at] != expected) {
                fail("saved byte differs from the file that was read");
            }
        }
    }

    map_record again{};
    map_init(&again);
    if (map_read(&again, save_path.c_str()) != 1) {
        fail("saved level was refused");
    }
    if (!(again == *map)) {
        fail("saved level reads back different");
    }
}

} // namespace

// The reader logs every refusal; keep that off libFuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int input_fd = memory_file(data, size);
    if (input_fd < 0) {
        fail("could not hold the input in a memory file");
    }
    const std::string input_path = "/proc/self/fd/" + std::to_string(input_fd);
    // A save needs a real folder to swap its file in; one file per process, so
    // parallel jobs never share it.
    const char* tmp = std::getenv("TMPDIR");
    const std::string save_path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                  "/mzed2_fuzz_" + std::to_string(getpid()) + ".map";

    // Zeroed first so the padding is known and memcmp sees every byte.
    map_record map;
    std::memset(&map, 0, sizeof map);
    fill_level(&map);
    map_record before;
    std::memcpy(&before, &map, sizeof map);

    if (map_read(&map, input_path.c_str()) == 1) {
        check_accepted(&map, data, size, save_path);
    } else if (!(map == before) || std::memcmp(&map, &before, sizeof map) != 0) {
        fail("refused file changed the level");
    }
    close(input_fd);
    std::remove(save_path.c_str());
    return 0;
}
