// Child processes: one started program with both output streams captured,
// and the process-wide clean-up that ends every running child and removes
// every registered directory (fail-fast, interrupts). Included by platform.h;
// one implementation per OS (process_posix.cpp, process_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Bytes read from a pipe, written straight into the buffer's spare room.
// It grows by bounded steps (never doubling), so a large capture costs little
// more memory than its own size and, where the system can move large blocks
// by remapping, no copy (capture_memory.h).
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    std::string_view view() const noexcept { return {data_ ? data_ : "", size_}; }
    operator std::string_view() const noexcept { return view(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // Room for the next read: at least one byte, growing when full. Throws
    // std::bad_alloc.
    char* spare(std::size_t& room);
    // The first `count` bytes of the spare room now hold data.
    void commit(std::size_t count) noexcept { size_ += count; }
    void append(std::string_view bytes);
    void clear() noexcept { size_ = 0; }
    // Gives back the spare room.
    void shrink_to_fit() noexcept;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct ProcessSpec {
    std::string program;                // started as given, no search of PATH
    std::vector<std::string> arguments; // not including the program itself
    // Added to (and replacing same-named entries of) this process's
    // environment, on the child only.
    std::vector<std::pair<std::string, std::string>> environment;
    // Set on the child only; empty means inherit ours.
    std::optional<std::filesystem::path> working_directory;
};

// How a run ended.
enum class ProcessEnding {
    exited,           // the program ended and both pipes closed
    timed_out,        // the deadline passed: everything it started was ended
    output_held_open, // it ended, but a process it started (outside its
                      // group or job) still held a pipe after the grace period
    stopped,          // ended by stop_all_processes (fail-fast, interrupt)
};

struct FinishedProcess {
    ProcessEnding ending = ProcessEnding::exited;
    // The exit code as the platform reports it (a signed 32-bit value on
    // Windows); -1 when there is none (ended by a signal).
    std::int32_t exit_code = -1;
    // The signal that ended it (POSIX); nullopt when it exited, and always
    // on Windows, where a crash is an exit code.
    std::optional<int> signal;
    // What was read; a stream whose reading failed is empty.
    ByteBuffer out;
    ByteBuffer err;
};

struct FinishOptions {
    // No deadline: wait as long as the program runs.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // How long the pipes may stay open once the program and its group or job
    // have been ended.
    std::chrono::milliseconds grace{2000};
};

// A started child whose standard input is already closed (it sees end of
// input at once) and whose standard output and error are pipes to us. It runs
// in a process group (POSIX) or job object (Windows) of its own: whatever it
// leaves behind there is ended with it. It has no terminal: on POSIX it leads
// a session of its own (no controlling terminal, /dev/tty cannot be opened),
// on Windows it has no console (CONIN$ and CONOUT$ cannot be opened). Every
// pipe end we hold is close-on-exec / non-inheritable.
class Subprocess {
public:
    // Throws OsError when the program cannot be started, or when
    // stop_all_processes has been called (kind Interrupted).
    static Subprocess start(const ProcessSpec& request);

    Subprocess(Subprocess&&) noexcept;
    Subprocess& operator=(Subprocess&&) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    // A child not finished yet is ended with everything it started.
    ~Subprocess();

    // Drains both pipes at once until the program has exited and both are
    // closed, the deadline passes, or the run is stopped. When the program
    // exits, whatever is left in its group or job is ended. Call once. Throws
    // OsError when waiting fails.
    FinishedProcess finish(const FinishOptions& options = {});

private:
    struct Impl;
    explicit Subprocess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Why `program` (as a ProcessSpec names it) cannot be started, as far as the
// file system tells: "nothing is at that path", "it is a directory", "it is
// not executable ...", a path beyond the system's length limit, ...; nullopt
// when it finds nothing wrong. For messages only: the start itself decides.
std::optional<std::string> program_start_problem(const std::string& program);

// "SIGSEGV (segmentation fault)" for a signal number of this system, or
// "signal 77" for one it does not name.
std::string signal_description(int number);

// ---- process-wide clean-up --------------------------------------------------

// Ends every running child with everything it started, and makes every later
// Subprocess::start refuse. Safe from any thread; idempotent.
void stop_all_processes() noexcept;
bool processes_stopped() noexcept;

// The registry of directories that must not outlive the process:
// platform.h, beside the removal of trees.

// From now on an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C,
// Ctrl+Break, console close) ends every child and removes every registered
// directory, then ends the process as that interrupt would have (on Windows
// with STATUS_CONTROL_C_EXIT, 0xC000013A, for each of the three). On POSIX
// call it before any other thread starts: the signals are taken by a thread
// of their own.
void install_interrupt_cleanup();

// True once an interrupt is being handled: the process is about to end as
// that interrupt would, so nothing may report a result or exit meanwhile.
bool interrupted() noexcept;
// For a thread that must not go on: waits until the interrupt has ended the
// process.
[[noreturn]] void wait_for_interrupt_end() noexcept;

// Last work before an interrupt ends the process (completing report files):
// called at most once, on the thread handling the interrupt, after every
// child has ended and every registered directory is gone, with the
// interrupt's name: "SIGINT", "SIGTERM", "SIGHUP"; "Ctrl+C", "Ctrl+Break",
// "console close". An empty function removes it; replacing or removing waits
// for a call in progress, so its owner may go away right after.
void set_interrupt_finisher(std::function<void(std::string_view)> finisher);

} // namespace platform
