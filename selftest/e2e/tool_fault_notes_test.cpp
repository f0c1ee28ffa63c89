// What a failed case tells of the tool's side, end to end through the built
// suite: for each kind of faulty tool (the stand-in's fault modes and a few
// small tools of our own), the note lines after the specified message, in the
// pretty report and in the JSON event stream. Also: a tool that floods its
// stderr gets notes of bounded size.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "selftest/e2e/suite_run.h"

namespace e2e::tool_fault_notes_test {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Expected only in the JSON output: parse_report cuts this note off, so the pretty report's notes
// are compared without it.
const std::string backtrace_note =
    "note: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace\n";
const std::string exit_code_golden = "note: golden file: tests/golden/live/list_empty.exitcode (2 bytes)\n";
// The suite shows a line feed as a visible \n and then ends the note line with a real one, hence
// "\\n\n". The size counts the tool's raw bytes: 15 characters and a line feed make 16.
const std::string list_stderr = "note: the tool's stderr (1 line, 16 bytes):\n  | No live agents.\\n\n";
// The tab is shown as two characters but counts as one byte: 5 + 1 + 6 + 1 = 13.
const std::string list_stdout = "note: the tool's stdout (1 line, 13 bytes):\n  | AGENT\\tSTATUS\\n\n";

// What the stand-in's crash-by-signal writes before it crashes.
const std::string crash_streams = "note: the tool's stderr (2 lines, 31 bytes):\n"
                                  "  | No live agents.\\n\n"
                                  "  | about to crash\\n\n"
                                  "note: the tool's stdout (2 lines, 24 bytes):\n"
                                  "  | AGENT\\tSTATUS\\n\n"
                                  "  | half a line\n";

struct FaultRow {
    const char* name;
    std::string fault;   // BRIX_STAND_IN_FAULT, or empty for `script`
    std::string script;  // a tool of our own (POSIX shell), when not empty
    // Passed to --exact, and also the key under which the parsed report holds the message and the
    // notes.
    std::string failing_case;
    std::string message; // the specified message, unchanged
    std::string notes;   // the note lines after it
};

// The rows differ by platform because the ways a tool can die do: Windows gives a status code,
// POSIX a signal, which the suite reports as exit code -1. A shell that outlives its program turns
// the signal into 128 plus its number instead, so SIGTERM (15) becomes 143. The tools written as
// scripts need /bin/sh and are left out on Windows.
std::vector<FaultRow> fault_rows() {
    std::vector<FaultRow> rows = {
        {"stand-in list exits 1", "list-exit-1", "", "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: 1\n right: 0",
         exit_code_golden + list_stderr + list_stdout},
        {"stand-in words on stdout", "list-psyches-words-on-stdout", "", "golden_list_psyches_empty",
         "list_psyches_empty stderr should contain 'No psyche agents.', got: ",
         "note: the tool's stderr was empty\n"
         "note: the tool's stdout (1 line, 18 bytes):\n"
         "  | No psyche agents.\\n\n"},
        {"stand-in resolve exits 1", "resolve-exit-1", "", "pick_spec_resolve_invalid_id_returns_error",
         "assertion `left == right` failed\n  left: 1\n right: 0",
         "note: the tool's stderr was empty\n"
         "note: the tool's stdout (1 line, 67 bytes):\n"
         "  | {\"kind\":\"resolve\",\"id\":\"../etc/passwd\",\"error\":\"invalid agent id\"}\\n\n"},
#ifdef _WIN32
        {"stand-in crash: access violation", "crash-by-signal", "", "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: -1073741819\n right: 0",
         exit_code_golden +
             "note: the tool ended with Windows status 0xC0000005 (access violation), exit code -1073741819\n" +
             crash_streams},
        {"stand-in exits with the Ctrl+C status", "list-exit-ctrl-c", "", "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: -1073741510\n right: 0",
         exit_code_golden +
             "note: the tool ended with Windows status 0xC000013A (ended by Ctrl+C), exit code -1073741510\n" +
             list_stderr + list_stdout},
#else
        {"stand-in crash by SIGSEGV", "crash-by-signal", "", "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: -1\n right: 0",
         exit_code_golden +
             "note: the tool was ended by signal SIGSEGV (segmentation fault)\n" + crash_streams},
        {"stand-in abort", "list-abort", "", "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: -1\n right: 0",
         exit_code_golden +
             "note: the tool was ended by signal SIGABRT (aborted)\n"
             "note: the tool's stderr was empty\n"
             "note: the tool's stdout was empty\n"},
        {"a tool with a traceback, exit 1", "",
         "#!/bin/sh\n"
         "printf 'Traceback (most recent call last):\\n  File \"brix.py\", line 3, in <module>\\n' >&2\n"
         "printf 'RuntimeError: registry is corrupt\\r\\n' >&2\n"
         "exit 1\n",
         "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: 1\n right: 0",
         exit_code_golden +
             "note: the tool's stderr (3 lines, 108 bytes):\n"
             "  | Traceback (most recent call last):\\n\n"
             "  |   File \"brix.py\", line 3, in <module>\\n\n"
             "  | RuntimeError: registry is corrupt\\r\\n\n"
             "note: the tool's stdout was empty\n"},
        {"a tool that writes only to stdout", "",
         "#!/bin/sh\nprintf 'AGENT\\tSTATUS\\n'\nprintf 'No live agents.\\n'\n", "golden_list_empty",
         "assertion `left == right` failed\n"
         "  left: [65, 71, 69, 78, 84, 9, 83, 84, 65, 84, 85, 83, 10, 78, 111, 32, 108, 105, 118, 101, 32, "
         "97, 103, 101, 110, 116, 115, 46, 10]\n"
         " right: [65, 71, 69, 78, 84, 9, 83, 84, 65, 84, 85, 83, 10]",
         // The message and the difference notes show stdout: only stderr is added.
         "note: golden file: tests/golden/live/list_empty.stdout (13 bytes)\n"
         "note: expected 13 bytes, actual 29 bytes\n"
         "note: first difference at byte 13, line 2, column 1\n"
         "note: expected: \"AGENT\\tSTATUS\\n\" (end)\n"
         "note:   actual: \"AGENT\\tSTATUS\\nNo live agents.\\n\" (end)\n"
         "note: line diff (- expected, + actual):\n"
         "    AGENT\\tSTATUS\\n\n"
         "  + No live agents.\\n\n"
         "note: the tool's stderr was empty\n"},
        {"a tool that dies of a signal", "",
         "#!/bin/sh\nprintf 'working\\001\\377\\n' >&2\nkill -TERM $$\n", "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: -1\n right: 0",
         exit_code_golden +
             "note: the tool was ended by signal SIGTERM (terminated)\n"
             "note: the tool's stderr (1 line, 10 bytes):\n"
             "  | working\\x01\\xff\\n\n"
             "note: the tool's stdout was empty\n"},
        {"a wrapper script whose program died of a signal", "",
         "#!/bin/sh\nexec 2>/dev/null\n/bin/sh -c 'kill -TERM $$'\nexit $?\n", "golden_list_empty",
         "assertion `left == right` failed: exit code mismatch for list_empty\n  left: 143\n right: 0",
         exit_code_golden +
             "note: exit code 143 is what a shell gives when a program it ran was ended by signal SIGTERM "
             "(terminated)\n"
             "note: the tool's stderr was empty\n"
             "note: the tool's stdout was empty\n"},
#endif
    };
    return rows;
}

// The same case run twice against the same tool, once for each report format.
struct FaultRun {
    SuiteRun pretty;
    SuiteRun json;
};

// Sets up the row's tool and environment and runs its one case in both formats, one after the
// other. The results are held as strings, so nothing in the returned value depends on `tmp`, which
// ends with this function.
FaultRun run_row(const FaultRow& row) {
    const TempDir tmp;
    // The suite gets a temporary directory of its own below `tmp`, so the tool script written next
    // to it is not among the suite's temporary files.
    const fs::path sandboxes = tmp.path() / "sandboxes";
    platform::create_directories(sandboxes);
    Environment environment = temp_dir_environment(sandboxes);
    std::string tool = stand_in_exe();
    if (!row.script.empty()) {
        tool = platform::path_text(tmp.path() / "brix");
        platform::write_file(tool, row.script);
        // The script is started as a program through its #! line, so it needs the execute
        // permission that a newly written file may lack.
        fs::permissions(tool, fs::perms::owner_all);
    }
    // The fault variable is set for scripts too, but is empty there, and the scripts above do not
    // read it. Backtraces are switched off so that the output ends in the one-line note the test
    // expects.
    environment.insert(environment.end(), {{"BRIX_BINARY", tool},
                                           {"BRIX_STAND_IN_FAULT", row.fault},
                                           {"LIVE_SUITE_BACKTRACE", "0"},
                                           {"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}});
    FaultRun run;
    run.pretty = run_suite(live_suite_exe(), {"--exact", row.failing_case}, environment);
    run.json = run_suite(live_suite_exe(), {"--exact", row.failing_case, "-X", "experimental", "--format", "json"},
                         environment);
    return run;
}

// The captured output of the case's "failed" event in a JSON event stream.
std::string json_failure_output(const std::string& stream, const std::string& name) {
    for (const std::string& line : lines_of(stream)) {
        // The last argument turns exceptions off: a line that is not JSON gives a discarded value,
        // which is_object() rejects. That check has to stay first, because value() throws on
        // anything but an object.
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("name", "") == name && event.value("event", "") == "failed")
            return event.value("stdout", "");
    }
    // An empty result makes the caller's search fail, so a missing "failed" event is reported as a
    // test failure.
    return {};
}

TEST(ToolFaultNotes, EachFaultyToolIsShownByItsOwnWords) {
    for (const FaultRow& row : fault_rows()) {
        // The loop goes on after a failed expectation, so the row's name is needed to tell which
        // tool a failure belongs to.
        SCOPED_TRACE(row.name);
        const FaultRun run = run_row(row);
        SCOPED_TRACE(run.pretty.out);
        EXPECT_EQ(run.pretty.status, 101);
        // Not const, because operator[] is used on its maps: a case missing from the report gives
        // an empty string and a readable mismatch rather than an exception.
        Report report = parse_report(run.pretty.out);
        EXPECT_EQ(report.messages[row.failing_case], row.message);
        EXPECT_EQ(report.notes[row.failing_case], row.notes);

        EXPECT_EQ(run.json.status, 101);
        const std::string output = json_failure_output(run.json.out, row.failing_case);
        // The leading ":\n" ties the message to the end of the "thread ... failed...:" line.
        // Searching for one joined string also checks that message, notes and backtrace note
        // follow each other in this order with nothing between them.
        EXPECT_NE(output.find(":\n" + row.message + "\n" + row.notes + backtrace_note), std::string::npos)
            << output;
    }
}

// A file check says where it looked.
TEST(ToolFaultNotes, AMissingFileIsNamedWithItsPath) {
    const TempDir tmp;
    // No script is written in this test, so `tmp` itself can serve as the suite's temporary
    // directory, and the path in the note must start with it.
    Environment environment = temp_dir_environment(tmp.path());
    environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                           {"BRIX_STAND_IN_FAULT", "context-save-elsewhere"},
                                           {"LIVE_SUITE_BACKTRACE", "0"}});
    const SuiteRun run = run_suite(live_suite_exe(), {"--exact", "golden_context_save"}, environment);
    Report report = parse_report(run.out);
    SCOPED_TRACE(run.out);
    const std::string notes = report.notes["golden_context_save"];
    EXPECT_EQ(report.messages["golden_context_save"], "context-save should create plim/psyches/tracked/testid.md");
    // Only the beginning and the end of the notes are compared; the part of the path between the
    // temporary directory and the file name is left open. The 24 bytes are "saved context of
    // testid" (23) and its line feed.
    EXPECT_TRUE(notes.starts_with("note: nothing is at " + platform::path_text(tmp.path()))) << notes;
    EXPECT_TRUE(notes.ends_with(
        "testid.md\n"
        "note: the tool's stderr was empty\n"
        "note: the tool's stdout (1 line, 24 bytes):\n"
        "  | saved context of testid\\n\n"))
        << notes;
}

#ifndef _WIN32
// 100 MiB on stderr, then exit 1: the notes keep a head and a tail of the
// lines and count what they leave out; the report stays small.
TEST(ToolFaultNotes, AFloodOnStderrGivesBoundedNotes) {
    const TempDir tmp;
    const std::string tool = platform::path_text(tmp.path() / "brix");
    // 1048576 lines of 100 bytes: "line NNNNNNN " and dots, then a last line.
    platform::write_file(tool,
                         "#!/bin/sh\n"
                         "awk 'BEGIN { d = sprintf(\"%86s\", \"\"); gsub(/ /, \".\", d);"
                         " for (i = 1; i <= 1048576; i++) printf \"line %07d %s\\n\", i, d }' >&2\n"
                         "printf 'the end\\n' >&2\n"
                         "exit 1\n");
    fs::permissions(tool, fs::perms::owner_all);
    const fs::path sandboxes = tmp.path() / "sandboxes";
    platform::create_directories(sandboxes);
    Environment environment = temp_dir_environment(sandboxes);
    environment.insert(environment.end(), {{"BRIX_BINARY", tool}, {"LIVE_SUITE_BACKTRACE", "0"}});
    const SuiteRun run = run_suite(live_suite_exe(), {"--exact", "golden_list_empty"}, environment);
    EXPECT_EQ(run.status, 101);
    // The bound is on the whole report, not just the notes: less than 8 KiB printed for about 100
    // MiB received.
    EXPECT_LT(run.out.size(), 8u * 1024u);
    const std::string dots(86, '.');
    const auto line = [&](int number) {
        char head[24];
        std::snprintf(head, sizeof head, "line %07d ", number);
        return "  | " + std::string(head) + dots + "\\n\n";
    };
    // The totals cover everything written, not just what is shown: 1048576 lines of 100 bytes plus
    // the 8 bytes of "the end\n" give 1048577 lines and 104857608 bytes.
    std::string expected = exit_code_golden + "note: the tool's stderr (1048577 lines, 104857608 bytes):\n";
    // The head is the first 4 lines. The tail is the last 8: seven numbered ones from 1048570 on,
    // and "the end".
    for (int i = 1; i <= 4; ++i) expected += line(i);
    expected += "  ... 1048565 lines left out (104856500 bytes)\n";
    for (int i = 1048570; i <= 1048576; ++i) expected += line(i);
    expected += "  | the end\\n\nnote: the tool's stdout was empty\n";
    EXPECT_EQ(parse_report(run.out).notes["golden_list_empty"], expected);
}
#endif

} // namespace
} // namespace e2e::tool_fault_notes_test
