// What a run, and only a run, takes from the environment before any case
// starts. This is where a run and a listing part: a listing reads none of it;
// the defaults the command line reads (runner/command_line) both meet.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/engine/run.h"
#include "runner/reports/report_files.h"
#include "runner/run_options.h"

namespace runner {

struct RunEnvironment {
    std::size_t threads = 1;
    std::optional<std::chrono::seconds> tool_time_limit;
    std::vector<ReportFileRequest> report_files;
    // Set: the run must not start; the error text, printed after "error: ".
    std::optional<std::string> refusal;
};

// Reads, in this order: the thread count, the tool time limit, the report
// files, the suite's own check and the cases' homes (which it makes), the
// first refusal ending the reading. Throws FatalError for a malformed
// default, which ends the run the same way wherever it is met.
RunEnvironment read_run_environment(const RunOptions& options, const RunSettings& settings);

} // namespace runner
