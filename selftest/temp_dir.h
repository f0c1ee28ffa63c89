// A private temporary directory for one test, removed with everything in it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

#include <optional>

#include <stdlib.h>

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

// A temporary directory of the test's own as the process's temporary
// directory (TMPDIR; TMP and TEMP on Windows) while it lives: a test that
// looks at what the temporary directory holds sees only its own entries,
// whatever tests run beside it.
class OwnTempRoot {
public:
    OwnTempRoot() {
        for (auto& variable : variables_) {
            variable.saved = read(variable.name);
            write(variable.name, dir_.path().native().c_str());
        }
    }
    ~OwnTempRoot() {
        for (const auto& variable : variables_)
            write(variable.name, variable.saved ? variable.saved->c_str() : nullptr);
    }
    OwnTempRoot(const OwnTempRoot&) = delete;
    OwnTempRoot& operator=(const OwnTempRoot&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    using Text = std::filesystem::path::string_type;
    using Char = Text::value_type;
    struct Variable {
        const Char* name;
        std::optional<Text> saved;
    };
#ifdef _WIN32
    static std::optional<Text> read(const Char* name) {
        const wchar_t* value = ::_wgetenv(name);
        if (value == nullptr) return std::nullopt;
        return Text(value);
    }
    // The runtime passes it on to the system's environment, where the
    // temporary directory is looked up; "NAME=" removes it.
    static void write(const Char* name, const Char* value) {
        ::_wputenv((Text(name) + L"=" + (value != nullptr ? value : L"")).c_str());
    }
    Variable variables_[2] = {{L"TMP", {}}, {L"TEMP", {}}};
#else
    static std::optional<Text> read(const Char* name) {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return Text(value);
    }
    static void write(const Char* name, const Char* value) {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    Variable variables_[1] = {{"TMPDIR", {}}};
#endif
    TempDir dir_; // made in the temporary directory the test was started with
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
