#include "runner/engine/listing.h"

#include <memory>
#include <string>

#include "runner/reports/log_file.h"
#include "runner/reports/make_report.h"
#include "runner/engine/selection.h"

namespace runner {
namespace {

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
        report->discovery_start({});
        std::size_t ignored = 0;
        for (const auto& selected : cases) {
            report->case_discovered({selected.descriptor, "test"});
            if (log)
                log->write_line("test " + std::string(selected.descriptor.name));
            if (selected.descriptor.ignore)
                ++ignored;
        }
        report->discovery_finish({cases.size(), 0, ignored});
        return;
    }

    // One write for the whole listing; with a log file, each line reaches
    // standard output before its log line, as a failing log would show.
    std::string listing;
    for (const auto& selected : cases) {
        listing += std::string(selected.descriptor.name) + ": test\n";
        if (log) {
            write_plain(terminal, listing);
            listing.clear();
            log->write_line("test " + std::string(selected.descriptor.name));
        }
    }
    if (options.format != ReportFormat::terse) {
        if (!cases.empty())
            listing += "\n";
        listing += count_text(cases.size(), "test") + ", " + count_text(0, "benchmark") + "\n";
    }
    if (!listing.empty())
        write_plain(terminal, listing);
}

} // namespace runner
