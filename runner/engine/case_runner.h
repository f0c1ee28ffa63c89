// Runs one case body on the calling thread: capture, the failure report, the
// result, the execution time.
#pragma once

#include <exception>
#include <optional>

#include "runner/engine/run.h"
#include "runner/outcome.h"
#include "runner/run_options.h"

namespace runner {

// Never throws: whatever happens, the case ends with one completed case.
// `epilogue` (may be null) has the case's last words.
CompletedCase run_case(const SelectedCase& selected, bool capture,
                       const std::optional<TimeOptions>& time, CaseEpilogue epilogue) noexcept;

// The ending of a case the runner itself could not finish (out of memory):
// failed, with a message naming `error`.
CompletedCase runner_could_not_finish(const SelectedCase& selected, const std::exception& error);

} // namespace runner
