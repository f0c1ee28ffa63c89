#include "runner/reports/human_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "runner/text/utf8.h"

namespace runner {

void write_run_header(Terminal& terminal, std::size_t selected, std::optional<std::uint64_t> seed) {
    std::string text = "\nrunning " + std::to_string(selected) + (selected == 1 ? " test" : " tests");
    if (seed)
        text += " (shuffle seed: " + std::to_string(*seed) + ")";
    write_plain(terminal, text + "\n");
}

void write_timeout_warning(Terminal& terminal, const CaseDescriptor& descriptor) {
    constexpr int warn_after_seconds = 60;
    write_plain(terminal, "test " + std::string(descriptor.name) + " has been running for over " +
                              std::to_string(warn_after_seconds) + " seconds\n");
}

void write_results_section(Terminal& terminal, std::string_view title,
                           const std::vector<TalliedCase>& entries) {
    const std::string header = "\n" + std::string(title) + ":\n";
    write_plain(terminal, header);

    std::string block;
    for (const auto& entry : entries) {
        if (entry.output.empty())
            continue;
        block += "---- ";
        block += entry.descriptor.name;
        block += " stdout ----\n";
        block += lossy_utf8(entry.output);
        block += "\n";
    }
    if (!block.empty())
        write_plain(terminal, "\n" + block);

    write_plain(terminal, header);
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& entry : entries)
        names.push_back(entry.descriptor.name);
    std::sort(names.begin(), names.end());
    for (auto name : names)
        write_plain(terminal, "    " + std::string(name) + "\n");
}

std::string format_seconds(std::chrono::nanoseconds duration, int decimals) {
    const double seconds = std::chrono::duration<double>(duration).count();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    return text;
}

void write_summary_line(Terminal& terminal, bool colour_on, const Tally& tally) {
    write_plain(terminal, "\ntest result: ");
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
