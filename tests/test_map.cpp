// Level record and map file: reset, validation hook, writer and reader.
#include "mzl_map.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    map.pill_count = 131; // every third cell of 391, as the encoder counts them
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

// The log is the one line of a Load that could not open the file.
void expect_opening_failure(const std::string& log, const std::string& file) {
    EXPECT_EQ(log.rfind("mzl_map.cpp(", 0), 0U) << log;
    EXPECT_NE(log.find("): Error opening \"" + file + "\" for reading.\n"), std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

class MapFile : public ScratchFolder {
  protected:
    MapFile() : ScratchFolder("mzed2_map_") {}

    // Reads a file into map and returns what map_read logged.
    static std::string read_logged(map_record* map, const std::string& file, int* result) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        *result = map_read(map, file.c_str());
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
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
    EXPECT_EQ(file[1194], 131); // pill_count, least significant byte first
    EXPECT_EQ(file[1195], 0);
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

// Only a frame refreshes the record's count, so a Save may find it stale: what is
// written is the count of the cells written, and the record keeps its own.
TEST_F(MapFile, WritesTheCountOfItsPillCellsNotTheRecordsCount) {
    struct count_case {
        const char* name;
        int pills;           // the first cells in file order, kinds 1 to 40 in turn
        bool empty_pill;     // one more cell with the pill flag and value 0
        std::uint16_t stale; // the record's count
        std::uint16_t written;
    };
    const count_case cases[] = {
        {"stale above", 3, false, 9, 3},
        {"stale below", 14, false, 1, 14},
        {"no pills", 0, false, 4, 0},
        {"every cell a pill", GRID_COLS * GRID_ROWS, false, 0, 0x0187},
        {"a pill flag with value 0 does not count", 2, true, 3, 2},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.name);
        map_record map{};
        map_init(&map);
        map.cells[16][22] = map_cell{7, false, false}; // a path cell never counts
        for (int n = 0; n < c.pills; ++n) {
            map.cells[n / GRID_COLS][n % GRID_COLS] =
                map_cell{static_cast<std::uint8_t>(1 + n % PILL_KIND_COUNT), true, n % 2 == 0};
        }
        if (c.empty_pill) {
            map.cells[8][11] = map_cell{0, true, true};
        }
        map.pill_count = c.stale;
        const map_record before = map;

        EXPECT_EQ(map_count_pills(&map), c.written);
        map_bytes encoded{};
        map_encode(&map, &encoded);
        EXPECT_EQ(encoded[1194], c.written & 0xff);
        EXPECT_EQ(encoded[1195], c.written >> 8);
        const std::string file = path("level001.map");
        ASSERT_EQ(map_write(&map, file.c_str()), 1);
        EXPECT_EQ(read_bytes(file), bytes(encoded.begin(), encoded.end()));
        EXPECT_TRUE(map == before) << "the record changed";
    }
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
    expect_opening_failure(log, file);
}

std::string file_kind_name(const testing::TestParamInfo<file_kind_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapLoadKind, testing::ValuesIn(file_kind_cases), file_kind_name);

// How long a FIFO's writer has to reach its wait for a reader, and how long one that a
// Load let go has to finish.
constexpr int WRITER_WAIT_TRIES = 200;
constexpr useconds_t WRITER_STEP_US = 10000;
constexpr useconds_t WRITER_FINISH_US = 300000;

// True once the process waits in the kernel for the other end of a FIFO; where the kernel
// does not say where a process waits, once it sleeps.
bool waits_for_fifo_partner(pid_t process) {
    const std::string proc = "/proc/" + std::to_string(process);
    for (int attempt = 0; attempt < WRITER_WAIT_TRIES; ++attempt) {
        std::string wait_channel;
        std::ifstream(proc + "/wchan") >> wait_channel;
        std::string stat_line;
        std::getline(std::ifstream(proc + "/stat"), stat_line);
        const std::size_t state = stat_line.rfind(") ");
        const bool sleeping = state != std::string::npos && stat_line[state + 2] == 'S';
        if (wait_channel == "wait_for_partner" ||
            ((wait_channel.empty() || wait_channel == "0") && sleeping)) {
            return true;
        }
        usleep(WRITER_STEP_US);
    }
    return false;
}

// Opening a FIFO for reading lets a writer that waits for a reader go on, as if the level
// were being read; Load looks at what the name is before it opens anything.
TEST_F(MapFile, LoadLeavesAFifosWaitingWriterWaiting) {
    const std::string file = path("level001.map");
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        alarm(LOAD_SECONDS_MAX);
        _exit(open(file.c_str(), O_WRONLY | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    const bool waiting = waits_for_fifo_partner(writer);
    map_record map = full_level();
    int result = -1;
    const std::string log = waiting ? read_logged(&map, file, &result) : "";
    usleep(WRITER_FINISH_US);
    const pid_t finished = waitpid(writer, nullptr, WNOHANG);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);

    ASSERT_TRUE(waiting) << "the writer never waited for a reader";
    EXPECT_EQ(finished, 0) << "the writer went on: the Load opened the FIFO";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(map == full_level());
    expect_opening_failure(log, file);
}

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

TEST_F(MapFile, SaveWithNoPathFailsQuietly) {
    map_record map{};
    map_init(&map);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(map_write(&map, nullptr), 0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
