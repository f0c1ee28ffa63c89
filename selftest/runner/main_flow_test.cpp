// The run flow end to end, through a small test executable built on the
// runner: help, command-line errors, listing, exit statuses, fatal errors,
// output errors and the last-resort hook.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "selftest/temp_dir.h"
#include "selftest/child_run.h"

namespace main_flow_test {
namespace {

using namespace std::string_literals;
using selftest::lines_starting_with;
using selftest::run_child;

// The path of the child executable, given as a macro. expected_help also puts this text into the
// help.
const std::string suite = FIXTURE_SUITE;

using selftest::TempDir;

// The stored help has a placeholder where the program shows its own path. The placeholder has to
// be in the file: if find returns npos, replace throws std::out_of_range, which also happens when
// the file cannot be read and the text stays empty.
std::string expected_help() {
    std::ifstream file(HELP_TEXT_EXPECTED, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::string help = text.str();
    const std::string placeholder = "path/to/live-suite";
    help.replace(help.find(placeholder), placeholder.size(), suite);
    return help;
}

// A thread count of 0 is an error by itself, yet beside -h it is not complained about. An
// unrecognized option does win over --help, as the first row of the next test shows.
TEST(MainFlow, HelpIsPrintedAloneWhateverStandsBesideIt) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"pass", "-h", "--test-threads", "0"}, {"--list", "--help"}}) {
        const auto run = run_child(suite, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected_help());
        EXPECT_EQ(run.err, "");
    }
}

TEST(MainFlow, CommandLineErrorsGoToStandardErrorAlone) {
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    // Each error line is followed by its notes: the nearest option, the pointer to --help.
    const std::string help = "note: `--help` lists every option and what it takes\n";
    // A near miss such as exactt gets a suggestion, while bogus, which resembles no option, gets
    // none. The name is quoted without its value: --test-thread=2 is reported as test-thread.
    const std::vector<Row> table = {
        {{"--help", "--bogus"}, "error: Unrecognized option: 'bogus'\n" + help},
        {{"--bogus"}, "error: Unrecognized option: 'bogus'\n" + help},
        {{"--exactt"}, "error: Unrecognized option: 'exactt'\nnote: did you mean `--exact`?\n" + help},
        {{"--lsit"}, "error: Unrecognized option: 'lsit'\nnote: did you mean `--list`?\n" + help},
        {{"--test-thread=2"}, "error: Unrecognized option: 'test-thread'\nnote: did you mean `--test-threads`?\n" + help},
        {{"--colour", "never"}, "error: Unrecognized option: 'colour'\nnote: did you mean `--color`?\n" + help},
        {{"-X", "experimental"},
         "error: the option -X is only accepted in experimental builds\n"
         "note: set the environment variable LIVE_SUITE_EXPERIMENTAL_BUILD (any value) to accept -X "
         "experimental; nothing needs rebuilding\n" + help},
        {{"--test-threads", "0", "pass"}, "error: argument for --test-threads must not be 0\n" + help},
        {{"--list", "--list"}, "error: Option 'list' given more than once\n" + help},
    };
    for (const auto& row : table) {
        const auto run = run_child(suite, row.args);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
    }
}

// The note on unsetting a variable comes with errors about a variable's
// value, not with any text that happens to name a set variable.
TEST(MainFlow, AVariableNamedInAnotherErrorGetsNoNoteOnUnsettingIt) {
    const std::string help = "note: `--help` lists every option and what it takes\n";
    // The name of a variable set in the child is also the unknown option here, and the value of
    // --color in the second run. A note chosen by searching the error text for set variables would
    // appear in both.
    const auto run = run_child(suite, {"--LIVE_SUITE_RETRIES"}, {{"LIVE_SUITE_RETRIES", "1"}});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "error: Unrecognized option: 'LIVE_SUITE_RETRIES'\n" + help);
    const auto colour = run_child(suite, {"--color", "LIVE_SUITE_RETRIES"}, {{"LIVE_SUITE_RETRIES", "1"}});
    EXPECT_EQ(colour.err, "error: argument for --color must be auto, always, or never (was LIVE_SUITE_RETRIES)\n" + help);
}

TEST(MainFlow, ExitStatusTellsWhetherEverySelectedCasePassed) {
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string summary; // a piece of the summary line
        std::string err = {};
    };
    // A selection of nothing passes, with a warning beside the report.
    const auto nothing_matched = [](const std::string& filter) {
        return "warning: no case matched the filter `" + filter + "`: nothing was checked\n"
               "note: `--list` shows the case names; LIVE_SUITE_FAIL_ON_NO_MATCH=1 makes such a run fail\n";
    };
    // The suite has eight cases, four of them ignored. The filter pass matches two names, so 6 are
    // filtered out; fail matches three, two of them ignored, which leaves one failure. After a
    // bare -- the word --list is a filter like any other and matches nothing.
    const std::vector<Row> table = {
        {{"pass"}, 0, "ok. 2 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out"},
        {{}, 101, "FAILED. 3 passed; 1 failed; 4 ignored; 0 measured; 0 filtered out"},
        {{"nothing_matches"}, 0, "ok. 0 passed; 0 failed; 0 ignored; 0 measured; 8 filtered out",
         nothing_matched("nothing_matches")},
        {{"--", "--list"}, 0, "ok. 0 passed; 0 failed; 0 ignored; 0 measured; 8 filtered out",
         nothing_matched("--list")},
        {{"--bench"}, 0, "ok. 0 passed; 0 failed; 8 ignored; 0 measured; 0 filtered out"},
        {{"--test-threads", "1", "fail", "pass_quietly"}, 101, "FAILED. 1 passed; 1 failed;"},
    };
    for (const auto& row : table) {
        const auto run = run_child(suite, row.args);
        EXPECT_EQ(run.status, row.status) << run.out;
        // The leading line break ties the summary to the start of a line.
        EXPECT_NE(run.out.find("\ntest result: " + row.summary), std::string::npos) << run.out;
        EXPECT_EQ(run.err, row.err);
    }
    const auto none = run_child(suite, {"nothing_matches"});
    // rfind from position 0 can match only at 0, so this tests for a prefix without searching the
    // whole text.
    EXPECT_EQ(none.out.rfind("\nrunning 0 tests\n", 0), 0u) << none.out;
}

TEST(MainFlow, ListingShowsTheSelectedNamesAndTheirCount) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    // With no match the blank line before the count is missing too, and -q drops both the blank
    // line and the count. In the last row --ignored leaves four cases and the exact skip removes
    // slow_1_second, so three remain. Asking for junit does not change a listing.
    const std::vector<Row> table = {
        {{"--list"},
         "fail_with_message: test\npass_printing: test\npass_quietly: test\nsleep_300ms: test\n"
         "slow_1_second: test\nslow_4_seconds: test\nthread_fails_hard: test\n"
         "thread_fails_with_case_failure: test\n\n8 tests, 0 benchmarks\n"},
        {{"--list", "pass_quietly", "--format", "junit", "-X", "experimental"},
         "pass_quietly: test\n\n1 test, 0 benchmarks\n"},
        {{"--list", "nothing_matches"}, "0 tests, 0 benchmarks\n"},
        {{"--list", "-q", "pass"}, "pass_printing: test\npass_quietly: test\n"},
        // Exact matching applies to skip filters too: "slow" alone skips nothing.
        {{"--list", "--ignored", "--exact", "--skip", "slow", "--skip", "slow_1_second"},
         "slow_4_seconds: test\nthread_fails_hard: test\nthread_fails_with_case_failure: test\n\n"
         "3 tests, 0 benchmarks\n"},
    };
    for (const auto& row : table) {
        // One row passes -X, which is refused without this variable; setting it does not affect
        // the others.
        const auto run = run_child(suite, row.args, {{"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(MainFlow, ListingWithALogFile) {
    TempDir dir;
    const auto log = dir.path() / "list.log";
    const auto run = run_child(suite, {"--list", "--logfile", log.string(), "pass"});
    EXPECT_EQ(run.status, 0);
    // The warning has no line break of its own, so the first name follows it directly on standard
    // output.
    EXPECT_EQ(run.out,
              "warning: `--logfile` is deprecatedpass_printing: test\npass_quietly: test\n\n2 tests, 0 benchmarks\n");
    EXPECT_EQ(platform::read_file(log), "test pass_printing\ntest pass_quietly\n");

    // Nothing created the directory named no, so the log file inside it cannot be created either.
    const auto failed = run_child(suite, {"--list", "--logfile", (dir.path() / "no" / "such.log").string()});
    EXPECT_EQ(failed.status, 101);
    EXPECT_EQ(failed.err.rfind("error: io error when listing tests: ", 0), 0u) << failed.err;
    EXPECT_EQ(lines_starting_with(failed.err, ""), 1);
}

TEST(MainFlow, RunWithALogFileThatCannotBeCreatedEndsWithOneErrorLine) {
    TempDir dir;
    const auto run = run_child(suite, {"pass", "--logfile", (dir.path() / "no" / "such.log").string()});
    EXPECT_EQ(run.status, 101);
    // Only the warning came out: the failure comes before the line that gives the number of tests.
    EXPECT_EQ(run.out, "warning: `--logfile` is deprecated");
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_EQ(lines_starting_with(run.err, ""), 1) << run.err;
}

TEST(MainFlow, MalformedEnvironmentDefaultsAreFatalOnTheMainThread) {
    struct Row {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::string message;
    };
    // The malformed variable must stand last in its row's env, because the expected note takes its
    // name from env.back(). Each row also has the filter pass, on which the listing expected below
    // depends.
    const std::vector<Row> table = {
        {{"pass"}, {{"LIVE_SUITE_THREADS", "0"}}, "LIVE_SUITE_THREADS is `0`, should be a positive integer."},
        {{"-X", "experimental", "--report-time", "pass"},
         {{"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}, {"LIVE_SUITE_UNIT_TIME", "5"}},
         "Duration variable LIVE_SUITE_UNIT_TIME expected to have 2 numbers separated by comma, but got 5"},
        {{"-X", "experimental", "pass"},
         {{"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}, {"LIVE_SUITE_SHUFFLE_SEED", "x"}},
         "LIVE_SUITE_SHUFFLE_SEED is `x`, should be a number."},
        {{"pass"}, {{"LIVE_SUITE_RETRIES", "x"}}, "LIVE_SUITE_RETRIES is `x`, should be a number from 0 to 100."},
    };
    const selftest::TempDir dir;
    const auto marker = dir.path() / "premature-exit";
    for (const auto& row : table) {
        SCOPED_TRACE(row.message);
        auto env = row.env;
        // The runner creates a file at this path when a run starts. Finding it after the process
        // has ended means that the run did not finish in the regular way.
        env.push_back({"TEST_PREMATURE_EXIT_FILE", marker.string()});
        const auto run = run_child(suite, row.args, env);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.out, "") << "no summary line";
        // The report keeps its text; a note names the variable to fix or unset.
        const std::string variable = row.env.back().first;
        EXPECT_EQ(run.err, "thread 'main' failed:\n" + row.message + "\n" +
                               "note: the value comes from the environment variable " + variable +
                               ": fix it, or unset it (POSIX shell: `unset " + variable + "`; cmd: `set " +
                               variable + "=`; PowerShell: `Remove-Item Env:" + variable + "`)\n");
        // The run had started: a calling system learns it was cut short.
        EXPECT_TRUE(std::filesystem::exists(marker));
        // Without this the check after the listing would find the file left by the run.
        std::filesystem::remove(marker);

        // A listing reads none of them.
        auto listing = row.args;
        listing.push_back("--list");
        const auto listed = run_child(suite, listing, env);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, "pass_printing: test\npass_quietly: test\n\n2 tests, 0 benchmarks\n");
        EXPECT_FALSE(std::filesystem::exists(marker)) << "a listing is no run";
    }
}

#ifndef _WIN32

// Through the shell, for redirections a plain child process cannot express.
selftest::ChildRun run_shell(const std::string& script, const std::vector<std::string>& args = {}) {
    // With sh -c, the first word after the script becomes $0 and the next ones $1 and on. The
    // scripts can thus call the suite as "$0", whatever characters its path holds.
    std::vector<std::string> all = {"-c", script, suite};
    all.insert(all.end(), args.begin(), args.end());
    return run_child("/bin/sh", all);
}

TEST(MainFlow, OutputErrorsEndWithOneErrorLineAndStatus101) {
    // Every write to /dev/full fails for lack of space, and >&- starts the child with standard
    // output closed. The status is the suite's own, since it is the last command of the script.
    for (const std::string script : {
             R"("$0" pass > /dev/full)",
             R"("$0" --list > /dev/full)",
             R"("$0" --help > /dev/full)",
             R"("$0" pass >&-)",
             R"("$0" --list >&-)",
         }) {
        SCOPED_TRACE(script);
        const auto run = run_shell(script);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
        EXPECT_EQ(lines_starting_with(run.err, ""), 1) << run.err;
    }
}

TEST(MainFlow, APipeClosedEarlyIsAnOutputErrorNotASignal) {
    TempDir dir;
    // A shell pipeline returns the status of its last command, here head, so the suite's status
    // has to travel through a file. head leaves after ten bytes, and a later write meets a closed
    // pipe. Death by SIGPIPE would show as 128 + 13 = 141; 101 means that the suite handled the
    // error itself.
    const auto status_file = dir.path() / "status";
    // The case's 300 ms give the reader time to go away before the result is written.
    const auto run = run_shell(R"({ "$0" --test-threads 1 sleep_300ms; echo $? > "$1"; } | head -c 10 > /dev/null)",
                               {status_file.string()});
    EXPECT_EQ(platform::read_file(status_file), "101\n");
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_EQ(lines_starting_with(run.err, ""), 1) << run.err;
}

TEST(MainFlow, AProcessEndingFailureStillShowsWhatTheCasePrinted) {
    TempDir dir; // the failing process may leave a core file in its working directory
    // exec puts the suite in the shell's place, so the status below is that of the suite. ulimit
    // applies to it as well, because the limit is inherited.
    const auto run = run_child("/bin/sh", {"-c", R"(ulimit -c 0; exec "$0" --ignored thread_fails_hard)", suite},
                               {}, dir.path());
    EXPECT_NE(run.status, 0);
    // 101 is the status of a run with ordinary failures. This process ends inside the case, so no
    // result or summary line follows the printed text.
    EXPECT_NE(run.status, 101);
    EXPECT_EQ(run.out, "\nrunning 1 test\nprinted before the process-ending failure\n") << run.out;
}

TEST(MainFlow, ACaseFailureThatEndsTheProcessIsReportedWhole) {
    TempDir dir;
    // The failure text has to arrive whether output is captured or not. The flag reaches the
    // script as $1.
    for (const char* capture : {"--show-output", "--no-capture"}) {
        const auto run = run_child(
            "/bin/sh", {"-c", R"(ulimit -c 0; exec "$0" --ignored --exact "$1" thread_fails_with_case_failure)", suite, capture},
            {}, dir.path());
        EXPECT_NE(run.status, 0) << capture;
        EXPECT_NE(run.status, 101) << capture;
        // The line number is left out, so moving code in the fixture does not break the test.
        const std::string head = "thread '<unnamed>' failed at selftest/runner/fixture_suite_main.cpp:";
        const std::size_t at = run.err.find(head);
        // This must stop the test, because at is the starting point of the next search.
        ASSERT_NE(at, std::string::npos) << capture << ": " << run.err;
        // The message holds a NUL and an invalid byte, and both must come through unchanged. The s
        // suffix keeps the part after the NUL in the searched text, and the space after \xFF keeps
        // the e of end out of the escape.
        EXPECT_NE(run.err.find(":\ngot: AB\0CD\xFF end\n"s, at), std::string::npos) << capture << ": " << run.err;
    }
}

#endif

} // namespace

}  // namespace main_flow_test
