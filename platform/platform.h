// The operating-system services the suite and the runner need, behind one
// small interface, implemented per OS by the files beside this header
// (platform_posix.cpp and process_posix.cpp; platform_win32.cpp,
// process_win32.cpp and their helpers); everything above this layer is
// portable C++20.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace platform {

// An operating-system error: its numeric code, a portable kind name
// (NotFound, PermissionDenied, AlreadyExists, IsADirectory, ...) and the
// system's own message.
struct SystemError {
    int code = 0;
    std::string kind;
    std::string message;

    // SystemError { code: 2, kind: NotFound, message: "No such file or directory" }
    std::string debug() const;
    // No such file or directory (os error 2)
    std::string display() const;

    static SystemError from_code(int code);
};

// Thrown by the functions below when the system refuses.
class OsError : public std::runtime_error {
public:
    explicit OsError(SystemError error);
    const SystemError& error() const noexcept { return error_; }

private:
    SystemError error_;
};

// The error of a start or a registration refused after the run was stopped
// (stop_all_processes, the registry's last sweep): kind Interrupted.
SystemError stopped_error();

// ---- processes: see process.h -------------------------------------------------

// ---- files and directories -----------------------------------------------

// The temporary-files directory (absolute): the one set_temp_directory
// gave, else the system's.
std::filesystem::path temp_directory();
// From now on, temporary directories are made in `dir` (absolute) instead
// of the system's; set before any thread asks for one.
void set_temp_directory(std::filesystem::path dir);

// Creates a new, empty directory `.tmp` + six random ASCII letters/digits in
// temp_directory(), exclusively and private to the user, retrying on name
// collisions. Returns its absolute path. Throws OsError.
std::filesystem::path create_private_temp_dir();

// Removes `dir` and everything below it, without recursion and with a bounded
// number of open handles however deep the tree is. Never follows a symbolic
// link (or junction): a link inside the tree is removed as a link. A
// directory its owner locked (no read, write or search permission; on
// Windows read-only) is given those back first. Other errors are ignored.
void remove_tree(const std::filesystem::path& dir) noexcept;

// remove_tree that tells why something stayed: nullopt when nothing is left
// at `dir`, else the first error the system gave on the way (for example
// "Too many open files" when no descriptor was free).
std::optional<SystemError> remove_tree_reporting(const std::filesystem::path& dir) noexcept;

// ---- directories that must not outlive the process ---------------------------

// A registered directory is removed by its owner, who then unregisters it.
// One its owner could not remove is left: it stays registered and is tried
// again by retry_left_directories (after each case) and
// remove_left_directories (the end of the run, every worker stopped).
// remove_registered_directories takes every one, in use or not (an interrupt,
// the end of a fail-fast or failed run), and closes the registry for good.
// What still stays after the last two is answered, to be told with one
// warning line each; it is registered no more.
// Registering after the close removes the path at once and throws OsError
// (kind Interrupted, as a process start after the stop does).
std::uint64_t register_directory(const std::filesystem::path& dir);
// A new private temporary directory (create_private_temp_dir), registered
// from the moment it exists. Throws OsError, also once the registry is closed.
struct RegisteredDirectoryId {
    std::filesystem::path path;
    std::uint64_t id = 0;
};
RegisteredDirectoryId create_registered_temp_dir();
void unregister_directory(std::uint64_t id) noexcept;
void leave_directory(std::uint64_t id) noexcept;

struct UnremovedDirectory {
    std::filesystem::path path;
    SystemError error;
};
void retry_left_directories() noexcept;
std::vector<UnremovedDirectory> remove_left_directories() noexcept;
std::vector<UnremovedDirectory> remove_registered_directories() noexcept;

// "warning: could not remove the temporary directory PATH: ERROR\n"
std::string unremoved_warning(const UnremovedDirectory& directory);
// Writes that line to standard error for each; write errors are ignored.
void warn_unremoved(const std::vector<UnremovedDirectory>& directories) noexcept;

// Reads a whole file as bytes. Throws OsError (a directory: IsADirectory).
std::string read_file(const std::filesystem::path& path);

// Thrown by read_regular_file for a FIFO, a socket or a device; `kind` reads
// "a FIFO", "a socket", "a character device", ...
class NotRegularFile : public std::runtime_error {
public:
    explicit NotRegularFile(std::string kind)
        : std::runtime_error("not a regular file: " + kind), kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

// Reads a whole file that must be a regular file (a link to one counts),
// without ever waiting for a writer or opening a device: anything else throws
// NotRegularFile; a directory throws OsError (IsADirectory), as do the
// system's own refusals.
std::string read_regular_file(const std::filesystem::path& path);

// Creates the file, or replaces its contents, with `bytes` in one write.
// Throws OsError.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A file that appears whole or not at all: its bytes go to a new temporary
// file beside `target` (same directory, a name starting with "." and the
// target's name), and commit() moves it over the target in one rename, which
// replaces a link at that place instead of writing through it. A reader of
// the target sees the old file or the complete new one, never a part.
// Released without commit(), the temporary file is removed.
class ReplacementFile {
public:
    // Creates the temporary file. Throws OsError (the directory is missing,
    // read-only, the target itself is read-only, ...).
    explicit ReplacementFile(const std::filesystem::path& target);
    ~ReplacementFile();
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Appends bytes. Throws OsError.
    void write(std::string_view bytes);
    // Flushes the bytes to the disk and renames the file over the target.
    // Throws OsError; the temporary file is removed then.
    void commit();
    // Removes the temporary file now; the target stays as it was.
    void abandon() noexcept;

    const std::filesystem::path& target() const noexcept { return target_; }
    const std::filesystem::path& temporary() const noexcept { return temporary_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::intptr_t handle_ = -1; // a descriptor or a HANDLE; -1 when closed
};

// Replaces (or creates) `target` with `bytes` through a ReplacementFile.
// Throws OsError.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// Creates the directory and any missing parents; succeeds when it exists.
// Throws OsError.
void create_directories(const std::filesystem::path& path);

// Paths as UTF-8 text and back. The narrow forms of std::filesystem use the
// ANSI code page on Windows, which cannot hold every name.
inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
inline std::filesystem::path text_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Creates (or empties) a file for writing bytes; nullptr with errno set when
// that fails.
std::FILE* open_for_writing(const std::filesystem::path& path);

// True when anything (file, directory, link) is at `path`.
bool path_exists(const std::filesystem::path& path);

// Creates an empty file at `path`, or sets the modification time of the file
// there to now, leaving its contents alone. Throws OsError.
void touch_file(const std::filesystem::path& path);
// Removes the file at `path`; nothing there is no error. Throws OsError.
void remove_file(const std::filesystem::path& path);

// ---- environment -----------------------------------------------------------

struct EnvValue {
    enum class State { unset, invalid_text, set } state = State::unset;
    std::string value; // UTF-8, meaningful when state == set
};
// Looks a variable up; a value that is not valid text (not UTF-8 on POSIX,
// not valid UTF-16 on Windows) reports invalid_text.
EnvValue env_var(std::string_view name);

// The user's home directory as the environment gives it (HOME on POSIX,
// USERPROFILE on Windows); nullopt when unset or not valid text.
std::optional<std::string> home_directory();

// The absolute path of this process's executable; nullopt when the system
// cannot tell.
std::optional<std::filesystem::path> executable_path();

// ---- threads ----------------------------------------------------------------

// A joinable thread with a chosen stack size.
class Thread {
public:
    // Starts `body` on a new thread. Answers nullopt when the system refuses
    // for its thread limit (the caller then runs the body itself); throws
    // OsError for any other refusal.
    static std::optional<Thread> start(std::size_t stack_size, std::function<void()> body);

    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread(); // detaches a thread that was neither joined nor detached

    void join();
    // The thread runs on unwatched; the process may end under it.
    void detach();

private:
    struct Impl;
    explicit Thread(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Names the calling thread (the OS may shorten it; reports use the full name).
void set_current_thread_name(std::string_view name);

// Processors available to this process; 0 when it cannot be told.
unsigned available_processors();

// A value every thread carries and that each thread it starts (through any
// thread facility of the runtime) inherits at creation. Used to route a case's
// printing, and that of threads it starts, into the case's buffer.
std::shared_ptr<void> inherited_context();
void set_inherited_context(std::shared_ptr<void> context);

// Symbolised frames of the calling thread's stack, innermost first.
std::vector<std::string> current_backtrace();

// ---- process-wide start-up and console ----------------------------------------

// Called once at process start: writes to a closed pipe then fail with an
// error instead of ending the process (children still get the default).
void init_process();

// The process's arguments as UTF-8, the executable's path first. Answers
// nullopt when one is not valid text (not convertible from the platform's
// wide-character form on Windows); POSIX arguments are taken as they are.
std::optional<std::vector<std::string>> process_arguments(int argc, char** argv);

// Whether standard output is a terminal: a tty on POSIX; on Windows a
// console, or a pipe that is an MSYS or Cygwin pseudo-terminal.
bool stdout_is_terminal();

// The text attributes of the console behind standard output; nullopt when
// it is no console (always on POSIX).
std::optional<std::uint16_t> console_text_attributes();
// Sets them; does nothing where standard output is no console.
void set_console_text_attributes(std::uint16_t attributes);

// Writes all bytes to the process's standard output / error handle.
// Returns the error when writing fails (closed, full, broken pipe).
std::optional<SystemError> write_stdout(std::string_view bytes);
std::optional<SystemError> write_stderr(std::string_view bytes);

} // namespace platform
