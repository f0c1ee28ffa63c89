// End-to-end runs of the built live-suite against the stand-in tool: the
// whole run, the summary line, the exit status, name filters and clean-up.
// Which fault fails which case with which message is the detection matrix's
// job (detection_matrix_test.cpp); these tests look at the run as a whole.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "selftest/e2e/suite_run.h"

namespace e2e::suite_run_test {
namespace {

// What a test needs to judge one finished run: the raw streams and exit status, the parsed form of
// the standard output, and the names found in the temporary directory afterwards.
struct Outcome {
    SuiteRun run;
    Report report;
    std::vector<std::string> left_behind; // entries in the suite's temporary directory
};

// Runs the shipped suite once in a temporary directory of its own, with the tool, the fault and
// the backtrace switch passed as environment variables. An empty fault is still set as a variable,
// and backtraces are off unless the caller asks, which keeps the messages short. A malformed
// report makes parse_report throw, which fails the calling test.
Outcome run_against_stand_in(const std::vector<std::string>& arguments, const std::string& tool,
                             const std::string& fault = "", const std::string& backtrace = "0") {
    const TempDir tmp;
    auto environment = temp_dir_environment(tmp.path());
    environment.insert(environment.end(), {{"BRIX_BINARY", tool},
                                           {"BRIX_STAND_IN_FAULT", fault},
                                           {"LIVE_SUITE_BACKTRACE", backtrace}});
    Outcome outcome;
    outcome.run = run_suite(live_suite_exe(), arguments, environment);
    outcome.report = parse_report(outcome.run.out);
    // Listed after the suite has ended and while tmp is still in scope; the names are plain
    // strings, so they remain usable after the return.
    outcome.left_behind = entries_of(tmp.path());
    return outcome;
}

// "finished in " is followed by the seconds, two decimals, and "s".
::testing::AssertionResult is_summary(const std::string& line, const std::string& counts) {
    // "0.42s" and "12.00s" match, "1.5s" does not. The time differs from run to run, so only its
    // form is checked.
    static const std::regex seconds(R"(\d+\.\d\ds)");
    // The counts argument starts with the verdict, "ok. " or "FAILED. ", which summary_counts does
    // not supply.
    const std::string head = "test result: " + counts + "; finished in ";
    if (!line.starts_with(head) || !std::regex_match(line.substr(head.size()), seconds))
        return ::testing::AssertionFailure() << "summary line \"" << line << "\" is not \"" << head
                                             << "<seconds>s\"";
    return ::testing::AssertionSuccess();
}

// Every case the suite lists, and those whose names contain `part`.
std::set<std::string> all_cases(const std::string& part = "") {
    // An empty part is found at position 0 of every name, so the default selects the whole list.
    // The set makes comparisons independent of the order in which cases ran.
    std::set<std::string> names;
    for (const auto& name : registered_cases())
        if (name.find(part) != std::string::npos)
            names.insert(name);
    return names;
}

// The result must match exactly, so a case reported with any other word is left out and shows up
// as a difference in the comparison.
std::set<std::string> names_with(const Report& report, const std::string& result) {
    std::set<std::string> names;
    for (const auto& [name, value] : report.results)
        if (value == result)
            names.insert(name);
    return names;
}

// The baseline for the other tests: with no fault, each listed case must pass, nothing may go to
// standard error and nothing may stay in the temporary directory.
TEST(SuiteRun, EveryCasePassesAgainstTheStandIn) {
    const Outcome outcome = run_against_stand_in({}, stand_in_exe());
    SCOPED_TRACE(outcome.run.out + outcome.run.err);
    EXPECT_EQ(outcome.run.status, 0);
    const std::size_t count = registered_cases().size();
    EXPECT_EQ(outcome.report.running_line, "running " + std::to_string(count) + " tests");
    EXPECT_EQ(names_with(outcome.report, "ok"), all_cases());
    // The comparison above shows that the listed cases passed; the equal size shows that no
    // further case was reported with another result.
    EXPECT_EQ(outcome.report.results.size(), count);
    EXPECT_TRUE(outcome.report.messages.empty());
    EXPECT_TRUE(is_summary(outcome.report.summary_line, "ok. " + summary_counts(count, 0)));
    EXPECT_EQ(outcome.run.err, "");
    EXPECT_EQ(outcome.left_behind, std::vector<std::string>{});
}

// The tool path is empty, so no case can get past starting the tool. The run must still go through
// all the cases and report each one, not stop at the first.
TEST(SuiteRun, EmptyToolPathFailsEveryCaseAtTheStartOfTheTool) {
    const Outcome outcome = run_against_stand_in({}, "");
    SCOPED_TRACE(outcome.run.out + outcome.run.err);
    EXPECT_EQ(outcome.run.status, 101);
    EXPECT_EQ(names_with(outcome.report, "FAILED"), all_cases());
    // Turned into a set because only the names matter here, not their order in the list.
    EXPECT_EQ(std::set<std::string>(outcome.report.failures_list.begin(),
                                    outcome.report.failures_list.end()),
              all_cases());
    // Each case words the failure itself; the full texts are in the matrix.
    GTEST_ASSERT_EQ(outcome.report.messages.size(), registered_cases().size());
    // Only the beginning is compared, which is the part each case words for itself. The two cases
    // chosen use different wordings.
    EXPECT_TRUE(outcome.report.messages.at("golden_unknown_cmd").starts_with("failed to run brix live foobar: "));
    EXPECT_TRUE(outcome.report.messages.at("pick_spec_resolve_invalid_id_returns_error")
                    .starts_with("pick-spec --resolve failed: "));
    EXPECT_TRUE(is_summary(outcome.report.summary_line,
                           "FAILED. " + summary_counts(0, registered_cases().size())));
    EXPECT_EQ(outcome.left_behind, std::vector<std::string>{});
}

// The fault makes one command exit with 0 where its case expects 1, so the message shows 0 on the
// left and 1 on the right. The other cases must be untouched by it.
TEST(SuiteRun, WrongExitCodeFailsOnlyItsCase) {
    const Outcome outcome = run_against_stand_in({}, stand_in_exe(), "pulse-wait-exit-0");
    SCOPED_TRACE(outcome.run.out + outcome.run.err);
    EXPECT_EQ(outcome.run.status, 101);
    EXPECT_EQ(names_with(outcome.report, "FAILED"), std::set<std::string>{"golden_pulse_wait_too_short"});
    // Compared as a vector, so a name listed twice would fail here although the set above would
    // hide it.
    EXPECT_EQ(outcome.report.failures_list, std::vector<std::string>{"golden_pulse_wait_too_short"});
    EXPECT_EQ(outcome.report.messages.at("golden_pulse_wait_too_short"),
              "assertion `left == right` failed: exit code mismatch for pulse_wait_too_short\n"
              "  left: 0\n"
              " right: 1");
    // All cases but one pass and one fails, so the filtered count works out as 0.
    EXPECT_TRUE(is_summary(outcome.report.summary_line,
                           "FAILED. " + summary_counts(registered_cases().size() - 1, 1)));
    EXPECT_EQ(outcome.left_behind, std::vector<std::string>{});
}

// The expected names are picked from the registered list by the same substring rule that the
// filter should follow.
TEST(SuiteRun, FilterRunsOnlyTheCasesWhoseNamesContainIt) {
    const Outcome outcome = run_against_stand_in({"golden"}, stand_in_exe());
    SCOPED_TRACE(outcome.run.out + outcome.run.err);
    EXPECT_EQ(outcome.run.status, 0);
    const std::set<std::string> golden = all_cases("golden");
    // Guards against an empty or shrunken selection, with which the comparisons below would prove
    // little.
    EXPECT_GE(golden.size(), 7u); // the seven specified golden cases and any added
    EXPECT_EQ(outcome.report.running_line, "running " + std::to_string(golden.size()) + " tests");
    EXPECT_EQ(names_with(outcome.report, "ok"), golden);
    EXPECT_EQ(outcome.report.results.size(), golden.size());
    // The cases not selected must appear as filtered out: with 20 registered and 7 selected, the
    // line ends in 13 filtered out.
    EXPECT_TRUE(is_summary(outcome.report.summary_line, "ok. " + summary_counts(golden.size(), 0)));
    EXPECT_EQ(outcome.left_behind, std::vector<std::string>{});
}

TEST(SuiteRun, SeveralFiltersRunEveryCaseThatMatchesAny) {
    const Outcome outcome = run_against_stand_in({"fork_no", "resolve"}, stand_in_exe());
    SCOPED_TRACE(outcome.run.out + outcome.run.err);
    EXPECT_EQ(outcome.run.status, 0);
    std::set<std::string> matched = all_cases("fork_no");
    // The union holds a name once even when both filters match it, so its size is also the number
    // of cases that should run.
    matched.merge(all_cases("resolve"));
    // One known case for each filter, so neither can drop out of the union unnoticed.
    EXPECT_TRUE(matched.contains("fork_no_context_exits_1"));
    EXPECT_TRUE(matched.contains("pick_spec_resolve_invalid_id_returns_error"));
    EXPECT_EQ(names_with(outcome.report, "ok"), matched);
    EXPECT_TRUE(is_summary(outcome.report.summary_line, "ok. " + summary_counts(matched.size(), 0)));
}

// A filter without a match is not an error: the status is 0, the verdict is "ok" and the whole
// list counts as filtered out.
TEST(SuiteRun, FilterThatMatchesNothingRunsNothing) {
    const Outcome outcome = run_against_stand_in({"no_case_has_this_name"}, stand_in_exe());
    SCOPED_TRACE(outcome.run.out + outcome.run.err);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.report.running_line, "running 0 tests");
    EXPECT_TRUE(outcome.report.results.empty());
    EXPECT_TRUE(is_summary(outcome.report.summary_line, "ok. " + summary_counts(0, 0)));
}

#ifndef _WIN32 // Windows frames are module and offset, without names
// The shipped program is linked statically on Linux, with no dynamic symbol
// table: its backtrace must still name the frames, down to the case's own
// function and the check that failed.
TEST(SuiteRun, BacktraceNamesTheCaseAndTheCheck) {
    // The fault makes the one selected case fail, and the last argument turns backtraces on; a
    // passing case would print no trace to look at.
    const Outcome outcome = run_against_stand_in({"--exact", "golden_list_empty"}, stand_in_exe(),
                                                 "list-exit-1", "1");
    SCOPED_TRACE(outcome.run.out + outcome.run.err);
    EXPECT_EQ(outcome.run.status, 101);
    const std::string& out = outcome.run.out;
    // Searched in the raw output because parse_report cuts the backtrace off the messages.
    const std::size_t trace = out.find("\nstack backtrace:\n");
    GTEST_ASSERT_NE(trace, std::string::npos);
    // Cutting here keeps text printed before the trace from satisfying the checks on the frames.
    const std::string frames = out.substr(trace);
    EXPECT_NE(frames.find("golden_list_empty()"), std::string::npos);
    EXPECT_NE(frames.find("live::expect_eq("), std::string::npos);
    // "_Z" begins a mangled C++ name in the Itanium ABI, so finding it after a bracket means that
    // a frame was printed raw.
    EXPECT_EQ(frames.find("(_Z"), std::string::npos) << "not demangled";
}
#endif

} // namespace
}  // namespace e2e::suite_run_test
