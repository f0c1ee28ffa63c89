// The registry of temporary paths (sandbox homes, replacement files) that an
// interrupt, a fail-fast stop or an error ending the run removes, and the
// retries of those their owners could not remove.
#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct RegisteredDirectory {
    std::filesystem::path path;
    bool left = false; // its owner let go of it but could not remove it
};

struct DirectoryRegistry {
    std::mutex lock;
    std::map<std::uint64_t, RegisteredDirectory> directories;
    std::uint64_t next_id = 1;
    bool closed = false; // the last sweep has run: nothing may stay behind it
};

DirectoryRegistry& directory_registry() {
    static DirectoryRegistry* registry = new DirectoryRegistry; // outlives every thread
    return *registry;
}

// Which paths a sweep tries, and what becomes of them.
enum class Sweep {
    retry_left,  // those their owners left behind; a failure stays registered
    remove_left, // those left behind, for the last time: all leave the registry
    final_sweep, // every one, for the last time; later registrations are refused
};

// Tries the chosen paths under the lock, so that an interrupt's clean-up
// waits for a retry instead of racing it. The removed ones leave the
// registry; the others are answered.
std::vector<UnremovedDirectory> sweep(Sweep kind) noexcept {
    const bool only_left = kind != Sweep::final_sweep;
    const bool forget = kind != Sweep::retry_left;
    std::vector<UnremovedDirectory> unremoved;
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    if (kind == Sweep::final_sweep)
        registry.closed = true;
    for (auto entry = registry.directories.begin(); entry != registry.directories.end();) {
        if (only_left && !entry->second.left) {
            ++entry;
            continue;
        }
        auto error = remove_tree_reporting(entry->second.path);
        if (error) {
            try {
                unremoved.push_back({entry->second.path, std::move(*error)});
            } catch (...) {
                // Out of memory: this one goes untold.
            }
        }
        if (!error || forget)
            entry = registry.directories.erase(entry);
        else
            ++entry;
    }
    return unremoved;
}

} // namespace

std::uint64_t register_directory(const std::filesystem::path& dir) {
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    if (registry.closed) {
        // Too late for the last sweep: it goes now, and its owner stops.
        remove_tree(dir);
        throw OsError(stopped_error());
    }
    const std::uint64_t id = registry.next_id++;
    registry.directories.emplace(id, RegisteredDirectory{dir});
    return id;
}

RegisteredDirectoryId create_registered_temp_dir() {
    auto& registry = directory_registry();
    // Created under the lock: no sweep can come between making it and
    // registering it.
    std::lock_guard guard(registry.lock);
    if (registry.closed)
        throw OsError(stopped_error());
    std::filesystem::path path = create_private_temp_dir();
    const std::uint64_t id = registry.next_id++;
    try {
        registry.directories.emplace(id, RegisteredDirectory{path});
    } catch (...) {
        remove_tree(path);
        throw;
    }
    return {std::move(path), id};
}

void unregister_directory(std::uint64_t id) noexcept {
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    registry.directories.erase(id);
}

void leave_directory(std::uint64_t id) noexcept {
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    const auto entry = registry.directories.find(id);
    if (entry != registry.directories.end()) entry->second.left = true;
}

void retry_left_directories() noexcept { sweep(Sweep::retry_left); }

std::vector<UnremovedDirectory> remove_left_directories() noexcept {
    return sweep(Sweep::remove_left);
}

std::vector<UnremovedDirectory> remove_registered_directories() noexcept {
    return sweep(Sweep::final_sweep);
}

std::string unremoved_warning(const UnremovedDirectory& directory) {
    return "warning: could not remove the temporary directory " + path_text(directory.path) + ": " +
           directory.error.display() + "\n";
}

void warn_unremoved(const std::vector<UnremovedDirectory>& directories) noexcept {
    for (const auto& directory : directories) {
        try {
            (void)write_stderr(unremoved_warning(directory));
        } catch (...) {
            // Out of memory: nothing more can be told.
        }
    }
}

} // namespace platform
