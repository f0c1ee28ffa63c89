// POSIX (Linux, glibc) implementation of platform.h.
#include "platform/platform.h"
#include "platform/fresh_name.h"
#include "platform/temp_directory.h"
#include "platform/own_symbols_posix.h"
#include "platform/thread_error.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// ---- errors ------------------------------------------------------------------

// strerror_r comes in two flavours; g++ always defines _GNU_SOURCE, so this is
// normally the GNU one (returns char*), but both are handled.
[[maybe_unused]] std::string strerror_result(char* result, const char*) {
    return result ? std::string(result) : std::string();
}
// The XSI flavour returns a status and fills the buffer. Overload resolution on the type
// strerror_r returns picks the right helper at compile time, so no preprocessor test is needed.
[[maybe_unused]] std::string strerror_result(int result, const char* buffer) {
    return result == 0 ? std::string(buffer) : std::string();
}

// Never returns an empty text: if the lookup gives nothing, the number itself goes into the
// message, as in "Unknown error 9999".
std::string error_message(int code) {
    char buffer[256] = {};
    std::string text = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text.empty()) text = "Unknown error " + std::to_string(code);
    return text;
}

// Folds errno values into the stable names carried by SystemError::kind. Several codes may share
// one name, as EACCES and EPERM do, so the exact cause has to be read from SystemError::code.
const char* error_kind(int code) {
    switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EISDIR: return "IsADirectory";
    case ENOTDIR: return "NotADirectory";
    case EINVAL: return "InvalidInput";
    case EPIPE: return "BrokenPipe";
    case ENOSPC: return "StorageFull";
    case EAGAIN: return "WouldBlock";
    case EINTR: return "Interrupted";
    case ETXTBSY: return "ExecutableFileBusy";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOMEM: return "OutOfMemory";
    default: return "Uncategorized";
    }
}

[[noreturn]] void throw_os_error(int code) { throw OsError(SystemError::from_code(code)); }

// ---- file descriptors ------------------------------------------------------------

bool read_fd_to_end(int fd, std::string& out) {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // A read of zero bytes is the end of the file. A short read is not, so the loop goes
            // on until it sees zero.
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// Returns the error instead of throwing it, so that write_file can still close its descriptor and
// the console writers can hand the error to their callers.
std::optional<SystemError> write_all(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n > 0) {
            // write() may take only part of the data. Of 10 bytes with 4 accepted, the next round
            // starts at byte 4 with 6 left.
            data += n;
            left -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            // Zero bytes accepted sets no errno and makes no progress. Reporting EIO keeps the
            // loop from spinning forever.
            return SystemError::from_code(EIO);
        } else if (errno != EINTR) {
            // EINTR falls through to another round with `data` and `left` unchanged, as nothing
            // was written.
            return SystemError::from_code(errno);
        }
    }
    return std::nullopt;
}

// ---- environment -------------------------------------------------------------

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
        // characters.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            // U+D800 would be encoded as ED A0 80. With the upper limit at 0x9F its second byte A0
            // is refused, and so are the other surrogates.
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            // F4 8F BF BF is U+10FFFF, the last code point, so a larger second byte after F4 is
            // out of range.
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the bytes are looked at: it keeps p[i + 1] and later reads inside the
        // text when a sequence is cut off at its end. The subtraction cannot wrap, since i < n
        // here.
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// ---- inherited context -----------------------------------------------------------

thread_local std::shared_ptr<void> t_context;

// ---- backtrace -----------------------------------------------------------------

// "path(mangled+0x1f) [0xaddr]" -> "path(demangled+0x1f) [0xaddr]"
std::string demangle_frame(std::string frame) {
    auto open = frame.find('(');
    if (open == std::string::npos) return frame;
    auto end = frame.find_first_of("+)", open + 1);
    // Nothing stands between the parenthesis and the "+" or ")", as in "tool(+0x1f)", so there is
    // no name to demangle.
    if (end == std::string::npos || end == open + 1) return frame;
    std::string mangled = frame.substr(open + 1, end - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    // A plain C name such as "main" is not a mangled name. It gives a nonzero status, and the
    // frame keeps its text.
    if (status == 0 && demangled) {
        frame.replace(open + 1, end - open - 1, demangled);
    }
    // __cxa_demangle allocates its result with malloc, so it is released with free, which also
    // accepts the null pointer of a failed call.
    std::free(demangled);
    return frame;
}

// The C library's text of a frame, or, where it found no name (a statically
// linked program has no dynamic symbol table), the same form with the name
// from the program's own symbol table.
std::string named_frame(void* address, const char* text) {
    const char* open = std::strchr(text, '(');
    // A character other than "+" or ")" right after the parenthesis means that the C library did
    // find a name, so its text is kept.
    if (open && open[1] != '+' && open[1] != ')') return text;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto own = own_function_at(at);
    if (!own) return text;
    // Large enough for two 64-bit numbers: 16 hex digits each and 9 characters around them make
    // 41, plus the terminating NUL.
    char tail[64];
    std::snprintf(tail, sizeof tail, "+0x%jx) [0x%jx]", static_cast<std::uintmax_t>(own->offset),
                  static_cast<std::uintmax_t>(at));
    return own->executable + "(" + own->name + tail;
}

} // namespace

// ---- SystemError / OsError ---------------------------------------------------------

SystemError SystemError::from_code(int code) {
    // The usual way from an errno value to a filled SystemError. The code is passed in rather than
    // read from errno, so callers choose the moment at which errno is captured.
    SystemError e;
    e.code = code;
    e.kind = error_kind(code);
    e.message = error_message(code);
    return e;
}

// ---- files and directories --------------------------------------------------------------

std::filesystem::path system_temp_directory() {
    const char* dir = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored. A relative one would name a different place after
    // each change of the working directory.
    if (dir && dir[0] == '/') return std::filesystem::path(dir);
    return std::filesystem::path("/tmp");
}

std::filesystem::path create_private_temp_dir() {
    const std::filesystem::path base = temp_directory();
    int last_error = EEXIST;
    for (int attempt = 0; attempt < 512; ++attempt) {
        std::filesystem::path path = base / (".tmp" + fresh_name_part());
        // mkdir tests and creates in one step, so two processes that pick the same name cannot
        // both succeed. Mode 0700 keeps other users out from the moment the directory exists.
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        last_error = errno;
        // Only a name already taken is worth another attempt. A missing base directory or a
        // refused permission would fail the same way 512 times. If all names are taken, EEXIST is
        // what gets thrown.
        if (last_error != EEXIST) break;
    }
    throw_os_error(last_error);
}

std::string read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw_os_error(errno);
    std::string bytes;
    const bool ok = read_fd_to_end(fd, bytes); // a directory fails here with EISDIR
    // close() may change errno, so the result of the read is saved first.
    const int saved = errno;
    ::close(fd);
    if (!ok)
        throw_os_error(saved);
    return bytes;
}

namespace {

// "a FIFO", "a socket", ... for a file that is no regular file or directory.
std::string special_file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "an unknown kind of file";
}

// Refuses what is neither a regular file nor a directory (a directory fails
// as the reading of it would: IsADirectory).
void require_regular(mode_t mode) {
    if (S_ISDIR(mode)) throw_os_error(EISDIR);
    if (!S_ISREG(mode)) throw NotRegularFile(special_file_kind(mode));
}

} // namespace

std::string read_regular_file(const std::filesystem::path& path) {
    // Looked at before opening, so that no device or socket is ever opened;
    // then checked again on the open descriptor, which is what is read.
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted and a link to a device
    // is refused.
    if (::stat(path.c_str(), &st) != 0) throw_os_error(errno);
    require_regular(st.st_mode);
    // O_NONBLOCK: a FIFO put there meanwhile opens at once instead of
    // waiting for a writer, and is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw_os_error(errno);
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        throw_os_error(saved);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // Always throws here, since the mode is known not to be regular: IsADirectory for a
        // directory, NotRegularFile for the rest. The descriptor has to be closed before this call
        // for that reason.
        require_regular(st.st_mode);
    }
    std::string bytes;
    const bool ok = read_fd_to_end(fd, bytes);
    const int saved = errno;
    ::close(fd);
    if (!ok) throw_os_error(saved);
    return bytes;
}

// Replaces the content in place. The file is truncated on opening, so a failed write leaves it
// empty or partly written. A new file gets mode 0666 less the umask.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw_os_error(errno);
    const auto error = write_all(fd, bytes);
    // Some file systems report a failed write only on close, so its result counts. The descriptor
    // is closed in either case, but an earlier write error takes precedence as the first cause.
    if (::close(fd) != 0 && !error)
        throw_os_error(errno);
    if (error)
        throw OsError(*error);
}

namespace {

// mkdir that also succeeds on a directory already there (made by someone
// else meanwhile, or named twice); errno on failure.
bool make_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    // stat rather than lstat, so a symbolic link to a directory counts as the directory.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // Something else holds the name. ENOTDIR replaces EEXIST, or whatever stat left in errno, so
    // that the caller reports what is in the way.
    errno = ENOTDIR;
    return false;
}

} // namespace

// mkdir first, and only on ENOENT the missing parents, outermost first: a
// sandbox home makes a dozen directories a case, most of whose parents are
// there already, so no look before each one.
void create_directories(const std::filesystem::path& path) {
    if (path.empty()) throw_os_error(ENOENT);
    // A stack with the wanted path at the bottom and ever shorter parents above it. For /a/b/c
    // with only /a present it grows to /a/b/c, /a/b, /a, where make_directory succeeds.
    std::vector<std::filesystem::path> missing{path};
    while (!make_directory(missing.back())) {
        if (errno != ENOENT) throw_os_error(errno);
        std::filesystem::path parent = missing.back().parent_path();
        // The climb ends at a relative path's first component, whose parent is empty, or at the
        // root, which is its own parent. Without this test the loop would not end.
        if (parent.empty() || parent == missing.back()) throw_os_error(ENOENT);
        missing.push_back(std::move(parent));
    }
    // The top entry is the one that just succeeded. The rest are made from the top down, so each
    // parent exists before its child: /a/b, then /a/b/c.
    missing.pop_back();
    for (; !missing.empty(); missing.pop_back())
        if (!make_directory(missing.back())) throw_os_error(errno);
}

// A HOME that is not valid UTF-8 is treated like an unset one, while a HOME set to nothing gives
// an empty string.
std::optional<std::string> home_directory() {
    EnvValue value = env_var("HOME");
    if (value.state != EnvValue::State::set) return std::nullopt;
    return std::move(value.value);
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    // The error_code overload does not throw for a failed lookup, so a system without /proc
    // mounted gives nullopt.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !path.is_absolute()) return std::nullopt;
    return path;
}

std::FILE* open_for_writing(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wb");
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info;
    // lstat looks at a link itself, so a dangling link exists. Every failure counts as absence,
    // including a parent directory that may not be searched.
    return ::lstat(path.c_str(), &info) == 0;
}

void touch_file(const std::filesystem::path& path) {
    // There is no O_TRUNC, so an existing file keeps its content. Creating one is not enough to
    // update a file that was already there, hence futimens below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        throw_os_error(errno);
    const int touched = ::futimens(fd, nullptr); // both times to now
    const int saved = errno;
    ::close(fd);
    if (touched != 0)
        throw_os_error(saved);
}

void remove_file(const std::filesystem::path& path) {
    // A file that is already gone is the wanted result, not an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw_os_error(errno);
}

// ---- environment ------------------------------------------------------------------------

EnvValue env_var(std::string_view name) {
    EnvValue result;
    // No variable can have such a name, so the answer is the same as for an unset one. The NUL
    // test matters because getenv stops there: "HOME" followed by NUL and more text would find
    // HOME.
    if (name.empty() || name.find('=') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return result;
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return result;
    std::string_view text(value);
    if (!valid_utf8(text)) {
        result.state = EnvValue::State::invalid_text;
        return result;
    }
    result.state = EnvValue::State::set;
    result.value = std::string(text);
    return result;
}

// ---- threads ------------------------------------------------------------------------------

void set_current_thread_name(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    std::size_t n = name.size();
    // Linux allows 16 bytes with the NUL and refuses a longer name outright, so it is cut here.
    // With 14 ASCII letters and a two-byte character, name[15] is a continuation byte, and n goes
    // back to 14.
    if (n > 15) {
        n = 15;
        // Do not split a UTF-8 sequence: back up to the start of the character.
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    char buffer[16] = {};
    std::memcpy(buffer, name.data(), n);
    ::pthread_setname_np(::pthread_self(), buffer);
}

unsigned available_processors() {
    // The kernel answers EINVAL when the mask is smaller than its own, so the size doubles from
    // 1024 bits until it fits. Other errors end the search.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (::sched_getaffinity(0, size, set) == 0) {
            int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            if (count > 0) return static_cast<unsigned>(count);
            break;
        }
        int error = errno;
        CPU_FREE(set);
        if (error != EINVAL) break;
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Reached when the affinity mask gave no count. Zero tells the caller that the number is
    // unknown.
    return online > 0 ? static_cast<unsigned>(online) : 0u;
}


SystemError thread_error(int code) { return SystemError::from_code(code); }

std::shared_ptr<void> inherited_context() { return t_context; }

void set_inherited_context(std::shared_ptr<void> context) { t_context = std::move(context); }

// Kept out of line so that it has a frame and a return address of its own, by which the caller's
// frame is found below.
__attribute__((noinline)) std::vector<std::string> current_backtrace() {
    std::vector<void*> frames(64);
    int count = 0;
    for (;;) {
        count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
        // A full array may mean that the stack was cut off, so the size doubles and the capture is
        // repeated. At 4096 frames the result is taken as it is, which bounds runaway recursion.
        if (count < static_cast<int>(frames.size()) || frames.size() >= 4096) break;
        frames.resize(frames.size() * 2);
    }
    // The frames begin where our caller's does: a sanitizer that wraps
    // backtrace() puts a frame of its own before ours.
    int first = 1;
    for (int i = 0; i < count; ++i)
        if (frames[static_cast<std::size_t>(i)] == __builtin_return_address(0)) {
            first = i;
            break;
        }
    std::vector<std::string> result;
    if (count <= first) return result;
    // Gives one malloc'ed block that holds both the pointers and the texts, so a single free
    // releases it, also when building the strings throws.
    char** symbols = ::backtrace_symbols(frames.data(), count);
    if (!symbols) return result;
    try {
        result.reserve(static_cast<std::size_t>(count - first));
        for (int i = first; i < count; ++i) result.push_back(demangle_frame(named_frame(frames[i], symbols[i])));
    } catch (...) {
        std::free(symbols);
        throw;
    }
    std::free(symbols);
    return result;
}

// ---- process-wide start-up and console ------------------------------------------------------

void init_process() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // With SIGPIPE ignored, writing to a closed pipe no longer ends the process. The write fails
    // with EPIPE, which write_all returns as a BrokenPipe error.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

std::optional<std::vector<std::string>> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // The arguments are taken byte for byte with no UTF-8 check, so nullopt is never returned
    // here. A null entry becomes an empty string to keep the positions of the others.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::uint16_t> console_text_attributes() { return std::nullopt; }

void set_console_text_attributes(std::uint16_t) {}

std::optional<SystemError> write_stdout(std::string_view bytes) {
    return write_all(STDOUT_FILENO, bytes);
}

std::optional<SystemError> write_stderr(std::string_view bytes) {
    return write_all(STDERR_FILENO, bytes);
}

} // namespace platform
