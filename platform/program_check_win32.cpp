// Why a program path cannot be started, told from the file system (Windows).
#include <windows.h>

#include "platform/process.h"
#include "platform/win32_support.h"

namespace platform {

// Looks up the attributes of the path's full form and turns a failure, a directory or an overlong
// path into a phrase; an empty optional means no reason was found here. The length note is built
// first because it either extends another reason or, for an existing file, becomes the reason
// itself.
std::optional<std::string> program_start_problem(const std::string& program) {
    if (program.empty()) return "the path is empty";
    const auto wide = win32::to_wide(program);
    if (!wide) return "the path is not valid text";
    const std::wstring full = win32::full_path(*wide);
    // Without long-path support in the system, names from MAX_PATH on fail
    // as if the file were missing.
    const std::string length_note =
        full.size() >= MAX_PATH
            ? " its full form is " + std::to_string(full.size()) +
                  " characters long, beyond the classic limit of " + std::to_string(MAX_PATH - 1) +
                  " characters that this system still holds to for starting programs (Windows 10 "
                  "and later lift it with LongPathsEnabled)"
            : "";
    const DWORD attributes = ::GetFileAttributesW(win32::long_path_form(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Saved at once, since the .exe probe below makes another system call that can overwrite
        // the last error.
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            // For C:\bin\tool this asks about C:\bin\tool.exe.
            if (::GetFileAttributesW(win32::long_path_form(full + L".exe").c_str()) !=
                INVALID_FILE_ATTRIBUTES)
                return "nothing is at that path, but the same path with .exe is: name the tool "
                       "with its extension" + (length_note.empty() ? "" : ";" + length_note);
            return "nothing is at that path" + (length_note.empty() ? "" : ";" + length_note);
        }
        if (error == ERROR_ACCESS_DENIED)
            return "it cannot be read by this user (access denied)" +
                   (length_note.empty() ? "" : ";" + length_note);
        if (!length_note.empty()) return "the path cannot be used:" + length_note;
        return std::nullopt;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a directory";
    // With MAX_PATH at 260, a full form of 260 characters is reported here, while one of 259 has
    // an empty note and yields no reason.
    if (!length_note.empty()) return "it exists, but" + length_note;
    return std::nullopt;
}

// No signals end a program here: a crash is an exit code.
std::string signal_description(int number) { return "signal " + std::to_string(number); }

} // namespace platform
