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

// One failed try of a case that was run again (--retries).
struct CaseTry {
    CaseResult result;
    // What the try's failure said: its result's message, else the message of
    // the failure the body raised (empty when it had none).
    std::string message;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string output;
};

struct CompletedCase {
    std::size_t run_id = 0;
    CaseDescriptor descriptor;
    CaseResult result;
    std::optional<std::chrono::nanoseconds> exec_time; // only with time options
    std::string output;                                // captured bytes
    // The message of the failure the body raised, when it raised one.
    std::string failure_message;
    // False when the case asked not to be run again (keep_from_retries).
    bool may_retry = true;
    // With retries: the failed tries before the one above, in order, so this
    // one is try earlier_tries.size() + 1.
    std::vector<CaseTry> earlier_tries;
    // It failed, then passed on a later try (its result may since count as a
    // failure, when flaky cases are asked to).
    bool flaky = false;

    std::size_t try_number() const { return earlier_tries.size() + 1; }
    // This try as an earlier try of a case run again.
    CaseTry as_try() const;
};

// A case's ending with the fields every ending has, the others at their defaults.
CompletedCase completed_case(std::size_t run_id, const CaseDescriptor& descriptor, CaseResult result,
                             std::optional<std::chrono::nanoseconds> exec_time, std::string output);

// The captured output as the reports show it: a failure with a message has
// "note: " and the message appended, with no line break.
std::string shown_output(const CaseResult& result, const std::string& output);

struct TalliedCase {
    CaseDescriptor descriptor;
    std::string output;
    // The shown output of each earlier failed try, in order (with retries).
    std::vector<std::string> earlier_outputs;
    // A flaky case's: its failed tries are shown with the flaky cases, not
    // again among the successes.
    bool earlier_shown_apart = false;
};

// A case that passed on a later try.
struct FlakyCase {
    CaseDescriptor descriptor;
    std::size_t passed_on_try = 0;
    std::vector<std::string> earlier_outputs;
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
    std::vector<FlakyCase> flaky_cases; // in completion order
    // Flaky cases were counted as failed (the flaky-fails setting).
    bool flaky_fails = false;
    bool show_output = false;
    std::chrono::nanoseconds elapsed{0};

    // Counts one result and files the case in its list.
    void record(const CompletedCase& done);
};

} // namespace runner
