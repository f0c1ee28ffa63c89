// The tool's output with a NUL byte and invalid UTF-8, end to end through the
// built live-suite in each report format: the failure message quotes the
// tool's stream whole (nothing cut at the NUL), each format writes it in its
// own way, the right case fails, the status is 101 and no sandbox is left.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "selftest/e2e/suite_run.h"

namespace e2e::hostile_output_test {
namespace {

using namespace std::string_literals;

// The stand-in's `list-stderr-nul` fault writes "AB", NUL, "CD" and byte 0xFF
// on stderr; the case reads the stream as lossy text, so 0xFF becomes U+FFFD.
const std::string quoted = "list_empty stderr should contain 'No live agents.', got: AB\0CD\xEF\xBF\xBD\n"s;
// The message shows stderr already; the notes add the tool's stdout.
const std::string note = "note: the tool's stdout (1 line, 13 bytes):\n"
                         "  | AGENT\\tSTATUS\\n\n"
                         "note: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace\n";

struct Format {
    const char* name;
    std::vector<std::string> arguments;
    // Pieces that must appear, in this order, in standard output.
    std::vector<std::string> pieces;
};

std::vector<Format> formats() {
    const std::string header = "---- golden_list_empty stdout ----\nthread 'golden_list_empty' failed at ";
    return {
        {"pretty", {}, {"test golden_list_empty ... FAILED\n", header, ":\n" + quoted + "\n" + note + "\n"}},
        {"terse", {"-q"}, {header, ":\n" + quoted + "\n" + note + "\n"}},
        {"json",
         {"-X", "experimental", "--format", "json"},
         {"{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"failed\", \"stdout\": "
          "\"thread 'golden_list_empty' failed at ",
          ":\\nlist_empty stderr should contain 'No live agents.', got: AB\\u0000CD\xEF\xBF\xBD\\n\\n"
          "note: the tool's stdout (1 line, 13 bytes):\\n  | AGENT\\\\tSTATUS\\\\n\\n"
          "note: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace\\n\" }\n",
          "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": {every case but one}, \"failed\": 1, "}},
        {"junit",
         {"-X", "experimental", "--format", "junit"},
         {"<testcase classname=\"integration\" name=\"golden_list_empty\" ",
          "><failure type=\"assert\"/><system-out><![CDATA[thread 'golden_list_empty' failed at ",
          ":]]>&#xA;<![CDATA[list_empty stderr should contain 'No live agents.', got: "
          "AB\\x00CD\xEF\xBF\xBD]]>&#xA;&#xA;<![CDATA[note: the tool's stdout (1 line, 13 bytes):]]>&#xA;"
          "<![CDATA[  | AGENT\\tSTATUS\\n]]>&#xA;<![CDATA[note: run with `LIVE_SUITE_BACKTRACE=1` "
          "environment variable to display a backtrace]]>&#xA;<![CDATA[]]></system-out></testcase>",
          "failures=\"1\""}},
    };
}

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

class HostileOutput : public ::testing::TestWithParam<Format> {};

TEST_P(HostileOutput, TheWholeMessageReachesTheReport) {
    const Format& format = GetParam();
    const TempDir tmp;
    auto environment = temp_dir_environment(tmp.path());
    environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                           {"BRIX_STAND_IN_FAULT", "list-stderr-nul"},
                                           {"LIVE_SUITE_BACKTRACE", "0"},
                                           {"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}});
    const auto started = std::chrono::steady_clock::now();
    const SuiteRun run = run_suite(live_suite_exe(), format.arguments, environment);
    const auto took = std::chrono::steady_clock::now() - started;
    SCOPED_TRACE("suite output:\n" + run.out + run.err);

    EXPECT_EQ(run.status, 101);
    std::size_t from = 0;
    for (std::string piece : format.pieces) {
        const std::string all_but_one = "{every case but one}";
        if (const std::size_t at = piece.find(all_but_one); at != std::string::npos)
            piece.replace(at, all_but_one.size(), std::to_string(registered_cases().size() - 1));
        // The JUnit document holds the counters before the cases.
        const std::size_t at = run.out.find(piece, piece.starts_with("failures=") ? 0 : from);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << piece;
        if (!piece.starts_with("failures="))
            from = at + piece.size();
    }
    // Only the aimed-at case failed.
    const std::string other_failure = format.name == std::string("json")   ? "\"event\": \"failed\", \"stdout\""
                                      : format.name == std::string("junit") ? "<failure"
                                                                            : "---- ";
    EXPECT_EQ(run.out.find(other_failure), run.out.rfind(other_failure));
    if (format.name == std::string("pretty") || format.name == std::string("terse")) {
        const Report report = parse_report(run.out);
        EXPECT_EQ(report.failures_list, std::vector<std::string>{"golden_list_empty"});
        EXPECT_EQ(report.messages.at("golden_list_empty"), quoted);
    }
    EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{});
    EXPECT_LT(took, std::chrono::minutes(2)); // it did not hang
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileOutput, ::testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
}  // namespace e2e::hostile_output_test
