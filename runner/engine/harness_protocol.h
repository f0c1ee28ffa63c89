// The files by which a run tells CI systems and distributed build systems
// about itself: that it shards, that it ended normally, and where the cases'
// homes go (the variables and their reader: runner/environment_defaults.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "runner/environment_defaults.h"
#include "runner/run_options.h"

namespace runner {

// Tells the calling system that this program shards: creates the file that
// TEST_SHARD_STATUS_FILE names, or updates its modification time, when the
// run has a shard. Answers the error text when that fails.
std::optional<std::string> touch_shard_status_file(const RunOptions& options, const Environment& env);

// Makes temporary directories (the cases' homes) below TEST_TMPDIR from now
// on, creating it when missing. Answers the error text when it cannot be made.
std::optional<std::string> use_test_tmpdir(const Environment& env);

// The file TEST_PREMATURE_EXIT_FILE names: it exists from the start of the
// run until the run ends normally, so that a run cut short is seen as such.
class PrematureExitMarker {
public:
    // Creates the file when the variable is set. Answers the error text when
    // that fails.
    std::optional<std::string> create(const Environment& env);
    // The run ended normally (passed or failed): the file goes. A failure to
    // remove it is told on standard error.
    void run_ended_normally() noexcept;
    // Nothing here: a run that never said it ended normally leaves the file.

private:
    std::optional<std::filesystem::path> path_;
};

} // namespace runner
