/*
 * Turns run events into readable text, building each case's line in pieces: name prefix, result
 * word, optional duration, then the tries note with the line end. The parallel flag decides
 * whether case_start or case_result writes the prefix, so exactly one of them does for a given
 * case. Closing sections come from the tally handed to run_finish, since nothing about earlier
 * cases is kept here.
 */
#include "runner/reports/pretty_report.h"

#include <string>

#include "runner/reports/human_report.h"

namespace runner {

PrettyReport::PrettyReport(Terminal& terminal, bool colour_on, bool parallel,
                           std::optional<TimeOptions> time)
    : terminal_(terminal), colour_on_(colour_on), parallel_(parallel), time_(std::move(time)) {}

void PrettyReport::run_start(const RunStart& event) {
    write_run_header(terminal_, event.selected, event.seed);
}

static std::string line_prefix(const CaseDescriptor& descriptor) {
    return "test " + std::string(descriptor.name) + " ... ";
}

void PrettyReport::case_start(const CaseStart& event) {
    // One thread: show the running case's name at once.
    if (!parallel_)
        write_plain(terminal_, line_prefix(event.descriptor));
}

void PrettyReport::case_timeout(const CaseTimeout& event) { write_timeout_warning(terminal_, event); }

void PrettyReport::case_result(const CaseDone& event) {
    const auto& done = event.done;
    // Many threads: the whole line at completion, so lines never interleave.
    if (parallel_)
        write_plain(terminal_, line_prefix(done.descriptor));
    switch (done.result.kind) {
    case ResultKind::passed:
        write_coloured(terminal_, colour_on_, "ok", green);
        break;
    // Both failure kinds print the same word; the variants are not told apart on the case's line.
    case ResultKind::failed:
    case ResultKind::failed_with_message:
        write_coloured(terminal_, colour_on_, "FAILED", red);
        break;
    case ResultKind::ignored:
        if (done.descriptor.ignore_message)
            write_coloured(terminal_, colour_on_,
                           "ignored, " + std::string(*done.descriptor.ignore_message), yellow);
        else
            write_coloured(terminal_, colour_on_, "ignored", yellow);
        break;
    case ResultKind::time_limit_exceeded:
        write_coloured(terminal_, colour_on_, "FAILED (time limit exceeded)", red);
        break;
    }
    // The line is still open here: the duration has to come before the tries note, which carries
    // the newline.
    write_time_annotation(done);
    write_plain(terminal_, tries_note(done) + "\n");
}

// Writes nothing unless time options were given and the case has a measured time. Both bounds are
// inclusive and critical is tested first, because a time past it normally passes warn too. With
// warn 50 ms and critical 100 ms, 49 ms stays plain, 50 ms is yellow and 100 ms is red.
void PrettyReport::write_time_annotation(const CompletedCase& done) {
    if (!time_ || !done.exec_time)
        return;
    const std::string text = " <" + format_seconds(*done.exec_time, 3) + "s>";
    const TimeThreshold threshold = time_->for_kind(done.descriptor.kind);
    if (colour_on_ && *done.exec_time >= threshold.critical)
        write_coloured(terminal_, true, text, red);
    else if (colour_on_ && *done.exec_time >= threshold.warn)
        write_coloured(terminal_, true, text, yellow);
    else
        write_plain(terminal_, text);
}

bool PrettyReport::run_finish(const RunFinish& event) {
    const auto& tally = event.tally;
    if (tally.show_output)
        write_results_section(terminal_, "successes", tally.successes);
    // Ordinary and time-limit failures sit in separate lists, so either section is left out when
    // its own list is empty, even in a failed run.
    if (tally.failed > 0 && !tally.failures.empty())
        write_results_section(terminal_, "failures", tally.failures);
    if (tally.failed > 0 && !tally.time_failures.empty())
        write_results_section(terminal_, "failures (time limit exceeded)", tally.time_failures);
    write_flaky_section(terminal_, tally);
    write_summary_line(terminal_, colour_on_, tally);
    return tally.failed == 0;
}

} // namespace runner
