// The environment variables that supply run-option defaults, and their
// readers. Each is read only at the moment its caller stands for; a value that
// is not valid text counts as absent everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/platform.h"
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

// The most retries asked for: a case failing for good is run at most this
// many more times.
inline constexpr unsigned max_retries = 100;

// Looks a variable up; tests pass a table of their own.
using Environment = std::function<platform::EnvValue(std::string_view)>;
Environment process_environment();

// Any value but "0" turns capture off.
bool capture_off_default(const Environment& env);
// Any value but "0" turns shuffling on.
bool shuffle_default(const Environment& env);
// Throws FatalError for a value that is not an unsigned 64-bit number.
std::optional<std::uint64_t> shuffle_seed_default(const Environment& env);
// Thresholds of the three kinds, each from its variable or its built-in
// default. Throws FatalError for a malformed value.
TimeOptions time_options_default(const Environment& env, bool fail_on_excess);
// Throws FatalError for a value that is not a positive integer.
std::optional<std::size_t> thread_count_default(const Environment& env);
// Throws FatalError for a value that is not a number from 0 to max_retries.
std::optional<unsigned> retries_default(const Environment& env);
// Any value but "0" counts a flaky case as failed.
bool flaky_fails_default(const Environment& env);
// The experimental-options switch is accepted only when this is set.
bool experimental_build(const Environment& env);

} // namespace runner
