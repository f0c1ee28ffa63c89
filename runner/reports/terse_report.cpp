#include "runner/reports/terse_report.h"

#include <string>

#include "runner/reports/human_report.h"

namespace runner {
namespace {

// A full line holds this many result characters before its progress text.
constexpr std::size_t line_width = 88;

} // namespace

TerseReport::TerseReport(Terminal& terminal, bool colour_on) : terminal_(terminal), colour_on_(colour_on) {}

void TerseReport::run_start(const RunStart& event) {
    const auto& selected = event.selected;
    total_ = selected;
    write_run_header(terminal_, selected, event.seed);
}

void TerseReport::case_start(const CaseStart&) {}

void TerseReport::case_timeout(const CaseTimeout& event) {
    // The dots already on the line keep counting towards its progress text.
    write_timeout_warning(terminal_, event);
}

void TerseReport::write_progress() {
    write_plain(terminal_, " " + std::to_string(completed_) + "/" + std::to_string(total_) + "\n");
    column_ = 0;
}

void TerseReport::case_result(const CaseDone& event) {
    const auto& done = event.done;
    const bool flaky_pass = done.flaky && done.result.kind == ResultKind::passed;
    if (!flaky_pass && (done.result.kind == ResultKind::passed || done.result.kind == ResultKind::ignored)) {
        if (done.result.kind == ResultKind::passed)
            write_coloured(terminal_, colour_on_, ".", green);
        else
            write_coloured(terminal_, colour_on_, "i", yellow);
        ++completed_;
        ++column_;
        // Complete lines keep line-buffered readers of a pipe supplied.
        if (column_ % line_width == line_width - 1)
            write_progress();
        return;
    }
    if (column_ != 0)
        write_progress();
    ++completed_;
    // A flaky pass gets a line of its own, like a failure, so it is seen.
    write_plain(terminal_, std::string(done.descriptor.name) + " --- ");
    if (flaky_pass)
        write_coloured(terminal_, colour_on_, "ok", green);
    else
        write_coloured(terminal_, colour_on_, "FAILED", red);
    write_plain(terminal_, tries_note(done) + "\n");
}

bool TerseReport::run_finish(const RunFinish& event) {
    const auto& tally = event.tally;
    if (tally.show_output)
        write_results_section(terminal_, "successes", tally.successes);
    // Time failures get no section of their own here.
    if (tally.failed > 0)
        write_results_section(terminal_, "failures", tally.failures);
    write_flaky_section(terminal_, tally);
    write_summary_line(terminal_, colour_on_, tally);
    if (tally.total == 1 && tally.ignored_cases.size() == 1 &&
        tally.ignored_cases.front().descriptor.ignore_message) {
        const auto& descriptor = tally.ignored_cases.front().descriptor;
        write_plain(terminal_, "test: " + std::string(descriptor.name) +
                                   ", ignore_message: " + std::string(*descriptor.ignore_message) +
                                   "\n\n");
    }
    return tally.failed == 0;
}

} // namespace runner
