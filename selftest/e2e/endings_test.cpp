// The endings table: however a run of the built live-suite ends while its
// cases are running (a slow stand-in holds them), nothing is left behind.
// Each row checks the exit status (or the signal) and the error line, that
// every tool the cases started is gone (found by the process ids the
// stand-in notes, not by timing), that no home and no temporary file stays,
// and that every report file is whole, with the cases the end cut short
// marked failed with a message naming the cause; the premature-exit file
// stays unless the cases' results ended the run. No row waits a fixed time:
// each waits for a marker the suite or the stand-in writes. POSIX only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "selftest/e2e/suite_run.h"
#include "selftest/process_gone.h"
#include "selftest/specified_cases.h"

// A namespace of its own: the test programs are compiled in unity batches.
namespace e2e::endings_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::pair<std::string, std::string>>;

// The ordinary user of the few-processes row: its process limit counts every
// process of that user, so no other test runs as it (the exhaustion table
// uses 65533, other tests nobody).
constexpr int limited_user = 65532;

// The case whose tool answers (once the gate is open): the one that runs
// `list` on an empty home. The stand-in's other commands hang until the end
// of the run.
const std::string answering_case = "golden_list_empty";

// The specified cases, chosen by name so that the answering case is the only
// one the stand-in answers, whatever the suite adds; all at once, one thread
// each.
std::size_t case_count() { return specified::case_names.size(); }

// The suite's arguments of every row: the cases above, at once.
std::vector<std::string> run_arguments() {
    std::vector<std::string> arguments{"-X", "experimental", "--test-threads", std::to_string(case_count())};
    const auto selection = specified_selection();
    arguments.insert(arguments.end(), selection.begin(), selection.end());
    return arguments;
}

// One run's places: the suite's temporary directory, its report files, the
// stand-in's process-id notes and gate, and the row's own files.
class Area {
public:
    Area() {
        for (const fs::path& dir : {tmp(), files(), pids(), json_mount()})
            fs::create_directory(dir);
    }
    fs::path root() const { return work_.path(); }
    fs::path tmp() const { return root() / "tmp"; }
    fs::path files() const { return root() / "files"; }
    fs::path pids() const { return root() / "pids"; }
    fs::path json_mount() const { return root() / "json"; }
    fs::path gate() const { return root() / "gate"; }
    fs::path output() const { return root() / "output"; }
    fs::path premature_exit() const { return root() / "premature-exit"; }

    // Everything a row's run needs; the rows add their own.
    Environment environment() const {
        auto environment = temp_dir_environment(tmp());
        environment.insert(environment.end(),
                           {{"SUITE", live_suite_exe()},
                            {"W", root().string()},
                            {"G", gate().string()},
                            {"J", json_mount().string()},
                            {"P", pids().string()},
                            {"BRIX_BINARY", stand_in_exe()},
                            {"BRIX_STAND_IN_PROCESS_FAULT", "hang-except-gated-list"},
                            {"BRIX_STAND_IN_PID_DIR", pids().string()},
                            {"BRIX_STAND_IN_GATE", gate().string()},
                            {"LIVE_SUITE_BACKTRACE", "0"},
                            {"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"},
                            {"LIVE_SUITE_JUNIT_FILE", (files() / "report.xml").string()},
                            {"LIVE_SUITE_JSON_FILE", (files() / "report.jsonl").string()},
                            {"LIVE_SUITE_HTML_FILE", (files() / "report.html").string()},
                            {"TEST_PREMATURE_EXIT_FILE", premature_exit().string()}});
        return environment;
    }

private:
    selftest::TempDir work_;
};

// ---- the rows ------------------------------------------------------------------------

enum class Needs { nothing, private_tmpfs, ordinary_user };

// How a row ends the run.
struct Ending {
    // A bash script run with the area's environment (SUITE, W, G, J, P, ...);
    // it ends with the suite's exit status. Empty for the signal rows.
    std::string script;
    // The signal rows: sent once the markers are there.
    int signal = 0;
    // Signal rows: the answering case is held halfway through writing its
    // golden file (the seam build) instead of answering.
    bool in_golden_write = false;
};

struct Expected {
    int status = 101;          // exit status; ignored for the signal rows
    std::string error_line;    // a whole line of standard error; empty: none asked
    std::size_t cut = 0;       // cases cut short in the report files
    std::string cut_message;   // their message; {json} stands for the JSON file's path
    std::string answering;     // the answering case in the files: "ok", "failed", "" (absent or cut), "either"
    bool json_file = true;     // report.jsonl is written (else its write failed)
    // No case started: the files name every selected case failed as never started.
    bool none_started = false;
    // The cases' results decided the status: the premature-exit file goes.
    bool ends_normally = false;
};

struct Row {
    std::string name;
    Needs needs;
    Ending ending;
    Expected expected;
    Environment extra = {};
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const std::string closed_pipe = "Broken pipe (os error 32)";
const std::string no_space = "No space left on device (os error 28)";
const std::string json_refused =
    "cannot write report file {json} (LIVE_SUITE_JSON_FILE): " + no_space;

std::string cut_by_error(const std::string& cause) {
    return "cut short: the run was ended by an error before this case finished: " + cause;
}

// The message of the cases an error ended the run before.
std::string never_started_by_error(const std::string& cause) {
    return "cut short: the run was ended by an error before this case started: " + cause;
}

std::string interrupted_by(const std::string& signal) {
    return "interrupted: the run was ended by " + signal + " before this case finished";
}

Row signal_row(const std::string& name, int signal, bool in_golden_write) {
    const std::string signal_name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    Expected expected;
    expected.cut = in_golden_write ? case_count() : case_count() - 1;
    expected.cut_message = interrupted_by(signal_name);
    expected.answering = in_golden_write ? "" : "ok";
    return {name, Needs::nothing, {"", signal, in_golden_write}, expected};
}

std::vector<Row> rows() {
    std::string experimental = "\"$SUITE\"";
    for (const std::string& argument : run_arguments())
        experimental += " " + argument; // names and options: no quoting needed
    // Waits until every hanging tool has noted its process id, for a minute
    // at most (the test then fails on what it finds).
    const std::string all_hanging = "n=0; while [ \"$(ls \"$P\" | wc -l)\" -lt " + std::to_string(case_count() - 1) +
                                    " ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n + 1)); done;";
    return {
        {"standard_output_closed_after_the_first_line", Needs::nothing,
         {experimental + " | { head -n 1 >/dev/null; exec 0<&-; " + all_hanging + " : > \"$G\"; }; "
                         "exit \"${PIPESTATUS[0]}\""},
         {101, "error: io error when running tests: " + closed_pipe, case_count() - 1,
          cut_by_error(closed_pipe), "ok"}},
        {"standard_output_on_a_full_device", Needs::nothing,
         {": > \"$G\"; exec " + experimental + " > /dev/full"},
         {101, "error: io error when running tests: " + no_space, 0, "", "", true, true}},
        // One page free: the starts fit, the answering case's long failure does not.
        {"json_file_on_a_full_tmpfs", Needs::private_tmpfs,
         {"exec unshare -m bash -c 'mount -t tmpfs -o size=64k tmpfs \"$J\" || exit 90; "
          "dd if=/dev/zero of=\"$J/filler\" bs=4k count=15 2>/dev/null; "
          "LIVE_SUITE_JSON_FILE=\"$J/report.jsonl\" " + experimental + " & suite=$!; " + all_hanging +
          " : > \"$G\"; wait $suite; s=$?; ls -A \"$J\" > \"$W/json-left\"; exit $s'"},
         {101, "error: io error when running tests: " + json_refused, case_count() - 1,
          cut_by_error(json_refused), "failed", false},
         {{"BRIX_STAND_IN_FAULT", "list-stdout-from-file"}}},
        // The threads that cannot start run their cases on the main thread;
        // the tools that do start are ended by the time limit.
        {"threads_that_cannot_start", Needs::ordinary_user,
         {": > \"$G\"; exec prlimit --nproc=6 -- setpriv --reuid=" + std::to_string(limited_user) +
          " --regid=" + std::to_string(limited_user) + " --clear-groups -- " + experimental},
         {101, "", 0, "", "either", true, false, true},
         {{"LIVE_SUITE_TOOL_TIMEOUT", "2"}}},
        signal_row("sigint_while_a_report_file_is_written", SIGINT, false),
        signal_row("sigterm_while_a_report_file_is_written", SIGTERM, false),
        signal_row("sighup_while_a_report_file_is_written", SIGHUP, false),
        signal_row("sigint_while_a_golden_file_is_written", SIGINT, true),
        signal_row("sigterm_while_a_golden_file_is_written", SIGTERM, true),
        signal_row("sighup_while_a_golden_file_is_written", SIGHUP, true),
    };
}

// Why the row cannot run here, or empty when it can.
std::string missing(Needs needs, const fs::path& probe_place) {
    if (needs == Needs::ordinary_user && (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0))
        return "needs root and setpriv to run the suite as an ordinary user";
    if (needs == Needs::private_tmpfs) {
        const SuiteRun run = run_suite(
            "/bin/sh", {"-c", "unshare -m mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh", probe_place.string()}, {});
        if (run.status != 0)
            return "cannot mount a tmpfs in a private mount namespace here: " + run.err;
    }
    return {};
}

// ---- running a row -------------------------------------------------------------------

// Waits up to a minute for `ready`; answers whether it came.
template <class Ready>
bool wait_for(Ready ready) {
    const auto until = Clock::now() + 60s;
    while (!ready()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The JSON report's temporary file holds the answering case's result.
bool answer_reported(const fs::path& files) {
    for (const std::string& name : entries_of(files))
        if (name.rfind(".report.jsonl.new-", 0) == 0 &&
            file_contents(files / name).find("\"name\": \"" + answering_case + "\", \"event\": \"ok\"") !=
                std::string::npos)
            return true;
    return false;
}

struct Outcome {
    int wait_status = 0; // as waitpid gives it
    std::string output;  // standard output and error (the script rows: error only)
};

Outcome end_by_script(const Row& row, const Environment& environment) {
    const SuiteRun run = run_suite("/bin/bash", {"-c", row.ending.script}, environment);
    return {run.status << 8, run.err};
}

Outcome end_by_signal(const Row& row, const Area& area, Environment environment, const fs::path& golden) {
    const fs::path hold = area.root() / "holding";
    std::string exe = live_suite_exe();
    if (row.ending.in_golden_write) {
        exe = live_suite_seams_exe();
        environment.insert(environment.end(), {{"BRIX_STAND_IN_FAULT", "list-crlf"},
                                               {"LIVE_SUITE_GOLDEN_DIR", golden.string()},
                                               {"LIVE_SUITE_UPDATE_GOLDEN", "1"},
                                               {"LIVE_SUITE_GOLDEN_WRITE_HOLD", hold.string()}});
    }
    std::ofstream(area.gate()); // the answering case answers at once
    const pid_t pid = spawn_suite(exe, run_arguments(), environment, area.output(), row.ending.signal);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start live-suite";
        return {};
    }
    // Every hanging tool has started, and the answering case is reported or
    // held in its golden write.
    const bool ready = wait_for([&] {
        return entries_of(area.pids()).size() == case_count() - 1 &&
               (row.ending.in_golden_write ? fs::exists(hold) : answer_reported(area.files()));
    });
    EXPECT_TRUE(ready) << "the run never reached the point to end it at";
    ::kill(pid, row.ending.signal);
    Outcome outcome;
    const bool ended = wait_for([&] { return ::waitpid(pid, &outcome.wait_status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &outcome.wait_status, 0);
        ADD_FAILURE() << "live-suite did not end after the signal";
    }
    outcome.output = file_contents(area.output());
    return outcome;
}

// The test events of the JSON report by case name, and its last line.
struct JsonReport {
    std::map<std::string, nlohmann::json> results;
    nlohmann::json last;
};

JsonReport read_json_report(const fs::path& path) {
    JsonReport report;
    for (const std::string& line : lines_of(file_contents(path))) {
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
        if (event.is_discarded())
            continue;
        if (event.value("type", "") == "test" && event.value("event", "") != "started")
            report.results[event.value("name", "")] = event;
        report.last = event;
    }
    return report;
}

void check_files(const Row& row, const Area& area, const std::string& cut_message) {
    const Expected& expected = row.expected;
    std::vector<std::string> names = {"report.html", "report.xml"};
    if (expected.json_file)
        names.insert(names.begin() + 1, "report.jsonl");
    std::vector<std::string> present = entries_of(area.files());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, names) << "the report files, and nothing temporary beside them";

    const std::string junit = file_contents(area.files() / "report.xml");
    EXPECT_TRUE(junit.ends_with("</testsuites>\n")) << junit;
    const std::string html = file_contents(area.files() / "report.html");
    EXPECT_TRUE(html.ends_with("</html>\n")) << html.substr(html.size() > 300 ? html.size() - 300 : 0);
    if (expected.cut > 0) {
        EXPECT_EQ(count_of(junit, "message=\"" + cut_message + "\""), expected.cut) << junit;
        EXPECT_GE(count_of(html, cut_message), expected.cut);
    }
    EXPECT_EQ(count_of(junit, "<testcase ") > 0,
              expected.cut > 0 || expected.none_started || !expected.answering.empty());

    if (!expected.json_file)
        return;
    const JsonReport json = read_json_report(area.files() / "report.jsonl");
    EXPECT_EQ(json.last.value("type", ""), "suite");
    std::size_t cut = 0;
    for (const auto& [name, event] : json.results)
        cut += !cut_message.empty() && event.value("message", "") == cut_message;
    EXPECT_EQ(cut, expected.cut);
    const auto answer = json.results.find(answering_case);
    if (expected.answering.empty()) {
        const std::string message = answer == json.results.end() ? "" : answer->second.value("message", "");
        EXPECT_TRUE(answer == json.results.end() || message == cut_message ||
                    (expected.none_started && message == never_started_by_error(no_space)))
            << message;
    } else if (expected.answering == "either") {
    } else if (answer == json.results.end()) {
        ADD_FAILURE() << answering_case << " has no result";
    } else {
        EXPECT_EQ(answer->second.value("event", ""), expected.answering);
    }
    if (expected.cut > 0 || expected.none_started) {
        EXPECT_EQ(json.last.value("event", ""), "failed");
    }
    if (expected.none_started) {
        // Not run is not passed: the files name every case failed.
        const std::string message = never_started_by_error(no_space);
        std::size_t never = 0;
        for (const auto& [name, event] : json.results)
            never += event.value("event", "") == "failed" && event.value("message", "") == message;
        EXPECT_EQ(never, case_count());
        EXPECT_EQ(count_of(junit, "message=\"" + message + "\""), case_count()) << junit;
    }
}

class Endings : public ::testing::TestWithParam<Row> {};

TEST_P(Endings, EveryToolEndsEveryHomeGoesAndEveryReportFileIsWhole) {
    const Row& row = GetParam();
    // Checked first: every row waits on the answering case and the others.
    const std::string premise = specified_premise_failure();
    ASSERT_TRUE(premise.empty()) << premise;
    const Area area;
    if (const std::string why = missing(row.needs, area.json_mount()); !why.empty())
        GTEST_SKIP() << why;
    Environment environment = area.environment();
    environment.insert(environment.end(), row.extra.begin(), row.extra.end());
    if (row.needs == Needs::ordinary_user) {
        // Writable for the limited user.
        for (const fs::path& dir : {area.root(), area.tmp(), area.files(), area.pids()})
            GTEST_ASSERT_EQ(::chown(dir.c_str(), limited_user, limited_user), 0);
    }
    if (row.expected.answering == "failed" && row.needs == Needs::private_tmpfs) {
        // A listing far longer than the page left on the JSON file's tmpfs.
        std::ofstream(area.root() / "listing") << std::string(16 * 1024, 'x') << "\n";
        environment.push_back({"BRIX_STAND_IN_STDOUT_FILE", (area.root() / "listing").string()});
    }
    // The golden rows write into a copy of the golden directory.
    const fs::path golden = area.root() / "golden";
    fs::copy(source_golden_dir(), golden, fs::copy_options::recursive);
    std::map<std::string, std::string> golden_before;
    for (const std::string& name : entries_of(golden))
        golden_before[name] = file_contents(golden / name);

    const Outcome outcome = row.ending.script.empty() ? end_by_signal(row, area, environment, golden)
                                                      : end_by_script(row, environment);
    SCOPED_TRACE("suite output:\n" + outcome.output.substr(0, 20000));

    ASSERT_NE(outcome.wait_status, 90 << 8) << "the tmpfs could not be mounted";
    if (row.ending.signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(outcome.wait_status) && WTERMSIG(outcome.wait_status) == row.ending.signal)
            << "wait status " << outcome.wait_status;
    } else {
        EXPECT_EQ(outcome.wait_status >> 8, row.expected.status);
    }
    const std::string json_path = (area.json_mount() / "report.jsonl").string();
    auto with_path = [&json_path](std::string text) {
        if (const auto at = text.find("{json}"); at != std::string::npos)
            text.replace(at, 6, json_path);
        return text;
    };
    if (!row.expected.error_line.empty()) {
        const auto lines = lines_of(outcome.output);
        EXPECT_NE(std::find(lines.begin(), lines.end(), with_path(row.expected.error_line)), lines.end())
            << "expected the line: " << with_path(row.expected.error_line);
    }

    // No tool left alive: each hanging stand-in noted its process id.
    const auto noted = entries_of(area.pids());
    if (row.needs != Needs::ordinary_user) {
        EXPECT_EQ(noted.size(), row.expected.cut - (row.ending.in_golden_write ? 1 : 0));
    }
    for (const std::string& pid : noted)
        EXPECT_TRUE(selftest::process_ends_soon(std::stol(pid))) << "tool process " << pid << " outlived the run";
    EXPECT_EQ(entries_of(area.tmp()), std::vector<std::string>{}) << "left in the temporary directory";
    EXPECT_EQ(fs::exists(area.premature_exit()), !row.expected.ends_normally)
        << "the premature-exit file tells a run cut short from one that ended normally";
    if (row.needs == Needs::private_tmpfs) {
        EXPECT_EQ(lines_of(file_contents(area.root() / "json-left")), std::vector<std::string>{"filler"})
            << "left beside the JSON file";
    }
    for (const std::string& name : entries_of(golden))
        EXPECT_EQ(file_contents(golden / name), golden_before[name]) << name;
    EXPECT_EQ(entries_of(golden).size(), golden_before.size()) << "a golden temporary stayed";

    check_files(row, area, with_path(row.expected.cut_message));
}

INSTANTIATE_TEST_SUITE_P(Rows, Endings, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace e2e::endings_test
