// One run, several reports: the report files get exactly the bytes their
// format writes for the same events, and an interrupt completes them with
// the running cases marked failed, leaving nothing temporary behind.
#include "runner/reports/fan_out_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "runner/output_error.h"
#include "runner/reports/json_report.h"
#include "runner/reports/junit_report.h"
#include "selftest/runner/recording_terminal.h"
#include "selftest/temp_dir.h"

namespace fan_out_report_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runner::ResultKind;
using selftest::completed;
using selftest::descriptor;

// Each test gets its own directory with a JUnit file and a JSON file in it, and a JSON report on a
// recorded screen as the primary. The FanOutReport itself is a local of the test body, so it is
// gone before the members it refers to are destroyed.
class FanOutReportTest : public ::testing::Test {
protected:
    // Opens both files anew on each call, and the tests pass the result straight to the
    // FanOutReport constructor. The JUnit file stands first in the list, so a test that spoils it
    // also shows that an entry after it is still completed.
    std::vector<std::unique_ptr<runner::ReportFile>> files() {
        return runner::open_report_files(
            {{"LIVE_SUITE_JUNIT_FILE", runner::ReportFormat::junit, dir_.path() / "r.xml"},
             {"LIVE_SUITE_JSON_FILE", runner::ReportFormat::json, dir_.path() / "r.jsonl"}});
    }
    std::string read(const char* name) const { return platform::read_file(dir_.path() / name); }
    // Lists whatever is in the directory, so comparing it with file_names finds a leftover
    // temporary file as well as a report that was not made.
    std::vector<std::string> names() const { return selftest::sorted_names(dir_.path()); }
    // What files() makes, in name order: all a finished run leaves.
    const std::vector<std::string> file_names{"r.jsonl", "r.xml"};

    // Members are built in this order and destroyed in reverse: screen_ has to stand before
    // primary_, which is constructed on it.
    selftest::TempDir dir_;
    selftest::RecordingTerminal screen_;
    runner::JsonReport primary_{screen_}; // standard output's report
};

// One failure with output, message and duration, and one plain pass. The times are fixed values,
// not measured ones, so separate playings of the run can be compared byte for byte.
selftest::PlayedRun two_case_run() {
    selftest::PlayedRun run;
    run.registry_size = 14;
    run.elapsed = 1500ms;
    run.results = {completed(descriptor("golden_list_empty"), ResultKind::failed_with_message,
                             "printed\n", "boom", 20ms),
                   completed(descriptor("fork_no_context_exits_1"), ResultKind::passed)};
    return run;
}

TEST_F(FanOutReportTest, FilesHoldTheBytesOfTheirFormatForTheSameEvents) {
    selftest::RecordingTerminal screen, json_alone, junit_alone;
    runner::JsonReport primary(screen);
    {
        // The block ends the fan-out's life before its files are read and compared.
        runner::FanOutReport all(primary, files(), true);
        EXPECT_FALSE(selftest::play(all, two_case_run()));
    }
    // The expected bytes come from each format's report run alone on its own terminal, so this
    // test holds no copy of either format. The JSON text serves twice, for the primary's screen
    // and for r.jsonl.
    runner::JsonReport json(json_alone);
    selftest::play(json, two_case_run());
    runner::JunitReport junit(junit_alone);
    selftest::play(junit, two_case_run());
    EXPECT_EQ(screen.text(), json_alone.text());
    EXPECT_EQ(read("r.jsonl"), json_alone.text());
    EXPECT_EQ(read("r.xml"), junit_alone.text());
    EXPECT_EQ(names(), file_names);
}

TEST_F(FanOutReportTest, AnInterruptCompletesTheFilesWithTheRunningCasesFailed) {
    // The events are sent by hand because the run has to stop midway: of three cases one finishes,
    // one is left running and one is only counted in the total.
    runner::FanOutReport all(primary_, files(), false);
    runner::Tally tally;
    tally.total = 3;
    all.run_start({3, std::nullopt});
    all.case_start({descriptor("golden_list_empty")});
    all.case_start({descriptor("golden_unknown_cmd")});
    const auto done = completed(descriptor("golden_list_empty"), ResultKind::passed);
    // Recorded before the event is sent, so that the tally sent with a result already counts that
    // result.
    tally.record(done);
    all.case_result({done, tally});
    EXPECT_FALSE(fs::exists(dir_.path() / "r.jsonl")); // only the temporary files so far

    all.finish_interrupted("SIGTERM");
    const std::string message = "interrupted: the run was ended by SIGTERM before this case finished";
    const std::string json = read("r.jsonl");
    EXPECT_NE(json.find("{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"ok\" }\n"),
              std::string::npos) << json;
    EXPECT_NE(json.find("{ \"type\": \"test\", \"name\": \"golden_unknown_cmd\", \"event\": \"failed\", "
                        "\"message\": \"" + message + "\" }\n"),
              std::string::npos) << json;
    // One passed and one failed make two of the three: the third case was never started and no
    // selection named it, so it is not among the failures.
    EXPECT_NE(json.find("{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1, "),
              std::string::npos) << json;
    const std::string xml = read("r.xml");
    // The JUnit count is still the run's total of 3, not the 2 cases that had events.
    EXPECT_NE(xml.find("failures=\"1\" tests=\"3\""), std::string::npos) << xml;
    // The running case delivered no result and so no duration, hence the time of 0.
    EXPECT_NE(xml.find("<testcase classname=\"integration\" name=\"golden_unknown_cmd\" time=\"0\">"
                       "<failure message=\"" + message + "\" type=\"assert\"/></testcase>"),
              std::string::npos) << xml;

    // What the main thread still sends leaves the files as they are.
    all.case_start({descriptor("pick_spec_zero_agents_emits_prompt_new")});
    all.run_finish({tally});
    EXPECT_EQ(read("r.jsonl"), json);
    EXPECT_EQ(names(), file_names);
}

// A case between tries keeps its failed tries in every file, as the JSON
// stream has them already.
TEST_F(FanOutReportTest, ARunCutShortBetweenTriesKeepsTheCasesFailedTries) {
    runner::FanOutReport all(primary_, files(), false);
    all.run_start({1, std::nullopt});
    all.case_start({descriptor("golden_list_empty")});
    const runner::CaseTry first{{ResultKind::failed_with_message, "first failure"}, "first failure", std::nullopt,
                                "first try printed\n"};
    // No case_result follows, so the case still counts as running when the interrupt arrives, with
    // one failed try already behind it.
    all.case_try_failed({descriptor("golden_list_empty"), 1, first});
    all.finish_interrupted("SIGINT");
    const std::string xml = read("r.xml");
    // As a case that failed every try: the first try's failure, the cut-short one rerun.
    EXPECT_NE(xml.find("<failure message=\"first failure\" type=\"assert\"/><system-out><![CDATA[first try printed]]>"),
              std::string::npos) << xml;
    EXPECT_NE(xml.find("<rerunFailure message=\"interrupted: the run was ended by SIGINT before this case finished\""),
              std::string::npos) << xml;
}

TEST_F(FanOutReportTest, AnErrorEndingTheRunCompletesTheFilesWithTheRunningCasesCutShort) {
    runner::FanOutReport all(primary_, files(), false);
    all.run_start({2, std::nullopt});
    all.case_start({descriptor("golden_list_empty")});
    // The error's text is put unchanged at the end of the message of each case that is cut short.
    all.finish_cut_short("Broken pipe (os error 32)");
    EXPECT_NE(read("r.jsonl").find("{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"failed\", "
                                   "\"message\": \"cut short: the run was ended by an error before this case "
                                   "finished: Broken pipe (os error 32)\" }\n"),
              std::string::npos) << read("r.jsonl");
    // The closing tag shows that the XML document was ended properly and did not just stop where
    // the error struck.
    EXPECT_NE(read("r.xml").find("</testsuites>"), std::string::npos);
    EXPECT_EQ(names(), file_names);
}

// Cut short before most cases started: those are failed as never started,
// so no file of a run that ended with an error reads as a success.
TEST_F(FanOutReportTest, CasesNeverStartedAreFailedWhenTheRunIsCutShort) {
    runner::FanOutReport all(primary_, files(), false);
    // The selection is sent before run_start and names the cases. run_start carries only their
    // number, which would not be enough to write a failed entry for a case that never started.
    all.run_selection({{descriptor("golden_list_empty"), descriptor("golden_unknown_cmd"),
                       descriptor("fork_no_context_exits_1")}});
    all.run_start({3, std::nullopt});
    all.case_start({descriptor("golden_list_empty")});
    all.finish_cut_short("No space left on device (os error 28)");
    const std::string json = read("r.jsonl");
    const std::string started = "cut short: the run was ended by an error before this case started: "
                                "No space left on device (os error 28)";
    EXPECT_NE(json.find("{ \"type\": \"test\", \"name\": \"golden_list_empty\", \"event\": \"failed\", "
                        "\"message\": \"cut short: the run was ended by an error before this case finished: "
                        "No space left on device (os error 28)\" }\n"),
              std::string::npos) << json;
    for (const char* name : {"golden_unknown_cmd", "fork_no_context_exits_1"}) {
        // A case that never started still gets a started line. Searching for both lines joined
        // together demands that the failed line follows it directly.
        const std::string start = "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + std::string(name) + "\" }\n";
        const std::string failed = "{ \"type\": \"test\", \"name\": \"" + std::string(name) +
                                   "\", \"event\": \"failed\", \"message\": \"" + started + "\" }\n";
        EXPECT_NE(json.find(start + failed), std::string::npos) << json;
    }
    // The one running case and the two never started make 3 failed.
    EXPECT_NE(json.find("{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 3, "),
              std::string::npos) << json;
    EXPECT_NE(read("r.xml").find("failures=\"3\" tests=\"3\""), std::string::npos) << read("r.xml");
}

// The JUnit file's place is taken by a folder before the end: that file is
// told and leaves no temporary, the JSON file is completed all the same.
TEST_F(FanOutReportTest, AFileThatCannotBeCompletedCostsTheOthersNothing) {
    runner::FanOutReport all(primary_, files(), false);
    runner::Tally tally;
    tally.total = 1;
    all.run_start({1, std::nullopt});
    // Done after files() has opened the reports and before run_finish, so that opening succeeds
    // and only completion fails. The inner folder keeps r.xml from being empty, so it can be
    // neither replaced by a file nor removed as an empty folder.
    fs::create_directories(dir_.path() / "r.xml" / "taken");
    try {
        all.run_finish({tally});
        // ADD_FAILURE lets the test go on, so the checks on the JSON file and the directory still
        // run.
        ADD_FAILURE() << "the JUnit file's failure went untold";
    } catch (const runner::OutputError& error) {
        const std::string text = error.what();
        // rfind with position 0 matches only at the start of the text, so this checks the path and
        // the variable and leaves open the reason after the colon, which depends on the system.
        EXPECT_EQ(text.rfind("cannot write report file " + platform::path_text(dir_.path() / "r.xml") +
                                 " (LIVE_SUITE_JUNIT_FILE): ", 0),
                  0u) << text;
    }
    EXPECT_NE(read("r.jsonl").find("\"type\": \"suite\", \"event\": \"ok\""), std::string::npos);
    // Here r.xml is the folder made above; a temporary file left behind would be a third name.
    EXPECT_EQ(names(), file_names);
    EXPECT_EQ(selftest::sorted_names(dir_.path() / "r.xml"), std::vector<std::string>{"taken"});
}

TEST_F(FanOutReportTest, AFileThatCannotBeMadeNamesItselfAndItsVariable) {
    try {
        // The parent folder does not exist, so the failure comes at opening, before a run has
        // begun.
        runner::open_report_files({{"LIVE_SUITE_HTML_FILE", runner::ReportFormat::html, dir_.path() / "missing" / "r.html"}});
        FAIL() << "a file in a missing folder was opened";
    } catch (const runner::OutputError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("cannot write report file " + platform::path_text(dir_.path() / "missing" / "r.html") +
                                 " (LIVE_SUITE_HTML_FILE): ", 0),
                  0u) << text;
    }
    // Nothing was created on the way, not even the parent folder.
    EXPECT_EQ(names(), std::vector<std::string>{});
}

} // namespace

}  // namespace fan_out_report_test
