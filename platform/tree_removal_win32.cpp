// Removal of a directory tree on Windows, without recursion and without
// following links or junctions out of the tree.
#include "platform/platform.h"
#include "platform/win32_support.h"

#include <vector>

namespace platform {

using namespace win32;

namespace {

// Answers whether it went (the system's error is then the last error).
bool delete_entry(const std::wstring& path, DWORD attributes) noexcept {
    const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
    auto remove = [&] {
        return directory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    };
    if (remove()) return true;
    if (::GetLastError() == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        return remove();
    }
    return false;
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

} // namespace

void remove_tree(const std::filesystem::path& dir) noexcept {
    try {
        const std::wstring path = dir.wstring();
        if (!path.empty()) remove_directory_tree(long_path(path));
    } catch (...) {
    }
}

std::optional<SystemError> remove_tree_reporting(const std::filesystem::path& dir) noexcept {
    try {
        const std::wstring path = long_path(dir.wstring());
        const DWORD attributes = attributes_of(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A file (a golden or report temporary, opened with delete
            // sharing): marked for removal even while a case still writes
            // it, it goes as its writer lets go.
            if (delete_entry(path, attributes) || ::GetLastError() == ERROR_FILE_NOT_FOUND)
                return std::nullopt;
            return SystemError::from_code(static_cast<int>(::GetLastError()));
        }
    } catch (...) {
        return SystemError{ERROR_NOT_ENOUGH_MEMORY, {}, {}};
    }
    remove_tree(dir);
    try {
        if (!path_exists(dir)) return std::nullopt;
        // The walk keeps no errors; asking once more for the top directory
        // gives the reason that matters (in use, not empty, denied).
        const std::wstring path = long_path(dir.wstring());
        DWORD code = ERROR_DIR_NOT_EMPTY;
        if (!::RemoveDirectoryW(path.c_str())) code = ::GetLastError();
        else return std::nullopt;
        return SystemError::from_code(static_cast<int>(code));
    } catch (...) {
        return SystemError{ERROR_NOT_ENOUGH_MEMORY, {}, {}};
    }
}

} // namespace platform
