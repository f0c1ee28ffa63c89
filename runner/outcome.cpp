/*
 * Builds completed cases, files them in the run's tally and picks the time threshold for a case's
 * kind. A completed case keeps its captured output as it was; the failure message is joined on
 * only when the case is recorded, through shown_output. Recording moves a counter and a list
 * together and does not look for duplicates, so a case recorded twice is counted twice.
 */
#include "runner/outcome.h"

#include "runner/run_options.h"

namespace runner {

CompletedCase completed_case(std::size_t run_id, const CaseDescriptor& descriptor, CaseResult result,
                             std::optional<std::chrono::nanoseconds> exec_time, std::string output) {
    CompletedCase done;
    done.run_id = run_id;
    done.descriptor = descriptor;
    done.result = std::move(result);
    done.exec_time = exec_time;
    done.output = std::move(output);
    return done;
}

CaseTry CompletedCase::as_try() const {
    // The result's own message wins; any other kind falls back on the message the body raised,
    // which may be empty.
    const bool own_message = result.kind == ResultKind::failed_with_message;
    return {result, own_message ? result.message : failure_message, exec_time, output};
}

std::string shown_output(const CaseResult& result, const std::string& output) {
    if (result.kind == ResultKind::failed_with_message)
        return output + "note: " + result.message;
    return output;
}

void Tally::record(const CompletedCase& done) {
    TalliedCase entry{done.descriptor, done.output, {}};
    for (const CaseTry& earlier : done.earlier_tries)
        entry.earlier_outputs.push_back(shown_output(earlier.result, earlier.output));
    // The earlier outputs are copied here because the switch below moves entry away. Two failed
    // tries before the pass give try number 3.
    if (done.flaky)
        flaky_cases.push_back({done.descriptor, done.try_number(), entry.earlier_outputs});
    switch (done.result.kind) {
    case ResultKind::passed:
        ++passed;
        entry.earlier_shown_apart = done.flaky;
        successes.push_back(std::move(entry));
        break;
    case ResultKind::failed:
        ++failed;
        failures.push_back(std::move(entry));
        break;
    case ResultKind::failed_with_message:
        ++failed;
        entry.output = shown_output(done.result, done.output);
        failures.push_back(std::move(entry));
        break;
    case ResultKind::ignored:
        ++ignored;
        ignored_cases.push_back(std::move(entry));
        break;
    // Counted as failed but listed apart, so failed is the sizes of failures and time_failures
    // together.
    case ResultKind::time_limit_exceeded:
        ++failed;
        time_failures.push_back(std::move(entry));
        break;
    }
}

TimeThreshold TimeOptions::for_kind(CaseKind kind) const {
    switch (kind) {
    case CaseKind::unit:
        return unit;
    case CaseKind::integration:
        return integration;
    case CaseKind::doc_example:
        return doc_example;
    case CaseKind::unknown:
        break;
    }
    // Reached for an unknown kind, which gets these fixed values whatever the options hold.
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

} // namespace runner
