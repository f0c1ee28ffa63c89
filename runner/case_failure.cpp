/*
 * Builds a failure completely at the moment it is raised: the constructor stores the check's
 * message, appends what the installed notes source returns, and takes a backtrace if the
 * environment asks for one. The source is atomic because case threads read it.
 */
#include "runner/case_failure.h"

#include <atomic>
#include <utility>

#include "platform/platform.h"

namespace runner {

namespace {
std::atomic<FailureNotesSource> notes_source{nullptr};
} // namespace

void set_failure_notes_source(FailureNotesSource source) noexcept { notes_source = source; }

bool backtraces_wanted() {
    const auto value = platform::env_var(backtrace_variable);
    return value.state == platform::EnvValue::State::set && value.value != "0";
}

CaseFailure::CaseFailure(std::string message, std::source_location where, std::string notes)
    : message_(std::move(message)), notes_(std::move(notes)), where_(where) {
    // The parameter has been moved from by now, so the source must be given the member.
    if (const FailureNotesSource source = notes_source.load())
        notes_ += source(message_);
    if (backtraces_wanted())
        backtrace_ = platform::current_backtrace();
}

std::string location_text(const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
           std::to_string(where.column());
}

// A place set by move_to wins over the check's own source location.
std::string CaseFailure::location() const { return place_.empty() ? location_text(where_) : place_; }

const char* CaseFailure::what() const noexcept { return "a check of the case failed"; }

} // namespace runner
