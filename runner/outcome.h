// Case results, completed cases and the outcome tally of a run.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/case.h"

namespace runner {

enum class ResultKind { passed, failed, failed_with_message, ignored, time_limit_exceeded };

struct CaseResult {
    ResultKind kind = ResultKind::passed;
    std::string message; // with failed_with_message

    bool is_failure() const {
        return kind == ResultKind::failed || kind == ResultKind::failed_with_message ||
               kind == ResultKind::time_limit_exceeded;
    }
};

// A selected case: the registry's descriptor, its ignore flag possibly
// cleared by the ignored-case policy, and its place in the selection.
struct SelectedCase {
    std::size_t run_id = 0;
    CaseDescriptor descriptor;
};

struct CompletedCase {
    std::size_t run_id = 0;
    CaseDescriptor descriptor;
    CaseResult result;
    std::optional<std::chrono::nanoseconds> exec_time; // only with time options
    std::string output;                                // captured bytes
};

struct TalliedCase {
    CaseDescriptor descriptor;
    std::string output;
};

struct Tally {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
    std::vector<TalliedCase> failures;
    std::vector<TalliedCase> time_failures;
    std::vector<TalliedCase> successes;
    std::vector<TalliedCase> ignored_cases;
    bool show_output = false;
    std::chrono::nanoseconds elapsed{0};

    // Counts one result and files the case in its list.
    void record(const CompletedCase& done);
};

} // namespace runner
