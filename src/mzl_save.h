// Replacing a file safely: the file a path leads to takes the new bytes whole, or keeps
// its old ones. Standard library and POSIX only; nothing here knows what the bytes hold.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes size bytes from data the whole of the file that path leads to; true on success,
// false when they could not all be written or path is null or empty. Links are
// followed, except one that another user planted in a shared sticky folder. A new file,
// named only once it is on disk and given the old one's owner, group, mode (set-id bits
// included) and extended attributes (ACL and file capabilities included), replaces the
// old file, which is left as it was on failure. Where no new file can take its place,
// the old file is rewritten in place, over its bytes, never emptied (the kernel clears
// its set-id bits and capabilities at that write); a first file in a folder that keeps
// every name (append-only) gets the name once whole. Under a file-size limit too small
// for the bytes the save fails, writing nothing in place, and the process goes on. Logs
// nothing.
bool save_file(const char* path, const std::uint8_t* data, std::size_t size);
