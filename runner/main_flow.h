// The runner's entry: parse the command line, then list or run the cases and
// answer the process's exit status (0 or 101).
#pragma once

#include <string>
#include <vector>

#include "runner/case.h"
#include "runner/engine/run.h"

namespace runner {

int run_main(const std::vector<std::string>& args, Registry registry,
             const RunSettings& settings = {});

// For an argument that is not valid text: writes the main thread's failure
// report to standard error and ends the process with status 101.
[[noreturn]] void fail_on_invalid_arguments();

// Ends the process at once with `status`, after flushing the standard streams;
// case threads abandoned by fail-fast may still be running.
[[noreturn]] void exit_process(int status);

} // namespace runner
