// The environment variables the runner reads (the report files' are in their
// format rows, runner/reports/make_report.h), and their readers. Each is read
// only at the moment its caller stands for; a value that is not valid text
// counts as absent everywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runner/fatal_error.h"
#include "runner/run_options.h"

namespace runner {

inline constexpr const char* capture_off_variable = "LIVE_SUITE_NO_CAPTURE";
inline constexpr const char* threads_variable = "LIVE_SUITE_THREADS";
inline constexpr const char* shuffle_variable = "LIVE_SUITE_SHUFFLE";
inline constexpr const char* shuffle_seed_variable = "LIVE_SUITE_SHUFFLE_SEED";
inline constexpr const char* unit_time_variable = "LIVE_SUITE_UNIT_TIME";
inline constexpr const char* integration_time_variable = "LIVE_SUITE_INTEGRATION_TIME";
inline constexpr const char* doc_time_variable = "LIVE_SUITE_DOC_TIME";
inline constexpr const char* experimental_build_variable = "LIVE_SUITE_EXPERIMENTAL_BUILD";
inline constexpr const char* retries_variable = "LIVE_SUITE_RETRIES";
inline constexpr const char* flaky_fails_variable = "LIVE_SUITE_FLAKY_FAILS";
// The time limit for each run of the tool under test (runner/case.h).
inline constexpr const char* tool_timeout_variable = "LIVE_SUITE_TOOL_TIMEOUT";
// A run that selects no case fails (runner/engine/empty_selection.h).
inline constexpr const char* fail_on_no_match_variable = "LIVE_SUITE_FAIL_ON_NO_MATCH";

// The variables by which CI systems and distributed build systems drive a
// test program: its shard, the files that tell them it shards and that it
// ended normally, where its JUnit document and temporary files go, and the
// user's filter. Each is acted on only when set to a non-empty text.
inline constexpr const char* total_shards_variable = "TEST_TOTAL_SHARDS";
inline constexpr const char* shard_index_variable = "TEST_SHARD_INDEX";
inline constexpr const char* shard_status_file_variable = "TEST_SHARD_STATUS_FILE";
inline constexpr const char* xml_output_file_variable = "XML_OUTPUT_FILE";
inline constexpr const char* test_tmpdir_variable = "TEST_TMPDIR";
inline constexpr const char* premature_exit_file_variable = "TEST_PREMATURE_EXIT_FILE";
inline constexpr const char* test_only_variable = "TESTBRIDGE_TEST_ONLY";

// The most retries asked for: a case failing for good is run at most this
// many more times.
inline constexpr unsigned max_retries = 100;

// Looks a variable up; tests pass a table of their own.
using Environment = std::function<platform::EnvValue(std::string_view)>;
Environment process_environment();

// A calling system's variable: its value when it is set to a non-empty,
// valid text.
std::optional<std::string> protocol_value(const Environment& env, const char* variable);

// Any value but "0" turns capture off.
bool capture_off_default(const Environment& env);
// Any value but "0" turns shuffling on.
bool shuffle_default(const Environment& env);
// Throws EnvironmentDefaultError for a value that is not an unsigned 64-bit number.
std::optional<std::uint64_t> shuffle_seed_default(const Environment& env);
// Thresholds of the three kinds, each from its variable or its built-in
// default. Throws EnvironmentDefaultError for a malformed value.
TimeOptions time_options_default(const Environment& env, bool fail_on_excess);
// Throws EnvironmentDefaultError for a value that is not a positive integer.
std::optional<std::size_t> thread_count_default(const Environment& env);
// Throws EnvironmentDefaultError for a value that is not a number from 0 to max_retries.
std::optional<unsigned> retries_default(const Environment& env);
// Any value but "0" counts a flaky case as failed.
bool flaky_fails_default(const Environment& env);
// Whole seconds, a positive integer; unset means no limit. Throws EnvironmentDefaultError
// for any other value.
std::optional<std::chrono::seconds> tool_timeout_default(const Environment& env);
// Any value but "0" or empty: a run that selects no case fails (status 101).
bool fail_on_no_match(const Environment& env);
// The experimental-options switch is accepted only when this is set.
bool experimental_build(const Environment& env);

// Every default above by its variable, with a check that reads it as a run
// would and drops the value (throwing EnvironmentDefaultError where the reader does):
// whoever must meet every reader (the fuzz target) takes this list.
struct DefaultVariable {
    const char* variable;
    void (*check)(const Environment& env);
};
std::span<const DefaultVariable> default_variables();

} // namespace runner
