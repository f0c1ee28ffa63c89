// The variables by which CI systems and distributed build systems drive a
// test program: its shard, the files that tell them it shards and that it
// ended normally, where its JUnit document and temporary files go, and the
// user's filter. Each is acted on only when set to a non-empty text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "runner/environment_defaults.h"
#include "runner/run_options.h"

namespace runner {

inline constexpr const char* total_shards_variable = "TEST_TOTAL_SHARDS";
inline constexpr const char* shard_index_variable = "TEST_SHARD_INDEX";
inline constexpr const char* shard_status_file_variable = "TEST_SHARD_STATUS_FILE";
inline constexpr const char* xml_output_file_variable = "XML_OUTPUT_FILE";
inline constexpr const char* test_tmpdir_variable = "TEST_TMPDIR";
inline constexpr const char* premature_exit_file_variable = "TEST_PREMATURE_EXIT_FILE";
inline constexpr const char* test_only_variable = "TESTBRIDGE_TEST_ONLY";

// The variable's value when it is set to a non-empty, valid text.
std::optional<std::string> protocol_value(const Environment& env, const char* variable);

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
