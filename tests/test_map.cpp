// Level record and map file: reset, validation hook, writer and reader.
#include "mzl_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <pwd.h>
#include <random>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

// A level that uses every field, with values that differ from the defaults.
map_record full_level() {
    map_record map{};
    map_init(&map);
    map.map_flag = true;
    map.line_style = 19;
    map.player = {0, 0};
    map.ghosts = {grid_pos{22, 16}, grid_pos{1, 2}, grid_pos{ENTITY_ABSENT, ENTITY_ABSENT},
                  grid_pos{11, 8}};
    map.pickup = {5, 6};
    map.background = 7;
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            const int n = x + y * GRID_COLS;
            const bool is_pill = n % 3 == 0;
            map.cells[y][x] =
                map_cell{static_cast<std::uint8_t>(is_pill ? 1 + n % PILL_KIND_COUNT : n % 17),
                         is_pill, n % 5 == 0};
        }
    }
    map.pill_count = 0x0102;
    return map;
}

// The bytes of a valid map file for the full level.
bytes full_level_bytes() {
    const map_record level = full_level();
    map_bytes encoded{};
    map_encode(&level, &encoded);
    return bytes(encoded.begin(), encoded.end());
}

// Decodes content as the reader would take it from a file of that length.
map_decode_result decode(const bytes& content, map_record* map) {
    map_bytes buffer{};
    std::copy_n(content.begin(), std::min(content.size(), buffer.size()), buffer.begin());
    return map_decode(&buffer, content.size(), map);
}

bytes read_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& file, const bytes& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
}

// Every name under the folder, links and FIFOs included, none of them followed.
std::set<std::string> names_under(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(entry.path().lexically_relative(folder).string());
    }
    return names;
}

// Gives the owner every right on each folder under at, so a test that took them away
// as an ordinary user can still remove what it made.
void make_removable(const fs::path& at) {
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(at, ignored))) {
        return;
    }
    fs::permissions(at, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const fs::directory_entry& entry : fs::directory_iterator(at, ignored)) {
        make_removable(entry.path());
    }
}

class MapFile : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("mzed2_map_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        make_removable(dir_);
        fs::remove_all(dir_);
    }

    std::string path(const char* name) const {
        return (dir_ / name).string();
    }

    // Reads a file into map and returns what map_read logged.
    static std::string read_logged(map_record* map, const std::string& file, int* result) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        *result = map_read(map, file.c_str());
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    fs::path dir_;
};

TEST(MapInit, ResetsEveryFieldOfAFullLevel) {
    map_record map = full_level();
    map_init(&map);
    EXPECT_STREQ(map.magic.data(), "Mzed2");
    EXPECT_EQ(map.version, 1);
    EXPECT_FALSE(map.map_flag);
    EXPECT_EQ(map.line_style, 0);
    EXPECT_EQ(map.player, (grid_pos{99, 99}));
    for (const grid_pos& ghost : map.ghosts) {
        EXPECT_EQ(ghost, (grid_pos{99, 99}));
    }
    EXPECT_EQ(map.pickup, (grid_pos{99, 99}));
    EXPECT_EQ(map.background, 0);
    for (const map_row& row : map.cells) {
        for (const map_cell& cell : row) {
            EXPECT_EQ(cell, (map_cell{0, false, false}));
        }
    }
    EXPECT_EQ(map.pill_count, 0);

    map_record again = map;
    map_init(&again);
    EXPECT_TRUE(again == map);
}

// The hook takes the level by pointer to const, so it cannot change it; what it may
// not do either is answer otherwise than 0 or write to the log.
TEST(MapValidate, ReturnsZeroAndLogsNothing) {
    map_record fresh{};
    map_init(&fresh);
    const map_record empty = fresh;
    const map_record full = full_level();
    for (const map_record* map : {&empty, &full}) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const int result = map_validate(map);
        std::fflush(stdout);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(MapFile, FreshLevelSavesExactBytes) {
    map_record map{};
    map_init(&map);
    const std::string file = path("level001.map");
    ASSERT_EQ(map_write(&map, file.c_str()), 1);

    bytes expected = {'M', 'z', 'e', 'd', '2', 1, 0, 0};
    expected.insert(expected.end(), 12, 99);
    expected.push_back(0);
    expected.insert(expected.end(), 1173, 0);
    expected.insert(expected.end(), {0, 0});
    ASSERT_EQ(expected.size(), 1196U);
    EXPECT_EQ(read_bytes(file), expected);
    EXPECT_EQ(names_under(dir_), std::set<std::string>{"level001.map"}) << "a file left behind";
}

TEST(MapCodec, FieldsLandAtTheirOffsets) {
    const bytes file = full_level_bytes();
    ASSERT_EQ(file.size(), 1196U);
    const map_record level = full_level();
    EXPECT_EQ(file[6], 1);  // map_flag
    EXPECT_EQ(file[7], 19); // line_style
    EXPECT_EQ(file[8], 0);  // player x
    EXPECT_EQ(file[10], 22);
    EXPECT_EQ(file[11], 16);
    EXPECT_EQ(file[16], 11); // ghost 3 x
    EXPECT_EQ(file[17], 8);
    EXPECT_EQ(file[18], 5); // pickup x
    EXPECT_EQ(file[19], 6);
    EXPECT_EQ(file[20], 7); // background
    for (int y = 0; y < GRID_ROWS; ++y) {
        for (int x = 0; x < GRID_COLS; ++x) {
            const std::size_t at = static_cast<std::size_t>(21 + 69 * y + 3 * x);
            EXPECT_EQ(file[at], level.cells[y][x].value);
            EXPECT_EQ(file[at + 1], level.cells[y][x].pill ? 1 : 0);
            EXPECT_EQ(file[at + 2], level.cells[y][x].mark ? 1 : 0);
        }
    }
    EXPECT_EQ(file[1194], 0x02); // pill_count, least significant byte first
    EXPECT_EQ(file[1195], 0x01);
}

TEST_F(MapFile, RoundTripKeepsEveryField) {
    const map_record level = full_level();
    const std::string file = path("round.map");
    ASSERT_EQ(map_write(&level, file.c_str()), 1);
    map_record loaded{};
    map_init(&loaded);
    int result = 0;
    EXPECT_EQ(read_logged(&loaded, file, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(loaded == level);
}

TEST(MapCodec, FlagBytesAboveOneReadAsOne) {
    bytes content = full_level_bytes();
    content[6] = 2;                // map_flag
    content[21 + 1] = 0x80;        // pill of cell (0, 0)
    content[21 + 3 * 5 + 2] = 255; // mark of cell (5, 0)
    content[21 + 3 * 5] = 3;       // ... which is a path cell
    content[21 + 3 * 5 + 1] = 0;
    map_record map{};
    ASSERT_EQ(decode(content, &map), MAP_DECODED);
    EXPECT_TRUE(map.map_flag);
    EXPECT_TRUE(map.cells[0][0].pill);
    EXPECT_TRUE(map.cells[0][5].mark);

    map_bytes saved{};
    map_encode(&map, &saved);
    EXPECT_EQ(saved[6], 1);
    EXPECT_EQ(saved[21 + 1], 1);
    EXPECT_EQ(saved[21 + 3 * 5 + 2], 1);
}

TEST_F(MapFile, LongerFileReadsItsFirst1196Bytes) {
    bytes content = full_level_bytes();
    content.insert(content.end(), 500, 0xAB);
    const std::string file = path("long.map");
    write_bytes(file, content);
    map_record map{};
    int result = 0;
    EXPECT_EQ(read_logged(&map, file, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(map == full_level());
}

TEST(MapCodec, PillCountIsTakenAsStored) {
    bytes content = full_level_bytes();
    content[1194] = 7;
    content[1195] = 0;
    map_record map{};
    ASSERT_EQ(decode(content, &map), MAP_DECODED);
    EXPECT_EQ(map.pill_count, 7);
}

TEST(MapCodec, OutOfRangeValuesWithoutATableAreKept) {
    bytes content = full_level_bytes();
    content[8] = 40;   // player column off the grid
    content[20] = 200; // background beyond any strip
    map_record map{};
    ASSERT_EQ(decode(content, &map), MAP_DECODED);
    EXPECT_EQ(map.player.x, 40);
    EXPECT_EQ(map.background, 200);
}

struct refusal_case {
    const char* name;
    bytes (*make)(bytes valid);
    const char* log_text; // expected after "mzl_map.cpp(N): "
    map_decode_result reason;
};

const refusal_case refusal_cases[] = {
    {"version0",
     [](bytes b) {
         b[5] = 0;
         return b;
     },
     "Invalid map type or version.\n", MAP_FOREIGN},
    {"version2",
     [](bytes b) {
         b[5] = 2;
         return b;
     },
     "Invalid map type or version.\n", MAP_FOREIGN},
    {"magicCase",
     [](bytes b) {
         b[0] = 'm';
         return b;
     },
     "Invalid map type or version.\n", MAP_FOREIGN},
    {"magicCaseInside",
     [](bytes b) {
         b[3] = 'D';
         return b;
     },
     "Invalid map type or version.\n", MAP_FOREIGN},
    {"magicDigit",
     [](bytes b) {
         b[4] = '3';
         return b;
     },
     "Invalid map type or version.\n", MAP_FOREIGN},
    {"empty", [](bytes) { return bytes{}; }, "Invalid map type or version.\n", MAP_FOREIGN},
    {"magicOnly",
     [](bytes b) {
         b.resize(5);
         return b;
     },
     "Invalid map type or version.\n", MAP_FOREIGN},
    {"header",
     [](bytes b) {
         b.resize(6);
         return b;
     },
     "Map file \"%s\" is truncated", MAP_TRUNCATED},
    {"oneByteShort",
     [](bytes b) {
         b.resize(1195);
         return b;
     },
     "Map file \"%s\" is truncated", MAP_TRUNCATED},
    {"lineStyle20",
     [](bytes b) {
         b[7] = 20;
         return b;
     },
     "Invalid line style 20 in \"%s\"", MAP_BAD_LINE_STYLE},
    {"lineStyle255",
     [](bytes b) {
         b[7] = 255;
         return b;
     },
     "Invalid line style 255 in \"%s\"", MAP_BAD_LINE_STYLE},
    {"pillKind41",
     [](bytes b) {
         b[21 + 69 * 16 + 3 * 22] = 41;
         b[21 + 69 * 16 + 3 * 22 + 1] = 1;
         return b;
     },
     "Invalid pill kind in \"%s\"", MAP_BAD_PILL_KIND},
    {"pathValue17",
     [](bytes b) {
         b[21 + 3 * 4] = 17;
         b[21 + 3 * 4 + 1] = 0;
         return b;
     },
     "Invalid path cell in \"%s\"", MAP_BAD_PATH_CELL},
    {"pathValue255",
     [](bytes b) {
         b[21 + 69 * 16 + 3 * 22] = 255;
         b[21 + 69 * 16 + 3 * 22 + 1] = 0;
         return b;
     },
     "Invalid path cell in \"%s\"", MAP_BAD_PATH_CELL},
};

void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

class MapRefusal : public MapFile, public testing::WithParamInterface<refusal_case> {};

TEST_P(MapRefusal, LogsAndLeavesTheLevelUnchanged) {
    const refusal_case& c = GetParam();
    const std::string file = path("bad.map");
    write_bytes(file, c.make(full_level_bytes()));

    map_record map{};
    map_init(&map);
    map.cells[3][4] = map_cell{9, false, true};
    map.player = {2, 3};
    const map_record before = map;

    int result = -1;
    const std::string log = read_logged(&map, file, &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(map == before);

    std::string expected = c.log_text;
    if (const std::size_t at = expected.find("%s"); at != std::string::npos) {
        expected.replace(at, 2, file);
    }
    EXPECT_EQ(log.rfind("mzl_map.cpp(", 0), 0U) << log;
    EXPECT_NE(log.find("): " + expected), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_P(MapRefusal, DecoderNamesTheReason) {
    const refusal_case& c = GetParam();
    map_record map = full_level();
    map.player = {2, 3};
    const map_record before = map;
    EXPECT_EQ(decode(c.make(full_level_bytes()), &map), c.reason);
    EXPECT_TRUE(map == before);
}

std::string refusal_name(const testing::TestParamInfo<refusal_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, MapRefusal, testing::ValuesIn(refusal_cases), refusal_name);

// Names that lead to something other than a regular file are refused without reading.
struct file_kind_case {
    const char* name;
    void (*make)(const std::string& path);
};

const file_kind_case file_kind_cases[] = {
    {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
    {"folder", [](const std::string& path) { fs::create_directories(path); }},
    {"device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
};

void PrintTo(const file_kind_case& c, std::ostream* out) {
    *out << c.name;
}

// A load that blocks is ended by the alarm, which fails the run.
constexpr unsigned int LOAD_SECONDS_MAX = 5;

class MapLoadKind : public MapFile, public testing::WithParamInterface<file_kind_case> {};

TEST_P(MapLoadKind, IsAnOpeningFailureAtOnce) {
    const std::string file = path("level001.map");
    GetParam().make(file);
    map_record map = full_level();
    int result = -1;
    alarm(LOAD_SECONDS_MAX);
    const std::string log = read_logged(&map, file, &result);
    alarm(0);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(map == full_level());
    EXPECT_EQ(log.rfind("mzl_map.cpp(", 0), 0U) << log;
    EXPECT_NE(log.find("): Error opening \"" + file + "\" for reading.\n"), std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

std::string file_kind_name(const testing::TestParamInfo<file_kind_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapLoadKind, testing::ValuesIn(file_kind_cases), file_kind_name);

TEST_F(MapFile, MissingFileIsLoggedWithItsPath) {
    // Read in a folder of the test's own, so no level001.map where the tests run answers.
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    map_record map = full_level();
    int result = -1;
    const std::string log = read_logged(&map, "level001.map", &result);
    const bool back = fchdir(here) == 0;
    close(here);
    ASSERT_TRUE(back);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(map == full_level());
    EXPECT_EQ(log.rfind("mzl_map.cpp(", 0), 0U) << log;
    EXPECT_NE(log.find("): Error opening \"level001.map\" for reading.\n"), std::string::npos)
        << log;
}

TEST_F(MapFile, SavingOverALongerFileLeavesExactly1196Bytes) {
    const std::string file = path("level001.map");
    write_bytes(file, bytes(5000, 0x55));
    map_record map{};
    map_init(&map);
    ASSERT_EQ(map_write(&map, file.c_str()), 1);
    EXPECT_EQ(fs::file_size(file), 1196U);
}

TEST_F(MapFile, SaveIntoAMissingFolderFailsQuietly) {
    map_record map{};
    map_init(&map);
    const std::string file = path("no/such/folder/level001.map");
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(map_write(&map, file.c_str()), 0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Saving over what already lies at the target's name. Every save runs in a child
// process, so a row can drop to an ordinary user and a save that blocks is cut off.
struct save_scene {
    fs::path folder;    // where the target lies
    std::string target; // the path given to map_write
    fs::path other;     // a second name the row watches: pointee, link, victim
    bytes old_level;    // what the target held before
    bytes new_level;    // what a save must write
    std::vector<fs::path> mounts;
    pid_t block_taker = -1; // takes every block the disk frees while the row runs
};

struct save_case {
    const char* name;
    void (*arrange)(save_scene* scene);
    void (*check)(const save_scene* scene);
    int result;
    bool as_nobody = false;      // the saver is nobody, or the user the tests run as
    bool needs_root = false;     // files of another user: only root can arrange them
    const char* group = nullptr; // a group the saver also belongs to
    bool in_place = false;       // the target keeps its inode
    bool replaced = false;       // the target is a new file
    mode_t umask = 022;
    mode_t folder_mode = 0; // the folder's mode during the save, where not 0
    int rename_error = 0;   // the file system refuses every rename with this error
};

constexpr int SAVE_SECONDS_MAX = 5;
// What the child reports when it could not become the ordinary user or refuse renames.
constexpr int CHILD_SETUP_FAILED = 99;

// Names a save might plausibly use for its temporary file.
const char* const planted_names[] = {"level001.map.tmp", ".level001.map.tmp", "level001.map~",
                                     ".level001.map.swp", "level001.map.new"};

const passwd* nobody() {
    return getpwnam("nobody");
}

// Gives a file to a user and to a group by name, or the user's own group; only root may.
void give_to(const fs::path& file, const char* user, const char* group = nullptr) {
    const passwd* owner = getpwnam(user);
    ASSERT_NE(owner, nullptr) << user;
    const struct group* owning_group = group != nullptr ? getgrnam(group) : getgrgid(owner->pw_gid);
    ASSERT_NE(owning_group, nullptr) << (group != nullptr ? group : user);
    ASSERT_EQ(lchown(file.c_str(), owner->pw_uid, owning_group->gr_gid), 0) << file;
}

void give_to_nobody(const fs::path& file) {
    give_to(file, "nobody");
}

// Gives a file to the user an as_nobody row saves as: nobody under root; an ordinary
// user running the tests saves as itself, and its files are its own already.
void give_to_saver(const fs::path& file) {
    if (geteuid() == 0) {
        give_to_nobody(file);
    }
}

mode_t mode_of(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
}

ino_t inode_of(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
    return status.st_ino;
}

// What a save must keep of the file it replaces, besides nothing of its bytes.
struct file_identity {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::map<std::string, std::string> attributes; // the ACL is system.posix_acl_access
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

std::ostream& operator<<(std::ostream& out, const file_identity& id) {
    out << "owner " << id.owner << ", group " << id.group << ", mode 0" << std::oct << id.mode
        << std::dec;
    for (const auto& [name, value] : id.attributes) {
        out << ", " << name << " (" << value.size() << " bytes)";
    }
    return out;
}

// The identity of the file path leads to, links followed.
file_identity identity_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    file_identity id{status.st_uid, status.st_gid, status.st_mode & 07777, {}};
    std::string names(XATTR_LIST_MAX, '\0');
    const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
    names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        std::string value(XATTR_SIZE_MAX, '\0');
        const ssize_t length = getxattr(path.c_str(), &names[at], value.data(), value.size());
        value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
        id.attributes[&names[at]] = value;
    }
    return id;
}

// Mounts in a namespace of this test process alone, so none outlives it; false when
// mounting is not allowed.
bool mount_in_private(const char* source, const fs::path& at, const char* type, unsigned long flags,
                      const char* options) {
    if (unshare(CLONE_NEWNS) == 0) {
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    }
    return mount(source, at.c_str(), type, flags, options) == 0;
}

void mount_privately(save_scene* scene, const char* source, const fs::path& at, const char* type,
                     unsigned long flags, const char* options) {
    if (!mount_in_private(source, at, type, flags, options)) {
        GTEST_SKIP() << "mounting is not allowed here: " << std::strerror(errno);
    }
    scene->mounts.push_back(at);
}

// Makes every rename of this process fail with error, as some file systems refuse one.
bool refuse_renames(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned int>(error) & SECCOMP_RET_DATA)),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Becomes nobody, also in the named group where one is given; false when it cannot.
bool become_nobody(const char* group) {
    const struct group* extra = group != nullptr ? getgrnam(group) : nullptr;
    if (group != nullptr && extra == nullptr) {
        return false;
    }
    const gid_t extra_gid = extra != nullptr ? extra->gr_gid : 0;
    return setgroups(extra != nullptr ? 1 : 0, &extra_gid) == 0 && setgid(nobody()->pw_gid) == 0 &&
           setuid(nobody()->pw_uid) == 0;
}

// Saves in a child, as nobody where asked; map_write's result, or -1 when it hung.
int save_in_child(const save_case* row, const save_scene* scene, const map_record* map) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(SAVE_SECONDS_MAX);
        umask(row->umask);
        if (row->rename_error != 0 && !refuse_renames(row->rename_error)) {
            _exit(CHILD_SETUP_FAILED);
        }
        if (row->as_nobody && geteuid() == 0 && !become_nobody(row->group)) {
            _exit(CHILD_SETUP_FAILED);
        }
        _exit(map_write(map, scene->target.c_str()));
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void expect_bytes(const fs::path& file, const bytes& expected) {
    EXPECT_TRUE(read_bytes(file.string()) == expected) << file << " holds other bytes";
}

void write_old_level(save_scene* scene) {
    write_bytes(scene->target, scene->old_level);
}

void plant_links(save_scene* scene) {
    write_old_level(scene);
    scene->other = scene->folder.parent_path() / "victim.map";
    write_bytes(scene->other.string(), {'v', 'i', 'c', 't', 'i', 'm'});
    for (const char* name : planted_names) {
        fs::create_symlink(scene->other, scene->folder / name);
    }
}

void plant_fifos(save_scene* scene) {
    write_old_level(scene);
    for (const char* name : planted_names) {
        ASSERT_EQ(mkfifo((scene->folder / name).c_str(), 0644), 0);
    }
}

void plant_folders(save_scene* scene) {
    write_old_level(scene);
    for (const char* name : planted_names) {
        fs::create_directories(scene->folder / name / "inside");
    }
}

void expect_new_level(const save_scene* scene) {
    expect_bytes(scene->target, scene->new_level);
}

void expect_old_level(const save_scene* scene) {
    expect_bytes(scene->target, scene->old_level);
}

void expect_other_new(const save_scene* scene) {
    expect_bytes(scene->other, scene->new_level);
}

void expect_other_old(const save_scene* scene) {
    expect_bytes(scene->other, scene->old_level);
}

// Mounts a 16 KiB tmpfs on the folder with the old level in it and fills the rest.
void fill_disk(save_scene* scene) {
    mount_privately(scene, "tmpfs", scene->folder, "tmpfs", 0, "size=16k");
    if (testing::Test::IsSkipped()) {
        return;
    }
    write_old_level(scene);
    std::FILE* filler = std::fopen((scene->folder / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const bytes block(512, 0xee);
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
}

// Starts a process that takes every block the full disk frees, as another program would.
void take_freed_blocks(save_scene* scene) {
    const fs::path taken = scene->folder / "taken";
    write_bytes(taken.string(), {});
    scene->block_taker = fork();
    if (scene->block_taker == 0) {
        alarm(2 * SAVE_SECONDS_MAX);
        const int fd = open(taken.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const bytes block(4096, 0xdd);
        for (;;) {
            [[maybe_unused]] const ssize_t n = write(fd, block.data(), block.size());
        }
    }
    ASSERT_GT(scene->block_taker, 0);
}

// The saver's own folder, a level in it and a second folder of the saver's, "home",
// beside it, whose level001.map (scene->other) a link may lead to.
void arrange_home(save_scene* scene) {
    const fs::path home = scene->folder.parent_path() / "home";
    fs::create_directories(home);
    give_to_saver(home);
    scene->other = home / "level001.map";
    write_bytes(scene->other.string(), scene->old_level);
    give_to_saver(scene->other);
}

// A sticky folder everyone may write, owned by owner, and in it level001.map, a link
// owned by link_owner to the saver's level in "home".
void link_in_sticky_folder(save_scene* scene, const char* owner, const char* link_owner) {
    arrange_home(scene);
    give_to(scene->folder, owner);
    fs::permissions(scene->folder, fs::perms(01777));
    fs::create_symlink(scene->other, scene->target);
    give_to(scene->target, link_owner);
}

// Runs setfacl with the arguments on path; skips where the file system keeps no ACLs.
void set_acl(const char* arguments, const fs::path& path) {
    const std::string command =
        std::string("setfacl ") + arguments + " '" + path.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_NE(WEXITSTATUS(status), 127) << "no setfacl: make deps installs the acl package";
    if (status != 0) {
        GTEST_SKIP() << "this file system keeps no ACLs";
    }
}

// The saver's own level in its own folder.
void arrange_saver_level(save_scene* scene) {
    give_to_saver(scene->folder);
    write_old_level(scene);
    give_to_saver(scene->target);
}

const save_case save_cases[] = {
    {.name = "readOnlyTarget",
     .arrange =
         [](save_scene* scene) {
             arrange_saver_level(scene);
             fs::permissions(scene->target, fs::perms(0444));
         },
     .check =
         [](const save_scene* scene) {
             expect_old_level(scene);
             EXPECT_EQ(mode_of(scene->target), 0444U);
         },
     .result = 0,
     .as_nobody = true},
    {.name = "symlinkedTarget",
     .arrange =
         [](save_scene* scene) {
             fs::create_directories(scene->folder / "data");
             scene->other = scene->folder / "data" / "real.map";
             write_bytes(scene->other.string(), scene->old_level);
             fs::create_symlink("data/real.map", scene->target);
         },
     .check =
         [](const save_scene* scene) {
             ASSERT_TRUE(fs::is_symlink(scene->target));
             EXPECT_EQ(fs::read_symlink(scene->target), "data/real.map");
             expect_other_new(scene);
         },
     .result = 1},
    {.name = "linksPlantedBeside",
     .arrange = plant_links,
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             expect_bytes(scene->other, {'v', 'i', 'c', 't', 'i', 'm'});
             for (const char* name : planted_names) {
                 EXPECT_EQ(fs::read_symlink(scene->folder / name), scene->other) << name;
             }
         },
     .result = 1},
    {.name = "fifosPlantedBeside",
     .arrange = plant_fifos,
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             for (const char* name : planted_names) {
                 EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scene->folder / name))) << name;
             }
         },
     .result = 1},
    {.name = "foldersPlantedBeside",
     .arrange = plant_folders,
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             for (const char* name : planted_names) {
                 EXPECT_TRUE(fs::is_directory(scene->folder / name / "inside")) << name;
             }
         },
     .result = 1},
    {.name = "fifoAsTarget",
     .arrange = [](save_scene* scene) { ASSERT_EQ(mkfifo(scene->target.c_str(), 0644), 0); },
     .check =
         [](const save_scene* scene) {
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scene->target)));
         },
     .result = 0},
    {.name = "privateModeAndOwnerKept",
     .arrange =
         [](save_scene* scene) {
             write_old_level(scene);
             give_to_nobody(scene->target);
             fs::permissions(scene->target, fs::perms(0600));
         },
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             EXPECT_EQ(mode_of(scene->target), 0600U);
             struct stat status {};
             ASSERT_EQ(stat(scene->target.c_str(), &status), 0);
             EXPECT_EQ(status.st_uid, nobody()->pw_uid);
             EXPECT_EQ(status.st_gid, nobody()->pw_gid);
         },
     .result = 1,
     .needs_root = true,
     .replaced = true},
    {.name = "folderTakesNoNewFiles",
     .arrange =
         [](save_scene* scene) {
             arrange_saver_level(scene);
             fs::permissions(scene->folder, fs::perms(0555));
         },
     .check = expect_new_level,
     .result = 1,
     .as_nobody = true,
     .in_place = true},
    {.name = "bindMountedFile",
     .arrange =
         [](save_scene* scene) {
             write_old_level(scene);
             scene->other = scene->folder.parent_path() / "mounted.map";
             write_bytes(scene->other.string(), scene->old_level);
             mount_privately(scene, scene->other.c_str(), scene->target, nullptr, MS_BIND, nullptr);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             expect_other_new(scene);
         },
     .result = 1,
     .in_place = true},
    {.name = "hardLink",
     .arrange =
         [](save_scene* scene) {
             write_old_level(scene);
             scene->other = scene->folder / "other_name.map";
             fs::create_hard_link(scene->target, scene->other);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             expect_other_new(scene);
             EXPECT_EQ(inode_of(scene->target), inode_of(scene->other));
             EXPECT_EQ(fs::hard_link_count(scene->target), 2U);
         },
     .result = 1,
     .in_place = true},
    {.name = "fullDisk", .arrange = fill_disk, .check = expect_old_level, .result = 0},
    // Rewriting the blocks the level holds needs none of the full disk's.
    {.name = "fullDiskInPlace",
     .arrange =
         [](save_scene* scene) {
             fill_disk(scene);
             if (testing::Test::IsSkipped()) {
                 return;
             }
             scene->other = scene->folder / "other_name.map";
             fs::create_hard_link(scene->target, scene->other);
             take_freed_blocks(scene);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             expect_other_new(scene);
         },
     .result = 1,
     .in_place = true},
    {.name = "targetIsFolder",
     .arrange =
         [](save_scene* scene) { fs::create_directories(fs::path(scene->target) / "inside"); },
     .check =
         [](const save_scene* scene) {
             EXPECT_TRUE(fs::is_directory(fs::path(scene->target) / "inside"));
         },
     .result = 0},
    {.name = "firstSave",
     .arrange = [](save_scene*) {},
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             EXPECT_EQ(mode_of(scene->target), 0640U);
         },
     .result = 1,
     .umask = 027},
    // daemon's level that the group may write: a member saves it, daemon keeps it.
    {.name = "groupWritableLevelOfAnother",
     .arrange =
         [](save_scene* scene) {
             give_to(scene->folder, "daemon", "users");
             fs::permissions(scene->folder, fs::perms(0775));
             write_old_level(scene);
             give_to(scene->target, "daemon", "users");
             fs::permissions(scene->target, fs::perms(0664));
         },
     .check = expect_new_level,
     .result = 1,
     .as_nobody = true,
     .needs_root = true,
     .group = "users",
     .in_place = true},
    // A sticky folder lets only a file's owner replace it, but anyone may write this one.
    {.name = "othersLevelInStickyFolder",
     .arrange =
         [](save_scene* scene) {
             fs::permissions(scene->folder, fs::perms(01777));
             write_old_level(scene);
             give_to(scene->target, "daemon");
             fs::permissions(scene->target, fs::perms(0666));
         },
     .check = expect_new_level,
     .result = 1,
     .as_nobody = true,
     .needs_root = true,
     .in_place = true},
    {.name = "renameRefusedEPERM",
     .arrange = write_old_level,
     .check = expect_new_level,
     .result = 1,
     .in_place = true,
     .rename_error = EPERM},
    {.name = "renameRefusedEACCES",
     .arrange = write_old_level,
     .check = expect_new_level,
     .result = 1,
     .in_place = true,
     .rename_error = EACCES},
    {.name = "renameFailsOtherwise",
     .arrange = write_old_level,
     .check = expect_old_level,
     .result = 0,
     .rename_error = EIO},
    // A link daemon planted in a shared sticky folder, aimed at nobody's level.
    {.name = "linkPlantedInStickyFolder",
     .arrange = [](save_scene* scene) { link_in_sticky_folder(scene, "root", "daemon"); },
     .check = expect_other_old,
     .result = 0,
     .as_nobody = true,
     .needs_root = true},
    {.name = "ownLinkInStickyFolder",
     .arrange = [](save_scene* scene) { link_in_sticky_folder(scene, "root", "nobody"); },
     .check = expect_other_new,
     .result = 1,
     .as_nobody = true,
     .needs_root = true},
    {.name = "folderOwnersLinkInStickyFolder",
     .arrange = [](save_scene* scene) { link_in_sticky_folder(scene, "daemon", "daemon"); },
     .check = expect_other_new,
     .result = 1,
     .as_nobody = true,
     .needs_root = true},
    // The rule holds for a link to a folder on the way too.
    {.name = "folderLinkPlantedInStickyFolder",
     .arrange =
         [](save_scene* scene) {
             arrange_home(scene);
             fs::permissions(scene->folder, fs::perms(01777));
             const fs::path shared = scene->folder / "shared";
             fs::create_symlink(scene->other.parent_path(), shared);
             give_to(shared, "daemon");
             scene->target = (shared / "level001.map").string();
         },
     .check = expect_other_old,
     .result = 0,
     .as_nobody = true,
     .needs_root = true},
    {.name = "aclAndUserAttributeKept",
     .arrange =
         [](save_scene* scene) {
             arrange_saver_level(scene);
             if (setxattr(scene->target.c_str(), "user.note", "kept", 4, 0) != 0) {
                 GTEST_SKIP() << "this file system keeps no user attributes: "
                              << std::strerror(errno);
             }
             set_acl("-m u:daemon:rw", scene->target);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             // The mask shows as the group bits; the group itself still only reads.
             EXPECT_EQ(mode_of(scene->target), 0664U);
             EXPECT_GT(getxattr(scene->target.c_str(), "system.posix_acl_access", nullptr, 0), 0);
         },
     .result = 1,
     .as_nobody = true,
     .replaced = true},
    // A new file takes an ACL from the folder's default; the old file had none.
    {.name = "folderDefaultAclNotTaken",
     .arrange =
         [](save_scene* scene) {
             arrange_saver_level(scene);
             set_acl("-d -m u:daemon:rwx", scene->folder);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_level(scene);
             EXPECT_EQ(mode_of(scene->target), 0644U);
         },
     .result = 1,
     .as_nobody = true,
     .replaced = true},
    // A folder this user may write but not read cannot be opened to sync it.
    {.name = "writeOnlyFolder",
     .arrange = arrange_saver_level,
     .check = expect_new_level,
     .result = 1,
     .as_nobody = true,
     .replaced = true,
     .folder_mode = 0333},
};

void PrintTo(const save_case& c, std::ostream* out) {
    *out << c.name;
}

class MapSave : public MapFile, public testing::WithParamInterface<save_case> {
  protected:
    void TearDown() override {
        if (scene_.block_taker > 0) {
            kill(scene_.block_taker, SIGKILL);
            waitpid(scene_.block_taker, nullptr, 0);
        }
        for (const fs::path& at : scene_.mounts) {
            umount2(at.c_str(), MNT_DETACH);
        }
        MapFile::TearDown();
    }

    save_scene scene_;
};

TEST_P(MapSave, ReplacesOnlyWhatItMay) {
    const save_case& row = GetParam();
    if (row.needs_root && geteuid() != 0) {
        GTEST_SKIP() << "files of other users can only be arranged as root";
    }
    map_record fresh{};
    map_init(&fresh);
    map_bytes fresh_bytes{};
    map_encode(&fresh, &fresh_bytes);
    scene_.old_level = bytes(fresh_bytes.begin(), fresh_bytes.end());
    scene_.new_level = full_level_bytes();
    scene_.folder = dir_ / "level";
    fs::create_directories(scene_.folder);
    fs::permissions(dir_, fs::perms(0755));
    scene_.target = (scene_.folder / "level001.map").string();

    row.arrange(&scene_);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const bool target_existed = fs::exists(fs::symlink_status(scene_.target));
    const ino_t inode_before = target_existed ? inode_of(scene_.target) : 0;
    const file_identity identity_before =
        target_existed ? identity_of(scene_.target) : file_identity{};
    const std::set<std::string> names_before = names_under(scene_.folder);
    const mode_t folder_mode = mode_of(scene_.folder);
    if (row.folder_mode != 0) {
        ASSERT_EQ(chmod(scene_.folder.c_str(), row.folder_mode), 0);
    }

    const map_record level = full_level();
    const int result = save_in_child(&row, &scene_, &level);
    ASSERT_EQ(chmod(scene_.folder.c_str(), folder_mode), 0);
    ASSERT_NE(result, -1) << "the save blocked for " << SAVE_SECONDS_MAX << " s";
    ASSERT_NE(result, CHILD_SETUP_FAILED) << "could not become nobody or refuse renames";
    EXPECT_EQ(result, row.result);
    row.check(&scene_);

    // Nothing left behind: the folder holds the names it held, and a first save's file.
    std::set<std::string> names_expected = names_before;
    if (fs::path(scene_.target).parent_path() == scene_.folder) {
        names_expected.insert("level001.map");
    }
    EXPECT_EQ(names_under(scene_.folder), names_expected);
    if (target_existed) {
        EXPECT_EQ(identity_of(scene_.target), identity_before);
    }
    if (row.in_place) {
        EXPECT_EQ(inode_of(scene_.target), inode_before) << "not saved in place";
    }
    if (row.replaced) {
        EXPECT_NE(inode_of(scene_.target), inode_before) << "saved in place";
    }
}

std::string save_case_name(const testing::TestParamInfo<save_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, MapSave, testing::ValuesIn(save_cases), save_case_name);

// Saves killed at random moments: the child saves the two levels in turn until it is
// killed, a random time after its first save is on disk.
constexpr int KILLED_SAVES = 100;
constexpr int KILL_DELAY_MAX_US = 3000;
constexpr unsigned int KILLED_SAVES_SECONDS_MAX = 60;

struct two_levels {
    map_record levels[2];
    bytes files[2];
};

two_levels old_and_new_level() {
    two_levels two{};
    map_init(&two.levels[0]);
    two.levels[1] = full_level();
    for (int i = 0; i < 2; ++i) {
        map_bytes encoded{};
        map_encode(&two.levels[i], &encoded);
        two.files[i] = bytes(encoded.begin(), encoded.end());
    }
    return two;
}

// Kills a saving child KILLED_SAVES times; the count of kills after which the target
// held neither level whole.
int kill_saves_at_random(const std::string& target, const two_levels* two) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, KILL_DELAY_MAX_US);
    int broken = 0;
    for (int kill_count = 0; kill_count < KILLED_SAVES; ++kill_count) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            alarm(SAVE_SECONDS_MAX);
            close(ready[0]);
            for (int n = 0;; ++n) {
                map_write(&two->levels[n % 2], target.c_str());
                if (n == 0) {
                    [[maybe_unused]] const ssize_t sent = write(ready[1], "!", 1);
                }
            }
        }
        close(ready[1]);
        char signal_byte = 0;
        EXPECT_EQ(read(ready[0], &signal_byte, 1), 1) << "the first save did not end";
        close(ready[0]);
        usleep(static_cast<useconds_t>(delay_us(random)));
        kill(child, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed";
        const bytes held = read_bytes(target);
        broken += held == two->files[0] || held == two->files[1] ? 0 : 1;
    }
    return broken;
}

TEST_F(MapFile, KilledInPlaceSavesNeverCutTheLevelShort) {
    alarm(KILLED_SAVES_SECONDS_MAX);
    // On a tmpfs no sync hides the moments between the steps of a save.
    const bool mounted = mount_in_private("tmpfs", dir_, "tmpfs", 0, "size=1m");
    if (!mounted) {
        std::cout << "no tmpfs allowed here (" << std::strerror(errno) << "): saving in " << dir_
                  << "\n";
    }
    const two_levels two = old_and_new_level();
    const std::string target = path("level001.map");
    write_bytes(target, two.files[0]);
    fs::create_hard_link(target, path("other_name.map"));

    EXPECT_EQ(kill_saves_at_random(target, &two), 0) << "of " << KILLED_SAVES << " kills";
    EXPECT_EQ(names_under(dir_), (std::set<std::string>{"level001.map", "other_name.map"}));
    alarm(0);
    if (mounted) {
        umount2(dir_.c_str(), MNT_DETACH);
    }
}

// Only a kill while the new file is being named, right before the rename, may leave
// it behind: on a disk that is a few in a hundred kills, where a file created under
// its temporary name is left by about every third.
constexpr std::size_t KILLED_SAVES_LEFTOVERS_MAX = 10;

TEST_F(MapFile, KilledSavesLeaveAlmostNoFilesBehind) {
    alarm(KILLED_SAVES_SECONDS_MAX);
    const two_levels two = old_and_new_level();
    const std::string target = path("level001.map");
    write_bytes(target, two.files[0]);

    EXPECT_EQ(kill_saves_at_random(target, &two), 0) << "of " << KILLED_SAVES << " kills";
    std::set<std::string> names = names_under(dir_);
    EXPECT_EQ(names.erase("level001.map"), 1U);
    EXPECT_LE(names.size(), KILLED_SAVES_LEFTOVERS_MAX) << names.size() << " files left behind";
    alarm(0);
}

} // namespace
