#include "runner/engine/harness_protocol.h"

#include "platform/platform.h"

namespace runner {
namespace {

std::string file_error(const char* what, const std::filesystem::path& path, const char* variable,
                       const platform::SystemError& error) {
    return std::string(what) + " " + platform::path_text(path) + " (" + variable + "): " + error.display();
}

// Creates the file, or sets its modification time; answers the error text
// when that fails.
std::optional<std::string> touch_named_file(const std::filesystem::path& path, const char* what,
                                            const char* variable) {
    try {
        platform::touch_file(path);
    } catch (const platform::OsError& error) {
        return file_error(what, path, variable, error.error());
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> touch_shard_status_file(const RunOptions& options, const Environment& env) {
    const auto value = protocol_value(env, shard_status_file_variable);
    if (!options.shard || !value)
        return std::nullopt;
    return touch_named_file(platform::text_path(*value), "cannot create the shard status file",
                            shard_status_file_variable);
}

std::optional<std::string> use_test_tmpdir(const Environment& env) {
    const auto value = protocol_value(env, test_tmpdir_variable);
    if (!value)
        return std::nullopt;
    const std::filesystem::path dir = platform::text_path(*value);
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(dir, ignored);
    try {
        platform::create_directories(dir);
        platform::set_temp_directory(absolute.empty() ? dir : absolute);
        // One home made and removed now: a directory where none can be made
        // (read-only, say) ends the run here, not in every case.
        platform::remove_tree(platform::create_private_temp_dir());
    } catch (const platform::OsError& error) {
        return file_error("cannot make the cases' homes below", dir, test_tmpdir_variable, error.error());
    }
    return std::nullopt;
}

std::optional<std::string> PrematureExitMarker::create(const Environment& env) {
    const auto value = protocol_value(env, premature_exit_file_variable);
    if (!value)
        return std::nullopt;
    const std::filesystem::path path = platform::text_path(*value);
    if (auto error = touch_named_file(path, "cannot create the premature-exit file", premature_exit_file_variable))
        return error;
    path_ = path;
    return std::nullopt;
}

void PrematureExitMarker::run_ended_normally() noexcept {
    if (!path_)
        return;
    try {
        platform::remove_file(*path_);
    } catch (const platform::OsError& error) {
        (void)platform::write_stderr("warning: " + file_error("could not remove the premature-exit file", *path_,
                                                              premature_exit_file_variable, error.error()) +
                                     "\n");
    } catch (...) {
    }
    path_.reset();
}

} // namespace runner
