// The run operation: selects and orders the cases, runs them on their own
// threads, watches for slow ones and hands every event to the report.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/environment_defaults.h"
#include "runner/reports/report.h"
#include "runner/run_options.h"

namespace runner {

// --test-threads, else the environment default, else the processors, else 1.
// Throws FatalError for an environment default that is not a positive integer.
std::size_t thread_count(const RunOptions& options, const Environment& env = process_environment());

// What a suite's run-end note may conclude from the run.
struct RunEnd {
    // Every case of the registry was selected (no filter, no skip, none
    // ignored), ran and passed: every check of every case was made.
    bool whole_registry_passed = false;
};

// Called on a case's thread after its body has ended and its failure report
// (if any) was written, while output is still captured: what it prints ends
// the case's captured output.
using CaseEpilogue = void (*)(bool failed);
// Asked once on the main thread after the report's summary (also after a
// fail-fast stop or an error), never in list mode; a non-empty answer goes to
// standard error as one line, outside the report, so every format stays as it is.
using RunEndNote = std::string (*)(const RunEnd& run);

// What a suite adds to a run, and what tests change; set by the suite's entry.
struct RunSettings {
    // How long a case runs before its one warning; tests shorten it (the
    // warning's text still names the slow period).
    std::chrono::steady_clock::duration warn_after = slow_case_period;
    // Where environment defaults come from; tests pass a table of their own.
    Environment environment = process_environment();
    // The suite's own check of its surroundings before any case runs: a text
    // ends the run with "error: " and that text, and status 101.
    std::function<std::optional<std::string>()> environment_refusal;
    // Problems of the registry the suite found while making it (whole lines,
    // "error: " first): after the command line is read (help still prints),
    // listing and running end with them on standard error and status 101.
    std::vector<std::string> registry_errors;
    // The suite's own last words on each case, and on the run (nullptr: none).
    CaseEpilogue case_epilogue = nullptr;
    RunEndNote run_end_note = nullptr;
};

// Answers whether no selected case failed. Throws OutputError, FatalError.
bool run_cases(const RunOptions& options, Registry registry, Report& report,
               const RunSettings& settings = {});

} // namespace runner
