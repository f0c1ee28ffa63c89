// The runner's command line: splitting, validation order, every error text,
// environment defaults and the help text.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runner/command_line/argument_split.h"
#include "runner/command_line/command_line.h"
#include "runner/fatal_error.h"
#include "runner/text/unsigned_parse.h"

namespace command_line_test {
namespace {

using runner::RunOptions;
using Vars = std::map<std::string, std::optional<std::string>>; // nullopt: not valid text

// Feeds argument lists and made-up environment variables to runner::parse_command_line and
// compares the outcome and the printed text with tables. Every row goes through parse, which wraps
// the row's variables with table_env, so the variables of the real process play no part. Accepted
// rows are compared as text made by summary, rejected rows by their exact error, and malformed run
// defaults by the message kept inside otherwise accepted options. The help text is compared with a
// file, and the last test calls the number parser directly to try very small maxima.
runner::Environment table_env(const Vars& vars) {
    // The map is captured by copy, so the returned function does not depend on how long the
    // caller's map lives.
    return [vars](std::string_view name) {
        platform::EnvValue value;
        const auto found = vars.find(std::string(name));
        // A name that is not in the map gives back an EnvValue just as it was constructed.
        if (found == vars.end())
            return value;
        // A name mapped to nullopt is present but unreadable, which the parser can tell from a
        // missing name by the state. No text is filled in.
        if (!found->second) {
            value.state = platform::EnvValue::State::invalid_text;
            return value;
        }
        value.state = platform::EnvValue::State::set;
        value.value = *found->second;
        return value;
    };
}

// The option -X is accepted only with this variable set, so each row that enables experimental
// options passes it, alone or extended by `with`.
const Vars experimental_build{{"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}};

// Takes the first map by value, so the shared experimental_build stays unchanged. When both maps
// have a name, the value from `more` wins.
Vars with(Vars vars, const Vars& more) {
    for (const auto& [name, value] : more)
        vars[name] = value;
    return vars;
}

// Keeps the outcome and the output side by side, because a test has to check both: accepted
// options may still come with a printed warning, and an error must come with no output.
struct Parsed {
    runner::ParseOutcome outcome;
    std::string printed; // what went to the parser's standard output
};

Parsed parse(std::vector<std::string> args, const Vars& vars = {}) {
    // The parser expects the program's own name in front, as in argv, so the tables list only what
    // follows it.
    args.insert(args.begin(), "path/to/live-suite");
    Parsed parsed;
    // The writer holds a reference to `parsed` and appends to it, so text printed in several
    // pieces arrives as one string.
    runner::ParseContext context{table_env(vars),
                                 [&](std::string_view text) { parsed.printed += text; }};
    parsed.outcome = runner::parse_command_line(args, context);
    return parsed;
}

// The brackets keep item boundaries visible: {"a b"} gives "[a b]" while {"a", "b"} gives
// "[a][b]". An empty list gives no text at all, and a list with one empty string gives "[]".
std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += "[" + item + "]";
    return text;
}

// Every field, so one comparison shows any difference: the options' fields
// as their rows show them, then those no option decides.
std::string summary(const RunOptions& o) {
    std::ostringstream s;
    // Walking the parser's own option table means that an option added there with `sets` or
    // `shown` is compared without a change here.
    for (const runner::OptionEntry& row : runner::option_table()) {
        if (row.sets)
            s << row.long_name << "=" << o.*row.sets << " ";
        // Options without a long name are labelled with their short letter. This check does not
        // depend on the one above, so a row with both members is written twice.
        if (row.shown)
            s << (row.long_name.empty() ? std::string(1, row.short_name) : std::string(row.long_name)) << "="
              << row.shown(o) << " ";
    }
    // An absent harness filter is written as "-", an empty one as "[]" and one holding "fork" as
    // "[[fork]]". The difference matters: TESTBRIDGE_TEST_ONLY set to "" means no filter, while
    // "," means a filter that matches no case.
    s << "filters=" << join(o.filters)
      << " harness_filters=" << (o.harness_filters ? "[" + join(*o.harness_filters) + "]" : "-");
    return s.str();
}

// Applies the change to freshly constructed options, so a row states only what differs from the
// defaults, and an empty change demands exactly the defaults.
RunOptions defaults_with(const std::function<void(RunOptions&)>& change) {
    RunOptions options;
    change(options);
    return options;
}

// One input and the change it must make to default options. The change is a function and not a
// finished RunOptions, so a new field with a default needs no edit in the rows.
struct Accepted {
    std::vector<std::string> args;
    Vars env;
    std::function<void(RunOptions&)> expected_change;
};

TEST(CommandLine, AcceptedArgumentListsGiveTheseRunOptions) {
    using namespace std::chrono_literals;
    // An empty change means the input must have no effect: `-q --format pretty` ends at the
    // defaults because the explicit format overrides -q. `--bench` alone turns the cases off, and
    // adding `--test` keeps both on. LIVE_SUITE_NO_CAPTURE is on for "yes" but off for "0" and for
    // a value that is not valid text.
    const std::vector<Accepted> table = {
        {{}, {}, [](RunOptions&) {}},
        {{"golden", "fork"}, {}, [](RunOptions& o) { o.filters = {"golden", "fork"}; }},
        {{"a", "--exact", "b"}, {}, [](RunOptions& o) { o.filters = {"a", "b"}; o.exact = true; }},
        {{"--skip", "pick_spec", "--skip=exits_1", "fork"},
         {},
         [](RunOptions& o) {
             // --skip may be repeated, unlike --list, and both spellings add to the same list in
             // command-line order. Here "pick_spec" and "exits_1" are values of the option, so
             // only "fork" is left as a filter.
             o.skip_filters = {"pick_spec", "exits_1"};
             o.filters = {"fork"};
         }},
        // "--" ends the options: what follows is a filter, whatever it looks like.
        {{"--", "--list", "-q"}, {}, [](RunOptions& o) { o.filters = {"--list", "-q"}; }},
        {{"-"}, {}, [](RunOptions& o) { o.filters = {"-"}; }},
        {{"--list", "x"}, {}, [](RunOptions& o) { o.list = true; o.filters = {"x"}; }},
        {{"-q"}, {}, [](RunOptions& o) { o.format = runner::ReportFormat::terse; }},
        {{"-q", "--format", "pretty"}, {}, [](RunOptions&) {}},
        {{"--format=terse"}, {}, [](RunOptions& o) { o.format = runner::ReportFormat::terse; }},
        {{"--bench"}, {}, [](RunOptions& o) { o.run_cases = false; o.run_benchmarks = true; }},
        {{"--bench", "--test"}, {}, [](RunOptions& o) { o.run_benchmarks = true; }},
        {{"--ignored"}, {}, [](RunOptions& o) { o.ignored = runner::IgnoredPolicy::only_ignored; }},
        {{"--include-ignored"},
         {},
         [](RunOptions& o) { o.ignored = runner::IgnoredPolicy::include_ignored; }},
        {{"--no-capture", "--nocapture"}, {}, [](RunOptions& o) { o.capture_off = true; }},
        {{"--nocapture"}, {}, [](RunOptions& o) { o.capture_off = true; }},
        {{}, {{"LIVE_SUITE_NO_CAPTURE", "yes"}}, [](RunOptions& o) { o.capture_off = true; }},
        {{}, {{"LIVE_SUITE_NO_CAPTURE", "0"}}, [](RunOptions&) {}},
        {{}, {{"LIVE_SUITE_NO_CAPTURE", std::nullopt}}, [](RunOptions&) {}},
        {{"--test-threads", "4"}, {}, [](RunOptions& o) { o.thread_count = 4; }},
        {{"--test-threads=+3"}, {}, [](RunOptions& o) { o.thread_count = 3; }},
        {{"--retries", "2"}, {}, [](RunOptions& o) { o.retries = 2; }},
        {{"--retries=100"}, {}, [](RunOptions& o) { o.retries = 100; }},
        {{}, {{"LIVE_SUITE_RETRIES", "3"}}, [](RunOptions& o) { o.retries = 3; }},
        // The option wins; the variable is then not read, even when malformed.
        {{"--retries", "1"}, {{"LIVE_SUITE_RETRIES", "many"}}, [](RunOptions& o) { o.retries = 1; }},
        {{}, {{"LIVE_SUITE_FLAKY_FAILS", "1"}}, [](RunOptions& o) { o.flaky_fails = true; }},
        {{}, {{"LIVE_SUITE_FLAKY_FAILS", "0"}}, [](RunOptions&) {}},
        {{"--color", "never", "--show-output"},
         {},
         [](RunOptions& o) {
             o.colour = runner::ColourPolicy::never;
             o.show_output = true;
         }},
        {{"--color=always"}, {}, [](RunOptions& o) { o.colour = runner::ColourPolicy::always; }},
        {{"--logfile", "run.log"}, {}, [](RunOptions& o) { o.log_file = "run.log"; }},
        // A value-taking option takes the next argument even when it looks like an option.
        {{"--logfile", "--list"}, {}, [](RunOptions& o) { o.log_file = "--list"; }},
        {{"-qXexperimental", "--format", "json"},
         experimental_build,
         [](RunOptions& o) { o.format = runner::ReportFormat::json; }},
        {{"-X", "experimental", "--format=junit", "--fail-fast", "--force-run-in-process",
          "--exclude-expected-failures"},
         experimental_build,
         [](RunOptions& o) {
             // These options all need -X experimental, which in turn needs the build variable. The
             // row before gives the value attached to a cluster: in `-qXexperimental`, q is a flag
             // and everything after X is its value. The json format given there then overrides the
             // terse one from -q.
             o.format = runner::ReportFormat::junit;
             o.fail_fast = true;
             o.force_in_process = true;
             o.exclude_expected_failures = true;
         }},
        {{"-X", "experimental", "--shuffle-seed", "+42"},
         experimental_build,
         [](RunOptions& o) { o.shuffle_seed = 42; }},
        {{"-X", "experimental", "--shuffle-seed", "18446744073709551615"},
         experimental_build,
         [](RunOptions& o) { o.shuffle_seed = UINT64_MAX; }},
        {{"-X", "experimental"},
         with(experimental_build, {{"LIVE_SUITE_SHUFFLE", "1"}, {"LIVE_SUITE_SHUFFLE_SEED", "7"}}),
         [](RunOptions& o) {
             // With experimental options on, the two variables stand in for --shuffle and
             // --shuffle-seed. The value "0" leaves shuffling off, but the row after this one
             // shows that it does not cancel a --shuffle on the command line.
             o.shuffle = true;
             o.shuffle_seed = 7;
         }},
        {{"-X", "experimental", "--shuffle"},
         with(experimental_build, {{"LIVE_SUITE_SHUFFLE", "0"}}),
         [](RunOptions& o) { o.shuffle = true; }},
        {{"-X", "experimental"}, with(experimental_build, {{"LIVE_SUITE_SHUFFLE", "0"}}), [](RunOptions&) {}},
        // Without experimental options the shuffle, seed and time defaults are never read.
        {{},
         {{"LIVE_SUITE_SHUFFLE", "1"}, {"LIVE_SUITE_SHUFFLE_SEED", "junk"}, {"LIVE_SUITE_UNIT_TIME", "junk"}},
         [](RunOptions&) {}},
        {{"-X", "experimental"}, with(experimental_build, {{"LIVE_SUITE_UNIT_TIME", "junk"}}), [](RunOptions&) {}},
        {{"-X", "experimental", "--report-time"},
         experimental_build,
         [](RunOptions& o) { o.time = runner::TimeOptions{}; }},
        {{"-X", "experimental", "--ensure-time"},
         with(experimental_build, {{"LIVE_SUITE_UNIT_TIME", "10,20"},
                                   {"LIVE_SUITE_INTEGRATION_TIME", "+300,300"},
                                   {"LIVE_SUITE_DOC_TIME", std::nullopt}}),
         [](RunOptions& o) {
             // Present time options with default limits are what --report-time alone gives.
             // --ensure-time starts from the same value and only adds the failure on excess.
             o.time = runner::TimeOptions{};
             o.time->fail_on_excess = true;
             // The text "10,20" is the warning time and then the critical time, both in
             // milliseconds.
             o.time->unit = {10ms, 20ms};
             // A leading plus is accepted, and so are equal times; only a warning time above the
             // critical one is an error. The doc variable is not valid text, so its limits stay at
             // their defaults.
             o.time->integration = {300ms, 300ms};
         }},
        // Shards: the option, else both variables; the option wins.
        {{"--shard", "0/1"}, {}, [](RunOptions& o) { o.shard = runner::Shard{0, 1}; }},
        {{"--shard=+2/5"}, {}, [](RunOptions& o) { o.shard = runner::Shard{2, 5}; }},
        {{}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "2"}},
         [](RunOptions& o) { o.shard = runner::Shard{2, 3}; }},
        {{"--shard", "1/2"}, {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "x"}},
         [](RunOptions& o) { o.shard = runner::Shard{1, 2}; }},
        {{"--shard", "1/2"}, {{"TEST_TOTAL_SHARDS", "3"}},
         [](RunOptions& o) { o.shard = runner::Shard{1, 2}; }},
        // Empty counts as unset, as does a value that is not valid text.
        {{}, {{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", ""}}, [](RunOptions&) {}},
        {{}, {{"TEST_TOTAL_SHARDS", std::nullopt}, {"TEST_SHARD_INDEX", std::nullopt}}, [](RunOptions&) {}},
        // The calling system's filter: one or more, separated by commas.
        {{"golden"}, {{"TESTBRIDGE_TEST_ONLY", "list"}},
         [](RunOptions& o) {
             // Filters from the command line and from the calling system are kept in separate
             // fields, and neither replaces the other.
             o.filters = {"golden"};
             // The system's filter is split at commas and empty pieces are dropped, so
             // ",fork,,pick_spec_zero," in the next row gives just two names.
             o.harness_filters = {"list"};
         }},
        {{}, {{"TESTBRIDGE_TEST_ONLY", ",fork,,pick_spec_zero,"}},
         [](RunOptions& o) { o.harness_filters = {"fork", "pick_spec_zero"}; }},
        {{}, {{"TESTBRIDGE_TEST_ONLY", ""}}, [](RunOptions&) {}},
        // Commas alone: a filter that names no case.
        {{}, {{"TESTBRIDGE_TEST_ONLY", ","}}, [](RunOptions& o) { o.harness_filters = std::vector<std::string>{}; }},
    };
    for (const auto& row : table) {
        const Parsed parsed = parse(row.args, row.env);
        SCOPED_TRACE("args: " + join(row.args));
        // A wrong outcome stops the test here, because std::get below would throw on it. The
        // message shows the parser's error text, or says that help was printed.
        ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed.outcome))
            << (std::holds_alternative<runner::CommandLineError>(parsed.outcome)
                    ? std::get<runner::CommandLineError>(parsed.outcome).text
                    : "help printed");
        EXPECT_EQ(summary(std::get<RunOptions>(parsed.outcome)), summary(defaults_with(row.expected_change)));
        // The expected output follows from the result: options with a log file must come with
        // exactly the deprecation warning, and all others with no output.
        const bool warns = std::get<RunOptions>(parsed.outcome).log_file.has_value();
        EXPECT_EQ(parsed.printed, warns ? "warning: `--logfile` is deprecated" : "");
    }
}

// One input and the whole error text, which is compared exactly, so a change of wording in the
// parser has to be made here too.
struct Rejected {
    std::vector<std::string> args;
    Vars env;
    std::string error;
};

TEST(CommandLine, RejectedArgumentListsGiveTheseErrorTexts) {
    // The common ending of the errors for options used without -X experimental; each row puts the
    // name of the format, flag or option in front.
    const std::string gate = " is only accepted with experimental options enabled (-X experimental)";
    // Rows with two mistakes fix the order of the checks: the experimental gate on --shuffle-seed
    // comes before the clash of the ignored options, then thread count, colour and format, with
    // shards after colour. Numbers fail in different ways: 101 retries is readable but out of
    // range, so the text quotes it, while 99999999999999999999 does not fit in 64 bits and gets
    // the parser's own reason. Likewise 18446744073709551615 is accepted as a seed above, and one
    // more is too large.
    const std::vector<Rejected> table = {
        {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--bogus=1"}, {}, "Unrecognized option: 'bogus'"},
        {{"-k"}, {}, "Unrecognized option: 'k'"},
        {{"-qk"}, {}, "Unrecognized option: 'k'"},
        {{"--LIST"}, {}, "Unrecognized option: 'LIST'"},
        {{"--lis"}, {}, "Unrecognized option: 'lis'"},
        // Splitting errors come before the help option is looked at.
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
        {{"--color"}, {}, "Argument to option 'color' missing"},
        {{"-X"}, experimental_build, "Argument to option 'X' missing"},
        {{"--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-h", "-h"}, {}, "Option 'help' given more than once"},
        {{"-X", "experimental", "-Xexperimental"}, experimental_build, "Option 'X' given more than once"},
        {{"--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
        {{"--retries", "101"}, {}, "argument for --retries must be a number from 0 to 100 (was 101)"},
        {{"--retries", "99999999999999999999"},
         {},
         "argument for --retries must be a number from 0 to 100 (error: number too large to fit in target type)"},
        {{"--retries", "-1"}, {}, "argument for --retries must be a number from 0 to 100 (error: invalid digit found in string)"},
        {{"--retries="}, {}, "argument for --retries must be a number from 0 to 100 (error: cannot parse integer from empty string)"},
        {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "-1"}, {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads", "+"}, {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads="}, {},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {{"--test-threads", "99999999999999999999"}, {},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        {{"--color", "sometimes"}, {}, "argument for --color must be auto, always, or never (was sometimes)"},
        {{"--format", "xml"}, {}, "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"--format", "json"}, {}, "The \"json\" format" + gate},
        {{"--format", "junit", "-q"}, {}, "The \"junit\" format" + gate},
        {{"--force-run-in-process"}, {}, "The \"force-run-in-process\" flag" + gate},
        {{"--exclude-expected-failures"}, {}, "The \"exclude-expected-failures\" flag" + gate},
        {{"--report-time"}, {{"LIVE_SUITE_UNIT_TIME", "junk"}}, "The \"report-time\" flag" + gate},
        {{"--ensure-time"}, {}, "The \"ensure-time\" flag" + gate},
        {{"--shuffle"}, {}, "The \"shuffle\" flag" + gate},
        // Gated flags are checked in a fixed order, whatever the command-line order.
        {{"--shuffle", "--report-time", "--fail-fast"}, {}, "The \"fail-fast\" flag" + gate},
        {{"--shuffle-seed", "5"}, {}, "The \"shuffle-seed\" option" + gate},
        {{"--shuffle-seed", "x"}, {}, "The \"shuffle-seed\" option" + gate},
        {{"-X", "experimental", "--shuffle-seed", "x"}, experimental_build,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-X", "experimental", "--shuffle-seed", "18446744073709551616"}, experimental_build,
         "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
        {{"-X", "experimental"}, {}, "the option -X is only accepted in experimental builds"},
        {{"-X", "experimental"}, {{"LIVE_SUITE_EXPERIMENTAL_BUILD", std::nullopt}},
         "the option -X is only accepted in experimental builds"},
        {{"-X", "beta"}, experimental_build,
         "unrecognised value for option -X: `beta` (the only value is `experimental`)"},
        {{"--include-ignored", "--ignored"}, {}, "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--ignored", "--include-ignored"}, {}, "the options --include-ignored and --ignored are mutually exclusive"},
        // The first failing validation step wins.
        {{"--include-ignored", "--ignored", "--test-threads", "0"}, {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--color", "bad", "--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--format", "bad", "--color", "bad"}, {}, "argument for --color must be auto, always, or never (was bad)"},
        {{"--shuffle-seed", "1", "--include-ignored", "--ignored"}, {}, "The \"shuffle-seed\" option" + gate},
        {{"--logfile", "x", "--color", "bad"}, {}, "argument for --color must be auto, always, or never (was bad)"},
        // Shards, given on the command line.
        {{"--shard", "3"}, {}, "argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was 3)"},
        {{"--shard", "a/3"}, {}, "argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was a/3)"},
        {{"--shard", "1/"}, {}, "argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was 1/)"},
        {{"--shard", "-1/3"}, {}, "argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was -1/3)"},
        {{"--shard", "1/3/5"}, {}, "argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was 1/3/5)"},
        {{"--shard", " 1/3"}, {}, "argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was  1/3)"},
        {{"--shard", "0/0"}, {}, "argument for --shard must have a TOTAL of at least 1 (was 0/0)"},
        {{"--shard", "3/3"}, {}, "argument for --shard must have an INDEX from 0 to 2 (was 3/3)"},
        {{"--shard", "7/1"}, {}, "argument for --shard must have an INDEX from 0 to 0 (was 7/1)"},
        {{"--shard", "0/2", "--shard", "1/2"}, {}, "Option 'shard' given more than once"},
        {{"--shard"}, {}, "Argument to option 'shard' missing"},
        // Shards, given by the calling system.
        {{}, {{"TEST_TOTAL_SHARDS", "3"}},
         "the variable TEST_TOTAL_SHARDS is `3` but TEST_SHARD_INDEX is not set: set both to run one shard, or neither"},
        {{}, {{"TEST_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", ""}},
         "the variable TEST_SHARD_INDEX is `0` but TEST_TOTAL_SHARDS is not set: set both to run one shard, or neither"},
        {{}, {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
         "the variable TEST_TOTAL_SHARDS is `0`, should be a positive integer (the number of shards)"},
        {{}, {{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}},
         "the variable TEST_TOTAL_SHARDS is `three`, should be a positive integer (the number of shards)"},
        {{}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
         "the variable TEST_SHARD_INDEX is `3`, should be a shard index from 0 to 2 (TEST_TOTAL_SHARDS is `3`)"},
        {{}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
         "the variable TEST_SHARD_INDEX is `-1`, should be a shard index from 0 to 2 (TEST_TOTAL_SHARDS is `3`)"},
        // A bad shard is found after every other step.
        {{"--shard", "9/3", "--color", "bad"}, {}, "argument for --color must be auto, always, or never (was bad)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE("args: " + join(row.args));
        const Parsed parsed = parse(row.args, row.env);
        ASSERT_TRUE(std::holds_alternative<runner::CommandLineError>(parsed.outcome));
        EXPECT_EQ(std::get<runner::CommandLineError>(parsed.outcome).text, row.error);
        // This also covers the row with both --logfile and a bad colour: the deprecation warning
        // must not be printed before the whole command line has been accepted.
        EXPECT_EQ(parsed.printed, "") << "nothing is printed for a rejected command line";
    }
}

// One input whose arguments are fine but whose environment holds a malformed default, with the
// message that must be kept in the options.
struct Fatal {
    std::vector<std::string> args;
    Vars env;
    std::string message;
};

// Kept for the run, which ends with it; a listing does not read them.
TEST(CommandLine, MalformedEnvironmentDefaultsOfARunAreKeptForIt) {
    // The time variables are read only when time options are asked for, so rows that test them
    // need one of the two time flags as well as -X.
    const std::vector<std::string> report_time = {"-X", "experimental", "--report-time"};
    // The time value is split at its first comma only: "1,2,3" gives "1" and "2,3", and the second
    // piece is the one reported. "100" has no comma and fails earlier, while "300,200" holds two
    // good numbers in the wrong order. In the last row both the unit time and the retries are
    // malformed, and the message about the time is the one kept.
    const std::vector<Fatal> table = {
        {report_time, with(experimental_build, {{"LIVE_SUITE_UNIT_TIME", "100"}}),
         "Duration variable LIVE_SUITE_UNIT_TIME expected to have 2 numbers separated by comma, but got 100"},
        {report_time, with(experimental_build, {{"LIVE_SUITE_INTEGRATION_TIME", "1,2,3"}}),
         "Duration value in variable LIVE_SUITE_INTEGRATION_TIME is expected to be a number, but got 2,3"},
        {report_time, with(experimental_build, {{"LIVE_SUITE_DOC_TIME", "-1,2"}}),
         "Duration value in variable LIVE_SUITE_DOC_TIME is expected to be a number, but got -1"},
        {{"-X", "experimental", "--ensure-time"}, with(experimental_build, {{"LIVE_SUITE_UNIT_TIME", "300,200"}}),
         "Test execution warn time should be less or equal to the critical time"},
        {{"-X", "experimental"}, with(experimental_build, {{"LIVE_SUITE_SHUFFLE_SEED", "abc"}}),
         "LIVE_SUITE_SHUFFLE_SEED is `abc`, should be a number."},
        {{"-X", "experimental"}, with(experimental_build, {{"LIVE_SUITE_SHUFFLE_SEED", "-5"}}),
         "LIVE_SUITE_SHUFFLE_SEED is `-5`, should be a number."},
        {{}, {{"LIVE_SUITE_RETRIES", "x"}}, "LIVE_SUITE_RETRIES is `x`, should be a number from 0 to 100."},
        {{"--list"}, {{"LIVE_SUITE_RETRIES", "101"}}, "LIVE_SUITE_RETRIES is `101`, should be a number from 0 to 100."},
        // The first one found.
        {{"-X", "experimental", "--report-time"},
         with(experimental_build, {{"LIVE_SUITE_UNIT_TIME", "100"}, {"LIVE_SUITE_RETRIES", "x"}}),
         "Duration variable LIVE_SUITE_UNIT_TIME expected to have 2 numbers separated by comma, but got 100"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE("args: " + join(row.args));
        const Parsed parsed = parse(row.args, row.env);
        // The outcome has to be options and not CommandLineError, unlike the same mistake made in
        // an argument: `--retries 101` is rejected at once, while LIVE_SUITE_RETRIES=101 only
        // leaves a message.
        ASSERT_TRUE(std::holds_alternative<runner::RunOptions>(parsed.outcome));
        EXPECT_EQ(std::get<runner::RunOptions>(parsed.outcome).run_default_error, row.message);
    }
}

// Reads the file named by the HELP_TEXT_EXPECTED macro in binary mode, so its line endings reach
// the comparison unchanged. A file that cannot be opened gives an empty string and no exception.
std::string expected_help() {
    std::ifstream file(HELP_TEXT_EXPECTED, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CommandLine, HelpTextIsPrintedWholeAndNothingElseIsChecked) {
    const std::string expected = expected_help();
    // Without this check, a missing file would match a parser that prints no help at all.
    ASSERT_FALSE(expected.empty());
    // Apart from the help option, the last two rows hold mistakes that are errors elsewhere: zero
    // threads, json without -X, both ignored options, a seed that is not a number. Help wins over
    // all of these, but not over an unknown option, which is already refused while the arguments
    // are split. In `-qh` the help flag is found inside a cluster.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"},
             {"-h"},
             {"golden", "-h", "--test-threads", "0", "--format", "json", "--include-ignored", "--ignored"},
             {"-qh", "--shuffle-seed", "x"}}) {
        SCOPED_TRACE("args: " + join(args));
        const Parsed parsed = parse(args);
        EXPECT_TRUE(std::holds_alternative<runner::HelpPrinted>(parsed.outcome));
        // An exact comparison, so a warning or error printed before or after the help would fail
        // too.
        EXPECT_EQ(parsed.printed, expected);
    }
}

} // namespace

namespace {

// Small maxima: a digit above the maximum is too large, never a wrapped bound.
TEST(UnsignedParse, MaximaBelowTenHoldForEveryDigit) {
    // A text, the largest value allowed for it, and the number expected. The maximum itself is
    // still allowed, as "5" with 5 and "+3" with 3 show.
    struct Row {
        std::string text;
        std::uint64_t max;
        std::optional<std::uint64_t> value; // nullopt: too large
    };
    // In unsigned arithmetic 5 - 6 is 18446744073709551615, so a bound computed as the maximum
    // minus the digit would let "6" through with a maximum of 5. The rows with "10" fail on the
    // second digit instead, after a first digit that is within the maximum.
    const std::vector<Row> rows = {
        {"0", 0, 0},   {"1", 0, std::nullopt}, {"9", 0, std::nullopt}, {"5", 5, 5},
        {"6", 5, std::nullopt}, {"8", 8, 8},   {"9", 8, std::nullopt}, {"10", 8, std::nullopt},
        {"9", 9, 9},   {"10", 9, std::nullopt}, {"+3", 3, 3},
    };
    for (const Row& row : rows) {
        const auto parsed = runner::parse_unsigned(row.text, row.max);
        if (row.value) {
            // Stops at a wrong kind of result, since std::get on the next line would throw; the
            // message names the text and the maximum, as the rows have no other label.
            ASSERT_TRUE(std::holds_alternative<std::uint64_t>(parsed)) << row.text << " max " << row.max;
            EXPECT_EQ(std::get<std::uint64_t>(parsed), *row.value);
        } else {
            // Being refused is not enough: the text checked next must say that the number is too
            // large, and not that a digit is invalid or the input empty.
            ASSERT_TRUE(std::holds_alternative<runner::ParseIntegerError>(parsed))
                << row.text << " max " << row.max;
            EXPECT_EQ(std::get<runner::ParseIntegerError>(parsed).text,
                      "number too large to fit in target type");
        }
    }
}

} // namespace

}  // namespace command_line_test
