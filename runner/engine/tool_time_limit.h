// The time limit for each run of the tool under test, from its variable
// (tool_timeout_default). The runner validates the variable when a run
// starts and sets the limit here; the suite's fixture reads it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "runner/case.h"
#include "runner/environment_defaults.h"

namespace runner {

// The limit tool_time_limit() (runner/case.h) answers; nullopt until set.
void set_tool_time_limit(std::optional<std::chrono::seconds> limit);

// Printed once, on standard error, after the first slow-case warning of a
// run: a case is never stopped for being slow, but a hung tool can be.
//   note: a case waiting on a hung tool can be ended: LIVE_SUITE_TOOL_TIMEOUT=SECONDS ...
std::string slow_case_note(std::optional<std::chrono::seconds> limit);

} // namespace runner
