/*
 * Builds the plain text that a console run prints around its cases, and hands it to the terminal
 * passed in. No state is kept between calls: what a section shows comes from the event, tally or
 * entries it is given. The results and flaky sections both gather captured output through one
 * block helper, which yields nothing for empty output, so a section can tell from an empty string
 * that there is nothing to show.
 */
#include "runner/reports/human_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "runner/run_options.h"
#include "runner/text/utf8.h"

namespace runner {
namespace {

// "---- NAME stdout ----\n" (" (try N)" after stdout when `try_number` is not
// 0), the output and a line break; nothing when the output is empty.
std::string output_block(std::string_view name, std::size_t try_number, const std::string& output) {
    if (output.empty())
        return {};
    std::string block = "---- " + std::string(name) + " stdout";
    if (try_number != 0)
        block += " (try " + std::to_string(try_number) + ")";
    // The output is cleaned only here, at the last step, so callers pass the captured bytes as
    // they are.
    return block + " ----\n" + lossy_utf8(output) + "\n";
}

} // namespace

void write_run_header(Terminal& terminal, std::size_t selected, std::optional<std::uint64_t> seed) {
    std::string text = "\nrunning " + std::to_string(selected) + (selected == 1 ? " test" : " tests");
    if (seed)
        text += " (shuffle seed: " + std::to_string(*seed) + ")";
    write_plain(terminal, text + "\n");
}

void write_timeout_warning(Terminal& terminal, const CaseTimeout& event) {
    // The cast drops any fraction, so a limit of 1500 ms is reported as 1 second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(event.after).count();
    write_plain(terminal, "test " + std::string(event.descriptor.name) + " has been running for over " +
                              std::to_string(seconds) + " seconds\n");
}

void write_results_section(Terminal& terminal, std::string_view title,
                           const std::vector<TalliedCase>& entries) {
    const std::string header = "\n" + std::string(title) + ":\n";
    write_plain(terminal, header);

    // Blocks are gathered first because the blank line before them is wanted only if at least one
    // entry printed something.
    std::string block;
    for (const auto& entry : entries) {
        // A case run more than once shows each try's output under its number.
        const std::size_t tries = entry.earlier_outputs.size() + 1;
        // With two earlier outputs, tries is 3: the loop writes tries 1 and 2 and the line after
        // it writes try 3. When the earlier ones are shown apart the loop is skipped, but the last
        // output still carries its number 3.
        for (std::size_t i = 0; i + 1 < tries && !entry.earlier_shown_apart; ++i)
            block += output_block(entry.descriptor.name, i + 1, entry.earlier_outputs[i]);
        block += output_block(entry.descriptor.name, tries > 1 ? tries : 0, entry.output);
    }
    if (!block.empty())
        write_plain(terminal, "\n" + block);

    write_plain(terminal, header);
    // The views point into the entries, which outlive this list. Sorting them leaves the entries,
    // and so the order of the blocks above, unchanged.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& entry : entries)
        names.push_back(entry.descriptor.name);
    std::sort(names.begin(), names.end());
    for (auto name : names)
        write_plain(terminal, "    " + std::string(name) + "\n");
}

std::string tries_note(const CompletedCase& done) {
    if (done.flaky)
        return " (flaky, passed on try " + std::to_string(done.try_number()) + ")";
    // Both conditions are needed: a case that failed its single try gets no note.
    if (!done.earlier_tries.empty() && done.result.is_failure())
        return " (failed all " + std::to_string(done.try_number()) + " tries)";
    return {};
}

void write_flaky_section(Terminal& terminal, const Tally& tally) {
    if (tally.flaky_cases.empty())
        return;
    // Counted as failed, their tries are in the failures section already.
    std::string block;
    if (!tally.flaky_fails)
        for (const FlakyCase& flaky : tally.flaky_cases)
            for (std::size_t i = 0; i < flaky.earlier_outputs.size(); ++i)
                block += output_block(flaky.descriptor.name, i + 1, flaky.earlier_outputs[i]);
    if (!block.empty())
        write_plain(terminal, "\nfailed tries of flaky cases:\n\n" + block);

    // Pointers are sorted so that neither the tally is reordered nor the captured outputs copied.
    // The output blocks above keep the tally's order; only the names line is sorted.
    std::vector<const FlakyCase*> sorted;
    for (const FlakyCase& flaky : tally.flaky_cases)
        sorted.push_back(&flaky);
    std::sort(sorted.begin(), sorted.end(),
              [](const FlakyCase* a, const FlakyCase* b) { return a->descriptor.name < b->descriptor.name; });
    std::string line = tally.flaky_fails ? "\nflaky (counted as failed): " : "\nflaky: ";
    for (std::size_t i = 0; i < sorted.size(); ++i)
        line += (i == 0 ? "" : ", ") + std::string(sorted[i]->descriptor.name) + " (passed on try " +
                std::to_string(sorted[i]->passed_on_try) + ")";
    write_plain(terminal, line + "\n");
}

std::string format_seconds(std::chrono::nanoseconds duration, int decimals) {
    const double seconds = std::chrono::duration<double>(duration).count();
    char text[64];
    // The star takes the precision from the argument: 1234 ms with 2 decimals gives 1.23.
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    return text;
}

void write_summary_line(Terminal& terminal, bool colour_on, const Tally& tally) {
    write_plain(terminal, "\ntest result: ");
    // The verdict is a separate write so that colour covers that word alone. Only failed cases
    // decide it: a run with nothing but ignored cases still says ok.
    if (tally.failed == 0)
        write_coloured(terminal, colour_on, "ok", green);
    else
        write_coloured(terminal, colour_on, "FAILED", red);
    write_plain(terminal, ". " + std::to_string(tally.passed) + " passed; " +
                              std::to_string(tally.failed) + " failed; " +
                              std::to_string(tally.ignored) + " ignored; " +
                              std::to_string(tally.measured) + " measured; " +
                              std::to_string(tally.filtered_out) + " filtered out");
    write_plain(terminal, "; finished in " + format_seconds(tally.elapsed, 2) + "s");
    write_plain(terminal, "\n\n");
}

} // namespace runner
