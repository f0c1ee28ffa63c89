// Removal of a directory tree on POSIX, without recursion and without
// following links out of the tree.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// Gives the owner read, write and search permission on the directory open as
// `fd`, whose status is `st`, when it lacks one of them, so that it can be
// listed and emptied. A directory someone else owns stays as it is (fchmod
// fails).
void unlock_directory(int fd, const struct stat& st) noexcept {
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
}

// The same for a directory that cannot even be opened (000, 0300): changed by
// name without following a link; glibc refuses when `name` is a link.
void unlock_directory_at(int parent, const char* name) noexcept {
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

// Opens the directory `name` in `parent` (or a path, with AT_FDCWD) for
// listing, never through a link, with its owner's permissions given back;
// `st` receives its status (device and inode stay what they were). -1 with
// errno when it cannot be opened or looked at.
int open_directory_at(int parent, const char* name, struct stat& st) noexcept {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
        unlock_directory_at(parent, name);
        fd = ::openat(parent, name, flags);
    }
    if (fd < 0) return fd;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    unlock_directory(fd, st);
    return fd;
}

// The first error a removal met; the one a caller is told when something stays.
struct FirstError {
    int code = 0;
    void note(int error) noexcept {
        if (code == 0) code = error;
    }
};

// Removes the entry `name` of the directory open as `dir_fd` when it is not a
// directory (a link included, never what it points to); a directory's name is
// kept in `directories` instead.
void remove_unless_directory(int dir_fd, const char* name, unsigned char type,
                             std::vector<std::string>& directories, FirstError& error) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    bool directory = type == DT_DIR;
    if (type == DT_UNKNOWN) {
        struct stat st;
        directory = ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (directory)
        directories.emplace_back(name);
    else if (::unlinkat(dir_fd, name, 0) != 0)
        error.note(errno);
}

// Removes every entry of the directory open as `dir_fd` that is not a
// directory and returns the names of the directories in it. Takes no
// ownership of `dir_fd`.
std::vector<std::string> remove_files_in(int dir_fd, FirstError& error) noexcept {
    std::vector<std::string> directories;
    try {
#ifdef __linux__
        // Read straight from the descriptor: no second descriptor and no
        // directory stream to set up for each directory.
        alignas(struct dirent64) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::getdents64(dir_fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error.note(errno);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                remove_unless_directory(dir_fd, entry->d_name, entry->d_type, directories, error);
            }
        }
#else
        // A directory stream owns its descriptor: list through a copy.
        const int listing_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
        if (listing_fd < 0) {
            error.note(errno);
            return directories;
        }
        DIR* listing = ::fdopendir(listing_fd);
        if (!listing) {
            error.note(errno);
            ::close(listing_fd);
            return directories;
        }
        try {
            while (dirent* entry = ::readdir(listing))
                remove_unless_directory(dir_fd, entry->d_name, entry->d_type, directories, error);
        } catch (...) {
            ::closedir(listing);
            throw;
        }
        ::closedir(listing);
#endif
    } catch (...) {
        // Out of memory: remove what was listed.
        error.note(ENOMEM);
    }
    return directories;
}

// One directory on the way down: its descriptor while it is held open, who
// it is, its name in its parent and the directories in it still to remove.
struct OpenLevel {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    std::vector<std::string> directories;
};

void let_go(OpenLevel& level) noexcept {
    if (level.fd >= 0) ::close(level.fd);
    level.fd = -1;
}

// Removes the directory tree at `path` without recursion and with at most two
// descriptors open, however deep the tree: it walks down by name and holds
// open only the directory it is in and that one's parent. An emptied
// directory is removed from its parent: the one held, or else one reopened
// through ".." after making sure that ".." is still the directory it came
// from.
void remove_directory_tree(const char* path, FirstError& error) noexcept {
    std::vector<OpenLevel> levels;
    try {
        struct stat st;
        levels.emplace_back();
        levels.back().fd = open_directory_at(AT_FDCWD, path, st);
        if (levels.back().fd < 0) {
            error.note(errno);
            // A link (ELOOP) or anything else that is no directory: remove the
            // entry itself, never what it points to.
            if (errno == ELOOP || errno == ENOTDIR) ::unlink(path);
            return;
        }
        levels.back().device = st.st_dev;
        levels.back().inode = st.st_ino;
        levels.back().directories = remove_files_in(levels.back().fd, error);
        for (;;) {
            if (!levels.back().directories.empty()) {
                std::string name = std::move(levels.back().directories.back());
                levels.back().directories.pop_back();
                if (levels.size() >= 2) let_go(levels[levels.size() - 2]);
                const int parent_fd = levels.back().fd;
                levels.emplace_back();
                OpenLevel& sub = levels.back();
                sub.fd = open_directory_at(parent_fd, name.c_str(), st);
                if (sub.fd < 0) {
                    error.note(errno);
                    // Replaced by a link or a file since it was listed.
                    if (errno == ELOOP || errno == ENOTDIR) ::unlinkat(parent_fd, name.c_str(), 0);
                    levels.pop_back();
                    continue;
                }
                sub.device = st.st_dev;
                sub.inode = st.st_ino;
                sub.name = std::move(name);
                sub.directories = remove_files_in(sub.fd, error);
                continue;
            }
            if (levels.size() == 1) break;
            // The current directory is empty: remove it from its parent.
            OpenLevel& current = levels.back();
            OpenLevel& parent = levels[levels.size() - 2];
            if (parent.fd < 0) {
                const int up = ::openat(current.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (up < 0 || ::fstat(up, &st) != 0 || st.st_dev != parent.device ||
                    st.st_ino != parent.inode) {
                    // Moved away meanwhile: what is above can no longer be reached safely.
                    error.note(up < 0 ? errno : ENOTEMPTY);
                    if (up >= 0) ::close(up);
                    break;
                }
                parent.fd = up;
            }
            let_go(current);
            if (::unlinkat(parent.fd, current.name.c_str(), AT_REMOVEDIR) != 0) error.note(errno);
            levels.pop_back();
        }
        const bool at_top = levels.size() == 1;
        for (OpenLevel& level : levels) let_go(level);
        if (at_top && ::rmdir(path) != 0) error.note(errno);
    } catch (...) {
        error.note(ENOMEM); // out of memory: leave the rest
        for (OpenLevel& level : levels) let_go(level);
    }
}

} // namespace

void remove_tree(const std::filesystem::path& dir) noexcept {
    FirstError ignored;
    remove_directory_tree(dir.c_str(), ignored);
}

std::optional<SystemError> remove_tree_reporting(const std::filesystem::path& dir) noexcept {
    FirstError error;
    remove_directory_tree(dir.c_str(), error);
    if (!path_exists(dir)) return std::nullopt;
    try {
        return SystemError::from_code(error.code != 0 ? error.code : ENOTEMPTY);
    } catch (...) {
        return SystemError{ENOMEM, {}, {}};
    }
}

} // namespace platform
