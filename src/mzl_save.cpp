// Replacing a file safely: the path walk, the new file beside the old one, what it keeps
// of the old one, the rename, the in-place fallback and the folder sync.
#include "mzl_save.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The bytes a save stores.
struct byte_span {
    const std::uint8_t* data;
    std::size_t size;
};

// Where a save goes: the file the caller's path leads to, links followed.
struct save_target {
    std::string path;
    std::string folder; // "" or ending in '/', so folder + name is the path; no links in it
    std::string name;
    bool exists;
    struct stat status; // of the existing file
};

// What a save does next: it is done or failed, or it goes on with a named new file or
// with the old file itself.
enum save_step { SAVE_DONE, SAVE_FAILED, SAVE_NAMED_FILE, SAVE_IN_PLACE };

// Links deeper than this are taken for a loop, as the kernel takes them.
constexpr int LINK_DEPTH_MAX = 40;
// Tries at a free temporary name before the save gives up.
constexpr int TEMP_NAME_TRIES = 100;
// What a temporary name adds to the target's: '.', eight hexadecimal digits, ".tmp".
constexpr std::size_t TEMP_SUFFIX_SIZE = 13;
// A UTF-8 sequence has up to three bytes after its first, each 10xxxxxx.
constexpr std::size_t UTF8_TAIL_MAX = 3;
constexpr unsigned char UTF8_TAIL_MASK = 0xc0;
constexpr unsigned char UTF8_TAIL_BITS = 0x80;
// Mode of a first save before the umask; the file system applies the umask.
constexpr mode_t NEW_FILE_MODE = 0666;
// Mode of a temporary file until it takes the mode of the file it replaces.
constexpr mode_t PRIVATE_FILE_MODE = 0600;
constexpr mode_t PERMISSION_BITS = 07777;
// A folder anyone may add to, where only a link's owner or the folder's may have put it.
constexpr mode_t SHARED_FOLDER_BITS = S_ISVTX | S_IWOTH;

// The folder part of a path as the system calls take it.
const char* folder_or_here(const std::string& folder) {
    return folder.empty() ? "." : folder.c_str();
}

// The parent of a folder path that holds no links ("" or ending in '/').
std::string parent_folder(const std::string& folder) {
    if (folder == "/") {
        return folder;
    }
    if (folder.empty() || folder == "../" || folder.ends_with("/../")) {
        return folder + "../";
    }
    const std::size_t cut = folder.rfind('/', folder.size() - 2);
    return cut == std::string::npos ? "" : folder.substr(0, cut + 1);
}

// The kernel's rule for links in shared folders, kept whatever the machine's setting:
// a link in a sticky folder that everyone may write is followed only when it belongs
// to this user or to the folder's owner, so nobody else can aim a save at a file.
bool may_follow_link(const std::string& folder, const struct stat* link) {
    if (link->st_uid == geteuid()) {
        return true;
    }
    struct stat holder {};
    if (stat(folder_or_here(folder), &holder) != 0) {
        return false;
    }
    return (holder.st_mode & SHARED_FOLDER_BITS) != SHARED_FOLDER_BITS ||
           holder.st_uid == link->st_uid;
}

// Follows path one name at a time, links included, to the file a save must replace;
// false when it cannot be followed (a loop, an unreadable link, a link planted in a
// shared folder, a folder that is not one) or names no file.
bool find_save_target(const char* path, save_target* target) {
    if (path == nullptr) {
        return false; // no path names no file, as "" names none
    }
    std::string folder = path[0] == '/' ? "/" : "";
    std::string rest = path;
    int links = 0;
    for (;;) {
        const std::size_t start = rest.find_first_not_of('/');
        if (start == std::string::npos) {
            return false; // nothing left to name a file: "", or a path ending in '/'
        }
        const std::size_t slash = rest.find('/', start);
        const std::size_t end = slash == std::string::npos ? rest.size() : slash;
        const std::string name = rest.substr(start, end - start);
        rest.erase(0, end);
        const bool last = rest.empty();
        if (name == "." || name == "..") {
            if (last) {
                return false;
            }
            folder = name == "." ? folder : parent_folder(folder);
            continue;
        }
        const std::string at = folder + name;
        struct stat status {};
        if (lstat(at.c_str(), &status) != 0) {
            if (!last || errno != ENOENT) {
                return false;
            }
            *target = save_target{at, folder, name, false, {}};
            return true;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > LINK_DEPTH_MAX || !may_follow_link(folder, &status)) {
                return false;
            }
            std::array<char, PATH_MAX> link{};
            const ssize_t size = readlink(at.c_str(), link.data(), link.size());
            if (size <= 0 || static_cast<std::size_t>(size) >= link.size()) {
                return false;
            }
            rest.insert(0, link.data(), static_cast<std::size_t>(size));
            folder = link[0] == '/' ? "/" : folder;
            continue;
        }
        if (last) {
            *target = save_target{at, folder, name, true, status};
            return true;
        }
        if (!S_ISDIR(status.st_mode)) {
            return false;
        }
        folder = at + "/";
    }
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

// The attributes of a folder that keeps every name it holds.
constexpr std::uint64_t NAME_KEEPING_ATTRIBUTES = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;

// True when the folder is append-only or immutable: it keeps every name it holds, so a
// temporary file named there could never be renamed over the target or removed. statx
// tells without opening the folder, so also of one this user may write but not read;
// where the file system does not report these attributes there, the folder's inode
// flags are asked, and a file system without them, or a folder this user may not
// open, has none.
bool folder_keeps_names(const std::string& folder) {
    struct statx status {};
    if (statx(AT_FDCWD, folder_or_here(folder), AT_STATX_SYNC_AS_STAT, 0, &status) == 0 &&
        (status.stx_attributes_mask & NAME_KEEPING_ATTRIBUTES) == NAME_KEEPING_ATTRIBUTES) {
        return (status.stx_attributes & NAME_KEEPING_ATTRIBUTES) != 0;
    }
    const int fd = open(folder_or_here(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    const bool keeps =
        ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    close(fd);
    return keeps;
}

// True when the file system (or the kernel) has no files without a name.
bool lacks_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR;
}

// Writes every byte, going on after a short write or a signal; false on an error.
bool write_all(int fd, const byte_span* bytes) {
    std::size_t done = 0;
    while (done < bytes->size) {
        const ssize_t n = write(fd, bytes->data + done, bytes->size - done);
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

// Names an unnamed file: directly where this process has the privilege, otherwise
// through /proc, which takes longer and so leaves a save cut short more often named.
bool link_unnamed_file(int fd, const char* name) {
    if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    std::array<char, 32> fd_path{};
    std::snprintf(fd_path.data(), fd_path.size(), "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, fd_path.data(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

// The start of the target's name that leaves room for the temporary name's suffix in
// the longest name the folder takes (NAME_MAX where it does not say), cut before a
// UTF-8 sequence rather than inside it.
std::string temp_name_start(const save_target* target) {
    const long folder_limit = pathconf(folder_or_here(target->folder), _PC_NAME_MAX);
    const std::size_t name_max =
        folder_limit > 0 ? static_cast<std::size_t>(folder_limit) : NAME_MAX;
    const std::size_t room = name_max > TEMP_SUFFIX_SIZE ? name_max - TEMP_SUFFIX_SIZE : 0;
    if (target->name.size() <= room) {
        return target->name;
    }
    std::size_t cut = room;
    for (std::size_t back = 0; back < UTF8_TAIL_MAX && cut > 0; ++back) {
        if ((static_cast<unsigned char>(target->name[cut]) & UTF8_TAIL_MASK) != UTF8_TAIL_BITS) {
            break;
        }
        --cut;
    }
    return target->name.substr(0, cut);
}

// Gives the new file a temporary name beside the target that nothing else holds,
// never opening an existing name or following a link: unnamed_fd is an unnamed file
// to link there, or -1 for a fresh file to create with mode. The descriptor of the
// named file, with its name in *temp_path, or -1 with errno set.
int take_temp_name(const save_target* target, int unnamed_fd, mode_t mode, std::string* temp_path) {
    unsigned int random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        random = static_cast<unsigned int>(getpid());
    }
    const std::string start = target->folder + temp_name_start(target);
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        std::array<char, 16> suffix{};
        std::snprintf(suffix.data(), suffix.size(), ".%08x.tmp",
                      random + static_cast<unsigned int>(attempt) * 0x9e3779b9U);
        const std::string candidate = start + suffix.data();
        int fd = unnamed_fd;
        if (unnamed_fd < 0) {
            fd =
                open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } else if (!link_unnamed_file(unnamed_fd, candidate.c_str())) {
            fd = -1;
        }
        if (fd >= 0) {
            *temp_path = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The names of a file's extended attributes (of fd, or of path when fd is -1), each
// ending in '\0'; a file system without them gives none. False on an error.
bool list_attributes(int fd, const char* path, std::vector<char>* names) {
    names->resize(XATTR_LIST_MAX);
    const ssize_t size = fd >= 0 ? flistxattr(fd, names->data(), names->size())
                                 : llistxattr(path, names->data(), names->size());
    if (size < 0 && errno != EOPNOTSUPP) {
        return false;
    }
    names->resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return true;
}

bool lists_name(const std::vector<char>* names, const char* name) {
    for (std::size_t at = 0; at < names->size(); at += std::strlen(names->data() + at) + 1) {
        if (std::strcmp(names->data() + at, name) == 0) {
            return true;
        }
    }
    return false;
}

// Makes the new file's extended attributes, its ACL among them, those of the file it
// replaces; one it took from the folder's default ACL that the old file lacks goes.
// False when one cannot be read, set or removed.
bool keep_attributes(int fd, const char* replaced) {
    std::vector<char> old_names;
    std::vector<char> new_names;
    if (!list_attributes(-1, replaced, &old_names) || !list_attributes(fd, nullptr, &new_names)) {
        return false;
    }
    for (std::size_t at = 0; at < new_names.size(); at += std::strlen(&new_names[at]) + 1) {
        if (!lists_name(&old_names, &new_names[at]) && fremovexattr(fd, &new_names[at]) != 0) {
            return false;
        }
    }
    std::vector<char> old_value(XATTR_SIZE_MAX);
    std::vector<char> new_value(XATTR_SIZE_MAX);
    for (std::size_t at = 0; at < old_names.size(); at += std::strlen(&old_names[at]) + 1) {
        const char* name = &old_names[at];
        const ssize_t size = lgetxattr(replaced, name, old_value.data(), old_value.size());
        if (size < 0) {
            return false;
        }
        // One the file already holds is left alone: a security label may not be set.
        const ssize_t held = fgetxattr(fd, name, new_value.data(), new_value.size());
        if (held == size && std::memcmp(old_value.data(), new_value.data(), held) == 0) {
            continue;
        }
        if (fsetxattr(fd, name, old_value.data(), static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Gives the new file the replaced one's owner and group. It comes before the bytes and
// the rest, as a change of owner clears the set-id bits, file capabilities and the right
// to change the rest. False when this user may not give them: only the old file itself
// then keeps them.
bool keep_owner(int fd, const save_target* target) {
    return fchown(fd, target->status.st_uid, target->status.st_gid) == 0;
}

// Gives the new file the replaced one's extended attributes, then its permission bits.
// It comes after the bytes, as the kernel clears set-id bits and file capabilities at a
// write. False when this user may not give one of them.
bool keep_attributes_and_mode(int fd, const save_target* target) {
    return keep_attributes(fd, target->path.c_str()) &&
           fchmod(fd, target->status.st_mode & PERMISSION_BITS) == 0;
}

// Makes a rename in the folder durable; a file system that cannot sync a folder
// (EINVAL) is left to the kernel, and a folder this user may not open (write and
// search only) is synced with the whole file system of the new file.
bool sync_folder(const std::string& folder, int new_file) {
    const int fd = open(folder_or_here(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return syncfs(new_file) == 0;
    }
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

// Opens a new file without a name in the target's folder; -1 with errno set.
int open_unnamed_file(const save_target* target, mode_t mode) {
    return open(folder_or_here(target->folder), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
}

// The mode a new file is made with: the umask's for a first save, private until it
// takes the old file's mode otherwise.
mode_t new_file_mode(const save_target* target) {
    return target->exists ? PRIVATE_FILE_MODE : NEW_FILE_MODE;
}

// Renames the named new file over the target and makes that durable. A target that is
// a mount point of its own (EBUSY), or another user's in a folder that only lets its
// owner replace it (EPERM, EACCES), takes the bytes only in place.
save_step rename_over_target(const save_target* target, int fd, const std::string& temp_path) {
    if (rename(temp_path.c_str(), target->path.c_str()) != 0) {
        const int error = errno;
        unlink(temp_path.c_str());
        return error == EBUSY || error == EPERM || error == EACCES ? SAVE_IN_PLACE : SAVE_FAILED;
    }
    // The new bytes are in place, but only a synced folder keeps them over a crash.
    return sync_folder(target->folder, fd) ? SAVE_DONE : SAVE_FAILED;
}

// Makes the new file hold the bytes and all the old file has besides them, and syncs
// it. The step that follows: done (the file is ready to take the target's name),
// failed, or in place where the new file cannot take the old one's owner, attributes
// or mode.
save_step fill_new_file(int fd, const save_target* target, const byte_span* bytes) {
    if (target->exists && !keep_owner(fd, target)) {
        return SAVE_IN_PLACE;
    }
    if (!write_all(fd, bytes)) {
        return SAVE_FAILED;
    }
    if (target->exists && !keep_attributes_and_mode(fd, target)) {
        return SAVE_IN_PLACE;
    }
    return fsync(fd) == 0 ? SAVE_DONE : SAVE_FAILED;
}

// Saves through a new file that has no name until it is on disk, so a save cut short
// leaves nothing behind; then it takes a temporary name and is renamed over the target.
// The step that follows: done, failed, a named file where no unnamed one can be made or
// named here (no /proc, say), or in place where it cannot take the old one's place.
save_step save_as_unnamed_file(const save_target* target, const byte_span* bytes) {
    const int fd = open_unnamed_file(target, new_file_mode(target));
    if (fd < 0) {
        if (lacks_unnamed_files(errno)) {
            return SAVE_NAMED_FILE;
        }
        return folder_takes_no_new_files(errno) ? SAVE_IN_PLACE : SAVE_FAILED;
    }
    save_step step = fill_new_file(fd, target, bytes);
    std::string temp_path;
    if (step == SAVE_DONE) {
        step = take_temp_name(target, fd, new_file_mode(target), &temp_path) >= 0
                   ? rename_over_target(target, fd, temp_path)
                   : SAVE_NAMED_FILE;
    }
    close(fd);
    return step;
}

// Saves through a new file created under a temporary name, which is removed unless it
// is renamed over the target. The step that follows: done, failed, or in place where
// the folder takes no new file or the new file cannot take the old one's place.
save_step save_as_named_file(const save_target* target, const byte_span* bytes) {
    std::string temp_path;
    const int fd = take_temp_name(target, -1, new_file_mode(target), &temp_path);
    if (fd < 0) {
        return folder_takes_no_new_files(errno) ? SAVE_IN_PLACE : SAVE_FAILED;
    }
    save_step step = fill_new_file(fd, target, bytes);
    if (step == SAVE_DONE) {
        step = rename_over_target(target, fd, temp_path);
    } else {
        unlink(temp_path.c_str());
    }
    close(fd);
    return step;
}

// Saves the first file in a folder that keeps every name: an unnamed file takes the bytes
// and is synced, then gets the target's own name, which fails where the name is taken
// meanwhile. A save cut short leaves no name behind, which such a folder could never
// remove; without unnamed files the save fails for the same reason.
bool save_as_first_file(const save_target* target, const byte_span* bytes) {
    const int fd = open_unnamed_file(target, NEW_FILE_MODE);
    if (fd < 0) {
        return false;
    }
    const bool ok = write_all(fd, bytes) && fsync(fd) == 0 &&
                    link_unnamed_file(fd, target->path.c_str()) && sync_folder(target->folder, fd);
    close(fd);
    return ok;
}

// True when the file-size limit lets a file hold size bytes.
bool size_limit_takes(std::size_t size) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
           (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= size);
}

// Rewrites the existing target itself, for a file that cannot be replaced by a new one.
// The bytes go over the old ones before the file is cut to their length, so a save cut
// short never leaves it empty. Where the old file is at least as long as the bytes and
// the file system overwrites its blocks in place (not copy-on-write), a full disk cannot
// refuse the write. The kernel clears the file's set-id bits and capabilities at the
// write. Under a file-size limit that would stop the write part-way, nothing is written.
bool write_in_place(const save_target* target, const byte_span* bytes) {
    if (!size_limit_takes(bytes->size)) {
        return false;
    }
    const int fd = open(target->path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ok = ok && write_all(fd, bytes) && ftruncate(fd, static_cast<off_t>(bytes->size)) == 0 &&
         fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok;
}

// Follows the path to its file and saves the bytes there: in a new file that replaces
// it where one may, else over the old file itself.
bool save_at_target(const char* path, const byte_span* bytes) {
    save_target target{};
    if (!find_save_target(path, &target)) {
        return false;
    }
    if (target.exists && !may_replace(&target)) {
        return false;
    }
    // A new file renamed over one name would part it from its other links, and a folder
    // that keeps every name could never rename or remove a temporary one.
    const bool hard_linked = target.exists && target.status.st_nlink > 1;
    const bool keeps_names = folder_keeps_names(target.folder);
    if (keeps_names && !target.exists) {
        return save_as_first_file(&target, bytes);
    }
    save_step step =
        hard_linked || keeps_names ? SAVE_IN_PLACE : save_as_unnamed_file(&target, bytes);
    if (step == SAVE_NAMED_FILE) {
        step = save_as_named_file(&target, bytes);
    }
    if (step == SAVE_IN_PLACE) {
        step = target.exists && write_in_place(&target, bytes) ? SAVE_DONE : SAVE_FAILED;
    }
    return step == SAVE_DONE;
}

} // namespace

bool save_file(const char* path, const std::uint8_t* data, std::size_t size) {
    const byte_span bytes{data, size};
    // A write past the file-size limit raises SIGXFSZ, which would end the process: held
    // back, it lets the write fail with EFBIG, and the save with it. One raised meanwhile
    // is taken before the caller's mask comes back, unless the caller held it back too.
    sigset_t file_size_signal;
    sigemptyset(&file_size_signal);
    sigaddset(&file_size_signal, SIGXFSZ);
    sigset_t caller_mask;
    pthread_sigmask(SIG_BLOCK, &file_size_signal, &caller_mask);
    const bool saved = save_at_target(path, &bytes);
    if (!sigismember(&caller_mask, SIGXFSZ)) {
        const timespec no_wait{};
        sigtimedwait(&file_size_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    return saved;
}
