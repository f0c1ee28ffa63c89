// Windows child processes: a job object per run, both output pipes drained
// by overlapped reads with one wait on the caller's thread, and the interrupt
// clean-up (console control handler).
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/command_line_quoting.h"
#include "platform/pipe_win32.h"
#include "platform/win32_support.h"

namespace platform {

void mark_interrupted() noexcept; // interrupt_state.cpp
void run_interrupt_finisher(std::string_view what) noexcept; // interrupt_state.cpp

using namespace win32;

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

// A job object that ends everything in it when its last handle closes, so
// children end even when this process is killed. Null when the system
// refuses one.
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

// Registers a running child's job (or, without a job, its process) for
// stop_all_processes. Nullopt when the run is being stopped: the caller ends
// the child.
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

// ---- environment ------------------------------------------------------------------------

bool same_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool name_before(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
}

// The name of an entry "NAME=value"; the hidden per-drive entries
// ("=C:=C:\dir") have a name that begins with "=".
std::wstring_view env_entry_name(std::wstring_view entry) {
    const auto eq = entry.find(L'=', 1);
    return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

// Our environment plus the overrides, names compared without regard to case
// (so an inherited `Home` gives way to `HOME`), sorted the way the system
// expects, as one block of NUL-terminated entries ending in an empty one.
std::wstring build_environment_block(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::pair<std::wstring, std::wstring>> unique; // name, whole entry
    for (const auto& [name, value] : overrides) {
        if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
            value.find('\0') != std::string::npos)
            throw_refusal(ERROR_INVALID_PARAMETER,
                          "environment variable name or value is not valid: " + name);
        std::wstring wide_name = wide_or_refuse(name, "an environment variable name");
        std::wstring entry = wide_name + L"=" + wide_or_refuse(value, "an environment variable value");
        auto same = std::find_if(unique.begin(), unique.end(),
                                 [&](const auto& e) { return same_name(e.first, wide_name); });
        if (same != unique.end())
            *same = {std::move(wide_name), std::move(entry)}; // the later one wins
        else
            unique.emplace_back(std::move(wide_name), std::move(entry));
    }

    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
            std::wstring_view entry(p);
            const std::wstring_view name = env_entry_name(entry);
            const bool overridden = std::any_of(unique.begin(), unique.end(), [&](const auto& e) {
                return same_name(e.first, name);
            });
            if (!overridden) entries.emplace_back(entry);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (auto& e : unique) entries.push_back(std::move(e.second));
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return name_before(env_entry_name(a), env_entry_name(b));
    });

    std::wstring result;
    for (const auto& entry : entries) {
        result += entry;
        result += L'\0';
    }
    if (result.empty()) result += L'\0';
    result += L'\0';
    return result;
}

std::wstring system_directory() {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return L"C:\\Windows\\System32";
    return std::wstring(buffer, length);
}

// No console for the child, neither ours nor a new one: it cannot read the
// user's keyboard (CONIN$) nor write into the report (CONOUT$), and what it
// writes to its standard streams still goes to the pipes. A console of its
// own without a window (CREATE_NO_WINDOW) would let a read of CONIN$ wait
// for ever.
constexpr DWORD child_console_flag = DETACHED_PROCESS;

struct AttributeList {
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    AttributeList() = default;
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (list) ::DeleteProcThreadAttributeList(list);
    }
    bool init(DWORD count) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        storage.resize(size);
        auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!::InitializeProcThreadAttributeList(candidate, count, 0, &size)) return false;
        list = candidate;
        return true;
    }
};

} // namespace

// ---- Subprocess ------------------------------------------------------------------------

struct Subprocess::Impl {
    HANDLE process = nullptr;
    HANDLE job = nullptr; // null where the system gave none: only the process is ended
    std::uint64_t child_id = 0;
    HANDLE stdout_read = nullptr;
    HANDLE stderr_read = nullptr;
    bool finished = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Ends everything the child started.
    void end_all() noexcept {
        if (job) ::TerminateJobObject(job, 1);
        else if (process) ::TerminateProcess(process, 1);
    }

    ~Impl() {
        close_handle(stdout_read);
        close_handle(stderr_read);
        if (process && !finished) {
            end_all();
            ::WaitForSingleObject(process, 5000);
        }
        if (child_id) unregister_child(child_id);
        close_handle(process);
        close_handle(job); // kill-on-close ends whatever is still in it
    }
};

Subprocess::Subprocess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Subprocess::Subprocess(Subprocess&&) noexcept = default;
Subprocess& Subprocess::operator=(Subprocess&&) noexcept = default;
Subprocess::~Subprocess() = default;

Subprocess Subprocess::start(const ProcessSpec& request) {
    // Everything is converted and checked before any handle exists.
    if (request.program.empty()) throw_os_error(ERROR_FILE_NOT_FOUND);
    std::wstring application = wide_or_refuse(request.program, "the program path");
    auto line_for = [&](std::string_view program) {
        const auto line = build_command_line(program, request.arguments);
        if (!line)
            throw_refusal(ERROR_INVALID_PARAMETER,
                          "a NUL character or a double quote cannot be passed on a command line");
        return wide_or_refuse(*line, "an argument");
    };
    std::wstring command_line = line_for(request.program);

    // A relative program names a file relative to our own directory, never to
    // the child's working directory.
    // Beyond MAX_PATH the system takes the name only in its long form.
    application = long_path_form(full_path(application));

    if (is_batch_file(request.program)) {
        // The command interpreter gives meaning to many characters that the
        // quoting above leaves alone; only harmless arguments may pass.
        const bool safe =
            request.program.find('%') == std::string::npos &&
            std::all_of(request.arguments.begin(), request.arguments.end(),
                        [](const std::string& a) { return is_safe_batch_argument(a); });
        if (!safe)
            throw_refusal(ERROR_BAD_ARGUMENTS,
                          "batch file arguments are invalid: only non-empty arguments of ASCII "
                          "letters, digits and - _ . : / \\ + @ # can be passed to a batch file");
        // /s /c "<line>": the interpreter drops exactly the outer quotes. The
        // batch file is named by its full path, the child may start elsewhere.
        command_line = L"cmd.exe /e:ON /v:OFF /d /s /c \"" +
                       line_for(to_utf8(application).value_or(request.program)) + L"\"";
        application = system_directory() + L"\\cmd.exe";
    }

    std::wstring environment = build_environment_block(request.environment);
    std::wstring cwd;
    if (request.working_directory) cwd = request.working_directory->wstring();

    auto impl = std::make_unique<Impl>();

    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr,
           err_read = nullptr, err_write = nullptr;
    auto close_all = [&]() noexcept {
        for (HANDLE* h : {&in_read, &in_write, &out_read, &out_write, &err_read, &err_write})
            close_handle(*h);
    };
    auto fail = [&](DWORD code) {
        close_all();
        throw_os_error(code);
    };

    auto capture = [&](HANDLE& read, HANDLE& write) {
        try {
            const CapturePipe pipe = create_capture_pipe();
            read = pipe.read;
            write = pipe.write;
        } catch (...) {
            close_all();
            throw;
        }
    };

    // None of these is inheritable yet.
    if (!::CreatePipe(&in_read, &in_write, nullptr, 0)) fail(::GetLastError());
    // Nothing is ever written to the child's input: it sees end of input at once.
    close_handle(in_write);
    capture(out_read, out_write);
    capture(err_read, err_write);

    // A job of its own: whatever the child starts is ended with it.
    impl->job = create_kill_on_close_job();

    PROCESS_INFORMATION info{};
    DWORD error = ERROR_SUCCESS;
    {
        // Only the handles on this list reach the child, however many other
        // inheritable handles concurrent starts hold at this moment.
        HANDLE inherited[3] = {in_read, out_write, err_write};
        AttributeList attributes;
        bool ready = attributes.init(1) &&
                     ::UpdateProcThreadAttribute(attributes.list, 0,
                                                 PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                 sizeof inherited, nullptr, nullptr);
        for (HANDLE h : inherited)
            ready = ready && ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        if (ready) {
            STARTUPINFOEXW startup{};
            startup.StartupInfo.cb = sizeof startup;
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = in_read;
            startup.StartupInfo.hStdOutput = out_write;
            startup.StartupInfo.hStdError = err_write;
            startup.lpAttributeList = attributes.list;
            // ERROR_INTERNAL_ERROR has been seen now and then under Wine for
            // a start that succeeds when tried again a moment later.
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (attempt > 0)
                    ::Sleep(20);
                if (::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                     TRUE,
                                     EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                                         CREATE_SUSPENDED | child_console_flag,
                                     environment.data(), cwd.empty() ? nullptr : cwd.c_str(),
                                     &startup.StartupInfo, &info)) {
                    error = 0;
                    break;
                }
                error = ::GetLastError();
                if (error != ERROR_INTERNAL_ERROR)
                    break;
            }
        } else {
            error = ::GetLastError();
        }
        // The child's ends belong to the child only.
        close_handle(in_read);
        close_handle(out_write);
        close_handle(err_write);
    }
    if (error != ERROR_SUCCESS) fail(error);
    impl->process = info.hProcess;
    impl->stdout_read = out_read;
    impl->stderr_read = err_read;
    // In its job before it runs a single instruction, so all it starts is too.
    if (impl->job && !::AssignProcessToJobObject(impl->job, info.hProcess))
        close_handle(impl->job);
    const auto registered = register_child(impl->job ? impl->job : info.hProcess);
    if (!registered) {
        ::CloseHandle(info.hThread);
        impl.reset(); // ends it
        throw_os_error(ERROR_OPERATION_ABORTED);
    }
    impl->child_id = *registered;
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    return Subprocess(std::move(impl));
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to wait until `until`, none meaning without end.
DWORD wait_until(std::optional<Clock::time_point> until) {
    if (!until) return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    return left <= 0 ? 0 : left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
}

} // namespace

FinishedProcess Subprocess::finish(const FinishOptions& options) {
    if (!impl_ || !impl_->process || impl_->finished) throw_os_error(ERROR_INVALID_HANDLE);
    Impl& child = *impl_;
    // Our read ends belong to the drains from here on.
    PipeDrain out(std::exchange(child.stdout_read, nullptr));
    PipeDrain err(std::exchange(child.stderr_read, nullptr));
    PipeDrain* const drains[] = {&out, &err};
    for (PipeDrain* drain : drains) drain->start();

    bool exited = false, timed_out = false, held_open = false;
    DWORD status = 0;
    std::optional<Clock::time_point> grace_end;
    const auto on_exit = [&] {
        exited = true;
        if (!::GetExitCodeProcess(child.process, &status)) throw_last_error();
        // Whatever it left in its job goes now, so the pipes close.
        child.end_all();
        child.finished = true;
        grace_end = Clock::now() + options.grace;
    };

    for (;;) {
        for (PipeDrain* drain : drains)
            if (drain->ready()) drain->advance();
        if (exited && !out.open() && !err.open()) break;
        const auto now = Clock::now();
        if (grace_end && now >= *grace_end) {
            held_open = true; // by a process outside the job
            break;
        }
        if (!exited && !timed_out && options.deadline && now >= *options.deadline) {
            timed_out = true;
            child.end_all();
        }

        // The process first: an exit is seen however busy the pipes are.
        HANDLE handles[3];
        DWORD count = 0;
        if (!exited) handles[count++] = child.process;
        bool ready = false;
        for (PipeDrain* drain : drains) {
            if (drain->ready()) ready = true;
            else if (drain->open()) handles[count++] = drain->event();
        }
        if (count == 0) continue;
        const auto until = grace_end ? grace_end : timed_out ? std::nullopt : options.deadline;
        const DWORD waited = ::WaitForMultipleObjects(count, handles, FALSE, ready ? 0 : wait_until(until));
        if (waited == WAIT_FAILED) throw_last_error();
        if (!exited && waited == WAIT_OBJECT_0) on_exit();
    }

    FinishedProcess result;
    // The 32-bit status read as signed: 0xC0000005 reads -1073741819.
    result.exit_code = static_cast<std::int32_t>(status);
    for (PipeDrain* drain : drains) drain->abandon();
    result.out = out.take();
    result.err = err.take();
    if (timed_out)
        result.ending = ProcessEnding::timed_out;
    else if (held_open)
        result.ending = ProcessEnding::output_held_open;
    else if (processes_stopped() && status == 1)
        result.ending = ProcessEnding::stopped;
    return result;
}

// ---- process-wide clean-up ----------------------------------------------------------

void stop_all_processes() noexcept {
    auto& registry = child_registry();
    std::lock_guard guard(registry.lock);
    registry.stopped.store(true);
    for (const auto& [id, child] : registry.children) end_child(child);
}

bool processes_stopped() noexcept { return child_registry().stopped.load(); }

SystemError stopped_error() { return SystemError::from_code(ERROR_OPERATION_ABORTED); }

namespace {

BOOL WINAPI on_console_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    mark_interrupted();
    stop_all_processes();
    ::Sleep(100); // let the ended processes let go of their files
    warn_unremoved(remove_registered_directories());
    run_interrupt_finisher(event == CTRL_C_EVENT       ? "Ctrl+C"
                           : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                                                       : "console close");
    // The status of a console program ended by Ctrl+C, set here for every
    // one of the three: the default handler's status is not to be relied on
    // (Wine's ends the process with 0), and a cancelled run must never read
    // as passed. Terminated, not exited: the case threads are still running
    // and may hold the locks an orderly exit would take.
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

void install_interrupt_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] { ::SetConsoleCtrlHandler(on_console_control, TRUE); });
}

} // namespace platform
