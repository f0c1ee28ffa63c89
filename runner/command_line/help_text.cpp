/*
 * Builds the help text as one string. help_text walks the option table, option_row turns each
 * visible entry into a name part and a description, and wrap breaks that description into rows
 * that line up under one column. The fixed notes follow the last option.
 */
#include "runner/command_line/help_text.h"

#include <sstream>
#include <vector>

#include "runner/command_line/argument_split.h"

namespace runner {
namespace {

// Descriptions start after 24 characters and hold up to 54 each, so a wrapped line ends by column
// 78.
constexpr std::size_t description_column = 24;
constexpr std::size_t description_width = 54;

// Each stored line on its own: white space collapses, words are packed
// greedily, empty lines drop out.
std::vector<std::string> wrap(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string word;
        std::string row;
        while (words >> word) {
            // The 1 is the joining space: a row of 48 characters takes a 5-letter word (48 + 1 + 5
            // = 54) but not a 6-letter one. A word longer than the width gets a row to itself,
            // uncut.
            if (!row.empty() && row.size() + 1 + word.size() > description_width) {
                rows.push_back(row);
                row.clear();
            }
            if (!row.empty())
                row += ' ';
            row += word;
        }
        // The last row of a line never meets the overflow test above, so it is stored here.
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

std::string option_row(const OptionEntry& option) {
    std::string row = "    ";
    // Both branches fill four characters when a long name follows: "-h, " or four spaces.
    if (option.short_name != '\0') {
        row += '-';
        row += option.short_name;
        row += option.long_name.empty() ? " " : ", ";
    } else {
        row += "    "; // keeps long names aligned with the rows that have a short form
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    if (option.kind != OptionKind::flag)
        row += option.hint;

    const std::string separator = "\n" + std::string(description_column, ' ');
    // A name part of 15 characters gets 9 spaces. One of 24 or more would leave no gap, so its
    // description starts on the next line, at the same column.
    if (row.size() < description_column)
        row.append(description_column - row.size(), ' ');
    else
        row += separator;
    const auto rows = wrap(option.description);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            row += separator;
        row += rows[i];
    }
    return row;
}

constexpr const char* notes = R"(

The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    name and body    - A registry row with a name and a body declares a test
                       to be run. The body takes no arguments.
    benchmarks       - No benchmark can be declared in this suite; with --bench
                       and without --test every test is reported as ignored.
    expected_failure - A row marked `expected` only passes when its body fails;
                       with `expected_with_message` the failure message must
                       also contain the row's required substring.
    ignore           - A row with `ignore` set is skipped during normal runs;
                       --ignored or --include-ignored runs it.
)";

} // namespace

std::string help_text(std::string_view program) {
    std::string text = "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    bool first = true;
    for (const OptionEntry& option : option_table()) {
        if (option.hidden)
            continue;
        // The newline goes before each row except the first one shown, so a hidden entry leaves no
        // blank line.
        if (!first)
            text += '\n';
        first = false;
        text += option_row(option);
    }
    // Ends the last option row; the notes open with two newlines of their own, which gives two
    // blank lines.
    text += '\n';
    text += notes;
    return text;
}

} // namespace runner
