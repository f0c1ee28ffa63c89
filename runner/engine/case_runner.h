// Runs one case body on the calling thread: capture, the failure report, the
// result, the execution time.
#pragma once

#include <optional>

#include "runner/engine/run.h"
#include "runner/outcome.h"
#include "runner/run_options.h"

namespace runner {

// Never throws: whatever happens, the case ends with one completed case.
// `epilogue` (may be null) has the case's last words.
CompletedCase run_case(const SelectedCase& selected, bool capture,
                       const std::optional<TimeOptions>& time, CaseEpilogue epilogue) noexcept;

} // namespace runner
