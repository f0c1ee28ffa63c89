// The run operation: selects and orders the cases, runs them on their own
// threads, watches for slow ones and hands every event to the report.
#pragma once

#include <chrono>
#include <cstddef>

#include "runner/report.h"
#include "runner/run_options.h"

namespace runner {

// The environment variable that sets the default number of worker threads.
inline constexpr const char* threads_variable = "LIVE_SUITE_THREADS";

// --test-threads, else the environment default, else the processors, else 1.
// Throws FatalError for an environment default that is not a positive integer.
std::size_t thread_count(const RunOptions& options);

struct RunSettings {
    // How long a case runs before its one warning; tests shorten it.
    std::chrono::steady_clock::duration warn_after = std::chrono::seconds(60);
};

// Answers whether no selected case failed. Throws OutputError, FatalError.
bool run_cases(const RunOptions& options, Registry registry, Report& report,
               const RunSettings& settings = {});

} // namespace runner
