#include "runner/command_line/argument_split.h"

#include <optional>

#include "runner/environment_defaults.h"
#include "runner/reports/make_report.h"
#include "runner/text/utf8.h"

namespace runner {
namespace {

// Where the time thresholds come from; one stored line, wrapped by the help layout.
std::string time_variables(std::string_view lead) {
    return std::string(lead) + " `" + unit_time_variable + "`, `" + integration_time_variable +
           "` and `" + doc_time_variable + "` environment variables.";
}

// The formats standard output offers: --format's hint and its help lines.
const std::string& format_hint() {
    static const std::string hint = stdout_format_names("|", "|");
    return hint;
}

std::vector<std::string> format_lines() {
    std::vector<std::string> lines{"Configure formatting of output:"};
    for (const ReportFormatRow& row : report_formats())
        if (!row.stdout_help.empty())
            lines.push_back(std::string(row.name) + " = " + std::string(row.stdout_help) + ";");
    lines.back().pop_back(); // the last line ends without a semicolon
    return lines;
}

std::array<OptionEntry, option_count> make_table() {
    using K = OptionKind;
    return {{
        {'\0', "include-ignored", "", K::flag, false, {"Run ignored and not ignored tests"}},
        {'\0', "ignored", "", K::flag, false, {"Run only ignored tests"}},
        {'\0', "force-run-in-process", "", K::flag, false,
         {"Run tests in-process (they always are in this build)"}, true, &RunOptions::force_in_process},
        {'\0', "exclude-expected-failures", "", K::flag, false,
         {"Leave out tests that are expected to fail"}, true, &RunOptions::exclude_expected_failures},
        {'\0', "test", "", K::flag, false, {"Run tests and not benchmarks"}},
        {'\0', "bench", "", K::flag, false, {"Run benchmarks instead of tests"}, false, &RunOptions::run_benchmarks},
        {'\0', "list", "", K::flag, false, {"List all tests and benchmarks"}, false, &RunOptions::list},
        {'\0', "fail-fast", "", K::flag, false, {"Don't start new tests after the first failure"}, true,
         &RunOptions::fail_fast},
        {'\0', "retries", "N", K::value, false,
         {"Run a failed test again, up to N more times, each time afresh; one that passes on a "
          "later try is reported as flaky. Default: the `" + std::string(retries_variable) +
          "` environment variable, else 0"}},
        {'h', "help", "", K::flag, false, {"Display this message"}},
        {'\0', "logfile", "PATH", K::value, false, {"Write logs to the specified file (deprecated)"}},
        {'\0', "no-capture", "", K::flag, false,
         {"don't capture stdout/stderr of each task, allow printing directly"}},
        {'\0', "test-threads", "n_threads", K::value, false,
         {"Number of threads used for running tests in parallel"}},
        {'\0', "skip", "FILTER", K::repeatable, false,
         {"Skip tests whose names contain FILTER (this flag can be used multiple times)"}},
        {'q', "quiet", "", K::flag, false,
         {"Display one character per test instead of one line. Alias to --format=terse"}},
        {'\0', "exact", "", K::flag, false, {"Exactly match filters rather than by substring"}, false,
         &RunOptions::exact},
        {'\0', "shard", "INDEX/TOTAL", K::value, false,
         {"Run only the tests of shard INDEX (counted from 0) of TOTAL; a hash of its name puts each "
          "test in one shard. Without this option, " + std::string(shard_index_variable) + " and " +
          total_shards_variable + " give the shard"}},
        {'\0', "color", "auto|always|never", K::value, false,
         {"Configure coloring of output:",
          "auto   = colorize if stdout is a tty and tests are run on serially (default);",
          "always = always colorize output;", "never  = never colorize output;"}},
        {'\0', "format", format_hint(), K::value, false, format_lines()},
        {'\0', "show-output", "", K::flag, false, {"Show captured stdout of successful tests"}, false,
         &RunOptions::show_output},
        {'X', "", "experimental", K::value, false,
         {"Enable experimental options (experimental builds only)"}},
        {'\0', "report-time", "", K::flag, false,
         {"Show execution time of each test.",
          time_variables("Threshold values for colorized output can be configured via"),
          "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.",
          "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time",
          "is 0.5 seconds, and the critical time is 2 seconds.",
          "Not available for --format=terse"},
         true},
        {'\0', "ensure-time", "", K::flag, false,
         {"Treat excess of the test execution time limit as error.",
          time_variables("Threshold values for this option can be configured via"),
          "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.",
          "`CRITICAL_TIME` here means the limit that should not be exceeded by test."},
         true},
        {'\0', "shuffle", "", K::flag, false, {"Run tests in random order"}, true, &RunOptions::shuffle},
        {'\0', "shuffle-seed", "SEED", K::value, false,
         {"Run tests in random order; seed the random number generator with SEED"}, true},
        {'\0', "nocapture", "", K::flag, true, {"Deprecated, use `--no-capture`"}},
    }};
}

std::optional<std::size_t> find_long(std::string_view name) {
    const auto& table = option_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].long_name.empty() && table[i].long_name == name)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> find_short(char letter) {
    const auto& table = option_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].short_name != '\0' && table[i].short_name == letter)
            return i;
    return std::nullopt;
}

// Bytes of the character at `at`, so an unknown letter is quoted whole.
std::size_t character_length(const std::string& text, std::size_t at) {
    std::size_t maximal = 0;
    const std::size_t length = utf8_sequence(text, at, maximal);
    return length == 0 ? 1 : length;
}

// The name a repeated option is reported under: its long name when it has one.
std::string display_name(const OptionEntry& option) {
    return option.long_name.empty() ? std::string(1, option.short_name) : std::string(option.long_name);
}

} // namespace

const std::array<OptionEntry, option_count>& option_table() {
    static const std::array<OptionEntry, option_count> table = make_table();
    return table;
}

std::variant<SplitArguments, SplitError> split_arguments(const std::vector<std::string>& args) {
    const auto& table = option_table();
    SplitArguments split;
    std::size_t i = 0;
    auto next_value = [&]() -> std::optional<std::string> {
        if (i + 1 >= args.size())
            return std::nullopt;
        return args[++i];
    };

    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            split.free.insert(split.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              args.end());
            break;
        }
        if (arg.size() <= 1 || arg[0] != '-') {
            split.free.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            const std::string body = arg.substr(2);
            const auto equals = body.find('=');
            const std::string name = body.substr(0, equals);
            const auto index = find_long(name);
            if (!index)
                return SplitError{"Unrecognized option: '" + name + "'"};
            if (table[*index].kind == OptionKind::flag) {
                if (equals != std::string::npos)
                    return SplitError{"Option '" + name + "' does not take an argument"};
                split.occurrences[*index].emplace_back();
            } else if (equals != std::string::npos) {
                split.occurrences[*index].push_back(body.substr(equals + 1));
            } else if (auto value = next_value()) {
                split.occurrences[*index].push_back(std::move(*value));
            } else {
                return SplitError{"Argument to option '" + name + "' missing"};
            }
            continue;
        }
        // A group of short options; a value-taking letter takes the rest.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const std::string name = arg.substr(at, character_length(arg, at));
            const auto index = name.size() == 1 ? find_short(arg[at]) : std::nullopt;
            if (!index)
                return SplitError{"Unrecognized option: '" + name + "'"};
            if (table[*index].kind == OptionKind::flag) {
                split.occurrences[*index].emplace_back();
                continue;
            }
            if (at + 1 < arg.size()) {
                split.occurrences[*index].push_back(arg.substr(at + 1));
            } else if (auto value = next_value()) {
                split.occurrences[*index].push_back(std::move(*value));
            } else {
                return SplitError{"Argument to option '" + name + "' missing"};
            }
            break;
        }
    }

    for (std::size_t index = 0; index < table.size(); ++index)
        if (table[index].kind != OptionKind::repeatable && split.occurrences[index].size() > 1)
            return SplitError{"Option '" + display_name(table[index]) + "' given more than once"};
    return split;
}

} // namespace runner
