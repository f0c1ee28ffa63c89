// Windows (x86-64, MinGW-w64 with winpthreads) implementation of platform.h.
// Text crosses this layer as UTF-8; the system is always called through its
// wide-character (UTF-16) functions.
#include "platform/platform.h"
#include "platform/command_line_quoting.h"
#include "platform/fresh_name.h"
#include "platform/temp_directory.h"
#include "platform/thread_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>


#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <pthread.h>

#include "platform/win32_support.h"

namespace platform {

using namespace win32;

namespace {

// ---- handles ----------------------------------------------------------------------

std::optional<SystemError> write_all(HANDLE handle, std::string_view bytes) {
    // GetStdHandle gives null when the process has no such stream and INVALID_HANDLE_VALUE when it
    // fails. Both become an ordinary error here, before the handle is used.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return SystemError::from_code(ERROR_INVALID_HANDLE);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a 32-bit length. Without the limit, exactly 4 GiB would be cast to 0;
        // with it, 3 GiB go out in three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(handle, data, chunk, &n, nullptr))
            return SystemError::from_code(static_cast<int>(::GetLastError()));
        // Success with nothing written would repeat the same call forever, so it counts as a
        // fault.
        if (n == 0) return SystemError::from_code(ERROR_WRITE_FAULT);
        data += n;
        left -= n;
    }
    return std::nullopt;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, so its result is the test and the mode
    // itself is not used.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// A console takes text, not bytes: UTF-8 goes in as UTF-16, so it shows right
// whatever the console's code page.
std::optional<SystemError> write_std(DWORD which, std::string_view bytes) {
    HANDLE handle = ::GetStdHandle(which);
    if (is_console(handle)) {
        // Bytes that cannot be converted are not dropped: control falls through to write_all,
        // which sends them to the console unchanged.
        if (auto wide = to_wide(bytes)) {
            const wchar_t* data = wide->data();
            std::size_t left = wide->size();
            while (left > 0) {
                // Both sizes count UTF-16 units, not bytes. A text of 20000 units goes out as
                // 8192, 8192 and 3616, provided that each call takes all it is given.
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

// ---- inherited context ---------------------------------------------------------------------

// Kept in fiber-local storage, whose callback releases it when any thread
// ends. (A thread_local shared_ptr is not safe here: with MinGW's emulated
// TLS its destructor may run after its storage was freed.)
void WINAPI release_context(void* slot) { delete static_cast<std::shared_ptr<void>*>(slot); }

DWORD context_index() {
    // Allocated once, on first use by whichever thread comes first; C++ makes that initialisation
    // thread-safe. A failure is kept as well, which is why both users of the index test for
    // FLS_OUT_OF_INDEXES.
    static const DWORD index = ::FlsAlloc(&release_context);
    return index;
}

std::shared_ptr<void> current_context() {
    const DWORD index = context_index();
    if (index == FLS_OUT_OF_INDEXES) return nullptr;
    const auto* slot = static_cast<std::shared_ptr<void>*>(::FlsGetValue(index));
    // Returns a copy, so the caller holds its own reference and a later replace_context cannot
    // release the object under it. A thread that never set a context has no slot and gets null.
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
    // Having no slot already reads as null in current_context, so storing an empty context needs
    // no allocation.
    if (!context) return;
    slot = new (std::nothrow) std::shared_ptr<void>(std::move(context));
    // The slot belongs to this function until FlsSetValue succeeds; from then on release_context
    // deletes it when the thread ends. If storing fails, it is deleted here and the thread stays
    // without a context.
    if (slot && !::FlsSetValue(index, slot)) delete slot;
}

} // namespace

// ---- files and directories --------------------------------------------------------------

std::filesystem::path system_temp_directory() {
    std::wstring buffer(MAX_PATH + 2, L'\0');
    DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // If the buffer is too small, GetTempPathW returns the size it needs, including the NUL,
    // instead of the length written. The second result is checked again below, because the setting
    // can change between the two calls.
    if (length > buffer.size()) {
        buffer.assign(length + 1, L'\0');
        length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
    // On success the length leaves out the NUL, so this cuts the unused rest of the buffer from
    // the path.
    buffer.resize(length);
    buffer = full_path(buffer);
    // "C:\Users\me\AppData\Local\Temp\" -> without the separator, but "C:\" stays.
    while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return std::filesystem::path(buffer);
}

std::filesystem::path create_private_temp_dir() {
    const std::filesystem::path base = temp_directory();
    DWORD last_error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 512; ++attempt) {
        std::filesystem::path path = base / (".tmp" + fresh_name_part());
        // The default security of the user's temporary directory applies.
        if (::CreateDirectoryW(path.c_str(), nullptr)) return path;
        last_error = ::GetLastError();
        // Only a taken name leads to another attempt. Other errors would return for every name, so
        // the loop ends and the error is thrown.
        if (last_error != ERROR_ALREADY_EXISTS) break;
    }
    throw_os_error(last_error);
}

namespace {

HANDLE open_for_reading(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    // Full sharing lets other programs write, rename or delete the file while it is open here.
    // Without the backup-semantics flag CreateFileW refuses a directory, so callers need no check
    // of their own.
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
            // The error is fetched before CloseHandle, which may replace the thread's last-error
            // value.
            const DWORD error = ::GetLastError();
            ::CloseHandle(handle);
            throw_os_error(error);
        }
        // A successful read of zero bytes marks the end of the file.
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    ::CloseHandle(handle);
    return bytes;
}

} // namespace

std::string read_file(const std::filesystem::path& path) {
    // The handle passes straight to read_and_close, which takes over closing it.
    return read_and_close(open_for_reading(path));
}

std::string read_regular_file(const std::filesystem::path& path) {
    // A directory is refused by the open itself, as in read_file.
    HANDLE handle = open_for_reading(path);
    // Tells disk files from pipes and character devices. It needs an open handle, so here, unlike
    // on POSIX, the check comes after opening.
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
    // CREATE_ALWAYS empties an existing file, so a failed write leaves it incomplete. Others may
    // read the file meanwhile but cannot open it for writing.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error();
    const auto error = write_all(handle, bytes);
    // CloseHandle stands first in the condition so that it runs even after a failed write. Its own
    // error is thrown only if there is no earlier one.
    if (!::CloseHandle(handle) && !error) throw_last_error();
    if (error) throw OsError(*error);
}

void create_directories(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (wide.empty()) throw_os_error(ERROR_PATH_NOT_FOUND);
    // The directory itself is tried first, so the common case with an existing parent takes one
    // call. Parents are dealt with only after ERROR_PATH_NOT_FOUND.
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = attributes_of(wide);
        // An existing directory counts as success, but a file of that name does not, and the
        // original error is thrown for it.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        throw_os_error(error);
    }
    if (error != ERROR_PATH_NOT_FOUND) throw_os_error(error);
    const std::filesystem::path parent = path.parent_path();
    // Stops the recursion at a path with no parent, or at a root that is its own parent, such as a
    // drive that does not exist.
    if (parent.empty() || parent == path) throw_os_error(error);
    // The qualification is needed: the argument is a std::filesystem::path, so an unqualified call
    // would also find std::filesystem::create_directories and be ambiguous. For C:\a\b\c with only
    // C:\a present, this call makes C:\a\b and the line below then makes c.
    platform::create_directories(parent);
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return;
    // Fetched before attributes_of, whose system call may overwrite the last error.
    error = ::GetLastError();
    const DWORD attributes = attributes_of(wide);
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return; // made by someone else meanwhile
    throw_os_error(error);
}

std::optional<std::string> home_directory() {
    EnvValue value = env_var("USERPROFILE");
    // A profile path that cannot be given as UTF-8 is treated like a missing one.
    if (value.state != EnvValue::State::set) return std::nullopt;
    return std::move(value.value);
}

std::optional<std::filesystem::path> executable_path() {
    // The buffer grows until the whole path fits (long paths included).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size == 0) return std::nullopt;
        // A path that does not fit is cut and the returned size equals the buffer's, so only a
        // smaller size proves that the path is complete.
        if (size < buffer.size()) {
            buffer.resize(size);
            return std::filesystem::path(buffer);
        }
        // Windows paths stay below 32768 units. Doubling from 260 reaches 33280, and if even that
        // is too small the search ends.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::FILE* open_for_writing(const std::filesystem::path& path) {
    return ::_wfopen(path.c_str(), L"wb");
}

bool path_exists(const std::filesystem::path& path) {
    // Answers for a link itself, never for what it points to.
    return attributes_of(path.wstring()) != INVALID_FILE_ATTRIBUTES;
}

void touch_file(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    // OPEN_ALWAYS creates a missing file and opens an existing one without emptying it. Asking
    // only for the right to change attributes is enough for SetFileTime and avoids asking for
    // write access to the data.
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error();
    // Opening an existing file leaves its times alone: set the write time.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const BOOL touched = ::SetFileTime(handle, nullptr, nullptr, &now);
    // Saved before CloseHandle can change it, and looked at only if SetFileTime failed.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!touched) throw_os_error(error);
}

void remove_file(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (::DeleteFileW(wide.c_str())) return;
    const DWORD error = ::GetLastError();
    // A missing file and a missing directory on the way to it have separate codes here, where
    // POSIX has ENOENT for both. Either way the file is gone.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) throw_os_error(error);
}

// ---- environment ------------------------------------------------------------------------

EnvValue env_var(std::string_view name) {
    EnvValue result;
    // The length is given because the literal holds a NUL, at which a plain string_view
    // constructor would stop and so miss it.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
        return result;
    const auto wide_name = to_wide(name);
    if (!wide_name) return result;
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        // Zero means either an unset variable or an empty one, and only the last error tells them
        // apart. It is reset before each call so that an old ERROR_ENVVAR_NOT_FOUND cannot make an
        // empty variable look unset.
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return result;
            value.clear();
            break;
        }
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        // A value of 300 units returns 301 for the first buffer of 256; the second call then
        // returns 300, which fits. It is a loop because another thread may lengthen the variable
        // in between.
        value.assign(length, L'\0'); // too small: length counts the terminating NUL
    }
    auto utf8 = to_utf8(value);
    // The variable exists but its text has no UTF-8 form, which is reported apart from an unset
    // one.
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
    // Looked up once, on the first call, and kept for the process. On a system without the
    // function the pointer stays null and naming a thread does nothing.
    static const SetDescription set_description = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        FARPROC symbol = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        SetDescription fn = nullptr;
        static_assert(sizeof fn == sizeof symbol);
        // Copies the pointer's bytes, which avoids a cast between unrelated function types. The
        // assertion above makes sure that both have the same size.
        std::memcpy(&fn, &symbol, sizeof fn);
        return fn;
    }();
    if (!set_description) return;
    std::wstring wide;
    // A name that cannot be converted leaves `wide` empty, so the thread gets an empty description
    // rather than a garbled one.
    if (auto converted = to_wide(name)) wide = std::move(*converted);
    set_description(::GetCurrentThread(), wide.c_str());
}

unsigned available_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        unsigned count = 0;
        // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
        // becomes 1010, 1000 and 0, which counts 3.
        for (; process_mask; process_mask &= process_mask - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    // Used when the mask is unavailable or zero. This is the number of processors in the system's
    // current group, without regard to the process's affinity.
    return info.dwNumberOfProcessors;
}


SystemError thread_error(int code) {
    // The thread library reports errno numbers, but from_code is given Windows codes in this file.
    // Passed on as it is, ENOMEM, which is 12, would be read as the unrelated Windows error 12.
    // All codes but ENOMEM become ERROR_INVALID_PARAMETER.
    return SystemError::from_code(code == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
}

std::shared_ptr<void> inherited_context() { return current_context(); }

void set_inherited_context(std::shared_ptr<void> context) { replace_context(std::move(context)); }

// Return addresses of the calling thread's stack, innermost first, each as
// module+offset (there is no symbol table to read at run time).
__attribute__((noinline)) std::vector<std::string> current_backtrace() {
    std::vector<std::string> result;
    void* frames[62];
    // Relies on the function not being inlined, since otherwise the frame skipped would be the
    // caller's.
    DWORD skip = 1; // this function
    for (;;) {
        const USHORT count = ::RtlCaptureStackBackTrace(skip, 62, frames, nullptr);
        for (USHORT i = 0; i < count; ++i) {
            const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
            std::string frame;
            HMODULE module = nullptr;
            wchar_t name[MAX_PATH];
            DWORD length = 0;
            // Finds the module that contains the address. The reference count stays unchanged, so
            // there is no handle to release afterwards.
            if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     static_cast<LPCWSTR>(frames[i]), &module))
                length = ::GetModuleFileNameW(module, name, MAX_PATH);
            char text[64];
            // A length of MAX_PATH means that the name was cut. Such a frame, like one outside any
            // module, shows only its address.
            if (length > 0 && length < MAX_PATH) {
                std::wstring_view path(name, length);
                // Keeps the file name alone. With no separator find_last_of gives npos, and npos +
                // 1 wraps to 0, which keeps the whole name.
                path = path.substr(path.find_last_of(L"\\/") + 1);
                frame = to_utf8(path).value_or("?");
                std::snprintf(text, sizeof text, "+0x%llx",
                              static_cast<unsigned long long>(
                                  address - reinterpret_cast<std::uintptr_t>(module)));
                frame += text;
            }
            // With tool.exe loaded at 0x140000000, the address 0x140001a2b gives "tool.exe+0x1a2b
            // [0x0000000140001a2b]". The space is left out when there is no module part before it.
            std::snprintf(text, sizeof text, "%s[0x%016llx]", frame.empty() ? "" : " ",
                          static_cast<unsigned long long>(address));
            frame += text;
            result.push_back(std::move(frame));
        }
        // A full batch may have more frames behind it, so the next capture starts after those
        // already taken: the skip goes 1, 63, 125. A batch that is not full ends the stack.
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

// Split here rather than by the shell library, whose loading (with the
// libraries it pulls in) would cost every start more than the rest of it.
std::optional<std::vector<std::string>> process_arguments(int, char**) {
    std::vector<std::string> args;
    // The parameters are ignored because the narrow argv has already been through the process's
    // code page and may have lost characters. The wide command line still has them.
    for (const auto& wide : split_command_line(::GetCommandLineW())) {
        auto utf8 = to_utf8(wide);
        // One argument without a UTF-8 form fails the whole call, so that the caller never works
        // with an altered or shortened list.
        if (!utf8) return std::nullopt;
        args.push_back(std::move(*utf8));
    }
    return args;
}

bool stdout_is_terminal() {
    HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (is_console(handle)) return true;
    // Consoles are already accepted above, and a file or other device is no terminal. Only a pipe
    // is worth the look at its name.
    if (::GetFileType(handle) != FILE_TYPE_PIPE) return false;
    // An MSYS or Cygwin terminal is a pipe named like
    // \msys-1888ae32e00d56aa-pty0-to-master.
    alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * 2 * sizeof(wchar_t)];
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return false;
    // FileNameLength counts bytes and the name need not end in a NUL, so the view is built from
    // the length divided by the size of a unit.
    std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    name = name.substr(name.find_last_of(L'\\') + 1);
    const bool prefix = name.starts_with(L"msys-") || name.starts_with(L"cygwin-");
    // Both parts are required, since these environments also use the prefix for pipes that are not
    // terminals.
    return prefix && name.find(L"-pty") != std::wstring_view::npos;
}

std::optional<std::uint16_t> console_text_attributes() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Fails when standard output is redirected to a file or pipe. The caller then gets nullopt, as
    // there are no colours to restore.
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return std::nullopt;
    return static_cast<std::uint16_t>(info.wAttributes);
}

// Takes values in the form console_text_attributes returns, so a saved value can be put back. The
// result of the call is not checked, and without a console nothing changes.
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
