// The run operation on small synthetic registries: selection, order, thread
// count, one-thread and many-thread scheduling with the slow-case warning,
// capture, fail-fast, time limits, expected failures and the log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <source_location>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "selftest/temp_dir.h"
#include "runner/case_failure.h"
#include "runner/fatal_error.h"
#include "runner/reports/report.h"
#include "runner/engine/run.h"
#include "runner/engine/selection.h"
#include "runner/engine/shard.h"
#include "selftest/runner/synthetic_cases.h"

namespace runner_engine_test {
namespace {

using namespace std::chrono_literals;
using runner::ResultKind;
using runner::RunOptions;
using Clock = std::chrono::steady_clock;

// Records every event the run hands to its report.
class RecordingReport final : public runner::Report {
public:
    // One line per event in the order of arrival. The members are written without a lock, so the
    // methods must not be called from two threads at once.
    std::vector<std::string> events;
    std::vector<runner::CompletedCase> results;
    // Keyed by case name; a repeated event for one name overwrites the earlier time.
    std::map<std::string, Clock::time_point> started_at, warned_at, finished_at;
    // Both counts start at a value that none of the tests expects, so a check for 3 or 4 cannot
    // pass when the run never delivered the number.
    std::size_t filtered_out = 999;
    std::size_t selected = 999;
    std::optional<std::uint64_t> seed;
    bool finished = false;

    void set_filtered_out(const runner::FilteredOut& event) override { filtered_out = event.count; }
    void run_start(const runner::RunStart& event) override {
        selected = event.selected;
        seed = event.seed;
        events.push_back("run start");
    }
    void case_start(const runner::CaseStart& event) override {
        const auto& d = event.descriptor;
        // This is the moment the event reaches the report, not the moment the body begins, so
        // differences between these maps measure the delivery of events.
        started_at[std::string(d.name)] = Clock::now();
        events.push_back("start " + std::string(d.name));
    }
    void case_timeout(const runner::CaseTimeout& event) override {
        const auto& d = event.descriptor;
        warned_at[std::string(d.name)] = Clock::now();
        events.push_back("warn " + std::string(d.name));
    }
    void case_result(const runner::CaseDone& event) override {
        const auto& done = event.done;
        finished_at[std::string(done.descriptor.name)] = Clock::now();
        events.push_back("result " + std::string(done.descriptor.name));
        // Keeps a copy, so tests can look at the results after the run has returned.
        results.push_back(done);
    }
    bool run_finish(const runner::RunFinish& event) override {
        finished = true;
        events.push_back("run finish");
        // Ignored cases do not matter here: only the failed count decides the answer.
        return event.tally.failed == 0;
    }

    const runner::CompletedCase& result_of(std::string_view name) const {
        // Returns a reference into results, which holds only until another result is added. An
        // unknown name throws, so a misspelt name ends the test with a message that quotes it;
        // with duplicate names the first to finish is found.
        for (const auto& done : results)
            if (done.descriptor.name == name)
                return done;
        throw std::runtime_error("no result for " + std::string(name));
    }
    std::vector<std::string> result_names() const {
        std::vector<std::string> names;
        for (const auto& done : results)
            names.emplace_back(done.descriptor.name);
        return names;
    }
};

runner::Environment no_environment() {
    return [](std::string_view) { return platform::EnvValue{}; };
}

// With the default of 60 seconds the short cases here finish long before a warning is due, so only
// tests that pass a shorter period see one.
runner::RunSettings settings(Clock::duration warn_after = 60s) {
    runner::RunSettings s;
    s.warn_after = warn_after;
    s.environment = no_environment();
    return s;
}

// An explicit count takes precedence over the environment and the processor count, which keeps
// scheduling the same on every machine.
RunOptions with_threads(std::size_t threads) {
    RunOptions options;
    options.thread_count = threads;
    return options;
}

using namespace synthetic;

// ---- selection and order --------------------------------------------------------

constexpr runner::CaseDescriptor selection_registry[] = {
    describe("alpha", pass_quietly),
    describe("alpha_one", pass_quietly),
    describe("alpha_two", pass_quietly),
    ignored(describe("beta_ignored", pass_quietly), "not today"),
    expecting_failure(describe("gamma_expected_failure", fail_with_message)),
    describe("gamma_plain", pass_quietly),
};

// One row of the selection table: options edits a freshly made RunOptions, so no row inherits
// settings from the one before.
struct SelectionRow {
    std::string what;
    std::function<void(RunOptions&)> options;
    std::vector<std::string> expected; // names, "!" suffix when still ignored
};

// Calls select_cases directly without running anything, so a row checks only which cases remain,
// in which order, and whether they are still marked ignored.
TEST(RunnerSelection, FiltersSkipsPoliciesAndExactMatching) {
    const std::vector<SelectionRow> table = {
        {"no filters", [](RunOptions&) {},
         {"alpha", "alpha_one", "alpha_two", "beta_ignored!", "gamma_expected_failure", "gamma_plain"}},
        {"substring filter", [](RunOptions& o) { o.filters = {"alpha"}; }, {"alpha", "alpha_one", "alpha_two"}},
        {"exact filter", [](RunOptions& o) { o.filters = {"alpha"}; o.exact = true; }, {"alpha"}},
        {"exact filter matching nothing", [](RunOptions& o) { o.filters = {"alph"}; o.exact = true; }, {}},
        {"any filter matches", [](RunOptions& o) { o.filters = {"two", "plain"}; }, {"alpha_two", "gamma_plain"}},
        {"case-sensitive", [](RunOptions& o) { o.filters = {"ALPHA"}; }, {}},
        {"skip", [](RunOptions& o) { o.skip_filters = {"alpha", "gamma"}; }, {"beta_ignored!"}},
        {"filter and skip", [](RunOptions& o) { o.filters = {"alpha"}; o.skip_filters = {"one"}; },
         {"alpha", "alpha_two"}},
        {"exact skip", [](RunOptions& o) { o.filters = {"alpha"}; o.skip_filters = {"alpha"}; o.exact = true; }, {}},
        {"exact skip leaves longer names", [](RunOptions& o) { o.skip_filters = {"alpha"}; o.exact = true; },
         {"alpha_one", "alpha_two", "beta_ignored!", "gamma_expected_failure", "gamma_plain"}},
        {"expected failures excluded", [](RunOptions& o) { o.filters = {"gamma"}; o.exclude_expected_failures = true; },
         {"gamma_plain"}},
        {"include ignored clears the flag", [](RunOptions& o) {
             // "plain" is here to show that this policy keeps ordinary cases as well, unlike
             // only_ignored. beta_ignored is expected without "!" because its ignore flag has been
             // cleared.
             o.filters = {"beta", "plain"};
             o.ignored = runner::IgnoredPolicy::include_ignored;
         },
         {"beta_ignored", "gamma_plain"}},
        {"only ignored", [](RunOptions& o) { o.ignored = runner::IgnoredPolicy::only_ignored; }, {"beta_ignored"}},
        // The calling system's filter narrows what the command line's selects.
        {"harness filter alone", [](RunOptions& o) { o.harness_filters = {"two", "plain"}; },
         {"alpha_two", "gamma_plain"}},
        {"harness filter and filter", [](RunOptions& o) {
             // The two filter lists intersect: "alpha" selects three cases, "two" or "plain"
             // selects alpha_two and gamma_plain, and only alpha_two is in both.
             o.filters = {"alpha"};
             o.harness_filters = {"two", "plain"};
         },
         {"alpha_two"}},
        {"exact harness filter", [](RunOptions& o) { o.harness_filters = {"alpha"}; o.exact = true; }, {"alpha"}},
        {"harness filter of commas alone", [](RunOptions& o) { o.harness_filters = std::vector<std::string>{}; }, {}},
        // Shards (computed apart: floor(FNV-1a-64(name) * TOTAL / 2^64)), after every other step.
        {"shard 0 of 2", [](RunOptions& o) { o.shard = runner::Shard{0, 2}; },
         {"alpha_one", "beta_ignored!", "gamma_expected_failure", "gamma_plain"}},
        {"shard 1 of 2", [](RunOptions& o) { o.shard = runner::Shard{1, 2}; }, {"alpha", "alpha_two"}},
        {"shard 2 of 3", [](RunOptions& o) { o.shard = runner::Shard{2, 3}; }, {"alpha_two"}},
        {"shard after filter and skip", [](RunOptions& o) {
             // "a" occurs in all six names, and the skip then removes beta_ignored. Of the five
             // left, shard 0 of 3 holds three; alpha and alpha_two belong to other shards.
             o.filters = {"a"};
             o.skip_filters = {"beta"};
             o.shard = runner::Shard{0, 3};
         },
         {"alpha_one", "gamma_expected_failure", "gamma_plain"}},
        {"shard after the ignored policy", [](RunOptions& o) {
             // The policy leaves only beta_ignored, whose name does not fall into shard 1 of 3. A
             // shard may therefore be empty: cases are placed by their name's hash and are not
             // dealt out evenly.
             o.ignored = runner::IgnoredPolicy::only_ignored;
             o.shard = runner::Shard{1, 3};
         },
         {}},
        {"shard of one", [](RunOptions& o) { o.shard = runner::Shard{0, 1}; },
         {"alpha", "alpha_one", "alpha_two", "beta_ignored!", "gamma_expected_failure", "gamma_plain"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        RunOptions options;
        row.options(options);
        std::vector<std::string> names;
        std::size_t expected_id = 0;
        for (const auto& selected : runner::select_cases(options, selection_registry)) {
            // Run ids number the selection from 0 without gaps, not the registry. With the filters
            // "two" and "plain", alpha_two gets id 0 although it is the third registry entry.
            EXPECT_EQ(selected.run_id, expected_id++);
            names.push_back(std::string(selected.descriptor.name) + (selected.descriptor.ignore ? "!" : ""));
        }
        EXPECT_EQ(names, row.expected);
    }
}

TEST(RunnerSelection, FilteredOutCountsOnlyUnselectedCases) {
    RunOptions options = with_threads(2);
    // "beta" takes one case and "alpha_" takes alpha_one and alpha_two but not alpha, so 3 of the
    // 6 are selected and 3 are filtered out.
    options.filters = {"beta", "alpha_"};
    RecordingReport report;
    EXPECT_TRUE(runner::run_cases(options, selection_registry, report, settings()));
    EXPECT_EQ(report.selected, 3u);
    EXPECT_EQ(report.filtered_out, 3u); // the ignored case stays selected
    EXPECT_EQ(report.result_of("beta_ignored").result.kind, ResultKind::ignored);
    // Without shuffling the report is given an empty seed, not a zero.
    EXPECT_FALSE(report.seed);
}

TEST(RunnerSelection, CasesOfOtherShardsCountAsFilteredOut) {
    RunOptions options = with_threads(2);
    // This shard holds alpha and alpha_two, so the other four of the six cases count as filtered
    // out, although no name filter is set.
    options.shard = runner::Shard{1, 2};
    RecordingReport report;
    EXPECT_TRUE(runner::run_cases(options, selection_registry, report, settings()));
    EXPECT_EQ(report.selected, 2u);
    EXPECT_EQ(report.filtered_out, 4u);
}

// Published FNV-1a test vectors, and the shard as the high half of hash * TOTAL.
TEST(RunnerShard, NameHashAndShardOfAName) {
    EXPECT_EQ(runner::name_hash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(runner::name_hash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(runner::name_hash("foobar"), 0x85944171f73967e8ULL);
    struct Row {
        std::string_view name;
        std::uint64_t total, shard;
    };
    // A worked row: the hash of "a" is about 0.6851 of 2^64, so 3 shards give 2.055 and shard 2,
    // and 1000 shards give 685.1 and shard 685. For "foobar" the share is about 0.5218, which
    // gives 1.04, 1.57, 2.61 and 521.8 for its four rows, each rounded down.
    for (const Row& row : {Row{"", 2, 1}, Row{"", 3, 2}, Row{"", 5, 3}, Row{"", 1000, 796},
                           Row{"a", 3, 2}, Row{"a", 1000, 685}, Row{"foobar", 2, 1},
                           Row{"foobar", 3, 1}, Row{"foobar", 5, 2}, Row{"foobar", 1000, 521}})
        EXPECT_EQ(runner::shard_of(row.name, row.total), row.shard) << row.name << " of " << row.total;
    // Totals whose answer can be derived by hand. One shard takes every name, because the hash is
    // below 2^64. A total of 2^32 leaves the upper 32 bits of the hash. For 2^64 - 1 the product
    // is hash * 2^64 - hash, whose upper half is hash - 1 for any nonzero hash.
    for (const std::string_view name : {"", "a", "foobar", "golden_list_empty"}) {
        const std::uint64_t hash = runner::name_hash(name);
        EXPECT_EQ(runner::shard_of(name, 1), 0u);
        EXPECT_EQ(runner::shard_of(name, std::uint64_t{1} << 32), hash >> 32);
        EXPECT_EQ(runner::shard_of(name, UINT64_MAX), hash - 1) << "every carry of the 128-bit product";
    }
}

constexpr runner::CaseDescriptor order_registry[] = {
    describe("c01", pass_quietly), describe("c02", pass_quietly), describe("c03", pass_quietly),
    describe("c04", pass_quietly), describe("c05", pass_quietly), describe("c06", pass_quietly),
    describe("c07", pass_quietly), describe("c08", pass_quietly), describe("c09", pass_quietly),
};

// Runs the nine cases and returns their names in the order of their start events. The run's own
// answer is dropped, since only the order matters to the callers.
std::vector<std::string> start_order(const RunOptions& options) {
    RecordingReport report;
    runner::run_cases(options, order_registry, report, settings());
    std::vector<std::string> starts;
    // rfind with position 0 tests for a prefix, so "run start" is not taken for a case; substr(6)
    // then cuts off "start " and leaves the name.
    for (const auto& event : report.events)
        if (event.rfind("start ", 0) == 0)
            starts.push_back(event.substr(6));
    return starts;
}

TEST(RunnerOrder, RegistryOrderWithoutSeedAndARepeatableOrderWithOne) {
    RunOptions plain = with_threads(1);
    EXPECT_EQ(start_order(plain),
              (std::vector<std::string>{"c01", "c02", "c03", "c04", "c05", "c06", "c07", "c08", "c09"}));

    RunOptions seeded = with_threads(1);
    seeded.shuffle_seed = 12345;
    const auto first = start_order(seeded);
    EXPECT_EQ(start_order(seeded), first);
    auto sorted = first;
    std::sort(sorted.begin(), sorted.end());
    // The registry is already in alphabetical order, so the sorted shuffle must equal the plain
    // order. A lost or repeated case would break the equality.
    EXPECT_EQ(sorted, start_order(plain)) << "a permutation of the selection";

    // Collects whole orders from five seeds and asks only for two different ones, because
    // different seeds may happen to give the same order.
    std::set<std::vector<std::string>> orders;
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        seeded.shuffle_seed = seed;
        orders.insert(start_order(seeded));
    }
    EXPECT_GT(orders.size(), 1u) << "the seed changes the order";

    // The same seed and names give the same start order whatever the threads.
    RunOptions seeded_parallel = seeded;
    // The copy still carries seed 5, the last one of the loop, so both runs below shuffle alike
    // and differ only in their thread count.
    seeded_parallel.thread_count = 4;
    EXPECT_EQ(start_order(seeded), start_order(seeded_parallel));
}

TEST(RunnerOrder, TheSeedReachesTheReportAndShufflingDrawsOne) {
    RunOptions options = with_threads(1);
    options.shuffle_seed = 77;
    RecordingReport report;
    runner::run_cases(options, order_registry, report, settings());
    EXPECT_EQ(report.seed, 77u);

    // With shuffle on and no seed given, one is drawn. Its value cannot be predicted, so only its
    // presence is checked; without shuffle there is none.
    RunOptions shuffled;
    shuffled.shuffle = true;
    EXPECT_TRUE(runner::shuffle_seed(shuffled).has_value());
    EXPECT_FALSE(runner::shuffle_seed(RunOptions{}).has_value());
}

// ---- thread count -------------------------------------------------------------------

runner::Environment threads_env(std::optional<std::string> value) {
    // The value is captured by copy because the returned function is used after this call has
    // ended. A string stands for a set variable, nullopt for one whose text is invalid, and other
    // names get the default EnvValue.
    return [value](std::string_view name) {
        platform::EnvValue result;
        if (name == runner::threads_variable) {
            result.state = value ? platform::EnvValue::State::set : platform::EnvValue::State::invalid_text;
            result.value = value.value_or("");
        }
        return result;
    };
}

TEST(RunnerThreads, OptionThenEnvironmentThenProcessors) {
    // The option wins before the variable is parsed: "junk" would otherwise be an error.
    EXPECT_EQ(runner::thread_count(with_threads(3), threads_env("junk")), 3u);
    EXPECT_EQ(runner::thread_count(RunOptions{}, threads_env("5")), 5u);
    // A leading plus sign is accepted as part of a positive integer.
    EXPECT_EQ(runner::thread_count(RunOptions{}, threads_env("+2")), 2u);
    // The processor count may come back as 0, and then one thread is used. A variable with invalid
    // text and one that is not set both lead to this default.
    const unsigned processors = platform::available_processors();
    EXPECT_EQ(runner::thread_count(RunOptions{}, threads_env(std::nullopt)), processors == 0 ? 1u : processors);
    EXPECT_EQ(runner::thread_count(RunOptions{}, no_environment()), processors == 0 ? 1u : processors);
    // The empty string is in this list because a variable that is set but empty is an error,
    // unlike one that is not set.
    for (const std::string bad : {"0", "-1", "two", ""}) {
        try {
            runner::thread_count(RunOptions{}, threads_env(bad));
            // Reached only when no exception was thrown, so a value that is wrongly accepted fails
            // the test instead of passing unnoticed.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const runner::FatalError& error) {
            EXPECT_EQ(std::string(error.what()), "LIVE_SUITE_THREADS is `" + bad + "`, should be a positive integer.");
        }
    }
}

TEST(RunnerThreads, ABadEnvironmentDefaultStopsTheRunBeforeTheReportHearsAnything) {
    RecordingReport report;
    runner::RunSettings s = settings();
    s.environment = threads_env("0");
    // RunOptions is left without a thread count on purpose; with one the variable would not be
    // consulted and nothing would be thrown.
    EXPECT_THROW(runner::run_cases(RunOptions{}, order_registry, report, s), runner::FatalError);
    EXPECT_TRUE(report.events.empty());
}

// ---- scheduling -------------------------------------------------------------------

constexpr runner::CaseDescriptor mixed_registry[] = {
    describe("a_sleeps", sleep_300ms),
    describe("b_passes", pass_quietly),
    describe("c_fails", fail_with_message),
    ignored(describe("d_ignored", pass_quietly)),
    describe("e_passes", pass_quietly),
};

TEST(RunnerScheduling, OneThreadRunsCasesOneAfterAnotherWithoutWarnings) {
    reset_counters();
    RecordingReport report;
    // The warning period of 1ms is far below the 300ms that a_sleeps takes, yet the expected
    // events hold no "warn" line: a run on one thread gives no slow-case warnings.
    const bool success = runner::run_cases(with_threads(1), mixed_registry, report, settings(1ms));
    EXPECT_FALSE(success);
    EXPECT_EQ(report.events,
              (std::vector<std::string>{"run start", "start a_sleeps", "result a_sleeps", "start b_passes",
                                        "result b_passes", "start c_fails", "result c_fails", "start d_ignored",
                                        "result d_ignored", "start e_passes", "result e_passes", "run finish"}));
    // Never more than one body at a time. Of the five cases four start a body; d_ignored still
    // gets its start and result events.
    EXPECT_EQ(most_running.load(), 1);
    EXPECT_EQ(bodies_started.load(), 4) << "the ignored case never runs";
}

constexpr runner::CaseDescriptor slow_registry[] = {
    describe("quick", sleep_100ms),
    describe("slow", sleep_1500ms),
    describe("third", pass_quietly),
};

// The suite keeps the default (tests/main.cpp): its cases are warned about
// after 60 seconds; the tests here and the fixture suite shorten it.
TEST(RunnerScheduling, TheWarningPeriodIsSixtySecondsUnlessShortened) {
    EXPECT_EQ(runner::RunSettings{}.warn_after, std::chrono::seconds(60));
}

TEST(RunnerScheduling, ManyThreadsWarnOnceAboutACaseStillRunningAtItsDeadline) {
    RecordingReport report;
    // Lies between the sleeps of 100ms and 1500ms, so only "slow" is still running when its time
    // is up. Four threads for three cases let them all start at once.
    const auto warn_after = 500ms;
    EXPECT_TRUE(runner::run_cases(with_threads(4), slow_registry, report, settings(warn_after)));

    EXPECT_EQ(std::count(report.events.begin(), report.events.end(), "warn slow"), 1);
    EXPECT_EQ(report.warned_at.count("quick"), 0u) << "finished before its deadline";
    EXPECT_EQ(report.warned_at.count("third"), 0u);
    // Has to stop the test when the entry is missing, because the operator[] below would insert an
    // empty time and the differences would mean nothing.
    GTEST_ASSERT_EQ(report.warned_at.count("slow"), 1u);
    const auto warned_after = report.warned_at["slow"] - report.started_at["slow"];
    EXPECT_GE(warned_after, warn_after);
    // The limit is 1400ms after the start, before the 1500ms body can end. A warning given only
    // when some case finishes would come too late for "slow".
    EXPECT_LT(warned_after, warn_after + 900ms) << "the main thread wakes at the deadline";
    EXPECT_LT(report.warned_at["slow"], report.finished_at["slow"]);

    // Started in order, reported in completion order.
    EXPECT_EQ(report.events[1], "start quick");
    // Index 0 is "run start", so the three case starts sit at 1 to 3 in registry order. The
    // results come in order of duration: at once, after 100ms, after 1500ms.
    EXPECT_EQ(report.events[2], "start slow");
    EXPECT_EQ(report.events[3], "start third");
    EXPECT_EQ(report.result_names(), (std::vector<std::string>{"third", "quick", "slow"}));
}

constexpr runner::CaseDescriptor two_slow_registry[] = {
    describe("slow_a", sleep_1500ms),
    describe("slow_b", sleep_1500ms),
};

// Two warnings, one note after the first: how a hung tool can be ended.
TEST(RunnerScheduling, TheFirstSlowWarningIsFollowedOnceByTheToolTimeLimitNote) {
    RecordingReport report;
    // Capturing has to begin before the run, as the note goes to standard error and not to the
    // report.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runner::run_cases(with_threads(4), two_slow_registry, report, settings(300ms)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(report.events.begin(), report.events.end(), "warn slow_a"), 1);
    EXPECT_EQ(std::count(report.events.begin(), report.events.end(), "warn slow_b"), 1);
    // Comparing the whole text proves that the note appears once although two warnings were given,
    // and that nothing else is written to standard error.
    EXPECT_EQ(err, "note: a case waiting on a hung tool can be ended: LIVE_SUITE_TOOL_TIMEOUT=SECONDS ends each "
                   "run of the tool that takes longer, and fails its case\n");
}

constexpr runner::CaseDescriptor concurrency_registry[] = {
    describe("s1", sleep_100ms), describe("s2", sleep_100ms), describe("s3", sleep_100ms),
    describe("s4", sleep_100ms), describe("s5", sleep_100ms),
};

TEST(RunnerScheduling, AtMostTheThreadCountRunAtOnce) {
    // The counters are shared by the whole program, so they are cleared before a test that reads
    // them.
    reset_counters();
    RecordingReport report;
    EXPECT_TRUE(runner::run_cases(with_threads(2), concurrency_registry, report, settings()));
    // Equality checks both sides: never more than two bodies at once, and two really did overlap,
    // which the 100ms sleeps make room for.
    EXPECT_EQ(most_running.load(), 2);
    EXPECT_EQ(bodies_started.load(), 5);
    EXPECT_EQ(report.results.size(), 5u);
    EXPECT_TRUE(report.finished);
}

TEST(RunnerScheduling, FailFastWithOneThreadStartsNothingAfterTheFirstFailure) {
    reset_counters();
    RunOptions options = with_threads(1);
    options.fail_fast = true;
    RecordingReport report;
    EXPECT_FALSE(runner::run_cases(options, mixed_registry, report, settings()));
    // c_fails is the third case, so d_ignored and e_passes get no result, not even an ignored one.
    // The run still closes with its finish event.
    EXPECT_EQ(report.result_names(), (std::vector<std::string>{"a_sleeps", "b_passes", "c_fails"}));
    EXPECT_EQ(report.events.back(), "run finish");
    EXPECT_EQ(bodies_started.load(), 3);
}

constexpr runner::CaseDescriptor fail_fast_registry[] = {
    describe("long", sleep_1500ms),
    describe("fails", fail_with_message),
    describe("later", pass_quietly),
};

TEST(RunnerScheduling, FailFastWithManyThreadsAbandonsRunningCases) {
    RunOptions options = with_threads(2);
    options.fail_fast = true;
    RecordingReport report;
    // The time limit below works because "long" sleeps for 1500ms: a run that waited for it could
    // not return within 1000ms.
    const auto started = Clock::now();
    EXPECT_FALSE(runner::run_cases(options, fail_fast_registry, report, settings()));
    EXPECT_LT(Clock::now() - started, 1000ms) << "did not wait for the abandoned case";
    EXPECT_EQ(report.result_names(), (std::vector<std::string>{"fails"}));
    // "long" has a start but no result, because it was abandoned. "later" has no event at all,
    // although the thread that ran "fails" became free.
    EXPECT_EQ(report.events,
              (std::vector<std::string>{"run start", "start long", "start fails", "result fails", "run finish"}));
}

TEST(RunnerScheduling, BenchWithoutTestReportsEveryCaseIgnoredWithoutRunningIt) {
    reset_counters();
    RunOptions options = with_threads(2);
    options.run_cases = false;
    options.run_benchmarks = true;
    RecordingReport report;
    // True even though the registry holds c_fails: no body runs, so nothing can fail.
    EXPECT_TRUE(runner::run_cases(options, mixed_registry, report, settings()));
    EXPECT_EQ(bodies_started.load(), 0);
    // Stops the test on a wrong count, since the loop below would pass trivially over an empty
    // list.
    GTEST_ASSERT_EQ(report.results.size(), 5u);
    for (const auto& done : report.results) {
        EXPECT_EQ(done.result.kind, ResultKind::ignored);
        EXPECT_TRUE(done.output.empty());
    }
}

// ---- capture ------------------------------------------------------------------------

constexpr runner::CaseDescriptor printing_registry[] = {
    describe("fails", fail_with_message),
    describe("prints", pass_printing),
    describe("prints_from_thread", print_from_thread),
    describe("throws", fail_with_exception),
};

TEST(RunnerCapture, EachCaseGetsWhatItAndItsThreadsPrinted) {
    RecordingReport report;
    EXPECT_FALSE(runner::run_cases(with_threads(4), printing_registry, report, settings()));
    // Standard output and standard error end up in one string in the order they were written,
    // which is why the "err line" stands between the two others.
    EXPECT_EQ(report.result_of("prints").output, "out line\nerr line\nout again\n");
    EXPECT_EQ(report.result_of("prints_from_thread").output, "printed by a thread the case started\n");

    const std::string& failed = report.result_of("fails").output;
    // A prefix test that stops after the colon, so the line number of the failure does not matter.
    // The case's own printing comes first and the failure text follows it in the same output.
    EXPECT_EQ(failed.rfind("before the failure\nthread 'fails' failed at selftest/runner/synthetic_cases.h:", 0), 0u)
        << failed;
    EXPECT_NE(failed.find(":\ndeliberate failure\nnote: run with `LIVE_SUITE_BACKTRACE=1`"), std::string::npos)
        << failed;
    EXPECT_EQ(report.result_of("fails").result.kind, ResultKind::failed);
    // An exception that is not a CaseFailure is treated the same way: its text goes to the case's
    // output and the result is a plain failure.
    EXPECT_NE(report.result_of("throws").output.find("a plain exception"), std::string::npos);
    EXPECT_EQ(report.result_of("throws").result.kind, ResultKind::failed);
}

TEST(RunnerCapture, WithCaptureOffEveryCapturedOutputIsEmpty) {
    RunOptions options = with_threads(2);
    options.capture_off = true;
    // As a substring this selects "prints" and "prints_from_thread", which both pass; the failing
    // cases of the registry stay out.
    options.filters = {"prints"};
    RecordingReport report;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runner::run_cases(options, printing_registry, report, settings()));
    // Both captures end before the checks, so messages from a failed check go to the real console
    // and not into the captured text.
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string console_errors = testing::internal::GetCapturedStderr();
    for (const auto& done : report.results)
        EXPECT_EQ(done.output, "") << done.descriptor.name;
    // Standard output is searched, not compared whole, because two cases on two threads may write
    // in either order. Only one of them writes to standard error, so that text can be compared
    // exactly.
    EXPECT_NE(console.find("out line\n"), std::string::npos);
    EXPECT_NE(console.find("printed by a thread the case started\n"), std::string::npos);
    EXPECT_EQ(console_errors, "err line\n");
}

// ---- results: expected failures, status bodies, time limits ----------------------------------

constexpr runner::CaseDescriptor outcome_registry[] = {
    expecting_failure(describe("xfail_fails", fail_with_message)),
    expecting_failure(describe("xfail_message_matches", fail_with_message), "deliberate"),
    expecting_failure(describe("xfail_message_differs", fail_with_message), "something else"),
    expecting_failure(describe("xfail_passes", pass_quietly)),
    describe_status("status_three", status_three),
    describe_status("status_zero", status_zero),
};

TEST(RunnerResults, ExpectedFailuresAndStatusBodies) {
    RecordingReport report;
    // Three of the six cases make this false: the one with a different message, the one that
    // passes against expectation, and status_three.
    EXPECT_FALSE(runner::run_cases(with_threads(2), outcome_registry, report, settings()));
    EXPECT_EQ(report.result_of("xfail_fails").result.kind, ResultKind::passed);
    EXPECT_EQ(report.result_of("xfail_message_matches").result.kind, ResultKind::passed);

    const auto& differs = report.result_of("xfail_message_differs").result;
    EXPECT_EQ(differs.kind, ResultKind::failed_with_message);
    // The message quotes both the actual and the expected text, so a mismatch can be understood
    // from the result alone.
    EXPECT_NE(differs.message.find("\"deliberate failure\""), std::string::npos) << differs.message;
    EXPECT_NE(differs.message.find("\"something else\""), std::string::npos) << differs.message;

    const auto& passes = report.result_of("xfail_passes").result;
    EXPECT_EQ(passes.kind, ResultKind::failed_with_message);
    EXPECT_NE(passes.message.find("did not fail as expected"), std::string::npos);
    EXPECT_NE(passes.message.find("selftest/runner/synthetic_cases.h:1:4"), std::string::npos) << passes.message;

    EXPECT_EQ(report.result_of("status_three").result.kind, ResultKind::failed);
    EXPECT_EQ(report.result_of("status_zero").result.kind, ResultKind::passed);
}

constexpr runner::CaseDescriptor timed_registry[] = {
    of_kind(describe("unit_passes", pass_quietly), runner::CaseKind::unit),
    of_kind(describe("unit_fails", fail_with_message), runner::CaseKind::unit),
    describe("integration_passes", pass_quietly),
};

TEST(RunnerResults, EnsureTimeFailsPassingCasesAtOrOverTheCriticalTimeOfTheirKind) {
    RunOptions options = with_threads(1);
    // Giving any TimeOptions switches the measuring on; fail_on_excess decides separately whether
    // a time can fail a case.
    options.time = runner::TimeOptions{};
    options.time->fail_on_excess = true;
    // Reaching the limit is enough, so a limit of zero catches even a body that takes no
    // measurable time.
    options.time->unit = {0ms, 0ms}; // every unit case reaches it
    options.time->integration = {1h, 1h};
    RecordingReport report;
    EXPECT_FALSE(runner::run_cases(options, timed_registry, report, settings()));
    EXPECT_EQ(report.result_of("unit_passes").result.kind, ResultKind::time_limit_exceeded);
    EXPECT_EQ(report.result_of("unit_fails").result.kind, ResultKind::failed) << "a failure stays a failure";
    EXPECT_EQ(report.result_of("integration_passes").result.kind, ResultKind::passed);
    for (const auto& done : report.results)
        EXPECT_TRUE(done.exec_time.has_value());

    options.time->fail_on_excess = false; // --report-time only: times, no verdicts
    RecordingReport reported;
    // Still false, because unit_fails fails by itself; only the time verdict on unit_passes is
    // gone.
    EXPECT_FALSE(runner::run_cases(options, timed_registry, reported, settings()));
    EXPECT_EQ(reported.result_of("unit_passes").result.kind, ResultKind::passed);
    EXPECT_TRUE(reported.result_of("unit_passes").exec_time.has_value());

    RecordingReport untimed;
    runner::run_cases(with_threads(1), timed_registry, untimed, settings());
    for (const auto& done : untimed.results)
        EXPECT_FALSE(done.exec_time.has_value());
}

TEST(RunnerResults, ExecutionTimeIsMeasuredAroundTheBody) {
    RunOptions options = with_threads(1);
    options.time = runner::TimeOptions{};
    options.filters = {"a_sleeps"};
    RecordingReport report;
    runner::run_cases(options, mixed_registry, report, settings());
    // The optional may be dereferenced because options.time is set, which gives the case a time.
    // The lower limit is the body's own sleep; the upper one leaves slow machines plenty of room.
    const auto time = *report.result_of("a_sleeps").exec_time;
    EXPECT_GE(time, 300ms);
    EXPECT_LT(time, 2s);
}

// ---- log file ---------------------------------------------------------------------

using selftest::TempDir;

constexpr runner::CaseDescriptor log_registry[] = {
    describe("a_passes", pass_quietly),
    describe("b_fails", fail_with_message),
    ignored(describe("c_ignored", pass_quietly)),
    ignored(describe("d_ignored_with_reason", pass_quietly), "needs a network"),
    expecting_failure(describe("e_did_not_fail", pass_quietly)),
};

TEST(RunnerLogFile, OneResultLinePerCaseAndNothingElse) {
    TempDir dir;
    RunOptions options = with_threads(1);
    options.log_file = dir.path() / "run.log";
    // Gives the run an existing file, so the comparison below also shows that it is replaced and
    // not appended to.
    platform::write_file(*options.log_file, "old contents that must go\n");
    RecordingReport report;
    runner::run_cases(options, log_registry, report, settings());
    const std::string log = platform::read_file(*options.log_file);
    // A line is the result, then a colon and the reason or message if there is one, then the case
    // name. The reason therefore comes before the name, as in "ignored: needs a network
    // d_ignored_with_reason".
    EXPECT_EQ(log, "ok a_passes\n"
                   "failed b_fails\n"
                   "ignored c_ignored\n"
                   "ignored: needs a network d_ignored_with_reason\n"
                   "failed: " + report.result_of("e_did_not_fail").result.message + " e_did_not_fail\n");
}

TEST(RunnerLogFile, TimedResultsCarryTheirSecondsAndTimeFailuresTheirOwnText) {
    TempDir dir;
    RunOptions options = with_threads(1);
    options.log_file = dir.path() / "run.log";
    options.filters = {"a_passes"};
    options.time = runner::TimeOptions{};
    options.time->fail_on_excess = true;
    // A limit of zero is reached by every integration case, so a_passes fails on time although its
    // body succeeds.
    options.time->integration = {0ms, 0ms};
    RecordingReport report;
    runner::run_cases(options, log_registry, report, settings());
    const std::string log = platform::read_file(*options.log_file);
    // The measured time differs from run to run, so three checks fix the shape instead: the start
    // up to "<0.0", which also means less than 0.1 seconds, the ending "s>", and a total length
    // that leaves room for exactly three decimals.
    EXPECT_EQ(log.rfind("failed (time limit exceeded) a_passes <0.0", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 3), "s>\n") << log;
    EXPECT_EQ(log.size(), std::string("failed (time limit exceeded) a_passes <0.000s>\n").size()) << log;
}

TEST(RunnerLogFile, ALogFileThatCannotBeCreatedIsAnOutputErrorBeforeAnyCaseRuns) {
    reset_counters();
    TempDir dir;
    RunOptions options = with_threads(1);
    // The directory "missing" is not there, and the run does not create it, so opening the log
    // fails.
    options.log_file = dir.path() / "missing" / "run.log";
    RecordingReport report;
    EXPECT_THROW(runner::run_cases(options, log_registry, report, settings()), runner::OutputError);
    // Both checks matter: neither a body nor an event of the report may come before the log file
    // has been opened.
    EXPECT_EQ(bodies_started.load(), 0);
    EXPECT_TRUE(report.events.empty());
}

} // namespace

namespace {

using namespace std::string_literals;

// ---- whole messages: a NUL byte cuts nothing ----------------------------------------

// What a check quoting the tool's output throws: NUL and bytes that are not UTF-8.
const std::string tool_bytes_message = "got: AB\0CD\xFF end"s;

void fail_with_tool_bytes() {
    // The message has to be passed on with its length: treated as a C string it would end at "AB".
    throw runner::CaseFailure(tool_bytes_message, std::source_location::current());
}

// The expected text of the second case lies wholly after the NUL, so it can match only if the
// search covers the whole message. The third finds no match, which puts the message into a result
// and a log line.
constexpr runner::CaseDescriptor nul_registry[] = {
    describe("a_fails", fail_with_tool_bytes),
    expecting_failure(describe("b_expects_text_after_the_nul", fail_with_tool_bytes), "CD\xFF end"),
    expecting_failure(describe("c_expects_other_text", fail_with_tool_bytes), "elsewhere"),
};

TEST(RunnerMessages, EveryByteAfterANulReachesOutputResultAndLogFile) {
    TempDir dir;
    RunOptions options = with_threads(1);
    options.log_file = dir.path() / "run.log";
    RecordingReport report;
    EXPECT_FALSE(runner::run_cases(options, nul_registry, report, settings()));

    const std::string& output = report.result_of("a_fails").output;
    // The message is looked for together with the line breaks and the "note: " that follow it, so
    // a text cut at the NUL could not match.
    EXPECT_NE(output.find(":\n" + tool_bytes_message + "\nnote: "), std::string::npos) << output;
    EXPECT_EQ(report.result_of("b_expects_text_after_the_nul").result.kind, ResultKind::passed);

    const std::string differs = "failure message did not contain the expected text\n"
                                "   failure message: \"" + tool_bytes_message + "\"\n"
                                "expected substring: \"elsewhere\"";
    // Compared as std::string, which counts every byte, so the NUL inside the quoted message does
    // not end the comparison early.
    EXPECT_EQ(report.result_of("c_expects_other_text").result.message, differs);
    // Only the third line repeats the message, because "a_fails" is a plain failure whose text
    // belongs to its output and not to its result.
    EXPECT_EQ(platform::read_file(*options.log_file),
              "failed a_fails\nok b_expects_text_after_the_nul\nfailed: " + differs + " c_expects_other_text\n");
}

} // namespace

}  // namespace runner_engine_test
