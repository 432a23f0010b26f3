// Level map: the map file on disk and the path-link rules.
#include "mzl_map.h"
#include "mzl_save.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool on_grid(int x, int y) {
    return x >= 0 && x < GRID_COLS && y >= 0 && y < GRID_ROWS;
}

// True for a cell that is neither empty nor a pill cell.
bool is_path_cell(const map_cell* cell) {
    return cell->value != 0 && !cell->pill;
}

// Reads until the buffer is full or the file ends; the count of bytes read.
std::size_t read_up_to(int fd, map_bytes* bytes) {
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Removes from a neighbouring path cell every link but those in keep.
void drop_link(map_record* map, int x, int y, std::uint8_t keep) {
    map_cell* cell = &map->cells[y][x];
    if (is_path_cell(cell)) {
        cell->value = static_cast<std::uint8_t>(((cell->value - 1) & keep) + 1);
    }
}

} // namespace

int map_validate(const map_record* /*map*/) {
    return 0;
}

int map_write(const map_record* map, const char* path) {
    map_bytes bytes{};
    map_encode(map, &bytes);
    return save_file(path, bytes.data(), bytes.size()) ? 1 : 0;
}

int map_read(map_record* map, const char* path) {
    // A name that leads to anything but a regular file is not opened: opening a device
    // can set it going, and opening a FIFO lets a writer waiting on it go on. The name
    // may change between the look and the open, so what was opened, without blocking,
    // is looked at again and refused unread when it is no regular file.
    struct stat status {};
    const bool regular = stat(path, &status) == 0 && S_ISREG(status.st_mode);
    const int fd = regular ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        std::printf("%s(%d): Error opening \"%s\" for reading.\n", __FILE_NAME__, __LINE__, path);
        return 0;
    }
    map_bytes bytes{};
    const std::size_t size = read_up_to(fd, &bytes);
    close(fd);

    switch (map_decode(&bytes, size, map)) {
    case MAP_DECODED:
        return 1;
    case MAP_FOREIGN:
        std::printf("%s(%d): Invalid map type or version.\n", __FILE_NAME__, __LINE__);
        return 0;
    case MAP_TRUNCATED:
        std::printf("%s(%d): Map file \"%s\" is truncated (%zu of %d bytes).\n", __FILE_NAME__,
                    __LINE__, path, size, MAP_FILE_SIZE);
        return 0;
    case MAP_BAD_LINE_STYLE:
        std::printf("%s(%d): Invalid line style %d in \"%s\".\n", __FILE_NAME__, __LINE__,
                    bytes[MAP_OFFSET_LINE_STYLE], path);
        return 0;
    case MAP_BAD_PILL_KIND:
        std::printf("%s(%d): Invalid pill kind in \"%s\".\n", __FILE_NAME__, __LINE__, path);
        return 0;
    case MAP_BAD_PATH_CELL:
        std::printf("%s(%d): Invalid path cell in \"%s\".\n", __FILE_NAME__, __LINE__, path);
        return 0;
    }
    return 0;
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
