// The time limit for each run of the tool under test, from
// LIVE_SUITE_TOOL_TIMEOUT. The runner validates the variable when a run
// starts and sets the limit here; the suite's fixture reads it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "runner/case.h"
#include "runner/environment_defaults.h"

namespace runner {

// Whole seconds, a positive integer; unset means no limit. Throws FatalError
// for any other value.
std::optional<std::chrono::seconds> tool_timeout_default(const Environment& env);

// The limit tool_time_limit() (runner/case.h) answers; nullopt until set.
void set_tool_time_limit(std::optional<std::chrono::seconds> limit);

// Printed once, on standard error, after the first slow-case warning of a
// run: a case is never stopped for being slow, but a hung tool can be.
//   note: a case waiting on a hung tool can be ended: LIVE_SUITE_TOOL_TIMEOUT=SECONDS ...
std::string slow_case_note(std::optional<std::chrono::seconds> limit);

} // namespace runner
