// ReplacementFile on POSIX: a new file created exclusively beside the
// target, written, flushed, then renamed over the target.
#include <cerrno>
#include <fcntl.h>

#include <sys/stat.h>
#include <utility>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/fresh_name.h"

namespace platform {
namespace {

[[noreturn]] void throw_errno(int code) { throw OsError(SystemError::from_code(code)); }

} // namespace

ReplacementFile::ReplacementFile(const std::filesystem::path& target) : target_(target) {
    // A target the user made read-only is not replaced behind their back
    // (a rename would be allowed by the directory alone).
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS))
        throw_errno(errno);
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    int error = EEXIST;
    for (int attempt = 0; attempt < 64 && error == EEXIST; ++attempt) {
        std::filesystem::path candidate =
            directory / ("." + target.filename().string() + ".new-" + fresh_name_part());
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary_ = std::move(candidate);
            handle_ = fd;
            return;
        }
        error = errno;
    }
    throw_errno(error);
}

void ReplacementFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ReplacementFile::commit() {
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    int error = 0;
    // The replacement keeps the permission bits of the file it replaces (not
    // its set-id bits); a new file keeps those the process creates files with.
    struct stat replaced {};
    if (::stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
        ::fchmod(fd, replaced.st_mode & 0777) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno; // EINVAL: a file system without it
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        abandon();
        throw_errno(error);
    }
    temporary_.clear();
}

void ReplacementFile::abandon() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace platform
