// ReplacementFile on Windows: a new file created beside the target, written,
// flushed, then moved over the target with a replacing rename.
#include <windows.h>

#include <algorithm>

#include <utility>

#include "platform/platform.h"
#include "platform/fresh_name.h"
#include "platform/win32_support.h"

namespace platform {
namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A reader that holds the target open without delete sharing (a viewer, a
// virus scanner) makes the rename fail for as long as it holds it: tried
// again for about a second, then the system's error is answered.
DWORD replacing_rename(const std::wstring& from, const std::wstring& to) {
    constexpr int attempts = 20;
    constexpr DWORD pause_ms = 50;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
             error != ERROR_LOCK_VIOLATION) ||
            attempt == attempts)
            return error;
        ::Sleep(pause_ms);
    }
}

} // namespace

ReplacementFile::ReplacementFile(const std::filesystem::path& target) : target_(target) {
    // A read-only target is refused now rather than at the final rename.
    const DWORD attributes = ::GetFileAttributesW(win32::full_path(target.wstring()).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        win32::throw_os_error(ERROR_ACCESS_DENIED);
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 64 && error == ERROR_FILE_EXISTS; ++attempt) {
        std::filesystem::path candidate =
            directory / (L"." + target.filename().wstring() + L".new-" + text_path(fresh_name_part()).wstring());
        const std::wstring wide = candidate.wstring();
        // Delete sharing: an interrupt's clean-up may remove it while a case
        // still writes it.
        HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temporary_ = std::move(candidate);
            handle_ = reinterpret_cast<std::intptr_t>(handle);
            return;
        }
        error = ::GetLastError();
    }
    win32::throw_os_error(error);
}

void ReplacementFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr))
            win32::throw_last_error();
        bytes.remove_prefix(written);
    }
}

void ReplacementFile::commit() {
    HANDLE handle = as_handle(std::exchange(handle_, -1));
    DWORD error = 0;
    if (!::FlushFileBuffers(handle)) error = ::GetLastError();
    if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
    if (error == 0) {
        const std::wstring from = win32::full_path(temporary_.wstring());
        const std::wstring to = win32::full_path(target_.wstring());
        error = replacing_rename(from, to);
    }
    if (error != 0) {
        abandon();
        win32::throw_os_error(error);
    }
    temporary_.clear();
}

void ReplacementFile::abandon() noexcept {
    if (handle_ != -1) ::CloseHandle(as_handle(std::exchange(handle_, -1)));
    if (!temporary_.empty()) {
        ::DeleteFileW(win32::full_path(temporary_.wstring()).c_str());
        temporary_.clear();
    }
}

} // namespace platform
