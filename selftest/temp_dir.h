// A private temporary directory for one test, removed with everything in it.
#pragma once

#include <filesystem>

#include "platform/platform.h"

namespace selftest {

class TempDir {
public:
    TempDir() : path_(platform::create_private_temp_dir()) {}
    ~TempDir() { platform::remove_tree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace selftest
