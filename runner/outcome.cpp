#include "runner/outcome.h"

#include "runner/run_options.h"

namespace runner {

void Tally::record(const CompletedCase& done) {
    TalliedCase entry{done.descriptor, done.output};
    switch (done.result.kind) {
    case ResultKind::passed:
        ++passed;
        successes.push_back(std::move(entry));
        break;
    case ResultKind::failed:
        ++failed;
        failures.push_back(std::move(entry));
        break;
    case ResultKind::failed_with_message:
        ++failed;
        entry.output += "note: " + done.result.message;
        failures.push_back(std::move(entry));
        break;
    case ResultKind::ignored:
        ++ignored;
        ignored_cases.push_back(std::move(entry));
        break;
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
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

} // namespace runner
