// Retries end to end: the built live-suite against the stand-in's flaky fault
// (`list` fails on its first K runs, counted outside the homes). Each row runs
// golden_list_empty once with the report files on and once terse, and checks
// every format against texts written out here: the pretty and terse reports,
// the JSON event stream, the JUnit document and what the HTML page shows.
// Also: a tool past its time limit is not retried, and with no fault a run
// with retries gives the same bytes as one without.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "selftest/e2e/suite_run.h"

namespace e2e::retries_test {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Passed with --exact in most runs here. The expected texts below spell the name out themselves,
// so a change here has to be made in each of them too.
const std::string flaky_case = "golden_list_empty";

// Lines that change from run to run or from build to build: the failure's
// source location and the times.
std::string steady(std::string text) {
    // The directory part may be anything without a space, so the build's location does not matter.
    // The words `failed at` and the colon after the column stay: `failed at
    // src/live_cases.cpp:12:5:` becomes `failed at {where}:`.
    static const std::regex where(R"(failed at [^ ]*live_cases\.cpp:\d+:\d+)");
    static const std::regex finished(R"(finished in \d+\.\d\ds)");
    // Takes the number alone, in plain or exponent form: `0.012` and `1.2e-05` both become {time},
    // and the key before it stays to be compared.
    static const std::regex exec_time(R"("exec_time": [0-9.e+-]+)");
    // By the time this pattern is applied, `finished` may already have put {time} inside the span.
    // `[^<]*` accepts that as well as a time in another form, so the page ends up with the same
    // text either way.
    static const std::regex html_time(R"(<span id="total-time">finished in [^<]*</span>)");
    text = std::regex_replace(text, where, "failed at {where}");
    text = std::regex_replace(text, finished, "finished in {time}");
    text = std::regex_replace(text, exec_time, "\"exec_time\": {time}");
    return std::regex_replace(text, html_time, "<span id=\"total-time\">{time}</span>");
}

// One run's places: the suite's temporary directory, the flaky fault's count
// and the report files.
class Area {
public:
    Area() {
        // create_directory makes one level only, which is enough because each of the three lies
        // directly in work_, and work_ is constructed before this body runs.
        fs::create_directory(tmp());
        fs::create_directory(count());
        fs::create_directory(pids());
    }
    fs::path tmp() const { return work_.path() / "tmp"; }
    fs::path count() const { return work_.path() / "count"; }
    fs::path pids() const { return work_.path() / "pids"; }
    fs::path file(const char* name) const { return work_.path() / name; }

    // The flaky fault aimed at `list` for its first `failing` runs (none
    // when negative), the run's own variables after it.
    Environment environment(int failing, const Environment& more = {}) const {
        // Later entries are appended and never replace earlier ones, so a name that is also given
        // in `more` stands in the list twice.
        Environment environment = temp_dir_environment(tmp());
        // The expected reports end with the note on how to turn the backtrace on, so it is turned
        // off here whatever the calling environment says.
        environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                               {"LIVE_SUITE_BACKTRACE", "0"},
                                               {"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"},
                                               {"BRIX_STAND_IN_PID_DIR", pids().string()}});
        // Zero is not the same as negative: 0 still sets both variables, with `list:0`, while -1
        // leaves them out. A K of 1 gives `list:1`.
        if (failing >= 0)
            environment.insert(environment.end(), {{"BRIX_STAND_IN_FLAKY", "list:" + std::to_string(failing)},
                                                   {"BRIX_STAND_IN_FLAKY_COUNT", count().string()}});
        // The caller's variables go last: report files, LIVE_SUITE_FLAKY_FAILS, a fault of another
        // kind or a time limit.
        environment.insert(environment.end(), more.begin(), more.end());
        return environment;
    }
    // The tests read these files back through file() with the same three names, so a name changed
    // here must change there too.
    Environment report_files() const {
        return {{"LIVE_SUITE_JSON_FILE", file("run.jsonl").string()},
                {"LIVE_SUITE_JUNIT_FILE", file("run.xml").string()},
                {"LIVE_SUITE_HTML_FILE", file("run.html").string()}};
    }
    // Starts the fault's count again, for a second run of the same row.
    void reset_count() const {
        // remove_all deletes the directory along with its contents, so it has to be made again
        // before the next run counts in it.
        fs::remove_all(count());
        fs::create_directory(count());
    }

private:
    TempDir work_;
};

// What golden_list_empty prints when the flaky `list` exits 1.
const std::string failure_report =
    "thread 'golden_list_empty' failed at {where}:\n"
    "assertion `left == right` failed: exit code mismatch for list_empty\n"
    "  left: 1\n"
    " right: 0\n"
    "note: golden file: tests/golden/live/list_empty.exitcode (2 bytes)\n"
    "note: the tool's stderr (2 lines, 54 bytes):\n"
    "  | No live agents.\\n\n"
    "  | flaky fault: this run of `list` fails\\n\n"
    "note: the tool's stdout (1 line, 13 bytes):\n"
    "  | AGENT\\tSTATUS\\n\n"
    "note: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace\n";
// The part of failure_report between its first line and its notes, without a final line break. The
// page shows it apart from the captured output.
const std::string failure_message =
    "assertion `left == right` failed: exit code mismatch for list_empty\n  left: 1\n right: 0";

// The same texts as the JSON and the JUnit document carry them.
const std::string json_report =
    "thread 'golden_list_empty' failed at {where}:\\n"
    "assertion `left == right` failed: exit code mismatch for list_empty\\n"
    "  left: 1\\n"
    " right: 0\\n"
    "note: golden file: tests/golden/live/list_empty.exitcode (2 bytes)\\n"
    "note: the tool's stderr (2 lines, 54 bytes):\\n"
    "  | No live agents.\\\\n\\n"
    "  | flaky fault: this run of `list` fails\\\\n\\n"
    "note: the tool's stdout (1 line, 13 bytes):\\n"
    "  | AGENT\\\\tSTATUS\\\\n\\n"
    "note: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace\\n";
// A line break is the two characters \n here. In json_report a backslash the report already holds
// is doubled as well, so a tool line that ends in a visible \n ends in \\n, followed by the \n of
// the report's own line break.
const std::string json_message =
    "assertion `left == right` failed: exit code mismatch for list_empty\\n  left: 1\\n right: 0";
// Each line has its own CDATA section, and the line break stands between sections as &#xA;, since
// a character reference is not expanded inside CDATA. The report's 11 lines all end in a break, so
// a twelfth, empty section closes the output.
const std::string junit_output =
    "<system-out><![CDATA[thread 'golden_list_empty' failed at {where}:]]>&#xA;"
    "<![CDATA[assertion `left == right` failed: exit code mismatch for list_empty]]>&#xA;"
    "<![CDATA[  left: 1]]>&#xA;"
    "<![CDATA[ right: 0]]>&#xA;"
    "<![CDATA[note: golden file: tests/golden/live/list_empty.exitcode (2 bytes)]]>&#xA;"
    "<![CDATA[note: the tool's stderr (2 lines, 54 bytes):]]>&#xA;"
    "<![CDATA[  | No live agents.\\n]]>&#xA;"
    "<![CDATA[  | flaky fault: this run of `list` fails\\n]]>&#xA;"
    "<![CDATA[note: the tool's stdout (1 line, 13 bytes):]]>&#xA;"
    "<![CDATA[  | AGENT\\tSTATUS\\n]]>&#xA;"
    "<![CDATA[note: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace]]>&#xA;"
    "<![CDATA[]]></system-out>";
const std::string junit_message =
    "assertion `left == right` failed: exit code mismatch for list_empty&#xA;  left: 1&#xA; right: 0";

// Every failed try gives the same report and message, so only the number differs. Tries count from
// 1. A last try that fails has no such event: it is told by the case's closing `failed` event.
std::string json_try_failed(int number) {
    return "{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"try_failed\", \"try\": " +
           std::to_string(number) + ", \"stdout\": \"" + json_report + "\", \"message\": \"" + json_message +
           "\" }\n";
}

// The testcase tag is left open after its time attribute, so testcase_inner must begin with the
// `>` that closes it and must end with `</testcase>`. steady() has no rule for that attribute, so
// the suite has to print the time as 0 for the texts to match.
std::string junit_document(const std::string& failures, const std::string& testcase_inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" "
           "id=\"0\" errors=\"0\" failures=\"" + failures + "\" tests=\"1\" skipped=\"0\" >"
           "<testcase classname=\"integration\" name=\"golden_list_empty\" time=\"0\"" + testcase_inner +
           "<system-out/><system-err/></testsuite></testsuites>\n";
}

// --exact leaves one case selected, so the summary counts all the others: with 40 registered cases
// this is `39`. It follows the registry, and adding a case needs no change to the expected texts.
std::string filtered_out() { return std::to_string(registered_cases().size() - 1); }

// One run setting and everything it must produce. The expected texts hold {where} and {time}, so
// they can only be compared with output that has gone through steady().
struct Row {
    // Becomes the end of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* label;
    int failing_runs;     // K: the first K runs of `list` fail
    // Retries come on top of the first try: `2` allows up to 3 tries. It is text because it goes
    // to the command line as it is.
    const char* retries;  // --retries N
    bool flaky_fails;     // LIVE_SUITE_FLAKY_FAILS=1
    int status;
    std::string pretty;
    std::string terse;
    std::string json;
    std::string junit;
    std::vector<std::string> html; // pieces the page holds, in this order
};

std::vector<Row> rows() {
    const std::string header = "\nrunning 1 test\n";
    // Holds try 1 alone, so it fits only a row with K = 1. The pretty and the terse report share
    // it, as they differ only in the case's result line.
    const std::string flaky_tries = "\nfailed tries of flaky cases:\n\n"
                                    "---- golden_list_empty stdout (try 1) ----\n" + failure_report + "\n";
    const std::string json_start = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
                                   "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"golden_list_empty\" }\n";
    // The same sentence must appear in the report's try 2 block, in the JSON event and in the
    // JUnit failure. Its numbers are those of K = 1.
    const std::string flaky_fails_message =
        "flaky: failed 1 try, then passed on try 2; LIVE_SUITE_FLAKY_FAILS counts a flaky case as failed";
    // Ends at the opening of the output block, so the page is checked for the message of try 1 but
    // not for how it renders the captured output.
    const std::string html_try = "<h4 class=\"try\">try 1: failed</h4><p>message:</p><pre class=\"message\">" +
                                 failure_message + "</pre><p>captured output:</p><pre class=\"output\">";
    std::vector<Row> table;

    // Try 1 fails and try 2 passes, so the third allowed try is never used. The case counts as
    // passed everywhere: status 0, an `ok` event after one try_failed, and failures="0" with the
    // failed try kept as a flakyFailure.
    table.push_back(
        {"K1_retries2_flaky_passed_on_try_2", 1, "2", false, 0,
         header + "test golden_list_empty ... ok (flaky, passed on try 2)\n" + flaky_tries +
             "\nflaky: golden_list_empty (passed on try 2)\n"
             "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; " + filtered_out() +
             " filtered out; finished in {time}\n\n",
         header + "golden_list_empty --- ok (flaky, passed on try 2)\n" + flaky_tries +
             "\nflaky: golden_list_empty (passed on try 2)\n"
             "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; " + filtered_out() +
             " filtered out; finished in {time}\n\n",
         json_start + json_try_failed(1) +
             "{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"ok\" }\n"
             "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, "
             "\"measured\": 0, \"filtered_out\": " + filtered_out() + ", \"exec_time\": {time} }\n",
         junit_document("0", "><flakyFailure message=\"" + junit_message + "\" type=\"assert\">" + junit_output +
                                 "</flakyFailure></testcase>"),
         {"<td class=\"status-flaky\">flaky</td>", "flaky: passed on try 2", "<h2>Flaky (1)</h2>",
          "<p>passed on try 2</p>" + html_try}});

    // Stands for one failed try after the first. Three failed tries therefore give one failure
    // element and two of these.
    const std::string rerun = "<rerunFailure message=\"" + junit_message + "\" type=\"assert\">" + junit_output +
                              "</rerunFailure>";
    std::string failed_blocks;
    // The bound is the row's retries plus the first try, 2 + 1 = 3, and must follow the retries
    // given in the row below.
    for (int number = 1; number <= 3; ++number)
        failed_blocks += "---- golden_list_empty stdout (try " + std::to_string(number) + ") ----\n" +
                         failure_report + "\n";
    const std::string failed_end = "\nfailures:\n\n" + failed_blocks +
                                   "\nfailures:\n    golden_list_empty\n"
                                   "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; " +
                                   filtered_out() + " filtered out; finished in {time}\n\n";
    // K equals the number of tries, so none passes. The event stream has try_failed for tries 1
    // and 2 only; the third failure is the `failed` event, which carries the report but no
    // separate message.
    table.push_back(
        {"K3_retries2_failed_with_two_reruns", 3, "2", false, 101,
         header + "test golden_list_empty ... FAILED (failed all 3 tries)\n" + failed_end,
         header + "golden_list_empty --- FAILED (failed all 3 tries)\n" + failed_end,
         json_start + json_try_failed(1) + json_try_failed(2) +
             "{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"failed\", \"stdout\": \"" +
             json_report + "\" }\n"
             "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, \"ignored\": 0, "
             "\"measured\": 0, \"filtered_out\": " + filtered_out() + ", \"exec_time\": {time} }\n",
         junit_document("1", "><failure type=\"assert\"/>" + junit_output + rerun + rerun + "</testcase>"),
         // Failures come first on the page, then the table of cases.
         {"<h4 class=\"try\">earlier tries</h4>", html_try, "try 2: failed", "<td class=\"status-failed\">failed</td>",
          "failed all 3 tries"}});

    // Try 1 shows its real report. Try 2 passed and has none, so its block holds just the note
    // that says why the case is counted as failed. There is no section for failed tries of flaky
    // cases here, since the try already stands among the failures.
    const std::string counted_failed =
        "\nfailures:\n\n---- golden_list_empty stdout (try 1) ----\n" + failure_report +
        "\n---- golden_list_empty stdout (try 2) ----\nnote: " + flaky_fails_message +
        "\n\nfailures:\n    golden_list_empty\n"
        "\nflaky (counted as failed): golden_list_empty (passed on try 2)\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; " + filtered_out() +
        " filtered out; finished in {time}\n\n";
    // The same K and retries as the first row, so the variable alone turns status 0 into 101. The
    // case is failed in the counts, yet it keeps its flakyFailure in the JUnit document and its
    // place under Flaky on the page.
    table.push_back(
        {"flaky_fails_counts_it_failed", 1, "2", true, 101,
         header + "test golden_list_empty ... FAILED (flaky, passed on try 2)\n" + counted_failed,
         header + "golden_list_empty --- FAILED (flaky, passed on try 2)\n" + counted_failed,
         json_start + json_try_failed(1) +
             "{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"failed\", \"message\": \"" +
             flaky_fails_message + "\" }\n"
             "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, \"ignored\": 0, "
             "\"measured\": 0, \"filtered_out\": " + filtered_out() + ", \"exec_time\": {time} }\n",
         junit_document("1", "><failure message=\"" + flaky_fails_message + "\" type=\"assert\"/><flakyFailure message=\"" +
                                 junit_message + "\" type=\"assert\">" + junit_output + "</flakyFailure></testcase>"),
         {"<td class=\"status-failed\">failed</td>", "flaky: passed on try 2", "<h2>Flaky (1)</h2>", html_try}});
    return table;
}

class RetriesTable : public ::testing::TestWithParam<Row> {};

TEST_P(RetriesTable, EveryFormatShowsEachTry) {
    const Row& row = GetParam();
    const Area area;
    Environment more = area.report_files();
    // Set only for the rows that ask for it, so the others run without the variable rather than
    // with a value that means off.
    if (row.flaky_fails)
        more.push_back({"LIVE_SUITE_FLAKY_FAILS", "1"});
    const std::vector<std::string> arguments = {"-X", "experimental", "--retries", row.retries, "--exact", flaky_case};

    const SuiteRun pretty = run_suite(live_suite_exe(), arguments, area.environment(row.failing_runs, more));
    EXPECT_EQ(pretty.status, row.status) << pretty.out << pretty.err;
    EXPECT_EQ(steady(pretty.out), row.pretty);
    // A failing case too is reported on standard output alone, so standard error must be empty in
    // every row.
    EXPECT_EQ(pretty.err, "");
    EXPECT_EQ(steady(file_contents(area.file("run.jsonl"))), row.json);
    EXPECT_EQ(steady(file_contents(area.file("run.xml"))), row.junit);
    const std::string page = steady(file_contents(area.file("run.html")));
    // The search for a piece starts where the piece before it was found, not after its end. This
    // checks the order of the pieces while allowing text between them.
    std::size_t at = 0;
    for (const std::string& piece : row.html) {
        at = page.find(piece, at);
        EXPECT_NE(at, std::string::npos) << "the page lacks, in order: " << piece << "\n" << page;
        // A search from npos finds nothing, so going on would report every later piece as missing
        // too.
        if (at == std::string::npos)
            break;
    }

    // The first run has used up the K failures. With the old count, `list` would succeed at once
    // in the terse run and no try would fail.
    area.reset_count();
    std::vector<std::string> terse_arguments = arguments;
    terse_arguments.push_back("-q");
    // The terse run gets no report files, only the variable that changes the verdict.
    Environment flaky_fails;
    if (row.flaky_fails)
        flaky_fails.push_back({"LIVE_SUITE_FLAKY_FAILS", "1"});
    const SuiteRun terse = run_suite(live_suite_exe(), terse_arguments, area.environment(row.failing_runs, flaky_fails));
    EXPECT_EQ(terse.status, row.status);
    EXPECT_EQ(steady(terse.out), row.terse);
}

// ValuesIn copies the rows, so the temporary vector from rows() need not outlive this line. The
// label makes names such as
// Rows/RetriesTable.EveryFormatShowsEachTry/K3_retries2_failed_with_two_reruns.
INSTANTIATE_TEST_SUITE_P(Rows, RetriesTable, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.label); });

// A tool ended for its time limit would only hang again: one try, whatever
// the retries. The hanging stand-in notes its process id once per start.
TEST(Retries, ToolPastItsTimeLimitIsNotRetried) {
    const Area area;
    // The JSON format is chosen because it has an event for each failed try that was followed by
    // another, which can then be counted as zero.
    const SuiteRun run = run_suite(live_suite_exe(), {"-X", "experimental", "--format", "json", "--retries", "2",
                                                      "--exact", flaky_case},
                                   area.environment(-1, {{"BRIX_STAND_IN_PROCESS_FAULT", "hang"},
                                                         {"LIVE_SUITE_TOOL_TIMEOUT", "1"}}));
    EXPECT_EQ(run.status, 101) << run.out << run.err;
    // One entry is one start of the tool. Had the two retries been used, there would be three.
    EXPECT_EQ(entries_of(area.pids()).size(), 1u) << run.out;
    EXPECT_EQ(count_of(run.out, "\"try_failed\""), 0u) << run.out;
    EXPECT_EQ(count_of(run.out, "ran longer than 1 seconds (LIVE_SUITE_TOOL_TIMEOUT)"), 1u) << run.out;
}

// A case over its critical time under --ensure-time passed its checks: it is
// not run again to see whether it is quicker next time.
TEST(Retries, TimeLimitExceededIsNotRetried) {
    const Area area;
    // With zeros for its limits the case is over time however quick it is, so the outcome does not
    // depend on the machine.
    const SuiteRun run = run_suite(
        live_suite_exe(), {"-X", "experimental", "--ensure-time", "--retries", "2", "--exact", flaky_case},
        area.environment(-1, {{"LIVE_SUITE_INTEGRATION_TIME", "0,0"}}));
    EXPECT_EQ(run.status, 101) << run.out << run.err;
    EXPECT_NE(run.out.find("test golden_list_empty ... FAILED (time limit exceeded) <"), std::string::npos)
        << run.out;
    // Catches both `failed all 3 tries` and the section of failed tries, the two places where a
    // repeated case would show.
    EXPECT_EQ(run.out.find("tries"), std::string::npos) << run.out;
}

// With nothing failing, retries change no byte of any format: the whole
// suite, one case at a time so that the order is fixed.
TEST(Retries, WithoutFailuresTheBytesAreThoseOfARunWithout) {
    // Each run has its own area, so the second cannot write over the report files of the first
    // before they are compared.
    const Area with;
    const Area without;
    const std::vector<std::string> arguments = {"-X", "experimental", "--test-threads", "1"};
    std::vector<std::string> retried = arguments;
    retried.insert(retried.end(), {"--retries", "3"});
    const SuiteRun plain = run_suite(live_suite_exe(), arguments, without.environment(-1, without.report_files()));
    const SuiteRun again = run_suite(live_suite_exe(), retried, with.environment(-1, with.report_files()));
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(steady(again.out), steady(plain.out));
    // These must be the names that report_files() gives out.
    for (const char* name : {"run.jsonl", "run.xml", "run.html"})
        EXPECT_EQ(steady(file_contents(with.file(name))), steady(file_contents(without.file(name)))) << name;
}


// Bad values of the option and of its environment default end the run before
// any case, naming what was wrong.
TEST(Retries, BadValuesEndTheRun) {
    const Area area;
    const SuiteRun option = run_suite(live_suite_exe(), {"--retries", "x"}, area.environment(-1));
    EXPECT_EQ(option.status, 101);
    EXPECT_EQ(option.out, "");
    EXPECT_EQ(option.err,
              "error: argument for --retries must be a number from 0 to 100 (error: invalid digit found in string)\n" +
                  help_note);
    // 101 is the first number past the cap. It parses as a number, so the message quotes the value
    // instead of a parse error.
    const SuiteRun past_cap = run_suite(live_suite_exe(), {"--retries", "101"}, area.environment(-1));
    EXPECT_EQ(past_cap.status, 101);
    EXPECT_EQ(past_cap.err, "error: argument for --retries must be a number from 0 to 100 (was 101)\n" + help_note);
    // The variable has its own wording: no `error:` at the start, and the note on unsetting it
    // where the option's message has the help note.
    const SuiteRun variable = run_suite(live_suite_exe(), {}, area.environment(-1, {{"LIVE_SUITE_RETRIES", "-1"}}));
    EXPECT_EQ(variable.status, 101);
    EXPECT_EQ(variable.out, "");
    EXPECT_EQ(variable.err, "thread 'main' failed:\nLIVE_SUITE_RETRIES is `-1`, should be a number from 0 to 100.\n" +
                                unset_note("LIVE_SUITE_RETRIES"));
    // The option wins over the variable, which is then not read at all.
    const SuiteRun both = run_suite(live_suite_exe(), {"--retries", "0", "--exact", flaky_case},
                                    area.environment(-1, {{"LIVE_SUITE_RETRIES", "-1"}}));
    // The same -1 ended the run above with 101, so status 0 shows that it was passed over.
    EXPECT_EQ(both.status, 0) << both.err;
}

// The environment default alone turns retries on.
TEST(Retries, EnvironmentDefaultRetries) {
    const Area area;
    // One retry is just enough for K = 1: try 1 fails and try 2 is the last allowed.
    const SuiteRun run = run_suite(live_suite_exe(), {"--exact", flaky_case},
                                   area.environment(1, {{"LIVE_SUITE_RETRIES", "1"}}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("test golden_list_empty ... ok (flaky, passed on try 2)\n"), std::string::npos) << run.out;
}

// With --show-output the flaky case's failed try is shown once, with the
// flaky cases, not again among the successes.
TEST(Retries, AFlakyCasesFailedTryIsShownOnceWithTheOutputOfPassingCases) {
    const Area area;
    const SuiteRun run = run_suite(live_suite_exe(), {"--exact", flaky_case, "--retries", "1", "--show-output"},
                                   area.environment(1));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(count_of(run.out, "---- golden_list_empty stdout (try 1) ----\n"), 1u) << run.out;
    // The search text joins the section's heading to the try's header, so the block must come
    // directly below the heading.
    const auto flaky_section = run.out.find("\nfailed tries of flaky cases:\n\n---- golden_list_empty stdout (try 1)");
    EXPECT_NE(flaky_section, std::string::npos) << run.out;
    // Also fails when there is no successes section: find then gives npos, which is less than
    // nothing.
    EXPECT_LT(run.out.find("\nsuccesses:\n"), flaky_section) << run.out;
}

} // namespace
} // namespace e2e::retries_test
