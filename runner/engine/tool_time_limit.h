// The time limit for each run of the tool under test, from its variable
// (tool_timeout_default). The runner validates the variable when a run
// starts and sets the limit here; the suite's fixture reads it.
#pragma once

#include <chrono>
#include <optional>

#include "runner/case.h"
#include "runner/environment_defaults.h"

namespace runner {

// The limit tool_time_limit() (runner/case.h) answers; nullopt until set.
void set_tool_time_limit(std::optional<std::chrono::seconds> limit);

} // namespace runner
