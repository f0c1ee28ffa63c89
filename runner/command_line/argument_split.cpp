/*
 * Splits the arguments into the uses of each option and the free arguments, and holds the table
 * that describes the options. split_arguments looks names up in option_table and files a use under
 * the row's index; a row's step then reads its uses, writes to the run options through
 * OptionValues, or returns a refusal. Some steps read what others wrote: those for shuffling and
 * --format need the -X step to have run, and the one for --test needs run_benchmarks set. The
 * shown_ functions turn the resulting options back into short text.
 */
#include "runner/command_line/argument_split.h"

#include <optional>

#include "platform/platform.h"
#include "runner/command_line/command_line.h"
#include "runner/command_line/shard_choice.h"
#include "runner/fatal_error.h"
#include "runner/reports/make_report.h"
#include "runner/text/unsigned_parse.h"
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
    // Built once, at the first call, and kept for the life of the program, so the reference stays
    // valid for whoever holds it.
    static const std::string hint = stdout_format_names("|", "|");
    return hint;
}

std::vector<std::string> format_lines() {
    std::vector<std::string> lines{"Configure formatting of output:"};
    // A format without help text for standard output gets no line here.
    for (const ReportFormatRow& row : report_formats())
        if (!row.stdout_help.empty())
            lines.push_back(std::string(row.name) + " = " + std::string(row.stdout_help) + ";");
    lines.back().pop_back(); // the last line ends without a semicolon
    return lines;
}

// The rows' steps: each option's value grammar and environment default.
using Given = std::vector<std::string>;
using Refusal = std::optional<CommandLineError>;

// The pointer leads into `given`, so it is valid no longer than that list. Null means the option
// was not used, which differs from an empty value as in `--color=`.
const std::string* first(const Given& given) { return given.empty() ? nullptr : &given.front(); }

Refusal experimental_switch(const Given& given, OptionValues& in) {
    const std::string* value = first(given);
    if (!value)
        return std::nullopt;
    // The build is checked before the value, so an ordinary build gives the same refusal whatever
    // follows -X.
    if (!experimental_build(in.env))
        return CommandLineError{"the option -X is only accepted in experimental builds"};
    if (*value != "experimental")
        return CommandLineError{"unrecognised value for option -X: `" + *value +
                                "` (the only value is `experimental`)"};
    in.options.experimental = true;
    return std::nullopt;
}

// For --report-time and --ensure-time both.
Refusal time_thresholds(const Given& given, OptionValues& in) {
    // The row of --ensure-time has no step of its own, so its use is looked up here. Either option
    // turns the thresholds on, and `ensure` is handed on to the reading of the defaults. With
    // neither, options.time stays as it was and the environment is not read.
    const bool ensure = in.split.given(Opt::ensure_time);
    if (!given.empty() || ensure)
        in.run_default([&] { in.options.time = time_options_default(in.env, ensure); });
    return std::nullopt;
}

Refusal shuffle(const Given& given, OptionValues& in) {
    // The flag itself is stored through the row's member pointer. This step adds the environment's
    // default when the flag is absent, and then just with experimental options on.
    if (in.options.experimental && given.empty())
        in.options.shuffle = shuffle_default(in.env);
    return std::nullopt;
}

Refusal shuffle_seed(const Given& given, OptionValues& in) {
    if (const std::string* value = first(given)) {
        // The result holds either an error or the number, so the get further down is reached with
        // a number and cannot throw.
        const auto parsed = parse_unsigned(*value);
        if (const auto* error = std::get_if<ParseIntegerError>(&parsed))
            return CommandLineError{"argument for --shuffle-seed must be a number (error: " + error->text + ")"};
        in.options.shuffle_seed = std::get<std::uint64_t>(parsed);
    } else if (in.options.experimental) {
        // The environment is consulted just when no seed was given and experimental options are
        // on. A bad variable is noted by run_default and does not stop the parsing.
        in.run_default([&] { in.options.shuffle_seed = shuffle_seed_default(in.env); });
    }
    return std::nullopt;
}

Refusal run_cases(const Given& given, OptionValues& in) {
    // Cases run unless benchmarks were asked for alone: `--bench` gives false, `--bench --test`
    // gives true, and neither option gives true. The value of run_benchmarks must be final before
    // this line.
    in.options.run_cases = !in.options.run_benchmarks || !given.empty();
    return std::nullopt;
}

Refusal skip(const Given& given, OptionValues& in) {
    // The one repeatable option: the values are kept in the order given, and without a use the
    // list becomes empty.
    in.options.skip_filters = given;
    return std::nullopt;
}

Refusal logfile(const Given& given, OptionValues& in) {
    if (const std::string* path = first(given))
        in.options.log_file = platform::text_path(*path);
    return std::nullopt;
}

// For --ignored and --include-ignored both.
Refusal ignored_policy(const Given& given, OptionValues& in) {
    // This step sits in the row of --ignored, so `given` tells of that option and the split is
    // asked about the other one. Both together are refused before a policy is chosen.
    const bool include_ignored = in.split.given(Opt::include_ignored);
    if (include_ignored && !given.empty())
        return CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"};
    in.options.ignored = include_ignored ? IgnoredPolicy::include_ignored
                         : given.empty() ? IgnoredPolicy::skip_ignored
                                         : IgnoredPolicy::only_ignored;
    return std::nullopt;
}

// For --no-capture and --nocapture both.
Refusal capture(const Given& given, OptionValues& in) {
    // The tests run from left to right and stop at the first that holds, so the environment
    // default is not read when one of the two flags was given.
    in.options.capture_off = !given.empty() || in.split.given(Opt::nocapture) || capture_off_default(in.env);
    return std::nullopt;
}

Refusal test_threads(const Given& given, OptionValues& in) {
    const std::string* value = first(given);
    if (!value)
        return std::nullopt;
    // The bound is the largest std::size_t, so the cast below loses nothing where that type is
    // narrower than 64 bits.
    const auto parsed = parse_unsigned(*value, SIZE_MAX);
    if (const auto* error = std::get_if<ParseIntegerError>(&parsed))
        return CommandLineError{"argument for --test-threads must be a number > 0 (error: " + error->text + ")"};
    // Zero parses as a number, so it needs a refusal of its own.
    if (std::get<std::uint64_t>(parsed) == 0)
        return CommandLineError{"argument for --test-threads must not be 0"};
    in.options.thread_count = static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
    return std::nullopt;
}

// The option wins over the environment default, which is then not read.
Refusal retries(const Given& given, OptionValues& in) {
    // Read whether or not --retries was given, since no option in the table sets it.
    in.options.flaky_fails = flaky_fails_default(in.env);
    const std::string* value = first(given);
    if (!value) {
        // An unset default counts as 0. If the variable cannot be used, run_default notes the
        // error and options.retries keeps its earlier value.
        in.run_default([&] { in.options.retries = retries_default(in.env).value_or(0); });
        return std::nullopt;
    }
    const std::string wanted = "argument for --retries must be a number from 0 to " + std::to_string(max_retries);
    const auto parsed = parse_unsigned(*value);
    if (const auto* error = std::get_if<ParseIntegerError>(&parsed))
        return CommandLineError{wanted + " (error: " + error->text + ")"};
    // A number past the cap is told as such, not as one that overflows.
    if (std::get<std::uint64_t>(parsed) > max_retries)
        return CommandLineError{wanted + " (was " + *value + ")"};
    // The cast is reached with a number no greater than max_retries.
    in.options.retries = static_cast<unsigned>(std::get<std::uint64_t>(parsed));
    return std::nullopt;
}

Refusal colour(const Given& given, OptionValues& in) {
    // A missing option and "auto" share a branch, so the pointer is tested before it is read. The
    // later branches rely on that test.
    const std::string* value = first(given);
    if (!value || *value == "auto")
        in.options.colour = ColourPolicy::automatic;
    else if (*value == "always")
        in.options.colour = ColourPolicy::always;
    else if (*value == "never")
        in.options.colour = ColourPolicy::never;
    else
        return CommandLineError{"argument for --color must be auto, always, or never (was " + *value + ")"};
    return std::nullopt;
}

Refusal format(const Given& given, OptionValues& in) {
    const std::string* value = first(given);
    if (!value) {
        // --quiet counts just where --format is absent: `--quiet --format pretty` gives the pretty
        // format, not the terse one.
        in.options.format = in.split.given(Opt::quiet) ? ReportFormat::terse : ReportFormat::pretty;
        return std::nullopt;
    }
    const ReportFormatRow* row = stdout_format_named(*value);
    if (!row)
        return CommandLineError{"argument for --format must be " + stdout_format_names(", ", " or ") + " (was " +
                                *value + ")"};
    // An experimental format is found by name first and refused here, so the reader learns of the
    // missing -X instead of being told the name is wrong. options.experimental must already be
    // set.
    if (row->experimental && !in.options.experimental)
        return CommandLineError{experimental_gate(*value, "format")};
    in.options.format = row->format;
    return std::nullopt;
}

Refusal shard(const Given& given, OptionValues& in) {
    // The choice gets the option's value, or null, together with the environment, and settles
    // between them.
    ShardChoice choice = choose_shard(first(given), in.env);
    // The refusal also carries the variable the choice names; a null name becomes an empty string,
    // as text cannot be made from a null pointer.
    if (choice.error)
        return CommandLineError{std::move(*choice.error), choice.variable ? choice.variable : ""};
    in.options.shard = choice.shard;
    return std::nullopt;
}

// The test is for presence, not for the value: a stored 0 is shown as "0", and "-" means nothing
// was set.
std::string optional_number(const auto& number) { return number ? std::to_string(*number) : "-"; }

std::string listed(const std::vector<std::string>& items) {
    // The brackets keep the borders between items visible: the filters `a` and `b c` give "[a][b
    // c]". No items give an empty string.
    std::string text;
    for (const auto& item : items)
        text += "[" + item + "]";
    return text;
}

std::string threshold_text(const TimeThreshold& t) {
    // The counts are joined as in the environment variables, warn before critical: 500 and 2000
    // give "500,2000".
    return std::to_string(t.warn.count()) + "," + std::to_string(t.critical.count());
}

std::string shown_time(const RunOptions& o) {
    // The part before the colon is fail_on_excess; then come the thresholds for unit, integration
    // and doc cases, parted by slashes. Without thresholds the text is "-".
    return o.time ? std::to_string(o.time->fail_on_excess) + ":" + threshold_text(o.time->unit) + "/" +
                        threshold_text(o.time->integration) + "/" + threshold_text(o.time->doc_example)
                  : "-";
}
std::string shown_seed(const RunOptions& o) { return optional_number(o.shuffle_seed); }
std::string shown_run_cases(const RunOptions& o) { return std::to_string(o.run_cases); }
std::string shown_skip(const RunOptions& o) { return listed(o.skip_filters); }
std::string shown_log_file(const RunOptions& o) { return o.log_file ? o.log_file->string() : "-"; }
// Shown as the enumerator's number, so reordering IgnoredPolicy changes this text. The colour and
// format below are shown the same way.
std::string shown_ignored(const RunOptions& o) { return std::to_string(static_cast<int>(o.ignored)); }
std::string shown_capture(const RunOptions& o) { return std::to_string(o.capture_off); }
std::string shown_threads(const RunOptions& o) { return optional_number(o.thread_count); }
std::string shown_retries(const RunOptions& o) {
    return std::to_string(o.retries) + " flaky_fails=" + std::to_string(o.flaky_fails);
}
std::string shown_colour(const RunOptions& o) { return std::to_string(static_cast<int>(o.colour)); }
std::string shown_format(const RunOptions& o) { return std::to_string(static_cast<int>(o.format)); }
std::string shown_shard(const RunOptions& o) {
    return o.shard ? std::to_string(o.shard->index) + "/" + std::to_string(o.shard->total) : "-";
}

// A row's position is its identity: find_long and find_short return it and split_arguments files
// uses under it, so rows must stay in step with the indexes used elsewhere. A plain flag names the
// member it sets; an option that needs more work names a step. --include-ignored, --quiet,
// --ensure-time and --nocapture have neither, because the steps of --ignored, --format,
// --report-time and --no-capture look them up.
std::array<OptionEntry, option_count> make_table() {
    using K = OptionKind;
    return {{
        {'\0', "include-ignored", "", K::flag, false, {"Run ignored and not ignored tests"}},
        {'\0', "ignored", "", K::flag, false, {"Run only ignored tests"}, false, nullptr, ignored_policy,
         shown_ignored},
        {'\0', "force-run-in-process", "", K::flag, false,
         {"Run tests in-process (they always are in this build)"}, true, &RunOptions::force_in_process},
        {'\0', "exclude-expected-failures", "", K::flag, false,
         {"Leave out tests that are expected to fail"}, true, &RunOptions::exclude_expected_failures},
        {'\0', "test", "", K::flag, false, {"Run tests and not benchmarks"}, false, nullptr, run_cases,
         shown_run_cases},
        {'\0', "bench", "", K::flag, false, {"Run benchmarks instead of tests"}, false, &RunOptions::run_benchmarks},
        {'\0', "list", "", K::flag, false, {"List all tests and benchmarks"}, false, &RunOptions::list},
        {'\0', "fail-fast", "", K::flag, false, {"Don't start new tests after the first failure"}, true,
         &RunOptions::fail_fast},
        {'\0', "retries", "N", K::value, false,
         {"Run a failed test again, up to N more times, each time afresh; one that passes on a "
          "later try is reported as flaky. Default: the `" + std::string(retries_variable) +
          "` environment variable, else 0"},
         false, nullptr, retries, shown_retries},
        {'h', "help", "", K::flag, false, {"Display this message"}},
        {'\0', "logfile", "PATH", K::value, false, {"Write logs to the specified file (deprecated)"}, false,
         nullptr, logfile, shown_log_file},
        {'\0', "no-capture", "", K::flag, false,
         {"don't capture stdout/stderr of each task, allow printing directly"}, false, nullptr, capture,
         shown_capture},
        {'\0', "test-threads", "n_threads", K::value, false,
         {"Number of threads used for running tests in parallel"}, false, nullptr, test_threads, shown_threads},
        {'\0', "skip", "FILTER", K::repeatable, false,
         {"Skip tests whose names contain FILTER (this flag can be used multiple times)"}, false, nullptr, skip,
         shown_skip},
        {'q', "quiet", "", K::flag, false,
         {"Display one character per test instead of one line. Alias to --format=terse"}},
        {'\0', "exact", "", K::flag, false, {"Exactly match filters rather than by substring"}, false,
         &RunOptions::exact},
        {'\0', "shard", "INDEX/TOTAL", K::value, false,
         {"Run only the tests of shard INDEX (counted from 0) of TOTAL; a hash of its name puts each "
          "test in one shard. Without this option, " + std::string(shard_index_variable) + " and " +
          total_shards_variable + " give the shard"},
         false, nullptr, shard, shown_shard},
        {'\0', "color", "auto|always|never", K::value, false,
         {"Configure coloring of output:",
          "auto   = colorize if stdout is a tty and tests are run on serially (default);",
          "always = always colorize output;", "never  = never colorize output;"},
         false, nullptr, colour, shown_colour},
        {'\0', "format", format_hint(), K::value, false, format_lines(), false, nullptr, format, shown_format},
        {'\0', "show-output", "", K::flag, false, {"Show captured stdout of successful tests"}, false,
         &RunOptions::show_output},
        {'X', "", "experimental", K::value, false,
         {"Enable experimental options (experimental builds only)"}, false, nullptr, experimental_switch},
        {'\0', "report-time", "", K::flag, false,
         {"Show execution time of each test.",
          time_variables("Threshold values for colorized output can be configured via"),
          "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.",
          "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time",
          "is 0.5 seconds, and the critical time is 2 seconds.",
          "Not available for --format=terse"},
         true, nullptr, time_thresholds, shown_time},
        {'\0', "ensure-time", "", K::flag, false,
         {"Treat excess of the test execution time limit as error.",
          time_variables("Threshold values for this option can be configured via"),
          "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.",
          "`CRITICAL_TIME` here means the limit that should not be exceeded by test."},
         true},
        {'\0', "shuffle", "", K::flag, false, {"Run tests in random order"}, true, &RunOptions::shuffle, shuffle},
        {'\0', "shuffle-seed", "SEED", K::value, false,
         {"Run tests in random order; seed the random number generator with SEED"}, true, nullptr, shuffle_seed,
         shown_seed},
        {'\0', "nocapture", "", K::flag, true, {"Deprecated, use `--no-capture`"}},
    }};
}

std::optional<std::size_t> find_long(std::string_view name) {
    const auto& table = option_table();
    // Rows without a long name are passed over. Otherwise `--=x`, whose name is empty, would match
    // the row of -X.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].long_name.empty() && table[i].long_name == name)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> find_short(char letter) {
    const auto& table = option_table();
    // A row without a letter holds NUL, so it must be ruled out before the comparison, or a NUL
    // byte would match the first such row.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].short_name != '\0' && table[i].short_name == letter)
            return i;
    return std::nullopt;
}

// Bytes of the character at `at`, so an unknown letter is quoted whole.
std::size_t character_length(const std::string& text, std::size_t at) {
    std::size_t maximal = 0;
    const std::size_t length = utf8_sequence(text, at, maximal);
    // A length of 0 means no valid sequence starts here; counting it as one byte keeps the quoted
    // name from being empty.
    return length == 0 ? 1 : length;
}

// The name a repeated option is reported under: its long name when it has one.
std::string display_name(const OptionEntry& option) {
    return option.long_name.empty() ? std::string(1, option.short_name) : std::string(option.long_name);
}

} // namespace

void OptionValues::run_default(const std::function<void()>& read) {
    try {
        // `read` assigns its option after the default has been fetched, so when the fetch throws,
        // the option keeps its earlier value. Exceptions of other types pass through to the
        // caller.
        read();
    } catch (const EnvironmentDefaultError& error) {
        // The first error and its variable are kept as a pair; later ones are dropped. Parsing
        // goes on, and whoever uses the options must look at run_default_error.
        if (!options.run_default_error) {
            options.run_default_error = error.what();
            options.run_default_variable = error.variable;
        }
    }
}

std::string experimental_gate(std::string_view what, std::string_view kind) {
    return "The \"" + std::string(what) + "\" " + std::string(kind) +
           " is only accepted with experimental options enabled (-X experimental)";
}

const std::array<OptionEntry, option_count>& option_table() {
    // Built at the first call and shared from then on; C++ makes this initialisation happen once
    // even if threads arrive together.
    static const std::array<OptionEntry, option_count> table = make_table();
    return table;
}

// Element 0 is treated as an argument like the rest, so `args` must not begin with the executable
// path. The first error ends the walk, and nothing of the partial split is returned.
std::variant<SplitArguments, SplitError> split_arguments(const std::vector<std::string>& args) {
    const auto& table = option_table();
    SplitArguments split;
    std::size_t i = 0;
    // Takes the following argument and moves the shared index onto it, so the main loop does not
    // see it again. It is taken whatever it looks like: `--skip --exact` skips names containing
    // "--exact" and does not turn on exact matching.
    auto next_value = [&]() -> std::optional<std::string> {
        if (i + 1 >= args.size())
            return std::nullopt;
        return args[++i];
    };

    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // What follows "--" is free even if it starts with a dash, and the "--" itself is
            // dropped.
            split.free.insert(split.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              args.end());
            break;
        }
        // A lone "-" and an empty argument are free arguments. The size test also makes sure that
        // arg[1] below exists.
        if (arg.size() <= 1 || arg[0] != '-') {
            split.free.push_back(arg);
            continue;
        }
        if (arg[1] == '-') {
            const std::string body = arg.substr(2);
            // The first '=' parts name from value, so `--skip=a=b` gives the value "a=b". Without
            // one, find returns npos and the name is the whole body.
            const auto equals = body.find('=');
            const std::string name = body.substr(0, equals);
            const auto index = find_long(name);
            if (!index)
                return SplitError{"Unrecognized option: '" + name + "'"};
            if (table[*index].kind == OptionKind::flag) {
                // The '=' alone is enough to refuse: `--list=` fails although nothing follows it.
                if (equals != std::string::npos)
                    return SplitError{"Option '" + name + "' does not take an argument"};
                // An empty string stands for one use of a flag. The number of entries is what
                // tells that it was given, and how often.
                split.occurrences[*index].emplace_back();
            } else if (equals != std::string::npos) {
                // An empty value is kept as a value, so `--color=` does not reach for the next
                // argument.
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
            // Only a one-byte character can be an option letter. A longer one is refused without a
            // lookup, and the message quotes it whole.
            const auto index = name.size() == 1 ? find_short(arg[at]) : std::nullopt;
            if (!index)
                return SplitError{"Unrecognized option: '" + name + "'"};
            if (table[*index].kind == OptionKind::flag) {
                split.occurrences[*index].emplace_back();
                // Flags are one byte long, so the loop's single step lands on the next letter:
                // `-qh` records -q and then -h.
                continue;
            }
            // The rest of the group is the value, as in `-Xexperimental`. When the letter comes
            // last, as in `-qX experimental`, the next argument is taken instead.
            if (at + 1 < arg.size()) {
                split.occurrences[*index].push_back(arg.substr(at + 1));
            } else if (auto value = next_value()) {
                split.occurrences[*index].push_back(std::move(*value));
            } else {
                return SplitError{"Argument to option '" + name + "' missing"};
            }
            // The rest of the group has been used as a value, so it must not be read as more
            // letters. This leaves the group's loop; the walk over the arguments goes on.
            break;
        }
    }

    // Repeats are looked for after the walk, so an unknown option or a missing value is reported
    // first, and among several repeated options the earliest row wins. Short and long spellings
    // share a row: `-q --quiet` counts as twice. --no-capture and --nocapture are separate rows,
    // so using both is accepted.
    for (std::size_t index = 0; index < table.size(); ++index)
        if (table[index].kind != OptionKind::repeatable && split.occurrences[index].size() > 1)
            return SplitError{"Option '" + display_name(table[index]) + "' given more than once"};
    return split;
}

} // namespace runner
