// Replacing a file safely: what a save over each kind of target leaves, saves killed
// at random moments, full disks, other users' files, links and long names.
#include "mzl_save.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <map>
#include <pwd.h>
#include <random>
#include <sched.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The contents the tests save are as large as a level file.
constexpr std::size_t CONTENT_SIZE = 1196;

// A content whose every byte differs from that of a content made from another seed.
bytes content_of(std::uint8_t seed) {
    bytes content(CONTENT_SIZE);
    for (std::size_t at = 0; at < content.size(); ++at) {
        content[at] = static_cast<std::uint8_t>(seed + at * 31);
    }
    return content;
}

const bytes OLD_CONTENT = content_of('o');
const bytes NEW_CONTENT = content_of('n');

bool save_bytes(const std::string& path, const bytes& content) {
    return save_file(path.c_str(), content.data(), content.size());
}

class SaveFile : public ScratchFolder {
  protected:
    SaveFile() : ScratchFolder("mzed2_save_") {}
};

// Saving over what already lies at the target's name. Every save runs in a child
// process, so a row can drop to an ordinary user and a save that blocks is cut off.
struct save_scene {
    fs::path folder;    // where the target lies
    std::string target; // the path given to save_file
    fs::path other;     // a second name the row watches: pointee, link, victim
    bytes old_content;  // what the target held before
    bytes new_content;  // what a save must write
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
    mode_t folder_mode = 0;                 // the folder's mode during the save, where not 0
    int rename_error = 0;                   // the file system refuses every rename with this error
    rlim_t file_size_limit = RLIM_INFINITY; // the saver's limit on the size of a file
    bool untouched = false;                 // the target was not written at all
    bool identity_changes = false;          // the write costs the target an attribute
};

constexpr int SAVE_SECONDS_MAX = 5;
// What the child reports when it could not become the ordinary user or refuse renames.
constexpr int CHILD_SETUP_FAILED = 99;
// What it reports when the save left SIGXFSZ blocked, pending or handled otherwise.
constexpr int CHILD_SIGNAL_CHANGED = 98;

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

timespec modified_at(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
    return status.st_mtim;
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

// True when SIGXFSZ is as a process starts: not blocked, not pending, default action.
bool file_size_signal_untouched() {
    sigset_t blocked;
    sigset_t pending;
    struct sigaction action {};
    return pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigpending(&pending) == 0 &&
           sigaction(SIGXFSZ, nullptr, &action) == 0 && !sigismember(&blocked, SIGXFSZ) &&
           !sigismember(&pending, SIGXFSZ) && action.sa_handler == SIG_DFL;
}

// Saves in a child, as nobody where asked; save_file's result, or minus the signal that
// ended the child (SIGALRM when the save blocked).
int save_in_child(const save_case* row, const save_scene* scene) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(SAVE_SECONDS_MAX);
        umask(row->umask);
        const rlimit size_limit{row->file_size_limit, row->file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0) {
            _exit(CHILD_SETUP_FAILED);
        }
        if (row->rename_error != 0 && !refuse_renames(row->rename_error)) {
            _exit(CHILD_SETUP_FAILED);
        }
        if (row->as_nobody && geteuid() == 0 && !become_nobody(row->group)) {
            _exit(CHILD_SETUP_FAILED);
        }
        const int result = save_bytes(scene->target, scene->new_content) ? 1 : 0;
        _exit(file_size_signal_untouched() ? result : CHILD_SIGNAL_CHANGED);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        return -WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

void expect_bytes(const fs::path& file, const bytes& expected) {
    EXPECT_TRUE(read_bytes(file.string()) == expected) << file << " holds other bytes";
}

void write_old_content(save_scene* scene) {
    write_bytes(scene->target, scene->old_content);
}

void plant_links(save_scene* scene) {
    write_old_content(scene);
    scene->other = scene->folder.parent_path() / "victim.map";
    write_bytes(scene->other.string(), {'v', 'i', 'c', 't', 'i', 'm'});
    for (const char* name : planted_names) {
        fs::create_symlink(scene->other, scene->folder / name);
    }
}

void plant_fifos(save_scene* scene) {
    write_old_content(scene);
    for (const char* name : planted_names) {
        ASSERT_EQ(mkfifo((scene->folder / name).c_str(), 0644), 0);
    }
}

void plant_folders(save_scene* scene) {
    write_old_content(scene);
    for (const char* name : planted_names) {
        fs::create_directories(scene->folder / name / "inside");
    }
}

// The old content under the target's name and under a second hard link beside it.
void write_hard_linked(save_scene* scene) {
    write_old_content(scene);
    scene->other = scene->folder / "other_name.map";
    fs::create_hard_link(scene->target, scene->other);
}

void expect_new_content(const save_scene* scene) {
    expect_bytes(scene->target, scene->new_content);
}

void expect_old_content(const save_scene* scene) {
    expect_bytes(scene->target, scene->old_content);
}

void expect_other_new(const save_scene* scene) {
    expect_bytes(scene->other, scene->new_content);
}

void expect_other_old(const save_scene* scene) {
    expect_bytes(scene->other, scene->old_content);
}

// The target and the second name both hold the new content, or both the old.
void expect_both_new(const save_scene* scene) {
    expect_new_content(scene);
    expect_other_new(scene);
}

void expect_both_old(const save_scene* scene) {
    expect_old_content(scene);
    expect_other_old(scene);
}

// Mounts a 16 KiB tmpfs on the folder with the old file in it and fills the rest.
void fill_disk(save_scene* scene) {
    mount_privately(scene, "tmpfs", scene->folder, "tmpfs", 0, "size=16k");
    if (testing::Test::IsSkipped()) {
        return;
    }
    write_old_content(scene);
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

// The saver's own folder, a file in it and a second folder of the saver's, "home",
// beside it, whose level001.map (scene->other) a link may lead to.
void arrange_home(save_scene* scene) {
    const fs::path home = scene->folder.parent_path() / "home";
    fs::create_directories(home);
    give_to_saver(home);
    scene->other = home / "level001.map";
    write_bytes(scene->other.string(), scene->old_content);
    give_to_saver(scene->other);
}

// A sticky folder everyone may write, owned by owner, and in it level001.map, a link
// owned by link_owner to the saver's file in "home".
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

// Adds flags to the folder's inode flags as chattr does, and takes others off; false,
// with errno set, where the file system or this user may not.
bool change_folder_flags(const fs::path& folder, int add, int remove) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool changed = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    const int wanted = (flags | add) & ~remove;
    changed = changed && (wanted == flags || ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0);
    const int error = errno;
    close(fd);
    errno = error;
    return changed;
}

// A folder that keeps every name it holds: append-only, or immutable with the old file.
constexpr int NAME_KEEPING_FLAGS = FS_APPEND_FL | FS_IMMUTABLE_FL;

void keep_folder_names(save_scene* scene, int flag) {
    if (!change_folder_flags(scene->folder, flag, 0)) {
        GTEST_SKIP() << "the folder's attributes cannot be set here: " << std::strerror(errno);
    }
}

// The saver's own file in its own folder.
void arrange_saver_file(save_scene* scene) {
    give_to_saver(scene->folder);
    write_old_content(scene);
    give_to_saver(scene->target);
}

// The saver's own folder, which it may write and search but not read, kept append-only.
void arrange_write_only_append_only_folder(save_scene* scene) {
    give_to_saver(scene->folder);
    fs::permissions(scene->folder, fs::perms(0300));
    keep_folder_names(scene, FS_APPEND_FL);
}

// Gives the file the capability to bind low ports, as setcap does; skips where the file
// system or this user may not.
void give_capability(const fs::path& file) {
    vfs_cap_data capability{};
    capability.magic_etc = VFS_CAP_REVISION_2;
    capability.data[0].permitted = 1U << CAP_NET_BIND_SERVICE;
    if (setxattr(file.c_str(), "security.capability", &capability, XATTR_CAPS_SZ_2, 0) != 0) {
        GTEST_SKIP() << "no file capabilities here: " << std::strerror(errno);
    }
}

const save_case save_cases[] = {
    {.name = "readOnlyTarget",
     .arrange =
         [](save_scene* scene) {
             arrange_saver_file(scene);
             fs::permissions(scene->target, fs::perms(0444));
         },
     .check =
         [](const save_scene* scene) {
             expect_old_content(scene);
             EXPECT_EQ(mode_of(scene->target), 0444U);
         },
     .result = 0,
     .as_nobody = true},
    {.name = "symlinkedTarget",
     .arrange =
         [](save_scene* scene) {
             fs::create_directories(scene->folder / "data");
             scene->other = scene->folder / "data" / "real.map";
             write_bytes(scene->other.string(), scene->old_content);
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
             expect_new_content(scene);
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
             expect_new_content(scene);
             for (const char* name : planted_names) {
                 EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scene->folder / name))) << name;
             }
         },
     .result = 1},
    {.name = "foldersPlantedBeside",
     .arrange = plant_folders,
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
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
             write_old_content(scene);
             give_to_nobody(scene->target);
             fs::permissions(scene->target, fs::perms(0600));
         },
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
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
             arrange_saver_file(scene);
             fs::permissions(scene->folder, fs::perms(0555));
         },
     .check = expect_new_content,
     .result = 1,
     .as_nobody = true,
     .in_place = true},
    {.name = "bindMountedFile",
     .arrange =
         [](save_scene* scene) {
             write_old_content(scene);
             scene->other = scene->folder.parent_path() / "mounted.map";
             write_bytes(scene->other.string(), scene->old_content);
             mount_privately(scene, scene->other.c_str(), scene->target, nullptr, MS_BIND, nullptr);
         },
     .check = expect_both_new,
     .result = 1,
     .in_place = true},
    {.name = "hardLink",
     .arrange = write_hard_linked,
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
             expect_other_new(scene);
             EXPECT_EQ(inode_of(scene->target), inode_of(scene->other));
             EXPECT_EQ(fs::hard_link_count(scene->target), 2U);
         },
     .result = 1,
     .in_place = true},
    // A file-size limit below the content fails the write; it does not end the saver.
    {.name = "fileSizeLimitBelowContent",
     .arrange = write_old_content,
     .check = expect_old_content,
     .result = 0,
     .file_size_limit = CONTENT_SIZE - 1},
    // In place the save writes nothing at all, rather than a part of the new content.
    {.name = "fileSizeLimitBelowContentInPlace",
     .arrange = write_hard_linked,
     .check = expect_both_old,
     .result = 0,
     .in_place = true,
     .file_size_limit = CONTENT_SIZE - 1,
     .untouched = true},
    {.name = "fileSizeLimitTakesContent",
     .arrange = write_old_content,
     .check = expect_new_content,
     .result = 1,
     .replaced = true,
     .file_size_limit = CONTENT_SIZE},
    {.name = "fileSizeLimitTakesContentInPlace",
     .arrange = write_hard_linked,
     .check = expect_both_new,
     .result = 1,
     .in_place = true,
     .file_size_limit = CONTENT_SIZE},
    // A folder that lets no name go could never rename or remove a temporary file.
    {.name = "appendOnlyFolder",
     .arrange =
         [](save_scene* scene) {
             write_old_content(scene);
             keep_folder_names(scene, FS_APPEND_FL);
         },
     .check = expect_new_content,
     .result = 1,
     .in_place = true},
    {.name = "immutableFolder",
     .arrange =
         [](save_scene* scene) {
             write_old_content(scene);
             keep_folder_names(scene, FS_IMMUTABLE_FL);
         },
     .check = expect_new_content,
     .result = 1,
     .in_place = true},
    // With no old file to write in place, the new file is named the target only once it
    // is whole, and nothing else is named.
    {.name = "firstSaveInAppendOnlyFolder",
     .arrange = [](save_scene* scene) { keep_folder_names(scene, FS_APPEND_FL); },
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
             EXPECT_EQ(mode_of(scene->target), 0644U);
         },
     .result = 1},
    // An immutable folder takes no new name at all.
    {.name = "firstSaveInImmutableFolder",
     .arrange = [](save_scene* scene) { keep_folder_names(scene, FS_IMMUTABLE_FL); },
     .check =
         [](const save_scene* scene) {
             EXPECT_FALSE(fs::exists(fs::symlink_status(scene->target)));
         },
     .result = 0},
    // A folder its user may write but not read tells its attributes all the same.
    {.name = "appendOnlyWriteOnlyFolder",
     .arrange =
         [](save_scene* scene) {
             write_old_content(scene);
             give_to_saver(scene->target);
             arrange_write_only_append_only_folder(scene);
         },
     .check = expect_new_content,
     .result = 1,
     .as_nobody = true,
     .needs_root = true,
     .in_place = true},
    {.name = "firstSaveInAppendOnlyWriteOnlyFolder",
     .arrange = arrange_write_only_append_only_folder,
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
             EXPECT_EQ(mode_of(scene->target), 0644U);
         },
     .result = 1,
     .as_nobody = true,
     .needs_root = true},
    {.name = "fullDisk", .arrange = fill_disk, .check = expect_old_content, .result = 0},
    // Rewriting the blocks the file holds needs none of the full disk's.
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
     .check = expect_both_new,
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
             expect_new_content(scene);
             EXPECT_EQ(mode_of(scene->target), 0640U);
         },
     .result = 1,
     .umask = 027},
    // daemon's file that the group may write: a member saves it, daemon keeps it.
    {.name = "groupWritableLevelOfAnother",
     .arrange =
         [](save_scene* scene) {
             give_to(scene->folder, "daemon", "users");
             fs::permissions(scene->folder, fs::perms(0775));
             write_old_content(scene);
             give_to(scene->target, "daemon", "users");
             fs::permissions(scene->target, fs::perms(0664));
         },
     .check = expect_new_content,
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
             write_old_content(scene);
             give_to(scene->target, "daemon");
             fs::permissions(scene->target, fs::perms(0666));
         },
     .check = expect_new_content,
     .result = 1,
     .as_nobody = true,
     .needs_root = true,
     .in_place = true},
    {.name = "renameRefusedEPERM",
     .arrange = write_old_content,
     .check = expect_new_content,
     .result = 1,
     .in_place = true,
     .rename_error = EPERM},
    {.name = "renameRefusedEACCES",
     .arrange = write_old_content,
     .check = expect_new_content,
     .result = 1,
     .in_place = true,
     .rename_error = EACCES},
    {.name = "renameFailsOtherwise",
     .arrange = write_old_content,
     .check = expect_old_content,
     .result = 0,
     .rename_error = EIO},
    // A link daemon planted in a shared sticky folder, aimed at nobody's file.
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
             arrange_saver_file(scene);
             if (setxattr(scene->target.c_str(), "user.note", "kept", 4, 0) != 0) {
                 GTEST_SKIP() << "this file system keeps no user attributes: "
                              << std::strerror(errno);
             }
             set_acl("-m u:daemon:rw", scene->target);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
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
             arrange_saver_file(scene);
             set_acl("-d -m u:daemon:rwx", scene->folder);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
             EXPECT_EQ(mode_of(scene->target), 0644U);
         },
     .result = 1,
     .as_nobody = true,
     .replaced = true},
    // The kernel clears set-id bits at a write by anyone but root: the mode comes after.
    {.name = "setIdBitsKept",
     .arrange =
         [](save_scene* scene) {
             arrange_saver_file(scene);
             fs::permissions(scene->target, fs::perms(06755));
         },
     .check = expect_new_content,
     .result = 1,
     .as_nobody = true,
     .replaced = true},
    // It clears file capabilities at any write: they come after the bytes too.
    {.name = "fileCapabilityKept",
     .arrange =
         [](save_scene* scene) {
             write_old_content(scene);
             fs::permissions(scene->target, fs::perms(0755));
             give_capability(scene->target);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
             EXPECT_GT(getxattr(scene->target.c_str(), "security.capability", nullptr, 0), 0);
         },
     .result = 1,
     .needs_root = true,
     .replaced = true},
    // The same file of nobody's, who may not give it a capability: in place, which loses it.
    {.name = "fileCapabilityOfAnOrdinaryUser",
     .arrange =
         [](save_scene* scene) {
             arrange_saver_file(scene);
             give_capability(scene->target);
         },
     .check =
         [](const save_scene* scene) {
             expect_new_content(scene);
             EXPECT_LT(getxattr(scene->target.c_str(), "security.capability", nullptr, 0), 0);
         },
     .result = 1,
     .as_nobody = true,
     .needs_root = true,
     .in_place = true,
     .identity_changes = true},
    // A folder this user may write but not read cannot be opened to sync it.
    {.name = "writeOnlyFolder",
     .arrange = arrange_saver_file,
     .check = expect_new_content,
     .result = 1,
     .as_nobody = true,
     .replaced = true,
     .folder_mode = 0333},
};

void PrintTo(const save_case& c, std::ostream* out) {
    *out << c.name;
}

class FileSave : public SaveFile, public testing::WithParamInterface<save_case> {
  protected:
    void TearDown() override {
        if (fs::is_directory(scene_.folder)) {
            change_folder_flags(scene_.folder, 0, NAME_KEEPING_FLAGS);
        }
        if (scene_.block_taker > 0) {
            kill(scene_.block_taker, SIGKILL);
            waitpid(scene_.block_taker, nullptr, 0);
        }
        for (const fs::path& at : scene_.mounts) {
            umount2(at.c_str(), MNT_DETACH);
        }
        SaveFile::TearDown();
    }

    save_scene scene_;
};

TEST_P(FileSave, ReplacesOnlyWhatItMay) {
    const save_case& row = GetParam();
    if (row.needs_root && geteuid() != 0) {
        GTEST_SKIP() << "files of other users can only be arranged as root";
    }
    scene_.old_content = OLD_CONTENT;
    scene_.new_content = NEW_CONTENT;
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
    const timespec modified_before = target_existed ? modified_at(scene_.target) : timespec{};
    const mode_t folder_mode = mode_of(scene_.folder);
    if (row.folder_mode != 0) {
        ASSERT_EQ(chmod(scene_.folder.c_str(), row.folder_mode), 0);
    }

    const int result = save_in_child(&row, &scene_);
    if (row.folder_mode != 0) {
        ASSERT_EQ(chmod(scene_.folder.c_str(), folder_mode), 0);
    }
    ASSERT_GE(result, 0) << "the save was ended by \"" << strsignal(-result)
                         << "\"; an alarm means it blocked for " << SAVE_SECONDS_MAX << " s";
    ASSERT_NE(result, CHILD_SETUP_FAILED) << "could not become nobody or refuse renames";
    EXPECT_NE(result, CHILD_SIGNAL_CHANGED) << "the save changed how SIGXFSZ is taken";
    EXPECT_EQ(result, row.result);
    row.check(&scene_);

    // Nothing left behind: the folder holds the names it held, and a first save's file.
    std::set<std::string> names_expected = names_before;
    if (row.result == 1 && fs::path(scene_.target).parent_path() == scene_.folder) {
        names_expected.insert("level001.map");
    }
    EXPECT_EQ(names_under(scene_.folder), names_expected);
    if (target_existed && !row.identity_changes) {
        EXPECT_EQ(identity_of(scene_.target), identity_before);
    }
    if (row.in_place) {
        EXPECT_EQ(inode_of(scene_.target), inode_before) << "not saved in place";
    }
    if (row.replaced) {
        EXPECT_NE(inode_of(scene_.target), inode_before) << "saved in place";
    }
    if (row.untouched) {
        const timespec modified = modified_at(scene_.target);
        EXPECT_TRUE(modified.tv_sec == modified_before.tv_sec &&
                    modified.tv_nsec == modified_before.tv_nsec)
            << "written to";
    }
}

std::string save_case_name(const testing::TestParamInfo<save_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FileSave, testing::ValuesIn(save_cases), save_case_name);

// No path, like an empty one, names no file to save to.
TEST_F(SaveFile, NoPathIsRefused) {
    for (const char* no_file : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(no_file == nullptr ? "null" : "empty");
        EXPECT_FALSE(save_file(no_file, NEW_CONTENT.data(), NEW_CONTENT.size()));
    }
    EXPECT_TRUE(names_under(dir_).empty());
}

// Names as long as a folder takes them, where a temporary name made of the whole name
// and its suffix would not fit: the real file's name, and whether a short link leads to it.
struct long_name_case {
    const char* name;
    std::string file_name;
    bool via_link;
};

// count copies of piece.
std::string repeated(const char* piece, std::size_t count) {
    std::string text;
    for (std::size_t n = 0; n < count; ++n) {
        text += piece;
    }
    return text;
}

const char* const TWO_BYTE_CHARACTER = "\xc3\xa9";          // e with an acute accent
const char* const THREE_BYTE_CHARACTER = "\xe2\x82\xac";    // the euro sign
const char* const FOUR_BYTE_CHARACTER = "\xf0\x9f\x99\x82"; // a smiling face

const long_name_case long_name_cases[] = {
    {"ascii242", std::string(242, 'a'), false},
    {"ascii243", std::string(243, 'a'), false},
    {"ascii255", std::string(255, 'a'), false},
    {"twoByteUtf8_255", "a" + repeated(TWO_BYTE_CHARACTER, 127), false},
    {"threeByteUtf8_255", repeated(THREE_BYTE_CHARACTER, 85), false},
    {"fourByteUtf8_255", repeated(FOUR_BYTE_CHARACTER, 63) + "abc", false},
    {"linkToAscii255", std::string(255, 'a'), true},
};

void PrintTo(const long_name_case& c, std::ostream* out) {
    *out << c.name;
}

// A temporary name ends in '.', eight hexadecimal digits and ".tmp".
constexpr std::size_t TEMP_SUFFIX_SIZE = 13;
// A UTF-8 sequence has up to three bytes after its first.
constexpr std::size_t UTF8_TAIL_MAX = 3;

// The names created in the watched folder, in order.
std::vector<std::string> created_names(int watch) {
    std::vector<std::string> names;
    std::vector<char> events(64 * 1024);
    for (;;) {
        const ssize_t size = read(watch, events.data(), events.size());
        if (size <= 0) {
            return names;
        }
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
            if ((event->mask & IN_CREATE) != 0) {
                names.emplace_back(event->name);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

class SaveLongName : public SaveFile, public testing::WithParamInterface<long_name_case> {};

TEST_P(SaveLongName, TemporaryNameFitsBesideTheFile) {
    const long_name_case& row = GetParam();
    ASSERT_LE(row.file_name.size(), static_cast<std::size_t>(NAME_MAX));
    const fs::path folder = dir_ / "data";
    fs::create_directories(folder);
    const fs::path file = folder / row.file_name;
    write_bytes(file.string(), OLD_CONTENT);
    std::string target = file.string();
    if (row.via_link) {
        target = path("level001.map");
        fs::create_symlink(fs::path("data") / row.file_name, target);
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);

    // Two saves, so two temporary names.
    EXPECT_TRUE(save_bytes(target, NEW_CONTENT));
    EXPECT_TRUE(read_bytes(file.string()) == NEW_CONTENT) << "first save not written";
    EXPECT_TRUE(save_bytes(target, OLD_CONTENT));
    EXPECT_TRUE(read_bytes(file.string()) == OLD_CONTENT) << "second save not written";
    const std::vector<std::string> temp_names = created_names(watch);
    close(watch);

    EXPECT_EQ(names_under(folder), std::set<std::string>{row.file_name});
    if (row.via_link) {
        EXPECT_TRUE(fs::is_symlink(target));
    }
    ASSERT_EQ(temp_names.size(), 2U) << "one temporary file a save, named beside the file";
    EXPECT_NE(temp_names[0], temp_names[1]) << "the same temporary name twice";
    // The name is cut only as far as the suffix needs, and never inside a UTF-8 sequence.
    const std::size_t room = std::min(row.file_name.size(), NAME_MAX - TEMP_SUFFIX_SIZE);
    for (const std::string& temp_name : temp_names) {
        ASSERT_LE(temp_name.size(), static_cast<std::size_t>(NAME_MAX)) << temp_name;
        ASSERT_GE(temp_name.size(), TEMP_SUFFIX_SIZE) << temp_name;
        const std::size_t kept = temp_name.size() - TEMP_SUFFIX_SIZE;
        EXPECT_EQ(temp_name.substr(0, kept), row.file_name.substr(0, kept)) << temp_name;
        EXPECT_LE(kept, room) << temp_name;
        EXPECT_GE(kept + UTF8_TAIL_MAX, room) << temp_name;
        if (kept < row.file_name.size()) {
            EXPECT_NE(static_cast<unsigned char>(row.file_name[kept]) & 0xc0, 0x80) << temp_name;
        }
        const std::string suffix = temp_name.substr(kept);
        EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef", 1), 9U) << temp_name;
        EXPECT_EQ(suffix.front(), '.');
        EXPECT_EQ(suffix.substr(9), ".tmp");
    }
}

std::string long_name_case_name(const testing::TestParamInfo<long_name_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Names, SaveLongName, testing::ValuesIn(long_name_cases),
                         long_name_case_name);

// Saves killed at random moments: the child saves the two contents in turn until it is
// killed, a random time after its first save is on disk.
constexpr int KILLED_SAVES = 100;
constexpr int KILL_DELAY_MAX_US = 3000;
constexpr unsigned int KILLED_SAVES_SECONDS_MAX = 60;

const bytes* const TWO_CONTENTS[2] = {&OLD_CONTENT, &NEW_CONTENT};

// Kills a saving child KILLED_SAVES times; the count of kills after which the target
// held neither content whole.
int kill_saves_at_random(const std::string& target) {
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
                save_bytes(target, *TWO_CONTENTS[n % 2]);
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
        broken += held == OLD_CONTENT || held == NEW_CONTENT ? 0 : 1;
    }
    return broken;
}

TEST_F(SaveFile, KilledInPlaceSavesNeverCutTheFileShort) {
    alarm(KILLED_SAVES_SECONDS_MAX);
    // On a tmpfs no sync hides the moments between the steps of a save.
    const bool mounted = mount_in_private("tmpfs", dir_, "tmpfs", 0, "size=1m");
    if (!mounted) {
        std::cout << "no tmpfs allowed here (" << std::strerror(errno) << "): saving in " << dir_
                  << "\n";
    }
    const std::string target = path("level001.map");
    write_bytes(target, OLD_CONTENT);
    fs::create_hard_link(target, path("other_name.map"));

    EXPECT_EQ(kill_saves_at_random(target), 0) << "of " << KILLED_SAVES << " kills";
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

TEST_F(SaveFile, KilledSavesLeaveAlmostNoFilesBehind) {
    alarm(KILLED_SAVES_SECONDS_MAX);
    const std::string target = path("level001.map");
    write_bytes(target, OLD_CONTENT);

    EXPECT_EQ(kill_saves_at_random(target), 0) << "of " << KILLED_SAVES << " kills";
    std::set<std::string> names = names_under(dir_);
    EXPECT_EQ(names.erase("level001.map"), 1U);
    EXPECT_LE(names.size(), KILLED_SAVES_LEFTOVERS_MAX) << names.size() << " files left behind";
    alarm(0);
}

} // namespace
