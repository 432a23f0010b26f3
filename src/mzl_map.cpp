// Level map: the level record, the path-link rules and the map file.
#include "mzl_map.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(MAP_OFFSET_ENTITIES + ENTITY_COUNT * MAP_ENTITY_BYTES == MAP_OFFSET_BACKGROUND);
static_assert(MAP_OFFSET_BACKGROUND + 1 == MAP_OFFSET_CELLS);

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

namespace {

bool on_grid(int x, int y) {
    return x >= 0 && x < GRID_COLS && y >= 0 && y < GRID_ROWS;
}

std::uint8_t as_flag_byte(bool flag) {
    return flag ? 1 : 0;
}

// Where a save goes: the file the caller's path leads to, links followed.
struct save_target {
    std::string path;
    std::string folder; // "" or ending in '/', so folder + name is the path
    std::string name;
    bool exists;
    struct stat status; // of the existing file
};

enum save_outcome { SAVE_DONE, SAVE_FAILED, SAVE_IN_PLACE };

// Links deeper than this are taken for a loop, as the kernel takes them.
constexpr int LINK_DEPTH_MAX = 40;
// Tries at a free temporary name before the save gives up.
constexpr int TEMP_NAME_TRIES = 100;
// Mode of a first save before the umask; the file system applies the umask.
constexpr mode_t NEW_FILE_MODE = 0666;
// Mode of a temporary file until it takes the mode of the file it replaces.
constexpr mode_t PRIVATE_FILE_MODE = 0600;
constexpr mode_t PERMISSION_BITS = 07777;

// Splits a path after its last slash: the folder part ("" or ending in '/') and the name.
void split_path(const std::string& path, std::string* folder, std::string* name) {
    const std::size_t name_start = path.rfind('/') + 1; // 0 when there is no slash
    *folder = path.substr(0, name_start);
    *name = path.substr(name_start);
}

// Follows symbolic links from path to the file a save must replace; false when the
// path cannot be followed (a loop, an unreadable link, a folder that is not one).
bool find_save_target(const char* path, save_target* target) {
    std::string current = path;
    for (int depth = 0; depth <= LINK_DEPTH_MAX; ++depth) {
        split_path(current, &target->folder, &target->name);
        target->path = current;
        if (lstat(current.c_str(), &target->status) != 0) {
            target->exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(target->status.st_mode)) {
            target->exists = true;
            return true;
        }
        std::array<char, PATH_MAX> link{};
        const ssize_t size = readlink(current.c_str(), link.data(), link.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= link.size()) {
            return false;
        }
        const std::string destination(link.data(), static_cast<std::size_t>(size));
        current = destination[0] == '/' ? destination : target->folder + destination;
    }
    return false;
}

// True when an existing target is a regular file that this user may write; a FIFO,
// a device or a folder is never opened, so a save cannot block on one.
bool may_replace(const save_target* target) {
    return S_ISREG(target->status.st_mode) && access(target->path.c_str(), W_OK) == 0;
}

// True when creating a file failed because the folder takes no new files, so only
// the existing file itself can be written.
bool folder_takes_no_new_files(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Writes every byte, going on after a short write or a signal; false on an error.
bool write_all(int fd, const map_bytes* bytes) {
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a file of its own beside the target, never opening an existing name or
// following a link; its descriptor, or -1 with errno set.
int create_temp_file(const save_target* target, mode_t mode, std::string* temp_path) {
    unsigned int random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        random = static_cast<unsigned int>(getpid());
    }
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        std::array<char, 16> suffix{};
        std::snprintf(suffix.data(), suffix.size(), ".%08x.tmp",
                      random + static_cast<unsigned int>(attempt) * 0x9e3779b9U);
        *temp_path = target->folder + target->name + suffix.data();
        const int fd =
            open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the new file the owner, group and permission bits of the one it replaces;
// an owner or group this user may not give is left as it is.
bool keep_owner_and_mode(int fd, const struct stat* replaced) {
    if (fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
        if (errno != EPERM) {
            return false;
        }
        if (fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0 && errno != EPERM) {
            return false;
        }
    }
    return fchmod(fd, replaced->st_mode & PERMISSION_BITS) == 0;
}

// Makes a rename in the folder durable; a file system that cannot sync a folder
// (EINVAL), or a folder this user may not open, is left to the kernel.
bool sync_folder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

// Writes a temporary file beside the target and renames it over the target once
// every byte is on disk, so a failed save leaves the level saved before intact.
save_outcome save_by_rename(const save_target* target, const map_bytes* bytes) {
    std::string temp_path;
    const int fd =
        create_temp_file(target, target->exists ? PRIVATE_FILE_MODE : NEW_FILE_MODE, &temp_path);
    if (fd < 0) {
        return folder_takes_no_new_files(errno) ? SAVE_IN_PLACE : SAVE_FAILED;
    }
    bool ok = !target->exists || keep_owner_and_mode(fd, &target->status);
    ok = ok && write_all(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp_path.c_str(), target->path.c_str()) == 0) {
        // The new level is in place, but only a synced folder keeps it over a crash.
        return sync_folder(target->folder) ? SAVE_DONE : SAVE_FAILED;
    }
    // A target that is a mount point of its own cannot be renamed over.
    const bool busy = ok && errno == EBUSY;
    unlink(temp_path.c_str());
    return busy ? SAVE_IN_PLACE : SAVE_FAILED;
}

// Rewrites the existing target itself, for a file that cannot be replaced by a new one.
bool write_in_place(const save_target* target, const map_bytes* bytes) {
    const int fd = open(target->path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ok = ok && ftruncate(fd, 0) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok;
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
    (*bytes)[MAP_OFFSET_PILL_COUNT] = static_cast<std::uint8_t>(map->pill_count & 0xff);
    (*bytes)[MAP_OFFSET_PILL_COUNT + 1] = static_cast<std::uint8_t>(map->pill_count >> 8);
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

int map_write(const map_record* map, const char* path) {
    map_bytes bytes{};
    map_encode(map, &bytes);

    save_target target{};
    if (!find_save_target(path, &target)) {
        return 0;
    }
    if (target.exists && !may_replace(&target)) {
        return 0;
    }
    // A temporary file renamed over one name would part it from its other links.
    if (target.exists && target.status.st_nlink > 1) {
        return write_in_place(&target, &bytes) ? 1 : 0;
    }
    const save_outcome outcome = save_by_rename(&target, &bytes);
    if (outcome == SAVE_IN_PLACE && target.exists) {
        return write_in_place(&target, &bytes) ? 1 : 0;
    }
    return outcome == SAVE_DONE ? 1 : 0;
}

int map_read(map_record* map, const char* path) {
    // Opened without blocking and taken only when it is a regular file, so a FIFO or a
    // device under the name cannot freeze the editor.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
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
