/*
 * Collects a run's environment settings in one value; malformed defaults leave it as exceptions,
 * while refusals come back as text for the caller to print.
 */
#include "runner/engine/run_environment.h"

#include "runner/engine/harness_protocol.h"

namespace runner {

RunEnvironment read_run_environment(const RunOptions& options, const RunSettings& settings) {
    RunEnvironment run;
    // Decided before anything is printed: a bad thread-count default is fatal.
    run.threads = thread_count(options, settings.environment);
    run.tool_time_limit = tool_timeout_default(settings.environment);
    run.report_files = report_file_requests(settings.environment, options.experimental);
    run.refusal = report_files_refusal(run.report_files, options);
    if (!run.refusal && settings.environment_refusal)
        run.refusal = settings.environment_refusal();
    // Last because it can create a directory: a run already refused makes none.
    if (!run.refusal)
        run.refusal = use_test_tmpdir(settings.environment);
    return run;
}

} // namespace runner
