// Asset archive: placeholder until the checks land.
#include <gtest/gtest.h>

TEST(AssetArchive, Placeholder) {
    SUCCEED();
}
