// Where temporary directories are made: the system's directory, or the one
// the run was given (a harness's private directory for the test).
#include "platform/platform.h"
#include "platform/temp_directory.h"

#include <mutex>

namespace platform {
namespace {

std::mutex chosen_lock;
std::filesystem::path chosen; // empty: the system's

} // namespace

std::filesystem::path temp_directory() {
    {
        const std::lock_guard<std::mutex> hold(chosen_lock);
        if (!chosen.empty())
            return chosen;
    }
    return system_temp_directory();
}

void set_temp_directory(std::filesystem::path dir) {
    const std::lock_guard<std::mutex> hold(chosen_lock);
    chosen = std::move(dir);
}

} // namespace platform
