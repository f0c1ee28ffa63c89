#include "runner/case_failure.h"

#include "platform/platform.h"

namespace runner {

bool backtraces_wanted() {
    const auto value = platform::env_var(backtrace_variable);
    return value.state == platform::EnvValue::State::set && value.value != "0";
}

CaseFailure::CaseFailure(const std::string& message, std::source_location where)
    : std::runtime_error(message), where_(where) {
    if (backtraces_wanted())
        backtrace_ = platform::current_backtrace();
}

} // namespace runner
