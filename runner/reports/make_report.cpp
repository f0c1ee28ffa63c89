/*
 * Turns the run options into one concrete report writer. The shorter make_report asks the platform
 * whether standard output is a terminal and passes the answer to the longer one, which settles
 * colour and then picks the class by format.
 */
#include "runner/reports/make_report.h"

#include "platform/platform.h"
#include "runner/reports/json_report.h"
#include "runner/reports/junit_report.h"
#include "runner/reports/pretty_report.h"
#include "runner/reports/terse_report.h"

namespace runner {

bool colour_on(ColourPolicy policy, bool capture_off, bool stdout_is_terminal) {
    switch (policy) {
    case ColourPolicy::never:
        return false;
    case ColourPolicy::always:
        return true;
    case ColourPolicy::automatic:
        break;
    }
    // Reached for the automatic policy only: with capture off the answer is no, even on a
    // terminal.
    return !capture_off && stdout_is_terminal;
}

std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel) {
    return make_report(options, terminal, parallel, platform::stdout_is_terminal());
}

std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel,
                                    bool stdout_is_terminal) {
    // Only the terse and pretty writers take this value; the json and junit writers have no colour
    // parameter.
    const bool colour = colour_on(options.colour, options.capture_off, stdout_is_terminal);
    switch (options.format) {
    case ReportFormat::terse:
        return std::make_unique<TerseReport>(terminal, colour);
    case ReportFormat::json:
        return std::make_unique<JsonReport>(terminal);
    case ReportFormat::junit:
        return std::make_unique<JunitReport>(terminal);
    case ReportFormat::pretty:
        break;
    }
    // The pretty format leaves the switch by break and lands here, so the function returns a
    // report on every path.
    return std::make_unique<PrettyReport>(terminal, colour, parallel, options.time);
}

} // namespace runner
