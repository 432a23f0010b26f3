// A fresh folder for each test, and the file helpers the file tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

inline bytes read_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& file, const bytes& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
}

// Every name under the folder, links and FIFOs included, none of them followed.
inline std::set<std::string> names_under(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(entry.path().lexically_relative(folder).string());
    }
    return names;
}

// Gives the owner every right on each folder under at, so a test that took them away
// as an ordinary user can still remove what it made.
inline void make_removable(const fs::path& at) {
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(at, ignored))) {
        return;
    }
    fs::permissions(at, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const fs::directory_entry& entry : fs::directory_iterator(at, ignored)) {
        make_removable(entry.path());
    }
}

// A folder of the test's own in the temporary folder, named after the test, removed
// after it; prefix keeps the folders of test programs that run side by side apart.
class ScratchFolder : public testing::Test {
  protected:
    explicit ScratchFolder(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               (prefix_ + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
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

    std::string prefix_;
    fs::path dir_;
};
