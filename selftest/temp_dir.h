// A private temporary directory for one test, removed with everything in it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifndef _WIN32
#include <stdlib.h>
#endif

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

// The same, on a memory file system when the machine has one (/dev/shm): for
// tests that make and remove 100,000 entries, which a disk that discards
// every freed block turns from a second into minutes.
class FastTempDir {
public:
    FastTempDir() : path_(make()) {}
    ~FastTempDir() { platform::remove_tree(path_); }
    FastTempDir(const FastTempDir&) = delete;
    FastTempDir& operator=(const FastTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path make() {
        std::error_code ec;
#ifdef _WIN32
        // Under Wine the host's memory file system is on drive Z:.
        const std::filesystem::path shm = L"Z:\\dev\\shm";
        if (std::filesystem::is_directory(shm, ec)) {
            // A fresh random name, drawn where the platform draws them.
            for (int attempt = 0; attempt < 100; ++attempt) {
                const auto drawn = platform::create_private_temp_dir();
                platform::remove_tree(drawn);
                const auto path = shm / drawn.filename();
                if (std::filesystem::create_directory(path, ec)) return path;
            }
        }
#else
        if (std::filesystem::is_directory("/dev/shm", ec)) {
            std::string name = "/dev/shm/live-selftest-XXXXXX";
            if (::mkdtemp(name.data()) != nullptr) return name;
        }
#endif
        return platform::create_private_temp_dir();
    }

    std::filesystem::path path_;
};

// The names directly inside `dir`, sorted.
inline std::vector<std::string> sorted_names(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace selftest
