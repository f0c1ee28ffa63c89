// Inside the Windows platform layer only: the job objects of running
// children and the readers that drain their pipes (process_win32.cpp), used
// by Subprocess in platform_win32.cpp.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/process.h"

namespace platform::win32 {

// A job object that ends everything in it when its last handle closes, so
// children end even when this process is killed. Null when the system
// refuses one.
HANDLE create_kill_on_close_job() noexcept;

// Registers a running child's job (or, without a job, its process) for
// stop_all_processes. Nullopt when the run is being stopped: the caller ends
// the child.
std::optional<std::uint64_t> register_child(HANDLE job_or_process);
void unregister_child(std::uint64_t id) noexcept;

// Drains one pipe on a thread of its own into a buffer. The thread owns the
// pipe handle and closes it when done, so an abandoned reader (a pipe held
// open by a process outside the job) never touches freed memory.
class PipeReader {
public:
    // Takes ownership of `pipe`. Throws OsError when no thread can be started.
    explicit PipeReader(HANDLE pipe);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Waits until end of file, at most until `until`; true when it came.
    bool wait_until(std::chrono::steady_clock::time_point until);
    // Asks a blocked read to give up.
    void cancel() noexcept;
    // What was read so far (emptied when reading failed); the reader may go
    // on reading into its own copy.
    ByteBuffer take();

    struct State; // shared with the reader thread

private:
    std::shared_ptr<State> state_;
    HANDLE thread_ = nullptr;
};

} // namespace platform::win32
