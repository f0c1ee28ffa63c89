// Windows (x86-64, MinGW-w64 with winpthreads) implementation of platform.h.
// Text crosses this layer as UTF-8; the system is always called through its
// wide-character (UTF-16) functions.
#include "platform/platform.h"
#include "platform/thread_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <pthread.h>
#include <shellapi.h>

#include "platform/command_line_quoting.h"
#include "platform/process_win32.h"

namespace platform {

namespace {

// ---- text ---------------------------------------------------------------------

// Strict UTF-8 -> UTF-16; nullopt for bytes that are not UTF-8.
std::optional<std::wstring> to_wide(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                                             nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

bool valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Strict UTF-16 -> UTF-8; nullopt for an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view text) {
    if (!valid_utf16(text)) return std::nullopt;
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// ---- errors ---------------------------------------------------------------------

std::string error_message(DWORD code) {
    wchar_t buffer[2048];
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
        static_cast<DWORD>(std::size(buffer)), nullptr);
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    if (auto utf8 = to_utf8(text); utf8 && !utf8->empty()) return *utf8;
    return "Unknown error " + std::to_string(code);
}

const char* error_kind(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "NotFound";
    case ERROR_ACCESS_DENIED: return "PermissionDenied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "AlreadyExists";
    case ERROR_DIRECTORY: return "NotADirectory";
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_ARGUMENTS: return "InvalidInput";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "BrokenPipe";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "StorageFull";
    case ERROR_OPERATION_ABORTED: return "Interrupted";
    case ERROR_DIR_NOT_EMPTY: return "DirectoryNotEmpty";
    case ERROR_WRITE_PROTECT: return "ReadOnlyFilesystem";
    case ERROR_CANT_RESOLVE_FILENAME: return "FilesystemLoop";
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME: return "InvalidFilename";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "OutOfMemory";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "ResourceBusy";
    case ERROR_NO_UNICODE_TRANSLATION: return "InvalidData";
    case WAIT_TIMEOUT:
    case ERROR_SEM_TIMEOUT: return "TimedOut";
    case ERROR_NOT_SAME_DEVICE: return "CrossesDevices";
    default: return "Uncategorized";
    }
}

[[noreturn]] void throw_os_error(DWORD code) {
    throw OsError(SystemError::from_code(static_cast<int>(code)));
}

[[noreturn]] void throw_last_error() { throw_os_error(::GetLastError()); }

// A refusal of our own, carrying a system code of the right kind and a
// message that says what was refused.
[[noreturn]] void throw_refusal(DWORD code, std::string message) {
    SystemError error = SystemError::from_code(static_cast<int>(code));
    error.message = std::move(message);
    throw OsError(std::move(error));
}

std::wstring wide_or_refuse(std::string_view text, const char* what) {
    auto wide = to_wide(text);
    if (!wide) throw_refusal(ERROR_NO_UNICODE_TRANSLATION, std::string(what) + " is not valid UTF-8");
    return *wide;
}

// ---- handles ----------------------------------------------------------------------

void close_handle(HANDLE& handle) noexcept {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

std::optional<SystemError> write_all(HANDLE handle, std::string_view bytes) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return SystemError::from_code(ERROR_INVALID_HANDLE);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(handle, data, chunk, &n, nullptr))
            return SystemError::from_code(static_cast<int>(::GetLastError()));
        if (n == 0) return SystemError::from_code(ERROR_WRITE_FAULT);
        data += n;
        left -= n;
    }
    return std::nullopt;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// A console takes text, not bytes: UTF-8 goes in as UTF-16, so it shows right
// whatever the console's code page.
std::optional<SystemError> write_std(DWORD which, std::string_view bytes) {
    HANDLE handle = ::GetStdHandle(which);
    if (is_console(handle)) {
        if (auto wide = to_wide(bytes)) {
            const wchar_t* data = wide->data();
            std::size_t left = wide->size();
            while (left > 0) {
                const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
                DWORD n = 0;
                if (!::WriteConsoleW(handle, data, chunk, &n, nullptr))
                    return SystemError::from_code(static_cast<int>(::GetLastError()));
                if (n == 0) return SystemError::from_code(ERROR_WRITE_FAULT);
                data += n;
                left -= n;
            }
            return std::nullopt;
        }
    }
    return write_all(handle, bytes);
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

// ---- paths ----------------------------------------------------------------------------------

std::wstring full_path(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return full;
}

std::wstring system_directory() {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return L"C:\\Windows\\System32";
    return std::wstring(buffer, length);
}

// ---- removal -------------------------------------------------------------------------------

DWORD attributes_of(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

void delete_entry(const std::wstring& path, DWORD attributes) noexcept {
    const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
    auto remove = [&] {
        return directory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    };
    if (remove()) return;
    if (::GetLastError() == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        remove();
    }
}

// Removes an empty directory, read-only or not.
void remove_directory(const std::wstring& path) noexcept {
    const DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) delete_entry(path, attributes);
}

// The form of a full path that is not cut at MAX_PATH: \\?\C:\... or
// \\?\UNC\server\share\...
std::wstring long_path(const std::wstring& path) {
    std::wstring full = full_path(path);
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Opens `path` itself, never what a link or junction points to, for reading
// its attributes; without delete sharing, so that it cannot be renamed or
// replaced while the handle is open. INVALID_FILE_ATTRIBUTES when it is gone.
HANDLE open_entry(const std::wstring& path, DWORD& attributes) noexcept {
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr);
    attributes = INVALID_FILE_ATTRIBUTES;
    if (handle != INVALID_HANDLE_VALUE) {
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
            attributes = info.FileAttributes;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) attributes = attributes_of(path);
    return handle;
}

bool is_plain_directory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes every entry of `dir` that is no plain directory (files, links and
// junctions themselves) and returns the names of the directories in it.
std::vector<std::wstring> remove_files_in(const std::wstring& dir) noexcept {
    std::vector<std::wstring> directories;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return directories;
    try {
        do {
            const std::wstring_view name(data.cFileName);
            if (name == L"." || name == L"..") continue;
            if (is_plain_directory(data.dwFileAttributes))
                directories.emplace_back(name);
            else
                delete_entry(dir + L"\\" + std::wstring(name), data.dwFileAttributes);
        } while (::FindNextFileW(find, &data));
    } catch (...) {
        // Out of memory: remove what was listed.
    }
    ::FindClose(find);
    return directories;
}

// Paths longer than this are not walked into: the directory is first moved up
// to the top of the tree, so that no path reaches the system's limit of
// 32767 characters however deep the tree is, and no path is so long that
// resolving it dominates (under Wine every call walks the whole path).
constexpr std::size_t deepest_path = 16000;

// Moves `path` to a fresh name directly inside `top`; returns that name, or
// nothing when it cannot be moved.
std::optional<std::wstring> move_to_top(const std::wstring& path, const std::wstring& top,
                                        unsigned& counter) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::wstring name = L".flattened-" + std::to_wstring(++counter);
        if (::MoveFileExW(path.c_str(), (top + L"\\" + name).c_str(), 0)) return name;
        if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS)
            return std::nullopt;
    }
    return std::nullopt;
}

// One directory on the way down: where its name starts in the current path
// and the directories in it still to remove.
struct OpenLevel {
    std::size_t path_length;
    std::vector<std::wstring> directories;
};

// Removes the tree at `top` without recursion, holding one handle at a time:
// it keeps one path that grows and shrinks by a name as it walks down and up.
void remove_directory_tree(const std::wstring& top) noexcept {
    DWORD attributes;
    HANDLE handle = open_entry(top, attributes);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        close_handle(handle);
        return;
    }
    if (!is_plain_directory(attributes)) {
        close_handle(handle);
        delete_entry(top, attributes); // a link to a directory goes with RemoveDirectoryW
        return;
    }
    try {
        std::wstring current = top;
        std::vector<OpenLevel> levels;
        levels.push_back({current.size(), remove_files_in(current)});
        close_handle(handle);
        unsigned flattened = 0;
        while (levels.size() > 1 || !levels.back().directories.empty()) {
            OpenLevel& level = levels.back();
            if (level.directories.empty()) {
                // Empty now: remove it and climb back to its parent.
                remove_directory(current);
                levels.pop_back();
                current.resize(levels.back().path_length);
                continue;
            }
            const std::wstring name = std::move(level.directories.back());
            level.directories.pop_back();
            std::wstring path = current + L"\\" + name;
            if (path.size() > deepest_path) {
                if (auto moved = move_to_top(path, top, flattened))
                    levels.front().directories.push_back(std::move(*moved));
                continue;
            }
            handle = open_entry(path, attributes);
            if (!is_plain_directory(attributes)) {
                // Replaced by a link or a file since it was listed.
                close_handle(handle);
                if (attributes != INVALID_FILE_ATTRIBUTES) delete_entry(path, attributes);
                continue;
            }
            current = std::move(path);
            levels.push_back({current.size(), remove_files_in(current)});
            close_handle(handle);
        }
    } catch (...) {
        close_handle(handle); // out of memory: leave the rest
        return;
    }
    remove_directory(top);
}

// ---- inherited context ---------------------------------------------------------------------

// Kept in fiber-local storage, whose callback releases it when any thread
// ends. (A thread_local shared_ptr is not safe here: with MinGW's emulated
// TLS its destructor may run after its storage was freed.)
void WINAPI release_context(void* slot) { delete static_cast<std::shared_ptr<void>*>(slot); }

DWORD context_index() {
    static const DWORD index = ::FlsAlloc(&release_context);
    return index;
}

std::shared_ptr<void> current_context() {
    const DWORD index = context_index();
    if (index == FLS_OUT_OF_INDEXES) return nullptr;
    const auto* slot = static_cast<std::shared_ptr<void>*>(::FlsGetValue(index));
    return slot ? *slot : nullptr;
}

void replace_context(std::shared_ptr<void> context) {
    const DWORD index = context_index();
    if (index == FLS_OUT_OF_INDEXES) return;
    auto* slot = static_cast<std::shared_ptr<void>*>(::FlsGetValue(index));
    if (slot) {
        // Swapped out first: releasing the old value may run code that asks.
        std::swap(*slot, context);
        return; // the old value goes with `context`
    }
    if (!context) return;
    slot = new (std::nothrow) std::shared_ptr<void>(std::move(context));
    if (slot && !::FlsSetValue(index, slot)) delete slot;
}

struct ThreadStart {
    void* (*start)(void*);
    void* arg;
    std::shared_ptr<void> context;
};

void* thread_trampoline(void* raw) {
    auto* record = static_cast<ThreadStart*>(raw);
    void* (*start)(void*) = record->start;
    void* arg = record->arg;
    replace_context(std::move(record->context));
    delete record;
    return start(arg);
}

// ---- random names ----------------------------------------------------------------------------

std::mt19937 seeded_generator() {
    // random_device is not trusted alone here: mix in the clock and our ids.
    std::random_device device;
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    std::seed_seq seed{device(),
                       device(),
                       device(),
                       device(),
                       static_cast<unsigned>(counter.LowPart),
                       static_cast<unsigned>(counter.HighPart),
                       static_cast<unsigned>(::GetCurrentProcessId()),
                       static_cast<unsigned>(::GetCurrentThreadId())};
    return std::mt19937(seed);
}

// ---- process starts -----------------------------------------------------------------------------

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

// ---- SystemError / OsError ---------------------------------------------------------

SystemError SystemError::from_code(int code) {
    SystemError e;
    e.code = code;
    e.kind = error_kind(static_cast<DWORD>(code));
    e.message = error_message(static_cast<DWORD>(code));
    return e;
}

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
        if (child_id) win32::unregister_child(child_id);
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
    application = full_path(application);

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

    // None of these is inheritable yet.
    if (!::CreatePipe(&in_read, &in_write, nullptr, 0)) fail(::GetLastError());
    // Nothing is ever written to the child's input: it sees end of input at once.
    close_handle(in_write);
    if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) fail(::GetLastError());
    if (!::CreatePipe(&err_read, &err_write, nullptr, 0)) fail(::GetLastError());

    // A job of its own: whatever the child starts is ended with it.
    impl->job = win32::create_kill_on_close_job();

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
                                         CREATE_SUSPENDED,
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
    const auto registered = win32::register_child(impl->job ? impl->job : info.hProcess);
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

FinishedProcess Subprocess::finish(const FinishOptions& options) {
    if (!impl_ || !impl_->process || impl_->finished) throw_os_error(ERROR_INVALID_HANDLE);
    Impl& child = *impl_;
    using Clock = std::chrono::steady_clock;
    // Reader threads, one per pipe: they own the pipe ends from here on.
    win32::PipeReader out(std::exchange(child.stdout_read, nullptr));
    win32::PipeReader err(std::exchange(child.stderr_read, nullptr));

    FinishedProcess result;
    bool timed_out = false;
    for (;;) {
        DWORD wait = INFINITE;
        if (options.deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*options.deadline - Clock::now()).count();
            wait = left <= 0 ? 0 : left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
        }
        const DWORD waited = ::WaitForSingleObject(child.process, wait);
        if (waited == WAIT_OBJECT_0) break;
        if (waited != WAIT_TIMEOUT) throw_last_error();
        if (options.deadline && Clock::now() >= *options.deadline) {
            timed_out = true;
            child.end_all();
            ::WaitForSingleObject(child.process, INFINITE);
            break;
        }
    }
    DWORD status = 0;
    if (!::GetExitCodeProcess(child.process, &status)) throw_last_error();
    // The 32-bit status read as signed: 0xC0000005 reads -1073741819.
    result.exit_code = static_cast<std::int32_t>(status);
    // Whatever it left in its job goes now, so the pipes close.
    child.end_all();
    child.finished = true;

    const auto grace_end = Clock::now() + options.grace;
    bool closed = out.wait_until(grace_end) && err.wait_until(grace_end);
    if (!closed) {
        // Held by a process outside the job: give up the blocked reads.
        out.cancel();
        err.cancel();
        const auto settle = Clock::now() + std::chrono::milliseconds(200);
        out.wait_until(settle);
        err.wait_until(settle);
    }
    result.out = out.take();
    result.err = err.take();
    if (timed_out)
        result.ending = ProcessEnding::timed_out;
    else if (!closed)
        result.ending = ProcessEnding::output_held_open;
    else if (processes_stopped() && status == 1)
        result.ending = ProcessEnding::stopped;
    return result;
}

// ---- files and directories --------------------------------------------------------------

std::filesystem::path temp_directory() {
    std::wstring buffer(MAX_PATH + 2, L'\0');
    DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.assign(length + 1, L'\0');
        length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
    buffer.resize(length);
    buffer = full_path(buffer);
    // "C:\Users\me\AppData\Local\Temp\" -> without the separator, but "C:\" stays.
    while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return std::filesystem::path(buffer);
}

std::filesystem::path create_private_temp_dir() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator = seeded_generator();
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);

    const std::filesystem::path base = temp_directory();
    DWORD last_error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 512; ++attempt) {
        std::wstring name = L".tmp";
        for (int i = 0; i < 6; ++i) name += static_cast<wchar_t>(alphabet[pick(generator)]);
        std::filesystem::path path = base / name;
        // The default security of the user's temporary directory applies.
        if (::CreateDirectoryW(path.c_str(), nullptr)) return path;
        last_error = ::GetLastError();
        if (last_error != ERROR_ALREADY_EXISTS) break;
    }
    throw_os_error(last_error);
}

void remove_tree(const std::filesystem::path& dir) noexcept {
    try {
        const std::wstring path = dir.wstring();
        if (!path.empty()) remove_directory_tree(long_path(path));
    } catch (...) {
    }
}

namespace {

HANDLE open_for_reading(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error();
    return handle;
}

// Reads the open file to its end and closes it.
std::string read_and_close(HANDLE handle) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(handle);
            throw_os_error(error);
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    ::CloseHandle(handle);
    return bytes;
}

} // namespace

std::string read_file(const std::filesystem::path& path) {
    return read_and_close(open_for_reading(path));
}

std::string read_regular_file(const std::filesystem::path& path) {
    // A directory is refused by the open itself, as in read_file.
    HANDLE handle = open_for_reading(path);
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        throw NotRegularFile(type == FILE_TYPE_PIPE   ? "a pipe"
                             : type == FILE_TYPE_CHAR ? "a character device"
                                                      : "an unknown kind of file");
    }
    return read_and_close(handle);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::wstring wide = path.wstring();
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error();
    const auto error = write_all(handle, bytes);
    if (!::CloseHandle(handle) && !error) throw_last_error();
    if (error) throw OsError(*error);
}

void create_directories(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (wide.empty()) throw_os_error(ERROR_PATH_NOT_FOUND);
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = attributes_of(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        throw_os_error(error);
    }
    if (error != ERROR_PATH_NOT_FOUND) throw_os_error(error);
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) throw_os_error(error);
    platform::create_directories(parent);
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return;
    error = ::GetLastError();
    const DWORD attributes = attributes_of(wide);
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return; // made by someone else meanwhile
    throw_os_error(error);
}

std::optional<std::string> home_directory() {
    EnvValue value = env_var("USERPROFILE");
    if (value.state != EnvValue::State::set) return std::nullopt;
    return std::move(value.value);
}

std::FILE* open_for_writing(const std::filesystem::path& path) {
    return ::_wfopen(path.c_str(), L"wb");
}

bool path_exists(const std::filesystem::path& path) {
    // Answers for a link itself, never for what it points to.
    return attributes_of(path.wstring()) != INVALID_FILE_ATTRIBUTES;
}

// ---- environment ------------------------------------------------------------------------

EnvValue env_var(std::string_view name) {
    EnvValue result;
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
        return result;
    const auto wide_name = to_wide(name);
    if (!wide_name) return result;
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return result;
            value.clear();
            break;
        }
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.assign(length, L'\0'); // too small: length counts the terminating NUL
    }
    auto utf8 = to_utf8(value);
    if (!utf8) {
        result.state = EnvValue::State::invalid_text;
        return result;
    }
    result.state = EnvValue::State::set;
    result.value = std::move(*utf8);
    return result;
}

// ---- threads ------------------------------------------------------------------------------

void set_current_thread_name(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    // Present from Windows 10 1607; looked up so older systems still run us.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const SetDescription set_description = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        FARPROC symbol = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        SetDescription fn = nullptr;
        static_assert(sizeof fn == sizeof symbol);
        std::memcpy(&fn, &symbol, sizeof fn);
        return fn;
    }();
    if (!set_description) return;
    std::wstring wide;
    if (auto converted = to_wide(name)) wide = std::move(*converted);
    set_description(::GetCurrentThread(), wide.c_str());
}

unsigned available_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        unsigned count = 0;
        for (; process_mask; process_mask &= process_mask - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}


SystemError thread_error(int code) {
    return SystemError::from_code(code == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
}

std::shared_ptr<void> inherited_context() { return current_context(); }

void set_inherited_context(std::shared_ptr<void> context) { replace_context(std::move(context)); }

// Return addresses of the calling thread's stack, innermost first, each as
// module+offset (there is no symbol table to read at run time).
__attribute__((noinline)) std::vector<std::string> current_backtrace() {
    std::vector<std::string> result;
    void* frames[62];
    DWORD skip = 1; // this function
    for (;;) {
        const USHORT count = ::RtlCaptureStackBackTrace(skip, 62, frames, nullptr);
        for (USHORT i = 0; i < count; ++i) {
            const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
            std::string frame;
            HMODULE module = nullptr;
            wchar_t name[MAX_PATH];
            DWORD length = 0;
            if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     static_cast<LPCWSTR>(frames[i]), &module))
                length = ::GetModuleFileNameW(module, name, MAX_PATH);
            char text[64];
            if (length > 0 && length < MAX_PATH) {
                std::wstring_view path(name, length);
                path = path.substr(path.find_last_of(L"\\/") + 1);
                frame = to_utf8(path).value_or("?");
                std::snprintf(text, sizeof text, "+0x%llx",
                              static_cast<unsigned long long>(
                                  address - reinterpret_cast<std::uintptr_t>(module)));
                frame += text;
            }
            std::snprintf(text, sizeof text, "%s[0x%016llx]", frame.empty() ? "" : " ",
                          static_cast<unsigned long long>(address));
            frame += text;
            result.push_back(std::move(frame));
        }
        if (count < 62) break;
        skip += count;
    }
    return result;
}

// ---- process-wide start-up and console ------------------------------------------------------

void init_process() {
    // What the runtime prints goes out byte for byte, LF stays LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // A tool that crashes must end with its status, not wait on an error
    // dialog nobody sees in CI; children inherit this error mode.
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                   SEM_NOOPENFILEERRORBOX);
}

std::optional<std::vector<std::string>> process_arguments(int, char**) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::nullopt;
    std::vector<std::string> args;
    bool valid = true;
    for (int i = 0; i < count && valid; ++i) {
        auto utf8 = to_utf8(wide[i]);
        if (utf8)
            args.push_back(std::move(*utf8));
        else
            valid = false;
    }
    ::LocalFree(wide);
    if (!valid) return std::nullopt;
    return args;
}

bool stdout_is_terminal() {
    HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (is_console(handle)) return true;
    if (::GetFileType(handle) != FILE_TYPE_PIPE) return false;
    // An MSYS or Cygwin terminal is a pipe named like
    // \msys-1888ae32e00d56aa-pty0-to-master.
    alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * 2 * sizeof(wchar_t)];
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return false;
    std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    name = name.substr(name.find_last_of(L'\\') + 1);
    const bool prefix = name.starts_with(L"msys-") || name.starts_with(L"cygwin-");
    return prefix && name.find(L"-pty") != std::wstring_view::npos;
}

std::optional<std::uint16_t> console_text_attributes() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return std::nullopt;
    return static_cast<std::uint16_t>(info.wAttributes);
}

void set_console_text_attributes(std::uint16_t attributes) {
    ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes);
}

std::optional<SystemError> write_stdout(std::string_view bytes) {
    return write_std(STD_OUTPUT_HANDLE, bytes);
}

std::optional<SystemError> write_stderr(std::string_view bytes) {
    return write_std(STD_ERROR_HANDLE, bytes);
}

} // namespace platform

// ---- thread start wrapping -------------------------------------------------------------------
//
// The cross build links with --wrap=pthread_create, so every reference to
// pthread_create in the executable (libstdc++'s std::thread, std::async,
// our own Thread, raw calls) lands here, and the new thread inherits its
// creator's context.
extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*start)(void*), void* arg);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*start)(void*), void* arg) {
    auto* record = new (std::nothrow) platform::ThreadStart{start, arg, platform::current_context()};
    if (!record) return EAGAIN;
    const int rc = __real_pthread_create(thread, attr, &platform::thread_trampoline, record);
    if (rc != 0) delete record;
    return rc;
}
