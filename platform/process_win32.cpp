// Windows child processes: a job object per run, the readers that drain the
// pipes, and the interrupt clean-up (console control handler).
#include "platform/process_win32.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/platform.h"

namespace platform {

void mark_interrupted() noexcept; // process_common.cpp

namespace win32 {
namespace {

struct ChildRegistry {
    std::mutex lock;
    std::map<std::uint64_t, HANDLE> children; // jobs, or processes without one
    std::uint64_t next_id = 1;
    std::atomic<bool> stopped{false};
};

ChildRegistry& child_registry() {
    static ChildRegistry* registry = new ChildRegistry; // outlives every thread
    return *registry;
}

void end_child(HANDLE job_or_process) noexcept {
    // A handle is one or the other; the wrong call simply fails.
    if (!::TerminateJobObject(job_or_process, 1))
        ::TerminateProcess(job_or_process, 1);
}

} // namespace

HANDLE create_kill_on_close_job() noexcept {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

std::optional<std::uint64_t> register_child(HANDLE job_or_process) {
    auto& registry = child_registry();
    std::lock_guard guard(registry.lock);
    if (registry.stopped.load())
        return std::nullopt;
    const std::uint64_t id = registry.next_id++;
    registry.children.emplace(id, job_or_process);
    return id;
}

void unregister_child(std::uint64_t id) noexcept {
    auto& registry = child_registry();
    std::lock_guard guard(registry.lock);
    registry.children.erase(id);
}

// ---- PipeReader --------------------------------------------------------------------

struct PipeReader::State {
    HANDLE pipe = nullptr;
    HANDLE done = nullptr; // manual-reset event, set at end of file or error
    std::mutex lock;
    ByteBuffer bytes;
    bool failed = false;

    ~State() {
        if (pipe) ::CloseHandle(pipe);
        if (done) ::CloseHandle(done);
    }
};

namespace {

DWORD WINAPI read_pipe(void* raw) {
    auto* held = static_cast<std::shared_ptr<PipeReader::State>*>(raw);
    std::shared_ptr<PipeReader::State> state = std::move(*held);
    delete held;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(state->pipe, buffer, sizeof buffer, &n, nullptr)) {
            // Every writer gone: the end of the stream. Anything else
            // (a cancelled read included) fails it.
            if (::GetLastError() != ERROR_BROKEN_PIPE) {
                std::lock_guard guard(state->lock);
                state->failed = true;
            }
            break;
        }
        try {
            std::lock_guard guard(state->lock);
            state->bytes.append(std::string_view(buffer, n)); // an empty message is kept reading
        } catch (...) {
            std::lock_guard guard(state->lock);
            state->failed = true;
            break;
        }
    }
    ::CloseHandle(state->pipe);
    state->pipe = nullptr;
    ::SetEvent(state->done);
    return 0;
}

} // namespace

PipeReader::PipeReader(HANDLE pipe) : state_(std::make_shared<State>()) {
    state_->pipe = pipe;
    state_->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state_->done == nullptr)
        throw OsError(SystemError::from_code(static_cast<int>(::GetLastError())));
    auto* held = new std::shared_ptr<State>(state_);
    thread_ = ::CreateThread(nullptr, 256 * 1024, read_pipe, held, STACK_SIZE_PARAM_IS_A_RESERVATION,
                             nullptr);
    if (thread_ == nullptr) {
        const DWORD error = ::GetLastError();
        delete held;
        throw OsError(SystemError::from_code(static_cast<int>(error)));
    }
}

PipeReader::~PipeReader() {
    if (thread_) ::CloseHandle(thread_); // a reader still blocked runs on with its own state
}

bool PipeReader::wait_until(std::chrono::steady_clock::time_point until) {
    using std::chrono::milliseconds;
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(until - std::chrono::steady_clock::now()).count();
        const DWORD wait = left <= 0 ? 0 : left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
        const DWORD result = ::WaitForSingleObject(state_->done, wait);
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_TIMEOUT || wait == 0) return false;
    }
}

void PipeReader::cancel() noexcept {
    if (thread_) ::CancelSynchronousIo(thread_);
}

ByteBuffer PipeReader::take() {
    std::lock_guard guard(state_->lock);
    ByteBuffer taken;
    if (::WaitForSingleObject(state_->done, 0) == WAIT_OBJECT_0) {
        taken = std::move(state_->bytes);
    } else {
        taken.append(state_->bytes.view()); // the reader goes on with its own
    }
    if (state_->failed) taken.clear();
    return taken;
}

} // namespace win32

// ---- process-wide clean-up ----------------------------------------------------------

void stop_all_processes() noexcept {
    auto& registry = win32::child_registry();
    std::lock_guard guard(registry.lock);
    registry.stopped.store(true);
    for (const auto& [id, child] : registry.children) win32::end_child(child);
}

bool processes_stopped() noexcept { return win32::child_registry().stopped.load(); }

namespace {

BOOL WINAPI on_console_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    mark_interrupted();
    stop_all_processes();
    ::Sleep(100); // let the ended processes let go of their files
    remove_registered_directories();
    return FALSE; // the default handler ends the process as the event would
}

} // namespace

void install_interrupt_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] { ::SetConsoleCtrlHandler(on_console_control, TRUE); });
}

} // namespace platform
