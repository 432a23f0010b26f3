// Packs a staging folder into a zip archive that PhysicsFS reads. The archive
// is a pure function of the files: sorted names, one fixed time stamp, no
// extra fields (general archivers store each file's access and change times).
//   mzt_pack <staging dir> <archive>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

inline constexpr std::uint16_t ZIP_VERSION = 10;          // 1.0: stored members only
inline constexpr std::uint16_t ZIP_MADE_BY = 0x0300 | 20; // Unix, 2.0
// Members are stored, not deflated: the PNGs are deflated already, and PhysicsFS
// inflates a deflated member again from its start at every backward seek, which
// FreeType makes many of while it reads the font's tables.
inline constexpr std::uint16_t ZIP_STORED = 0;
inline constexpr std::uint16_t DOS_TIME = 0;                                   // 00:00:00
inline constexpr std::uint16_t DOS_DATE = ((2000 - 1980) << 9) | (1 << 5) | 1; // 2000-01-01
inline constexpr std::uint32_t FILE_MODE = 0100644u << 16; // a plain rw-r--r-- file
inline constexpr std::uint32_t ZIP_LIMIT = 0xffffffffu;    // no zip64
// The largest member count and name length: each has a 16-bit field.
inline constexpr std::size_t ZIP_SHORT_LIMIT = 0xffff;

// One packed member, as the central directory lists it.
struct zip_member {
    std::string name;
    std::uint32_t crc;
    std::uint32_t packed_size;
    std::uint32_t size;
    std::uint32_t offset;
};

// Appends a little-endian 16-bit value.
void put16(std::vector<unsigned char>* out, std::uint16_t v) {
    out->push_back(static_cast<unsigned char>(v & 0xff));
    out->push_back(static_cast<unsigned char>(v >> 8));
}

// Appends a little-endian 32-bit value.
void put32(std::vector<unsigned char>* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
    }
}

// Appends the fields that the local and the central header share.
void put_common(std::vector<unsigned char>* out, const zip_member* m) {
    put16(out, ZIP_VERSION);
    put16(out, 0); // flags
    put16(out, ZIP_STORED);
    put16(out, DOS_TIME);
    put16(out, DOS_DATE);
    put32(out, m->crc);
    put32(out, m->packed_size);
    put32(out, m->size);
    put16(out, static_cast<std::uint16_t>(m->name.size()));
    put16(out, 0); // extra field length
}

// Reads a whole file.
bool read_file(const std::filesystem::path& path, std::vector<unsigned char>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The staged files' names relative to the stage, '/'-separated and sorted.
std::vector<std::string> staged_names(const std::filesystem::path& stage) {
    std::vector<std::string> names;
    std::error_code err;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(stage, err)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(stage).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Writes the archive of every file under stage to path.
bool pack(const std::filesystem::path& stage, const std::filesystem::path& path) {
    const std::vector<std::string> names = staged_names(stage);
    if (names.empty()) {
        printf("%s(%d): nothing to pack in %s.\n", __FILE_NAME__, __LINE__, stage.c_str());
        return false;
    }
    if (names.size() > ZIP_SHORT_LIMIT) {
        printf("%s(%d): %zu files in %s, a zip holds at most %zu.\n", __FILE_NAME__, __LINE__,
               names.size(), stage.c_str(), ZIP_SHORT_LIMIT);
        return false;
    }
    for (const std::string& name : names) {
        if (name.size() > ZIP_SHORT_LIMIT) {
            printf("%s(%d): a name of %zu bytes in %s, a zip holds at most %zu.\n", __FILE_NAME__,
                   __LINE__, name.size(), stage.c_str(), ZIP_SHORT_LIMIT);
            return false;
        }
    }
    std::vector<unsigned char> zip;
    std::vector<zip_member> members;
    for (const std::string& name : names) {
        std::vector<unsigned char> data;
        if (!read_file(stage / name, &data) || data.size() >= ZIP_LIMIT ||
            zip.size() + data.size() >= ZIP_LIMIT) {
            printf("%s(%d): cannot pack %s.\n", __FILE_NAME__, __LINE__, name.c_str());
            return false;
        }
        const zip_member m{
            name,
            static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size()))),
            static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(data.size()),
            static_cast<std::uint32_t>(zip.size())};
        put32(&zip, 0x04034b50u);
        put_common(&zip, &m);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), data.begin(), data.end());
        members.push_back(m);
    }
    const auto directory = static_cast<std::uint32_t>(zip.size());
    for (const zip_member& m : members) {
        put32(&zip, 0x02014b50u);
        put16(&zip, ZIP_MADE_BY);
        put_common(&zip, &m);
        put16(&zip, 0); // comment length
        put16(&zip, 0); // disk number
        put16(&zip, 0); // internal attributes
        put32(&zip, FILE_MODE);
        put32(&zip, m.offset);
        zip.insert(zip.end(), m.name.begin(), m.name.end());
    }
    const auto count = static_cast<std::uint16_t>(members.size());
    const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory;
    put32(&zip, 0x06054b50u);
    put16(&zip, 0);
    put16(&zip, 0);
    put16(&zip, count);
    put16(&zip, count);
    put32(&zip, directory_size);
    put32(&zip, directory);
    put16(&zip, 0); // comment length

    // Write beside the target and rename, so a failed run leaves no half archive.
    // The stream buffers, so a full disk may show only when the close flushes it.
    const std::filesystem::path tmp = path.string() + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        printf("%s(%d): cannot create %s.\n", __FILE_NAME__, __LINE__, tmp.c_str());
        return false;
    }
    out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    const bool written = static_cast<bool>(out);
    out.close();
    std::error_code err;
    if (!written || !out) {
        printf("%s(%d): cannot %s %s.\n", __FILE_NAME__, __LINE__, written ? "close" : "write",
               tmp.c_str());
        std::filesystem::remove(tmp, err);
        return false;
    }
    std::filesystem::rename(tmp, path, err);
    if (err) {
        printf("%s(%d): cannot rename %s to %s: %s.\n", __FILE_NAME__, __LINE__, tmp.c_str(),
               path.c_str(), err.message().c_str());
        std::filesystem::remove(tmp, err);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        printf("usage: %s <staging dir> <archive>\n", argv[0]);
        return 2;
    }
    return pack(argv[1], argv[2]) ? 0 : 1;
}
