// The run operation: selects and orders the cases, runs them on their own
// threads, watches for slow ones and hands every event to the report.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "runner/environment_defaults.h"
#include "runner/reports/report.h"
#include "runner/run_options.h"

namespace runner {

// --test-threads, else the environment default, else the processors, else 1.
// Throws FatalError for an environment default that is not a positive integer.
std::size_t thread_count(const RunOptions& options, const Environment& env = process_environment());

struct RunSettings {
    // How long a case runs before its one warning; tests shorten it.
    std::chrono::steady_clock::duration warn_after = std::chrono::seconds(60);
    // Where environment defaults come from; tests pass a table of their own.
    Environment environment = process_environment();
    // The suite's own check of its surroundings before any case runs: a text
    // ends the run with "error: " and that text, and status 101.
    std::function<std::optional<std::string>()> environment_refusal;
};

// Answers whether no selected case failed. Throws OutputError, FatalError.
bool run_cases(const RunOptions& options, Registry registry, Report& report,
               const RunSettings& settings = {});

} // namespace runner
