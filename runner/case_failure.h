// The exception a failed check throws. It carries the message and the source
// location of the check, and is caught at the case thread's boundary, where it
// becomes the case's result and its failure report.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace runner {

class CaseFailure : public std::runtime_error {
public:
    CaseFailure(const std::string& message, std::source_location where);

    const std::source_location& where() const noexcept { return where_; }
    // Frames of the stack where the failure was raised; empty unless
    // backtraces were asked for through the environment.
    const std::vector<std::string>& backtrace() const noexcept { return backtrace_; }

private:
    std::source_location where_;
    std::vector<std::string> backtrace_;
};

// The environment variable that turns on backtraces in failure reports.
inline constexpr const char* backtrace_variable = "LIVE_SUITE_BACKTRACE";

// True when the variable is set to anything but "0".
bool backtraces_wanted();

} // namespace runner
