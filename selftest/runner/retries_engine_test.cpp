// Retries in the run operation, one thread and many: a failed try reaches the
// report before its case's result and the case is run again; fail-fast waits
// for a case's last try; a flaky case counts as passed unless flaky cases are
// to fail; a case that asks not to be retried gets no further try. A program
// of its own: a fail-fast stop elsewhere would stop every later retry.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <source_location>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/case_failure.h"
#include "runner/engine/run.h"
#include "runner/reports/report.h"
#include "selftest/runner/synthetic_cases.h"

namespace retries_engine_test {
namespace {

using runner::ResultKind;
using runner::RunOptions;
using namespace synthetic;

// Counts calls over all tries. It is atomic because case bodies may run on the run's worker
// threads, and since it outlives a test, SetUp zeroes it; otherwise the first-call failure would
// happen only once in the whole program.
std::atomic<int> flaky_calls{0};

// Fails on its first call only.
void fail_first_time() {
    Running r;
    // The increment comes before the check, so the first call prints "call 1", sees 1 and throws,
    // while the second prints "call 2", sees 2 and returns. The printed number shows later which
    // try an output belongs to.
    std::cout << "call " << ++flaky_calls << "\n";
    if (flaky_calls == 1)
        throw runner::CaseFailure("first call fails", std::source_location::current());
}

void fail_kept_from_retries() {
    Running r;
    // The request has to come before the throw, because nothing after the throw would run.
    runner::keep_from_retries();
    throw runner::CaseFailure("hung tool", std::source_location::current());
}

// Flattens the run into one list of strings whose first word tells the kind of event, so that
// order can be checked by comparing vectors. Run starts and slow-case warnings leave no entry, so
// the list begins with a case event.
class TriesReport final : public runner::Report {
public:
    std::vector<std::string> events;
    std::map<std::string, runner::CompletedCase> results;

    void run_start(const runner::RunStart&) override {}
    void case_start(const runner::CaseStart& event) override {
        events.push_back("start " + std::string(event.descriptor.name));
    }
    void case_timeout(const runner::CaseTimeout&) override {}
    void case_try_failed(const runner::CaseTryFailed& event) override {
        events.push_back("try " + std::string(event.descriptor.name) + " " + std::to_string(event.try_number) + ": " + event.failed.message);
    }
    void case_result(const runner::CaseDone& event) override {
        const auto& done = event.done;
        events.push_back("result " + std::string(done.descriptor.name));
        // Stores a copy for reading after the run. A second result under the same name would not
        // replace the first, but it would still show up in events.
        results.emplace(std::string(done.descriptor.name), done);
    }
    bool run_finish(const runner::RunFinish& event) override {
        const auto& tally = event.tally;
        events.push_back("finish " + std::to_string(tally.passed) + " passed " + std::to_string(tally.failed) +
                         " failed " + std::to_string(tally.flaky_cases.size()) + " flaky");
        // A flaky case makes this false only when the tally counts it as failed; being listed in
        // flaky_cases is not enough.
        return tally.failed == 0;
    }

    // The events of one case, in order.
    std::vector<std::string> of(const std::string& name) const {
        // Matches the name anywhere after a space, so a name that begins another name, or a word
        // of a failure message, would match too. Names in these registries must stay distinct in
        // that sense.
        std::vector<std::string> mine;
        for (const std::string& event : events)
            if (event.find(" " + name) != std::string::npos)
                mine.push_back(event);
        return mine;
    }
};

// The lookup answers every name with a default EnvValue, so variables set on the machine do not
// reach the run through it.
runner::RunSettings quiet_settings() {
    runner::RunSettings settings;
    settings.environment = [](std::string_view) { return platform::EnvValue{}; };
    return settings;
}

// One case for each path: recovers on a second try, fails every try, passes at once.
constexpr runner::CaseDescriptor registry[] = {
    describe("a_flaky", fail_first_time),
    describe("b_fails", fail_with_message),
    describe("c_passes", pass_quietly),
};

// retries counts the tries after the first: 2 allows three runs of a body.
RunOptions options_with(std::size_t threads, unsigned retries) {
    RunOptions options;
    options.thread_count = threads;
    options.retries = retries;
    return options;
}

class RetriesScheduling : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        flaky_calls = 0;
        reset_counters();
    }
};

TEST_P(RetriesScheduling, EachFailedTryIsReportedBeforeTheCaseRunsAgain) {
    TriesReport report;
    // False because b_fails uses up its three tries; a_flaky alone would not cause it.
    EXPECT_FALSE(runner::run_cases(options_with(GetParam(), 2), registry, report, quiet_settings()));

    // Compared case by case, since with three threads the events of different cases can interleave
    // and only the order within one case is fixed.
    EXPECT_EQ(report.of("a_flaky"),
              (std::vector<std::string>{"start a_flaky", "try a_flaky 1: first call fails", "result a_flaky"}));
    // Three tries give only two "try" events: the last failure arrives as the case's result.
    EXPECT_EQ(report.of("b_fails"),
              (std::vector<std::string>{"start b_fails", "try b_fails 1: deliberate failure",
                                        "try b_fails 2: deliberate failure", "result b_fails"}));
    EXPECT_EQ(report.of("c_passes"), (std::vector<std::string>{"start c_passes", "result c_passes"}));
    // The flaky case is counted twice over, among the 2 passed with c_passes and again as the 1
    // flaky.
    EXPECT_EQ(report.events.back(), "finish 2 passed 1 failed 1 flaky");
    EXPECT_EQ(bodies_started, 6); // 2 + 3 + 1

    const runner::CompletedCase& flaky = report.results.at("a_flaky");
    EXPECT_TRUE(flaky.flaky);
    EXPECT_EQ(flaky.result.kind, ResultKind::passed);
    // This must stop the test on a mismatch, because element 0 is read next.
    ASSERT_TRUE(flaky.earlier_tries.size() == 1u) << flaky.earlier_tries.size() << " earlier tries";
    // Each try keeps its own output.
    EXPECT_EQ(flaky.earlier_tries[0].output.rfind("call 1\nthread 'a_flaky' failed at ", 0), 0u)
        << flaky.earlier_tries[0].output;
    // Holds the last try's text alone; "call 1" stays with the earlier try.
    EXPECT_EQ(flaky.output, "call 2\n");

    const runner::CompletedCase& failed = report.results.at("b_fails");
    EXPECT_FALSE(failed.flaky);
    EXPECT_EQ(failed.result.kind, ResultKind::failed);
    EXPECT_EQ(failed.try_number(), 3u);
}

TEST_P(RetriesScheduling, FailFastWaitsForTheLastTryAndAFlakyCaseIsNoFailure) {
    constexpr runner::CaseDescriptor flaky_first[] = {
        describe("a_flaky", fail_first_time),
        describe("c_passes", pass_quietly),
    };
    RunOptions options = options_with(GetParam(), 1);
    // If the first failed try triggered the stop, the tally could not end at two passed cases and
    // none failed.
    options.fail_fast = true;
    TriesReport report;
    EXPECT_TRUE(runner::run_cases(options, flaky_first, report, quiet_settings()));
    EXPECT_EQ(report.events.back(), "finish 2 passed 0 failed 1 flaky");
}

// No fail-fast stop here: it would stop every process for the rest of this
// program, and a stopped run retries nothing.
TEST_P(RetriesScheduling, FlakyFailsCountsTheFlakyCaseFailed) {
    constexpr runner::CaseDescriptor flaky_first[] = {describe("a_flaky", fail_first_time)};
    RunOptions options = options_with(GetParam(), 1);
    options.flaky_fails = true;
    TriesReport report;
    EXPECT_FALSE(runner::run_cases(options, flaky_first, report, quiet_settings()));
    // With a single case nothing can interleave, so the complete event list is the same for one
    // thread and for three.
    EXPECT_EQ(report.events, (std::vector<std::string>{"start a_flaky", "try a_flaky 1: first call fails",
                                                       "result a_flaky", "finish 0 passed 1 failed 1 flaky"}));
    const runner::CompletedCase& flaky = report.results.at("a_flaky");
    EXPECT_TRUE(flaky.flaky);
    // The last try itself passed, so the reason for the failure is carried by the result's
    // message.
    EXPECT_EQ(flaky.result.kind, ResultKind::failed_with_message);
    EXPECT_EQ(flaky.result.message,
              "flaky: failed 1 try, then passed on try 2; LIVE_SUITE_FLAKY_FAILS counts a flaky case as failed");
}

TEST_P(RetriesScheduling, ACaseKeptFromRetriesRunsOnce) {
    constexpr runner::CaseDescriptor kept[] = {describe("k_kept", fail_kept_from_retries)};
    TriesReport report;
    // Three further tries are allowed here, so the single body start below is due to the case's
    // own request.
    EXPECT_FALSE(runner::run_cases(options_with(GetParam(), 3), kept, report, quiet_settings()));
    EXPECT_EQ(report.of("k_kept"), (std::vector<std::string>{"start k_kept", "result k_kept"}));
    EXPECT_EQ(bodies_started, 1);
}

// The generated suffixes are "1_threads" and "3_threads"; GoogleTest accepts only letters, digits
// and underscores in them.
INSTANTIATE_TEST_SUITE_P(Threads, RetriesScheduling, ::testing::Values(std::size_t{1}, std::size_t{3}),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

} // namespace
} // namespace retries_engine_test
