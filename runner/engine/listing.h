// List mode: the selected cases, in registry order, instead of a run.
#pragma once

#include "runner/case.h"
#include "runner/run_options.h"
#include "runner/terminals/terminal.h"

namespace runner {

// Pretty and junit: "NAME: test" lines, a blank line, the count line; terse:
// the name lines alone; json: the discovery events of the json writer. With
// a log file, one "test NAME" line per listed case. Throws OutputError.
void list_cases(const RunOptions& options, Registry registry, Terminal& terminal);

} // namespace runner
