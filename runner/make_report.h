// Chooses the report writer for the run options' format.
#pragma once

#include <memory>

#include "runner/report.h"
#include "runner/run_options.h"
#include "runner/terminal.h"

namespace runner {

// Made once, when the run or the listing starts; `parallel` tells whether
// more than one case runs at a time.
std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel);

} // namespace runner
