// Tests of the POSIX child processes (platform/process_posix.cpp): process
// groups, the drain loop's deadline and grace period.
#include "platform/platform.h"
#include "selftest/process_gone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::FinishedProcess;
using platform::FinishOptions;
using platform::ProcessEnding;
using platform::ProcessSpec;
using platform::Subprocess;
using Clock = std::chrono::steady_clock;

namespace process_test {
namespace {

// Runs real /bin/sh scripts as child processes and checks how the wait for them ends, which output
// is kept and how long it took. Most tests go through finish_timed, while the last one lets a
// Subprocess go out of scope unfinished. Scripts that leave a process behind print its pid as the
// first line of stdout, so the test can look for that process afterwards.
ProcessSpec shell_script(std::string script) {
    ProcessSpec request;
    request.program = "/bin/sh";
    request.arguments = {"-c", std::move(script)};
    return request;
}

bool ends_soon(pid_t pid) { return selftest::process_ends_soon(pid); }

// Without a newline, find gives npos and the whole text is parsed. Empty output makes std::stol
// throw, which fails the test.
pid_t first_line_pid(std::string_view out) {
    return static_cast<pid_t>(std::stol(std::string(out.substr(0, out.find('\n')))));
}

struct Timed {
    FinishedProcess finished;
    Clock::duration took;
};

// The clock starts before the child does, so the time taken includes spawning it. A deadline in
// the options is an absolute time set by the caller even earlier.
Timed finish_timed(const ProcessSpec& request, FinishOptions options = {}) {
    const auto began = Clock::now();
    Subprocess child = Subprocess::start(request);
    FinishedProcess finished = child.finish(options);
    return {std::move(finished), Clock::now() - began};
}

} // namespace

TEST(ProcessGroupTest, BackgroundProcessHoldingThePipesIsEndedWithTheTool) {
    // The shell exits at once with 4, but the sleep has inherited both pipes. Waiting for end of
    // file alone would last an hour, hence the 2s bound.
    const Timed run = finish_timed(shell_script("sleep 3600 & echo $!; echo done >&2; exit 4"));
    EXPECT_LT(run.took, 2s);
    EXPECT_EQ(run.finished.ending, ProcessEnding::exited);
    EXPECT_EQ(run.finished.exit_code, 4);
    EXPECT_EQ(run.finished.err.view(), "done\n");
    EXPECT_TRUE(ends_soon(first_line_pid(run.finished.out)));
}

TEST(ProcessGroupTest, EscapedProcessHoldingAPipeEndsTheWaitAfterTheGrace) {
    FinishOptions options;
    options.grace = 300ms;
    // setsid takes the inner shell out of the tool's process group, and exec keeps the pid that it
    // printed. The sleep 0.5 gives it time to print before the outer shell exits.
    const Timed run = finish_timed(
        shell_script("setsid sh -c 'echo $$; exec sleep 3600' & sleep 0.5; printf kept >&2"), options);
    // Killed before the checks, since the sleep would otherwise outlive the test by up to an hour.
    const pid_t escaped = first_line_pid(run.finished.out);
    ::kill(escaped, SIGKILL);
    EXPECT_EQ(run.finished.ending, ProcessEnding::output_held_open);
    EXPECT_EQ(run.finished.exit_code, 0);
    EXPECT_EQ(run.finished.err.view(), "kept"); // what was read is kept
    // About 0.5s of script plus 0.3s of grace makes 0.8s.
    EXPECT_LT(run.took, 2s);
}

TEST(ProcessGroupTest, DeadlineEndsTheToolAndEverythingItStarted) {
    FinishOptions options;
    options.deadline = Clock::now() + 300ms;
    const Timed run = finish_timed(shell_script("sleep 3600 & echo $!; printf partial >&2; sleep 3600"),
                                   options);
    EXPECT_EQ(run.finished.ending, ProcessEnding::timed_out);
    EXPECT_EQ(run.finished.exit_code, -1);
    EXPECT_EQ(run.finished.err.view(), "partial");
    // Below the 300ms of the deadline, because that was fixed slightly before finish_timed started
    // its clock.
    EXPECT_GE(run.took, 250ms);
    EXPECT_LT(run.took, 3s);
    EXPECT_TRUE(ends_soon(first_line_pid(run.finished.out)));
}

TEST(ProcessGroupTest, DeadlineNotReachedChangesNothing) {
    FinishOptions options;
    options.deadline = Clock::now() + 30s;
    const Timed run = finish_timed(shell_script("printf out; exit 2"), options);
    EXPECT_EQ(run.finished.ending, ProcessEnding::exited);
    EXPECT_EQ(run.finished.exit_code, 2);
    EXPECT_EQ(run.finished.out.view(), "out");
}

TEST(ProcessGroupTest, OneStreamFilledWhileTheOtherWaitsNeverBlocks) {
    // Far more than a pipe holds, on each stream in turn: the writer would
    // block for good if the stream it writes were not drained.
    for (const char* script : {"head -c 8388608 /dev/zero >&2; head -c 8388608 /dev/zero",
                               "head -c 8388608 /dev/zero; head -c 8388608 /dev/zero >&2"}) {
        // Turns a blocked writer into a timed_out failure instead of a test run that hangs.
        FinishOptions options;
        options.deadline = Clock::now() + 30s;
        const Timed run = finish_timed(shell_script(script), options);
        EXPECT_EQ(run.finished.ending, ProcessEnding::exited) << script;
        EXPECT_EQ(run.finished.out.size(), 8388608u) << script;
        EXPECT_EQ(run.finished.err.size(), 8388608u) << script;
    }
}

TEST(ProcessGroupTest, EachToolLeadsAGroupOfItsOwn) {
    // Prints the shell's group id, then its pid; they are equal only for a group leader. std::stol
    // skips the padding ps may put before the number.
    const Timed run = finish_timed(shell_script("ps -o pgid= -p $$; echo $$"));
    const std::string out(run.finished.out.view());
    const auto newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos) << out;
    EXPECT_EQ(std::stol(out.substr(0, newline)), std::stol(out.substr(newline + 1))) << out;
    // If the child shared the test's group, a signal to that group would hit the test program too.
    EXPECT_NE(std::stol(out.substr(0, newline)), static_cast<long>(::getpgrp()));
}

TEST(ProcessGroupTest, ADroppedSubprocessEndsItsGroup) {
    pid_t background = 0;
    {
        Subprocess child = Subprocess::start(shell_script("sleep 3600 & echo $!; sleep 3600"));
        // Nothing is read before the drop: find the member through its parent.
        std::this_thread::sleep_for(200ms);
        // Linux lists children per thread, hence gettid. The pids are separated by spaces, and
        // std::stol stops after the first.
        const std::string children =
            platform::read_file("/proc/self/task/" + std::to_string(::gettid()) + "/children");
        ASSERT_FALSE(children.empty());
        const pid_t shell_pid = static_cast<pid_t>(std::stol(children));
        const std::string grandchildren = platform::read_file(
            "/proc/" + std::to_string(shell_pid) + "/task/" + std::to_string(shell_pid) + "/children");
        ASSERT_FALSE(grandchildren.empty());
        // Kept outside the block, because the check comes after the closing brace has destroyed
        // the child.
        background = static_cast<pid_t>(std::stol(grandchildren));
    }
    EXPECT_TRUE(ends_soon(background));
}

}  // namespace process_test
