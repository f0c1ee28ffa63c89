// End to end: tools that hang, crash or leave processes behind, against the
// built live-suite. Every row checks the status, the failed cases and their
// messages, that the suite's private temporary directory is left empty, that
// the processes the stand-in left are gone, and a bounded wall time.
#include "selftest/e2e/suite_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#include "selftest/process_gone.h"
#endif

namespace e2e::tool_process_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::pair<std::string, std::string>>;

// A run of live-suite against the stand-in with a process fault, in private
// temporary and process-id directories.
struct FaultRun {
    // Kept apart from `pids`, so that a noted process id never counts as something the suite left
    // behind.
    TempDir tmp;
    TempDir pids;
    Environment environment;

    FaultRun(const std::string& process_fault, Environment extra = {}) {
        environment = temp_dir_environment(tmp.path());
        environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                               {"BRIX_STAND_IN_PROCESS_FAULT", process_fault},
                                               {"BRIX_STAND_IN_PID_DIR", platform::path_text(pids.path())},
                                               {"LIVE_SUITE_BACKTRACE", "0"}});
        // The extra pairs go after the fixed ones. `run` reads `environment` only when called, so
        // a test may also push pairs onto a non-const FaultRun before that.
        environment.insert(environment.end(), extra.begin(), extra.end());
    }

    struct Result {
        SuiteRun run;
        Report report;
        Clock::duration took{};
    };

    // Runs it with a generous limit of its own, so a hang fails the test
    // instead of hanging it.
    Result run(const std::vector<std::string>& arguments) const {
        platform::ProcessSpec command{live_suite_exe(), arguments, environment, std::nullopt};
        platform::FinishOptions options;
        // The deadline is a fixed point in time, taken just before the start. At 120 seconds it
        // lies well beyond the limits of 10 to 30 seconds the tests put on `took`, so a run that
        // is merely slow still returns its output and fails there.
        options.deadline = Clock::now() + 120s;
        const auto began = Clock::now();
        platform::FinishedProcess finished = platform::Subprocess::start(command).finish(options);
        Result result;
        result.took = Clock::now() - began;
        // Not a fatal assertion, because those can only be used in functions returning void. After
        // a hang the output gathered so far is therefore still parsed and returned.
        EXPECT_EQ(finished.ending, platform::ProcessEnding::exited) << "live-suite hung";
        // The views point into `finished`, which ends with this function, so their text is copied
        // into strings.
        result.run = {finished.exit_code, std::string(finished.out.view()), std::string(finished.err.view())};
        result.report = parse_report(result.run.out);
        return result;
    }

    std::vector<std::string> left_behind() const { return entries_of(tmp.path()); }
    std::vector<std::string> noted_pids() const { return entries_of(pids.path()); }
};

#ifdef _WIN32
// An id that can no longer be opened counts as gone.
bool process_gone(const std::string& pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
    if (process == nullptr)
        return true;
    // A process handle is signalled when its process ends. The wait gives one that is just being
    // ended up to two seconds, and a timeout answers false.
    const bool gone = ::WaitForSingleObject(process, 2000) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return gone;
}
#else
bool process_gone(const std::string& pid) { return selftest::process_ends_soon(std::stol(pid)); }
// SIGKILL cannot be caught or ignored, so the process cannot outlast it by its own handling.
void end_process(const std::string& pid) { ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL); }
#endif

// The names in the process-id directory are the ids themselves. With none noted this passes, so
// tests that know how many tools must have run check that count too.
void expect_all_gone(const FaultRun& fault) {
    for (const auto& pid : fault.noted_pids())
        EXPECT_TRUE(process_gone(pid)) << "process " << pid << " outlived its case";
}

const Environment experimental = {{"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}};

} // namespace

TEST(ToolProcess, BackgroundProcessInTheToolsGroupDoesNotHoldTheCase) {
    const FaultRun fault("background-holder");
    const auto result = fault.run({});
    EXPECT_EQ(result.run.status, 0) << result.run.out << result.run.err;
    EXPECT_EQ(result.report.messages.size(), 0u);
    EXPECT_LT(result.took, 30s);
    EXPECT_EQ(fault.left_behind(), std::vector<std::string>{});
    EXPECT_EQ(fault.noted_pids().size(), registered_cases().size()); // one tool per case
    expect_all_gone(fault);
}

TEST(ToolProcess, RealCrashIsReportedAtOnce) {
    const FaultRun fault("list-access-violation");
    const auto result = fault.run({"--exact", "golden_list_empty"});
    EXPECT_EQ(result.run.status, 101);
    // Fatal, because `at` below would throw for a case without a message.
    GTEST_ASSERT_EQ(result.report.messages.count("golden_list_empty"), 1u) << result.run.out;
#ifdef _WIN32
    // The status is read as a signed 32-bit number: 3221225477 - 4294967296 = -1073741819.
    const std::string code = "-1073741819"; // 0xC0000005, an access violation
#else
    const std::string code = "-1"; // ended by a signal
#endif
    // The line breaks on both sides pin the whole value: without the last one, "-1" would also
    // match "-11" or "-1073741819".
    EXPECT_NE(result.report.messages.at("golden_list_empty").find("\n  left: " + code + "\n"),
              std::string::npos)
        << result.report.messages.at("golden_list_empty");
    EXPECT_LT(result.took, 30s);
    EXPECT_EQ(fault.left_behind(), std::vector<std::string>{});
}

TEST(ToolProcess, ToolThatNeverEndsIsEndedAtTheTimeLimit) {
    const FaultRun fault("hang", {{"LIVE_SUITE_TOOL_TIMEOUT", "3"}});
    const auto result = fault.run({"--exact", "golden_list_empty"});
    EXPECT_EQ(result.run.status, 101);
    GTEST_ASSERT_EQ(result.report.messages.count("golden_list_empty"), 1u) << result.run.out;
    const std::string& message = result.report.messages.at("golden_list_empty");
    // With a start position of 0, `rfind` can only match at the very beginning, so 0 means the
    // message starts with this text. Whatever follows the first line is left open.
    EXPECT_EQ(message.rfind("failed to run live.sh list: the tool ran longer than 3 seconds "
                            "(LIVE_SUITE_TOOL_TIMEOUT) and was ended with every process it started: " +
                                stand_in_exe() + " live list\n",
                            0),
              0u)
        << message;
    // The lower bound shows that the tool was given its full three seconds, and the upper one that
    // ending it and cleaning up added less than 17.
    EXPECT_GE(result.took, 3s);
    EXPECT_LT(result.took, 20s);
    EXPECT_EQ(fault.left_behind(), std::vector<std::string>{});
    EXPECT_EQ(fault.noted_pids().size(), 1u);
    expect_all_gone(fault);
}

TEST(ToolProcess, MalformedTimeLimitEndsTheRunBeforeAnyCase) {
    // Covers zero, a sign, letters, a fraction, a leading space, a trailing unit and a number too
    // large for 64 bits (the largest is 18446744073709551615).
    for (const std::string value : {"", "0", "-3", "abc", "1.5", " 3", "3s", "99999999999999999999"}) {
        const FaultRun fault("", {{"LIVE_SUITE_TOOL_TIMEOUT", value}});
        const auto result = fault.run({});
        EXPECT_EQ(result.run.status, 101) << value;
        // Nothing on standard output means that not even the start of a run was announced; the
        // complaint goes to standard error alone.
        EXPECT_EQ(result.run.out, "") << value;
        EXPECT_NE(result.run.err.find("LIVE_SUITE_TOOL_TIMEOUT is `" + value +
                                      "`, should be a positive integer.\n"),
                  std::string::npos)
            << value << ": " << result.run.err;
        EXPECT_EQ(fault.left_behind(), std::vector<std::string>{}) << value;
    }
}

#ifndef _WIN32 // no process leaves a job object

TEST(ToolProcess, ProcessThatEscapedTheGroupFailsTheCaseClearly) {
    const FaultRun fault("escaped-holder");
    const auto result = fault.run(with_specified({}));
    // The suite leaves this process running, so the test ends it itself, and does so before any
    // check: a fatal assertion returns early and would leave it alive.
    for (const auto& pid : fault.noted_pids())
        end_process(pid);
    EXPECT_EQ(result.run.status, 101);
    EXPECT_EQ(result.report.failures_list, std::vector<std::string>{"golden_list_empty"});
    GTEST_ASSERT_EQ(result.report.messages.count("golden_list_empty"), 1u) << result.run.out;
    EXPECT_EQ(result.report.messages.at("golden_list_empty"),
              "failed to run live.sh list: the tool exited, but a process the tool started kept its "
              "output open and was left running (it left the tool's process group): " +
                  stand_in_exe() + " live list\nstdout so far: AGENT\tSTATUS\n\nstderr so far: No live agents.\n");
    EXPECT_LT(result.took, 20s);
    EXPECT_EQ(fault.left_behind(), std::vector<std::string>{});
    EXPECT_EQ(fault.noted_pids().size(), 1u);
}

TEST(ToolProcess, FailFastLeavesNothingBehindInFortyRuns) {
    // How far the eight threads have got when the failure stops the run differs from run to run,
    // so one pass would show little.
    for (int attempt = 0; attempt < 40; ++attempt) {
        FaultRun fault("hang-except-list", experimental);
        // The two faults work together: the list tool exits with 1 while the others hang, so the
        // run can only finish quickly if the first failure also ends the tools still hanging.
        fault.environment.push_back({"BRIX_STAND_IN_FAULT", "list-exit-1"});
        const auto result = fault.run(with_specified({"-X", "experimental", "--fail-fast", "--test-threads", "8"}));
        GTEST_ASSERT_EQ(result.run.status, 101) << "run " << attempt << "\n" << result.run.out;
        GTEST_ASSERT_EQ(result.report.failures_list, std::vector<std::string>{"golden_list_empty"})
            << "run " << attempt << "\n" << result.run.out;
        ASSERT_LT(result.took, 10s) << "run " << attempt;
        GTEST_ASSERT_EQ(fault.left_behind(), std::vector<std::string>{}) << "run " << attempt;
        // No count is checked here, since the number of tools started before the stop varies.
        expect_all_gone(fault);
    }
}

namespace {

// Starts live-suite with the given environment and standard streams into
// `output`, sends it `signal` once `running` tools have noted their process
// ids, and answers its wait status.
int interrupted_status(const FaultRun& fault, const std::vector<std::string>& arguments, int signal,
                       std::size_t running, const fs::path& output) {
    const pid_t pid = spawn_suite(live_suite_exe(), arguments, fault.environment, output, signal);
    // Must return before the `kill` below: given -1 as process id, it would signal every process
    // this one is allowed to signal.
    if (pid < 0)
        return -1;
    const auto noted_by = Clock::now() + 60s;
    // Signalling earlier could reach the suite before its tools exist, and then nothing would be
    // shown about ending them.
    while (fault.noted_pids().size() < running && Clock::now() < noted_by)
        std::this_thread::sleep_for(10ms);
    // Not fatal, so the suite is still signalled and waited for when too few tools started.
    EXPECT_EQ(fault.noted_pids().size(), running) << "the tools never all started";
    ::kill(pid, signal);
    int status = 0;
    const auto until = Clock::now() + 20s;
    // With WNOHANG the answer is 0 while the suite still runs, which lets the loop keep its own
    // time limit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The suite has been killed and reaped by now, so `status` holds SIGKILL and the
            // caller's comparison with its own signal fails as well.
            ADD_FAILURE() << "live-suite did not end after the signal";
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return status;
}

} // namespace

TEST(ToolProcess, InterruptEndsEveryToolAndRemovesEveryHome) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const FaultRun fault("hang");
        // Holds the output file outside the suite's temporary directory, where it would be taken
        // for something left behind.
        const TempDir scratch;
        // Each of the four threads is stuck on one hanging tool, so exactly four ids are expected.
        const int status = interrupted_status(fault, {"--test-threads", "4"}, signal, 4,
                                              scratch.path() / "output");
        // The suite must die of the signal itself. For SIGINT, which is 2, an ordinary exit with
        // status 130 would not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << signal << ": status " << status << "\n"
            << platform::read_file(scratch.path() / "output");
        EXPECT_EQ(fault.left_behind(), std::vector<std::string>{}) << signal;
        // Still four after the end: no thread went on to start another tool once its own was
        // ended.
        EXPECT_EQ(fault.noted_pids().size(), 4u) << signal;
        expect_all_gone(fault);
    }
}

#endif

}  // namespace e2e::tool_process_test
