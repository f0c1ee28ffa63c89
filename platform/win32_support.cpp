// The Windows platform layer's shared helpers: text conversions, system
// errors and handles.
#include "platform/platform.h"
#include "platform/win32_support.h"

#include <iterator>

namespace platform {
namespace win32 {

namespace {

// ---- text ---------------------------------------------------------------------

bool valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The end check comes first, so a high half in last place never reads past the view.
            // D83D DE00 passes; D83D followed by 0041 does not.
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // Step over the low half just checked; left to the loop, it would be taken for an
            // unpaired one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// ---- errors ---------------------------------------------------------------------

std::string error_message(DWORD code) {
    wchar_t buffer[2048];
    // No arguments are passed for the message's inserts, so they must be ignored. On failure the
    // length is 0, which leaves the view empty and leads to the numbered fallback at the end.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
        static_cast<DWORD>(std::size(buffer)), nullptr);
    std::wstring_view text(buffer, length);
    // System messages usually end in a line break, which would otherwise land in the middle of a
    // caller's own text.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    if (auto utf8 = to_utf8(text); utf8 && !utf8->empty()) return *utf8;
    return "Unknown error " + std::to_string(code);
}

// Several codes share a kind, so a reader sees "NotFound" whether a file, a drive or a network
// name was missing. A code that is not listed still gets a kind, "Uncategorized".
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

} // namespace

std::optional<std::wstring> to_wide(std::string_view text) {
    // The system call treats a length of 0 as an error, which would make empty text look like
    // invalid UTF-8.
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    // The first call measures and the second fills, so both need the same flags and size. Since
    // the size is explicit, no terminator is counted and a NUL inside the text is converted like
    // other characters.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                                             nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> to_utf8(std::wstring_view text) {
    // With flags of 0 the conversion replaces an unpaired surrogate instead of failing, so the
    // strictness rests on this check.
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

[[noreturn]] void throw_os_error(DWORD code) {
    throw OsError(SystemError::from_code(static_cast<int>(code)));
}

// Call this straight after the call that failed: another system call in between may overwrite the
// code.
[[noreturn]] void throw_last_error() { throw_os_error(::GetLastError()); }

[[noreturn]] void throw_refusal(DWORD code, std::string message) {
    // The code and its kind stay those of the system; the message alone is replaced.
    SystemError error = SystemError::from_code(static_cast<int>(code));
    error.message = std::move(message);
    throw OsError(std::move(error));
}

std::wstring wide_or_refuse(std::string_view text, const char* what) {
    auto wide = to_wide(text);
    if (!wide) throw_refusal(ERROR_NO_UNICODE_TRANSLATION, std::string(what) + " is not valid UTF-8");
    return *wide;
}

// ---- handles and paths -----------------------------------------------------------

void close_handle(HANDLE& handle) noexcept {
    // Win32 functions report a missing handle as either of these two values, so neither is closed.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    // Cleared through the reference, so a second call on the same variable does nothing.
    handle = nullptr;
}

std::wstring full_path(const std::wstring& path) {
    // Without a buffer the call returns the size with the terminator, 5 for C:\a; the second call
    // returns the length without it, 4.
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // A result that reaches `needed` is again a required size, not a length: the full path grew
    // between the calls, as it can when the current directory changes.
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return full;
}

std::wstring long_path_form(const std::wstring& full) {
    // MAX_PATH counts the terminator, so 259 characters still fit and 260 do not.
    if (full.size() < MAX_PATH || full.starts_with(L"\\\\?\\")) return full;
    if (full.size() > 2 && full[1] == L':' && (full[2] == L'\\' || full[2] == L'/'))
        return L"\\\\?\\" + full;
    // The share's own two leading backslashes are dropped: \\server\share\x becomes
    // \\?\UNC\server\share\x.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return full;
}

} // namespace win32

// ---- SystemError / OsError ---------------------------------------------------------

SystemError SystemError::from_code(int code) {
    SystemError e;
    e.code = code;
    e.kind = win32::error_kind(static_cast<DWORD>(code));
    e.message = win32::error_message(static_cast<DWORD>(code));
    return e;
}

} // namespace platform
