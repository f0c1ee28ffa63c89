// Runs one case body on the calling thread: capture, the failure report, the
// result, the execution time.
#pragma once

#include <optional>

#include "runner/outcome.h"
#include "runner/run_options.h"

namespace runner {

// Never throws: whatever happens, the case ends with one completed case.
CompletedCase run_case(const SelectedCase& selected, bool capture,
                       const std::optional<TimeOptions>& time) noexcept;

} // namespace runner
