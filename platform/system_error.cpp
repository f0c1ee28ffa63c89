// The portable half of SystemError and OsError: the forms every report shows.
// Each OS file supplies from_code (its own kinds and messages).
#include "platform/platform.h"

namespace platform {

std::string SystemError::debug() const {
    std::string quoted;
    quoted.reserve(message.size() + 2);
    quoted += '"';
    for (char c : message) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return "SystemError { code: " + std::to_string(code) + ", kind: " + kind +
           ", message: " + quoted + " }";
}

std::string SystemError::display() const {
    return message + " (os error " + std::to_string(code) + ")";
}

OsError::OsError(SystemError error)
    : std::runtime_error(error.display()), error_(std::move(error)) {}

} // namespace platform
