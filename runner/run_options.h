// The run options: what the command line (and a few environment defaults)
// decided about selection, scheduling and reporting.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/case.h"

namespace runner {

enum class IgnoredPolicy { skip_ignored, include_ignored, only_ignored };
enum class ColourPolicy { automatic, always, never };
// Standard output offers the first four; html is a report file only.
enum class ReportFormat { pretty, terse, json, junit, html };

// A case still running after this long is told about once, as slow.
inline constexpr std::chrono::seconds slow_case_period{60};

struct TimeThreshold {
    std::chrono::milliseconds warn;
    std::chrono::milliseconds critical;
};

struct TimeOptions {
    bool fail_on_excess = false; // --ensure-time
    TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    TimeThreshold doc_example{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // The unknown kind has fixed thresholds of its own.
    TimeThreshold for_kind(CaseKind kind) const;
};

// One part of a run split over several processes (machines, CI jobs): the
// selected cases whose names hash into part `index` of `total` (index < total).
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t total = 1;
};

struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip_filters;
    // The calling system's own filters (TESTBRIDGE_TEST_ONLY): a case must
    // match one of them as well as the command line's. Set but empty (the
    // variable held only commas): no case matches.
    std::optional<std::vector<std::string>> harness_filters;
    IgnoredPolicy ignored = IgnoredPolicy::skip_ignored;
    bool exclude_expected_failures = false;
    bool run_cases = true;
    bool run_benchmarks = false;
    bool force_in_process = false;
    bool fail_fast = false;
    // How many more times a failed case is run (--retries, else its
    // environment default); 0: never.
    unsigned retries = 0;
    // A case that passes only on a retry counts as failed.
    bool flaky_fails = false;
    std::optional<std::filesystem::path> log_file;
    bool capture_off = false;
    std::optional<std::size_t> thread_count;
    ColourPolicy colour = ColourPolicy::automatic;
    ReportFormat format = ReportFormat::pretty;
    bool show_output = false;
    std::optional<TimeOptions> time;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    // --shard, else TEST_SHARD_INDEX and TEST_TOTAL_SHARDS; none: every case.
    std::optional<Shard> shard;
    // -X experimental was accepted.
    bool experimental = false;
    // A malformed default that only a run reads (retries, shuffle seed, time
    // thresholds): the run ends with it once it has started, the
    // premature-exit file made; a listing never reads it.
    std::optional<std::string> run_default_error;
    std::string run_default_variable; // the variable it names; empty: none
};

} // namespace runner
