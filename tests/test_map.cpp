// Level record and map file.
#include "mzl_map.h"

#include <gtest/gtest.h>

TEST(MapInit, GivesTheEmptyLevel) {
    map_record map{};
    map_init(&map);
    EXPECT_STREQ(map.magic.data(), "Mzed2");
}
