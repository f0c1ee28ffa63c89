// The pipes of a child's output on Windows: named pipes, so that our end can
// take overlapped reads, drained one read at a time on the caller's thread.
#include "platform/pipe_win32.h"

#include <atomic>
#include <string>

#include "platform/platform.h"

namespace platform::win32 {

namespace {

constexpr DWORD pipe_buffer_size = 64 * 1024;
constexpr DWORD largest_read = 1u << 30;

} // namespace

CapturePipe create_capture_pipe() {
    static std::atomic<std::uint64_t> counter{0};
    const std::wstring prefix = L"\\\\.\\pipe\\live-suite-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (int attempt = 0;; ++attempt) {
        const std::wstring name = prefix + std::to_wstring(counter.fetch_add(1));
        // The only instance of the name, taken by our one client end below:
        // nobody else can connect. A name someone else already holds is
        // refused, and another is tried.
        HANDLE read = ::CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            pipe_buffer_size, pipe_buffer_size, 0, nullptr);
        if (read == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if ((error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) && attempt < 16) continue;
            throw_os_error(error);
        }
        // The access an anonymous pipe's write end has.
        HANDLE write = ::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (write == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(read);
            if (error == ERROR_PIPE_BUSY && attempt < 16) continue; // someone connected first
            throw_os_error(error);
        }
        return {read, write};
    }
}

// ---- PipeDrain ------------------------------------------------------------------------

struct PipeDrain::State {
    HANDLE pipe = nullptr;
    OVERLAPPED overlapped{};
    ByteBuffer bytes;
    bool in_flight = false; // a read was started and its result not yet taken
    bool open = true;
    bool failed = false;
};

PipeDrain::PipeDrain(HANDLE read_end) : state_(nullptr) {
    auto state = std::make_unique<State>();
    state->pipe = read_end;
    state->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state->overlapped.hEvent == nullptr) {
        const DWORD error = ::GetLastError();
        close_handle(state->pipe);
        throw_os_error(error);
    }
    state_ = state.release();
}

PipeDrain::~PipeDrain() {
    abandon();
    if (state_->in_flight)
        return; // the system may still write into it: left allocated for good
    close_handle(state_->pipe);
    ::CloseHandle(state_->overlapped.hEvent);
    delete state_;
}

bool PipeDrain::open() const noexcept { return state_->open; }

HANDLE PipeDrain::event() const noexcept { return state_->overlapped.hEvent; }

bool PipeDrain::ready() const noexcept {
    return state_->in_flight && HasOverlappedIoCompleted(&state_->overlapped);
}

void PipeDrain::start() {
    if (state_->open && !state_->in_flight) read_next();
}

void PipeDrain::read_next() {
    State& s = *state_;
    std::size_t room = 0;
    char* at = s.bytes.spare(room);
    const DWORD size = room > largest_read ? largest_read : static_cast<DWORD>(room);
    // Done at once or pending, the result is taken the same way, when ready()
    // says so: a read that completes at once counts as one turn.
    if (::ReadFile(s.pipe, at, size, nullptr, &s.overlapped) || ::GetLastError() == ERROR_IO_PENDING) {
        s.in_flight = true;
        return;
    }
    // Every writer gone: the end of the stream. Anything else fails it.
    if (::GetLastError() != ERROR_BROKEN_PIPE) s.failed = true;
    s.open = false;
    close_handle(s.pipe);
}

void PipeDrain::advance() {
    State& s = *state_;
    if (!s.in_flight) return;
    DWORD n = 0;
    const BOOL ok = ::GetOverlappedResult(s.pipe, &s.overlapped, &n, FALSE);
    s.in_flight = false;
    if (ok) {
        s.bytes.commit(n); // an empty message is kept reading
        read_next();
        return;
    }
    if (::GetLastError() != ERROR_BROKEN_PIPE) s.failed = true;
    s.open = false;
    close_handle(s.pipe);
}

void PipeDrain::abandon() noexcept {
    State& s = *state_;
    s.open = false;
    if (!s.in_flight) return;
    if (!HasOverlappedIoCompleted(&s.overlapped)) {
        ::CancelIoEx(s.pipe, &s.overlapped);
        // A cancelled read completes promptly; should it not, it is left in
        // flight rather than waited for without end.
        for (int turn = 0; turn < 50 && !HasOverlappedIoCompleted(&s.overlapped); ++turn)
            ::WaitForSingleObject(s.overlapped.hEvent, 100);
        if (!HasOverlappedIoCompleted(&s.overlapped)) return;
    }
    // Bytes that came before the cancel are kept.
    DWORD n = 0;
    if (::GetOverlappedResult(s.pipe, &s.overlapped, &n, FALSE)) s.bytes.commit(n);
    s.in_flight = false;
}

ByteBuffer PipeDrain::take() {
    State& s = *state_;
    ByteBuffer taken;
    if (s.failed) return taken;
    if (s.in_flight) {
        taken.append(s.bytes.view()); // its buffer may still be written
        return taken;
    }
    taken = std::move(s.bytes);
    taken.shrink_to_fit();
    return taken;
}

} // namespace platform::win32
