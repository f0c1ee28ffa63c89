// The exception a failed check throws. It carries the message and the source
// location of the check, and is caught at the case thread's boundary, where it
// becomes the case's result and its failure report.
//
// The message may quote the tool's output, so it can hold any byte, NUL
// included: readers take it whole through message(), never through what().
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace runner {

class CaseFailure : public std::exception {
public:
    // `notes`: lines that help a reader see what went wrong, each ending in a
    // line break; printed after the message, never part of it.
    CaseFailure(std::string message, std::source_location where, std::string notes = {});

    // The whole message, every byte of it.
    const std::string& message() const noexcept { return message_; }
    // A fixed description: a C string would end at the first NUL of the message.
    const char* what() const noexcept override;

    const std::string& notes() const noexcept { return notes_; }
    const std::source_location& where() const noexcept { return where_; }
    // "FILE:LINE:COLUMN" of the check: of `where`, unless the failure was
    // moved to a place of a case file.
    std::string location() const;
    void move_to(std::string place) { place_ = std::move(place); }
    // Frames of the stack where the failure was raised; empty unless
    // backtraces were asked for through the environment.
    const std::vector<std::string>& backtrace() const noexcept { return backtrace_; }

private:
    std::string message_;
    std::string notes_;
    std::source_location where_;
    std::string place_;
    std::vector<std::string> backtrace_;
};

// Where more notes for a failure come from: called with the message as each
// CaseFailure is made, on the thread that raises it; what it returns is
// appended to the failure's notes. Set once, before cases run (the suite
// tells there what the tool under test printed); none by default.
using FailureNotesSource = std::string (*)(const std::string& message);
void set_failure_notes_source(FailureNotesSource source) noexcept;

// "FILE:LINE:COLUMN" of a check.
std::string location_text(const std::source_location& where);

// The environment variable that turns on backtraces in failure reports.
inline constexpr const char* backtrace_variable = "LIVE_SUITE_BACKTRACE";

// True when the variable is set to anything but "0".
bool backtraces_wanted();

} // namespace runner
