// The system's own temporary-files directory, implemented per OS; the
// portable temp_directory() answers it unless the run chose another.
#pragma once

#include <filesystem>

namespace platform {

std::filesystem::path system_temp_directory();

} // namespace platform
