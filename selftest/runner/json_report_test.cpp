// The JSON event stream: the escaping rule, the seconds form, and the lines a
// writer produces for list mode and for runs, compared with hand-written text.
#include "runner/reports/json_report.h"
#include "runner/text/json_text.h"
#include "runner/text/shortest_seconds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "selftest/runner/recording_terminal.h"

// A namespace of its own: the runner tests share unity batches, and the
// helpers here have the names of the human report tests' own.
namespace json_report_tests {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using runner::CaseKind;
using runner::JsonReport;
using runner::ResultKind;
using selftest::completed;
using selftest::descriptor;
using selftest::PlayedRun;
using selftest::RecordingTerminal;

struct EscapeCase {
    const char* what;
    // A std::string can hold the NUL row's byte. That row needs the s suffix, since a plain
    // literal would convert to an empty string.
    std::string bytes;
    std::string escaped;
};

TEST(JsonEscape, EveryRowOfTheRule) {
    const EscapeCase cases[] = {
        {"plain", "golden_list_empty", "golden_list_empty"},
        {"double quote", "a\"b", "a\\\"b"},
        {"backslash", "C:\\tests\\x.cpp", "C:\\\\tests\\\\x.cpp"},
        {"backspace", "\x08", "\\b"},
        {"tab", "\t", "\\t"},
        {"line feed", "\n", "\\n"},
        {"form feed", "\x0C", "\\f"},
        {"carriage return", "\r", "\\r"},
        {"CR LF", "a\r\nb", "a\\r\\nb"},
        {"NUL", "\0"s, "\\u0000"},
        {"vertical tab", "\x0B", "\\u000b"},
        {"escape", "\x1B[31m", "\\u001b[31m"},
        {"unit separator", "\x1F", "\\u001f"},
        {"delete", "\x7F", "\\u007f"},
        {"space passes", " ", " "},
        {"slash stays", "a/b", "a/b"},
        {"non-ASCII letters stay", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
         "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bytes of invalid UTF-8 pass the escaper", "\xFF", "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner::json_escape(c.bytes), c.escaped) << c.what;
}

TEST(JsonEscape, QuotedValueReplacesInvalidUtf8) {
    // The literals are split because b is a hex digit and would be read as part of the escape
    // before it. \xC3 opens a two-byte character that the end of the string cuts off, so it too
    // becomes a replacement character.
    EXPECT_EQ(runner::json_quoted("a\xFF" "b\xC3"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
    EXPECT_EQ(runner::json_quoted("line\n"), "\"line\\n\"");
}

struct SecondsCase {
    std::chrono::nanoseconds duration;
    const char* text;
};

TEST(ShortestSeconds, PlainDecimalWithoutExponentOrTrailingZeros) {
    // The largest duration is 9223372036.854775807 s, more digits than a double holds, so the
    // expected text is the shortest one that names the nearest double. A negative duration gives
    // 0.
    const SecondsCase cases[] = {
        {0ns, "0"},
        {531027000ns, "0.531027"},
        {12500ms, "12.5"},
        {2s, "2"},
        {10s, "10"},
        {100s, "100"},
        {1ns, "0.000000001"},
        {100ns, "0.0000001"},
        {1500ns, "0.0000015"},
        {1001ms, "1.001"},
        {std::chrono::nanoseconds(123456789012), "123.456789012"},
        {std::chrono::nanoseconds::max(), "9223372036.854776"},
        {-5ns, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner::shortest_seconds(c.duration), c.text) << c.duration.count() << " ns";
}

TEST(ShortestSeconds, ExtremeValuesStayPositional) {
    EXPECT_EQ(runner::shortest_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(runner::shortest_decimal(1.5e22), "15000000000000000000000");
    EXPECT_EQ(runner::shortest_decimal(1e-7), "0.0000001");
    EXPECT_EQ(runner::shortest_decimal(0.1), "0.1");
    // The 1 stands at the 300th decimal place, hence 299 zeros after the point.
    EXPECT_EQ(runner::shortest_decimal(1e-300), "0." + std::string(299, '0') + "1");
    const std::string huge = runner::shortest_decimal(1.7976931348623157e308);
    // The largest double has 309 digits before the point. The checks fix the leading 17, the
    // length and that nothing but digits occurs, which rules out a point or an exponent; the 292
    // digits behind the first 17 are left open.
    EXPECT_EQ(huge.substr(0, 17), "17976931348623157");
    EXPECT_EQ(huge.size(), 309u);
    EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
}

// ---------------------------------------------------------------- list mode

TEST(JsonReport, ListModeLines) {
    RecordingTerminal terminal;
    JsonReport report(terminal);
    auto first = descriptor("fork_invalid_src_id_rejected");
    // The backslash must come out doubled in the JSON text, or a reader would meet \l, which is
    // not a JSON escape.
    first.source_path = "tests\\live_cases.cpp";
    first.start_line = 294;
    first.end_line = 294;
    auto second = descriptor("slow \"one\"");
    second.ignore = true;
    second.ignore_message = "needs a\tnetwork";

    report.discovery_start({});
    report.case_discovered({first, "test"});
    report.case_discovered({second, "test"});
    // The numbers are tests, benchmarks and ignored. The expected total of 2 is tests plus
    // benchmarks; the ignored case is already among the tests and is not added again.
    report.discovery_finish({2, 0, 1});

    // end_col equals start_col plus the length of the unescaped name: 4 + 28 = 32 for the first
    // case and 4 + 10 = 14 for the second, whose quotes count as one character each. Without an
    // ignore message the key remains, with an empty string.
    const std::vector<std::string> expected = {
        "{ \"type\": \"suite\", \"event\": \"discovery\" }\n",
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"fork_invalid_src_id_rejected\", "
        "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"tests\\\\live_cases.cpp\", "
        "\"start_line\": 294, \"start_col\": 4, \"end_line\": 294, \"end_col\": 32 }\n",
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"slow \\\"one\\\"\", "
        "\"ignore\": true, \"ignore_message\": \"needs a\\tnetwork\", \"source_path\": "
        "\"tests/live_cases.cpp\", \"start_line\": 75, \"start_col\": 4, \"end_line\": 75, "
        "\"end_col\": 14 }\n",
        "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 0, "
        "\"total\": 2, \"ignored\": 1 }\n",
    };
    EXPECT_EQ(terminal.chunks, expected); // each line delivered in one piece
    EXPECT_EQ(terminal.colour_changes, 0);
}

TEST(JsonReport, ListModeWithNothingSelected) {
    RecordingTerminal terminal;
    JsonReport report(terminal);
    report.discovery_start({});
    // An empty listing still has its closing line, so a reader can tell it from one that was cut
    // short.
    report.discovery_finish({0, 0, 0});
    EXPECT_EQ(terminal.text(),
              "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
              "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 0, \"benchmarks\": 0, "
              "\"total\": 0, \"ignored\": 0 }\n");
}

// ---------------------------------------------------------------- run mode

TEST(JsonReport, PassingRunWithoutTimeOptions) {
    RecordingTerminal terminal;
    JsonReport report(terminal);
    const auto a = descriptor("golden_list_empty");
    const auto b = descriptor("golden_unknown_cmd");
    PlayedRun run;
    run.registry_size = 14;
    run.elapsed = 531027000ns;
    // Neither case has a measured time, so their lines have no exec_time, while the suite line
    // shows the run's own. The 12 filtered out are 14 registered less these 2.
    run.results = {completed(b, ResultKind::passed, "printed\n"), completed(a, ResultKind::passed)};

    EXPECT_TRUE(selftest::play(report, run));
    const std::vector<std::string> expected = {
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n",
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"golden_unknown_cmd\" }\n",
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"golden_list_empty\" }\n",
        // Output of a passing case stays out without show-output.
        "{ \"type\": \"test\", \"name\": \"golden_unknown_cmd\", \"event\": \"ok\" }\n",
        "{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"ok\" }\n",
        "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 2, \"failed\": 0, \"ignored\": 0, "
        "\"measured\": 0, \"filtered_out\": 12, \"exec_time\": 0.531027 }\n",
    };
    EXPECT_EQ(terminal.chunks, expected);
    EXPECT_TRUE(terminal.pending.empty());
}

TEST(JsonReport, EveryResultKindWithTimesAndOutput) {
    RecordingTerminal terminal;
    JsonReport report(terminal);
    const auto pass = descriptor("pass_loud");
    const auto fail = descriptor("fail_two_lines");
    const auto quiet = descriptor("fail_quiet");
    const auto noted = descriptor("fail_noted");
    auto skipped = descriptor("skipped_plain");
    skipped.ignore = true;
    auto skipped_why = descriptor("skipped_why");
    skipped_why.ignore = true;
    skipped_why.ignore_message = "not on \"CI\"";
    const auto slow = descriptor("slow_pass");
    const auto slow_quiet = descriptor("slow_quiet");

    PlayedRun run;
    run.registry_size = 8;
    // The largest 64-bit unsigned value must come out digit for digit; going through a double
    // would round it up to 18446744073709551616.
    run.seed = 18446744073709551615ull;
    run.show_output = true;
    run.elapsed = 2s;
    run.results = {
        completed(pass, ResultKind::passed, "hello\n", {}, 12500ms),
        completed(fail, ResultKind::failed, "line one\nline two\n", {}, 3ms),
        completed(quiet, ResultKind::failed, "", {}, 1ns),
        completed(noted, ResultKind::failed_with_message, "out\r\n",
                  "assertion `left == right` failed\n  left: 1\n right: 0", 2s),
        completed(skipped, ResultKind::ignored),
        completed(skipped_why, ResultKind::ignored),
        completed(slow, ResultKind::time_limit_exceeded, "tick\n", {}, 1001ms),
        completed(slow_quiet, ResultKind::time_limit_exceeded, "", {}, 1s),
    };
    // A zero-based index into results: 6 is slow_pass, whose timeout line comes after the case
    // starts and before the results.
    run.warned = {6};

    EXPECT_FALSE(selftest::play(report, run));
    const auto& lines = terminal.chunks;
    // One suite start, 8 case starts, 1 timeout, 8 results and one suite end make 19 lines. The
    // timeout is thus index 9 and the results are 10 to 17. The ASSERT after this stops the test
    // before those indexes could run past a shorter list.
    EXPECT_EQ(lines.size(), 1u + 8u + 1u + 8u + 1u);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(lines[0], "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 8, "
                        "\"shuffle_seed\": 18446744073709551615 }\n");
    EXPECT_EQ(lines[9], "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"slow_pass\" }\n");
    const std::vector<std::string> results(lines.begin() + 10, lines.end() - 1);
    // Optional keys keep one order: exec_time, stdout, then message or reason. A missing value
    // drops its key: fail_quiet printed nothing and has no stdout, and the ignored cases have no
    // exec_time.
    const std::vector<std::string> expected = {
        "{ \"type\": \"test\", \"name\": \"pass_loud\", \"event\": \"ok\", \"exec_time\": 12.5, "
        "\"stdout\": \"hello\\n\" }\n",
        "{ \"type\": \"test\", \"name\": \"fail_two_lines\", \"event\": \"failed\", \"exec_time\": "
        "0.003, \"stdout\": \"line one\\nline two\\n\" }\n",
        "{ \"type\": \"test\", \"name\": \"fail_quiet\", \"event\": \"failed\", \"exec_time\": "
        "0.000000001 }\n",
        "{ \"type\": \"test\", \"name\": \"fail_noted\", \"event\": \"failed\", \"exec_time\": 2, "
        "\"stdout\": \"out\\r\\n\", \"message\": \"assertion `left == right` failed\\n  left: 1\\n "
        "right: 0\" }\n",
        "{ \"type\": \"test\", \"name\": \"skipped_plain\", \"event\": \"ignored\" }\n",
        "{ \"type\": \"test\", \"name\": \"skipped_why\", \"event\": \"ignored\", \"message\": "
        "\"not on \\\"CI\\\"\" }\n",
        "{ \"type\": \"test\", \"name\": \"slow_pass\", \"event\": \"failed\", \"exec_time\": 1.001, "
        "\"stdout\": \"tick\\n\", \"reason\": \"time limit exceeded\" }\n",
        "{ \"type\": \"test\", \"name\": \"slow_quiet\", \"event\": \"failed\", \"exec_time\": 1, "
        "\"reason\": \"time limit exceeded\" }\n",
    };
    EXPECT_EQ(results, expected);
    // The 5 failed are three failures, one of them with a message, and two exceeded time limits.
    EXPECT_EQ(lines.back(), "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 5, "
                            "\"ignored\": 2, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 2 }\n");
}

TEST(JsonReport, CapturedControlBytesAndInvalidUtf8StayOnOneLine) {
    RecordingTerminal terminal;
    JsonReport report(terminal);
    const auto d = descriptor("nasty");
    const std::string output = "\x1B[31mred\x1B[0m\r\n\ttab\0nul /slash caf\xC3\xA9 bad\xFF\xFE end\x7F"s;
    // Sent without run_start, so the stream holds this one line. A raw line feed from the output
    // would split it, and a reader taking one event per line would get two broken pieces.
    report.case_result({completed(d, ResultKind::failed, output), runner::Tally{}});
    EXPECT_EQ(terminal.chunks.size(), 1u);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(terminal.chunks[0],
              "{ \"type\": \"test\", \"name\": \"nasty\", \"event\": \"failed\", \"stdout\": "
              "\"\\u001b[31mred\\u001b[0m\\r\\n\\ttab\\u0000nul /slash caf\xC3\xA9 bad"
              "\xEF\xBF\xBD\xEF\xBF\xBD end\\u007f\" }\n");
}

TEST(JsonReport, FilterSelectingNothing) {
    RecordingTerminal terminal;
    JsonReport report(terminal);
    PlayedRun run;
    run.registry_size = 14;
    run.elapsed = 1500ns;
    // A run without cases succeeds, with the whole registry filtered out. 1500 ns is 0.0000015 s,
    // written without an exponent.
    EXPECT_TRUE(selftest::play(report, run));
    EXPECT_EQ(terminal.text(),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 0, "
              "\"measured\": 0, \"filtered_out\": 14, \"exec_time\": 0.0000015 }\n");
}

TEST(JsonReport, WriteErrorReachesTheCaller) {
    RecordingTerminal terminal;
    JsonReport report(terminal);
    report.run_start({1, std::nullopt});
    terminal.fail_writes = true;
    EXPECT_THROW(report.case_start({descriptor("a")}), runner::OutputError);
    // The error must also come out at the end of the run, where a normal return would pass for a
    // verdict.
    EXPECT_THROW(report.run_finish({runner::Tally{}}), runner::OutputError);
    // The one chunk is the line written before the failure; neither failed event added another.
    EXPECT_EQ(terminal.chunks.size(), 1u);
}

} // namespace
} // namespace json_report_tests
