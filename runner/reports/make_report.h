// The report formats, one row each, and the one factory that makes a
// format's writer: for standard output (the format the run options chose) or
// for a report file (a variable naming the file).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runner/reports/report.h"
#include "runner/run_options.h"
#include "runner/terminals/terminal.h"

namespace runner {

inline constexpr const char* junit_file_variable = "LIVE_SUITE_JUNIT_FILE";
inline constexpr const char* json_file_variable = "LIVE_SUITE_JSON_FILE";
inline constexpr const char* html_file_variable = "LIVE_SUITE_HTML_FILE";

// What a writer is made with; a report file never colours.
struct WriterSetup {
    Terminal& terminal;
    bool colour = false;
    bool parallel = false;
    std::optional<TimeOptions> time;
};

struct ReportFormatRow {
    ReportFormat format;
    std::string_view name;
    // Its line in the help of --format; empty: not offered on standard output.
    std::string_view stdout_help;
    // Needs -X experimental on standard output (the report files always do).
    bool experimental;
    // The variable naming its report file; nullptr: it has none.
    const char* file_variable;
    // Where its file comes among the report files (their requests, their
    // refusal), from 0.
    int file_rank;
    std::unique_ptr<Report> (*make)(const WriterSetup& setup);
};

// Every format, in the order --format lists them.
std::span<const ReportFormatRow> report_formats();
const ReportFormatRow& format_row(ReportFormat format);
// A format standard output offers, by name.
const ReportFormatRow* stdout_format_named(std::string_view name);
// The names standard output offers, joined by `separator`, the last two by
// `last` ("pretty, terse, json or junit").
std::string stdout_format_names(std::string_view separator, std::string_view last);

// never: off; always: on; auto: on exactly when capture is on and standard
// output is a terminal.
bool colour_on(ColourPolicy policy, bool capture_off, bool stdout_is_terminal);

// Made once, when the run or the listing starts; `parallel` tells whether
// more than one case runs at a time.
std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel);

// The same with the terminal test already made (for tests).
std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel,
                                    bool stdout_is_terminal);

} // namespace runner
