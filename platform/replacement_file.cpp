// The portable half of ReplacementFile; each system's file has the rest
// (replacement_file_posix.cpp, replacement_file_win32.cpp).
#include "platform/platform.h"

#include <utility>

namespace platform {

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)),
      handle_(std::exchange(other.handle_, -1)) {
    other.temporary_.clear();
}

ReplacementFile::~ReplacementFile() { abandon(); }

void replace_file(const std::filesystem::path& target, std::string_view bytes) {
    ReplacementFile file(target);
    file.write(bytes);
    file.commit();
}

} // namespace platform
