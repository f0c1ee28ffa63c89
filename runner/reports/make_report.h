// Chooses the report writer for the run options' format, and whether it
// colours its output.
#pragma once

#include <memory>

#include "runner/reports/report.h"
#include "runner/run_options.h"
#include "runner/terminals/terminal.h"

namespace runner {

// never: off; always: on; auto: on exactly when capture is on and standard
// output is a terminal.
bool colour_on(ColourPolicy policy, bool capture_off, bool stdout_is_terminal);

// Made once, when the run or the listing starts; `parallel` tells whether
// more than one case runs at a time.
std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel);

// The same with the terminal test already made (for tests).
std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel,
                                    bool stdout_is_terminal);

} // namespace runner
