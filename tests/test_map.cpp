// Level record and map file: reset, validation hook, writer and reader.
#include "mzl_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
        fs::remove_all(dir_);
    }

    std::string path(const char* name) const {
        return (dir_ / name).string();
    }

    static bytes read_bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void write_bytes(const std::string& file, const bytes& content) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }

    // Reads a file into map and returns what map_read logged.
    static std::string read_logged(map_record* map, const std::string& file, int* result) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        *result = map_read(map, file.c_str());
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // The bytes of a valid file for the full level.
    bytes full_level_bytes() {
        const map_record level = full_level();
        const std::string file = path("full.map");
        EXPECT_EQ(map_write(&level, file.c_str()), 1);
        return read_bytes(file);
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

TEST(MapValidate, ReturnsZeroAndChangesNothing) {
    for (map_record map : {map_record{}, full_level()}) {
        map_init(&map);
        const map_record before = map;
        EXPECT_EQ(map_validate(&map), 0);
        EXPECT_TRUE(map == before);
    }
    const map_record full = full_level();
    EXPECT_EQ(map_validate(&full), 0);
    EXPECT_TRUE(full == full_level());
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
    EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST_F(MapFile, FieldsLandAtTheirOffsets) {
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

TEST_F(MapFile, FlagBytesAboveOneReadAsOne) {
    bytes content = full_level_bytes();
    content[6] = 2;                // map_flag
    content[21 + 1] = 0x80;        // pill of cell (0, 0)
    content[21 + 3 * 5 + 2] = 255; // mark of cell (5, 0)
    content[21 + 3 * 5] = 3;       // ... which is a path cell
    content[21 + 3 * 5 + 1] = 0;
    const std::string file = path("flags.map");
    write_bytes(file, content);
    map_record map{};
    int result = 0;
    read_logged(&map, file, &result);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(map.map_flag);
    EXPECT_TRUE(map.cells[0][0].pill);
    EXPECT_TRUE(map.cells[0][5].mark);

    ASSERT_EQ(map_write(&map, file.c_str()), 1);
    const bytes saved = read_bytes(file);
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

TEST_F(MapFile, PillCountIsTakenAsStored) {
    bytes content = full_level_bytes();
    content[1194] = 7;
    content[1195] = 0;
    const std::string file = path("count.map");
    write_bytes(file, content);
    map_record map{};
    int result = 0;
    read_logged(&map, file, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(map.pill_count, 7);
}

TEST_F(MapFile, OutOfRangeValuesWithoutATableAreKept) {
    bytes content = full_level_bytes();
    content[8] = 40;   // player column off the grid
    content[20] = 200; // background beyond any strip
    content[21] = 17;  // path value above 16
    content[22] = 0;
    const std::string file = path("odd.map");
    write_bytes(file, content);
    map_record map{};
    int result = 0;
    read_logged(&map, file, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(map.player.x, 40);
    EXPECT_EQ(map.background, 200);
    EXPECT_EQ(map.cells[0][0].value, 17);
}

struct refusal_case {
    const char* name;
    bytes (*make)(bytes valid);
    const char* log_text; // expected after "mzl_map.cpp(N): "
};

const refusal_case refusal_cases[] = {
    {"version0",
     [](bytes b) {
         b[5] = 0;
         return b;
     },
     "Invalid map type or version.\n"},
    {"version2",
     [](bytes b) {
         b[5] = 2;
         return b;
     },
     "Invalid map type or version.\n"},
    {"magicCase",
     [](bytes b) {
         b[0] = 'm';
         return b;
     },
     "Invalid map type or version.\n"},
    {"magicCaseInside",
     [](bytes b) {
         b[3] = 'D';
         return b;
     },
     "Invalid map type or version.\n"},
    {"magicDigit",
     [](bytes b) {
         b[4] = '3';
         return b;
     },
     "Invalid map type or version.\n"},
    {"empty", [](bytes) { return bytes{}; }, "Invalid map type or version.\n"},
    {"magicOnly",
     [](bytes b) {
         b.resize(5);
         return b;
     },
     "Invalid map type or version.\n"},
    {"header",
     [](bytes b) {
         b.resize(6);
         return b;
     },
     "Map file \"%s\" is truncated"},
    {"oneByteShort",
     [](bytes b) {
         b.resize(1195);
         return b;
     },
     "Map file \"%s\" is truncated"},
    {"lineStyle20",
     [](bytes b) {
         b[7] = 20;
         return b;
     },
     "Invalid line style 20 in \"%s\""},
    {"lineStyle255",
     [](bytes b) {
         b[7] = 255;
         return b;
     },
     "Invalid line style 255 in \"%s\""},
    {"pillKind41",
     [](bytes b) {
         b[21 + 69 * 16 + 3 * 22] = 41;
         b[21 + 69 * 16 + 3 * 22 + 1] = 1;
         return b;
     },
     "Invalid pill kind in \"%s\""},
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

std::string refusal_name(const testing::TestParamInfo<refusal_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, MapRefusal, testing::ValuesIn(refusal_cases), refusal_name);

TEST_F(MapFile, MissingFileIsLoggedWithItsPath) {
    map_record map = full_level();
    int result = -1;
    const std::string log = read_logged(&map, "level001.map", &result);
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

TEST_F(MapFile, SaveOntoADirectoryFailsAndLeavesNoTemporaryFile) {
    map_record map{};
    map_init(&map);
    const std::string target = path("level001.map");
    fs::create_directories(fs::path(target) / "inside");
    EXPECT_EQ(map_write(&map, target.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(fs::path(target) / "inside"));
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST_F(MapFile, FailedSaveKeepsThePreviousLevel) {
    const std::string file = path("level001.map");
    const map_record saved = full_level();
    ASSERT_EQ(map_write(&saved, file.c_str()), 1);
    const bytes before = read_bytes(file);

    // The save cannot even begin its temporary file: the old level must survive.
    fs::create_directories(file + ".tmp");
    map_record other{};
    map_init(&other);
    EXPECT_EQ(map_write(&other, file.c_str()), 0);
    EXPECT_EQ(read_bytes(file), before);
}

TEST_F(MapFile, SaveToAFullDeviceReportsFailure) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // A symlink as the temporary file sends the bytes to a device that refuses them.
    const std::string file = path("level001.map");
    const map_record saved = full_level();
    ASSERT_EQ(map_write(&saved, file.c_str()), 1);
    const bytes before = read_bytes(file);
    fs::create_symlink("/dev/full", file + ".tmp");
    map_record other{};
    map_init(&other);
    EXPECT_EQ(map_write(&other, file.c_str()), 0);
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file + ".tmp")));
}

} // namespace
