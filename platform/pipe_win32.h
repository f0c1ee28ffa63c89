// Inside the Windows platform layer only: the pipes that carry a child's
// output to us, and the overlapped reads that drain them on the caller's
// thread (pipe_win32.cpp).
#pragma once

#include "platform/process.h"
#include "platform/win32_support.h"

#include <memory>

namespace platform::win32 {

// A new pipe for one child's output stream: our read end takes overlapped
// reads; the write end is plain, and neither is inheritable. Throws OsError.
struct CapturePipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};
CapturePipe create_capture_pipe();

// Drains one pipe's read end into a buffer, one overlapped read at a time,
// straight into the buffer's spare room.
class PipeDrain {
public:
    // Takes ownership of `read_end`. Throws OsError when no event is to be had.
    explicit PipeDrain(HANDLE read_end);
    // A read still in flight is cancelled and waited for first.
    ~PipeDrain();
    PipeDrain(const PipeDrain&) = delete;
    PipeDrain& operator=(const PipeDrain&) = delete;

    // False once the stream has ended (every writer gone), failed or been
    // abandoned.
    bool open() const noexcept;
    // Signalled when the read in flight completes.
    HANDLE event() const noexcept;
    // The read in flight has completed: its result can be taken at once.
    bool ready() const noexcept;

    // Starts the first read.
    void start();
    // Takes the completed read's bytes and starts the next read (only one,
    // so a writer without pause cannot keep the caller from anything else).
    void advance();
    // Gives up reading; what was read so far is kept.
    void abandon() noexcept;
    // What was read; empty when reading failed. Call once reading is over.
    ByteBuffer take();

    struct State;

private:
    void read_next();

    State* state_; // left allocated when a cancelled read never completes
};

} // namespace platform::win32
