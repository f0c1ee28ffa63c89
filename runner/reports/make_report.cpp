/*
 * Keeps the report formats in one constant table and answers from it: which names standard output
 * offers, which row belongs to a format, and which writer to build. Making a report settles the
 * colour question first, then calls the maker stored in the chosen row, so a new format needs a
 * row here rather than another branch.
 */
#include "runner/reports/make_report.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/platform.h"
#include "runner/reports/html_report.h"
#include "runner/reports/json_report.h"
#include "runner/reports/junit_report.h"
#include "runner/reports/pretty_report.h"
#include "runner/reports/terse_report.h"

namespace runner {
namespace {

using F = ReportFormat;

// Row order is the order in which names are listed, while the rank orders report files: junit is
// third among the names with files here but has rank 0. Formats without a file have a null
// variable and rank -1. The makers capture nothing, which lets them be stored as plain function
// pointers.
constexpr std::array<ReportFormatRow, 5> rows{{
    {F::pretty, "pretty", "Print verbose output", false, nullptr, -1,
     [](const WriterSetup& s) -> std::unique_ptr<Report> {
         return std::make_unique<PrettyReport>(s.terminal, s.colour, s.parallel, s.time);
     }},
    {F::terse, "terse", "Display one character per test", false, nullptr, -1,
     [](const WriterSetup& s) -> std::unique_ptr<Report> {
         return std::make_unique<TerseReport>(s.terminal, s.colour);
     }},
    {F::json, "json", "Output a json document", true, json_file_variable, 1,
     [](const WriterSetup& s) -> std::unique_ptr<Report> { return std::make_unique<JsonReport>(s.terminal); }},
    {F::junit, "junit", "Output a JUnit document", true, junit_file_variable, 0,
     [](const WriterSetup& s) -> std::unique_ptr<Report> { return std::make_unique<JunitReport>(s.terminal); }},
    {F::html, "html", "", true, html_file_variable, 2,
     [](const WriterSetup& s) -> std::unique_ptr<Report> { return std::make_unique<HtmlReport>(s.terminal); }},
}};

} // namespace

std::span<const ReportFormatRow> report_formats() { return rows; }

const ReportFormatRow& format_row(ReportFormat format) {
    // The result is dereferenced without an end check, so every ReportFormat value must have a
    // row.
    return *std::ranges::find(rows, format, &ReportFormatRow::format);
}

const ReportFormatRow* stdout_format_named(std::string_view name) {
    const auto found = std::ranges::find_if(
        rows, [name](const ReportFormatRow& row) { return !row.stdout_help.empty() && row.name == name; });
    // Null covers both an unknown name and html, whose empty help keeps it off standard output.
    // Other pointers stay valid for the whole program.
    return found == rows.end() ? nullptr : &*found;
}

std::string stdout_format_names(std::string_view separator, std::string_view last) {
    std::vector<std::string_view> names;
    for (const ReportFormatRow& row : rows)
        if (!row.stdout_help.empty())
            names.push_back(row.name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With four names, the separator goes before the second and third and `last` before the
        // fourth. Two names are joined by `last` alone.
        if (i > 0)
            text += i + 1 == names.size() ? last : separator;
        text += names[i];
    }
    return text;
}

bool colour_on(ColourPolicy policy, bool capture_off, bool stdout_is_terminal) {
    switch (policy) {
    case ColourPolicy::never:
        return false;
    case ColourPolicy::always:
        return true;
    case ColourPolicy::automatic:
        break;
    }
    return !capture_off && stdout_is_terminal;
}

std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel) {
    return make_report(options, terminal, parallel, platform::stdout_is_terminal());
}

std::unique_ptr<Report> make_report(const RunOptions& options, Terminal& terminal, bool parallel,
                                    bool stdout_is_terminal) {
    const bool colour = colour_on(options.colour, options.capture_off, stdout_is_terminal);
    // The json, junit and html writers hold the terminal by reference, so it must outlive the
    // report.
    return format_row(options.format).make(WriterSetup{terminal, colour, parallel, options.time});
}

} // namespace runner
