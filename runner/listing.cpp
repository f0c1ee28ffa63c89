/*
 * Prints the selected cases without running them. The json format sends them through a report as
 * discovery events and returns early; the other formats write plain lines to the terminal, with a
 * closing count unless terse. A log file, when asked for, gets the same line for a case on either
 * path.
 */
#include "runner/listing.h"

#include <memory>
#include <string>

#include "runner/log_file.h"
#include "runner/make_report.h"
#include "runner/selection.h"

namespace runner {
namespace {

// Adds an "s" for every count but one: 0 gives "0 tests", 1 gives "1 test".
std::string count_text(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

void list_cases(const RunOptions& options, Registry registry, Terminal& terminal) {
    const std::vector<SelectedCase> cases = select_cases(options, registry);
    std::unique_ptr<LogFile> log;
    if (options.log_file)
        log = std::make_unique<LogFile>(*options.log_file);

    if (options.format == ReportFormat::json) {
        // No case runs, so the writer's parallel flag does not matter.
        auto report = make_report(options, terminal, false);
        report->discovery_start();
        std::size_t ignored = 0;
        for (const auto& selected : cases) {
            report->case_discovered(selected.descriptor, "test");
            if (log)
                log->write_line("test " + std::string(selected.descriptor.name));
            if (selected.descriptor.ignore)
                ++ignored;
        }
        report->discovery_finish(cases.size(), 0, ignored);
        return;
    }

    for (const auto& selected : cases) {
        write_plain(terminal, std::string(selected.descriptor.name) + ": test\n");
        if (log)
            log->write_line("test " + std::string(selected.descriptor.name));
    }
    if (options.format == ReportFormat::terse)
        return;
    // An empty selection prints just "0 tests, 0 benchmarks", with no blank line above it.
    if (!cases.empty())
        write_plain(terminal, "\n");
    write_plain(terminal, count_text(cases.size(), "test") + ", " + count_text(0, "benchmark") + "\n");
}

} // namespace runner
