/*
 * Makes a pretty report with the run's time options; the caller owns it.
 */
#include "runner/make_report.h"

#include "runner/pretty_report.h"

namespace runner {

std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel) {
    return std::make_unique<PrettyReport>(terminal, false, parallel, options.time);
}

} // namespace runner
