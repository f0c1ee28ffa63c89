// The slow-case warning end to end, on the fixture suite's short period
// (3 seconds): one case ends before it, one after. The warning names the
// period the run waited.
#include <gtest/gtest.h>

#include <chrono>

#include "selftest/child_run.h"

namespace slow_warning_test {
namespace {

TEST(SlowCaseWarning, ACaseStillRunningAtTheEndOfThePeriodIsWarnedAboutOnce) {
    const auto started = std::chrono::steady_clock::now();
    // Both run at once: one ends two seconds before its deadline, one after.
    const auto run = selftest::run_child(FIXTURE_SUITE, {"--ignored", "--test-threads", "2", "slow_"});
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(selftest::lines_starting_with(run.out, "test slow_4_seconds has been running for over 3 seconds"), 1)
        << run.out;
    EXPECT_EQ(run.out.find("slow_4_seconds has been running for over 3 seconds\n"),
              run.out.find("slow_4_seconds has been running")) << "the line ends right after the text";
    EXPECT_EQ(run.out.find("slow_1_second has been running"), std::string::npos) << run.out;
    EXPECT_GE(elapsed, std::chrono::seconds(4));
    EXPECT_LT(elapsed, std::chrono::seconds(30));
    // The warning comes before the slow case's result line.
    EXPECT_LT(run.out.find("has been running for over 3 seconds"), run.out.find("test slow_4_seconds ... ok"));
}

} // namespace

}  // namespace slow_warning_test
