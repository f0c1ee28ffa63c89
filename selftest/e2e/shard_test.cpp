// Shards and the calling system's protocol, end to end through the built
// suite: every case in exactly one shard, whatever the total; a shard of a
// filtered selection; an empty shard; every bad value with its message; the
// shard status file, the premature-exit file, homes below TEST_TMPDIR, the
// JUnit document in XML_OUTPUT_FILE and the calling system's filter. The case
// list always comes from the suite's own listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "selftest/e2e/suite_run.h"
#include "selftest/listed_cases.h"

namespace e2e::shard_test {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Every variable of the protocol empty (as good as unset), so that a calling
// system running these tests does not shard the suites they start.
Environment protocol_cleared() {
    return {{"TEST_TOTAL_SHARDS", ""},      {"TEST_SHARD_INDEX", ""},       {"TEST_SHARD_STATUS_FILE", ""},
            {"XML_OUTPUT_FILE", ""},        {"TEST_TMPDIR", ""},            {"TEST_PREMATURE_EXIT_FILE", ""},
            {"TESTBRIDGE_TEST_ONLY", ""},   {"LIVE_SUITE_JUNIT_FILE", ""}, {"LIVE_SUITE_EXPERIMENTAL_BUILD", ""}};
}

Environment with(Environment environment, const Environment& more) {
    for (const auto& [name, value] : more) {
        std::erase_if(environment, [&](const auto& entry) { return entry.first == name; });
        environment.emplace_back(name, value);
    }
    return environment;
}

// A run against the stand-in, its temporary files in `tmp`.
SuiteRun run_in(const TempDir& tmp, const std::vector<std::string>& arguments, const Environment& more = {}) {
    Environment environment = with(protocol_cleared(), temp_dir_environment(tmp.path()));
    environment = with(environment, {{"BRIX_BINARY", stand_in_exe()}, {"BRIX_STAND_IN_FAULT", ""}});
    return run_suite(live_suite_exe(), arguments, with(environment, more));
}

std::vector<std::string> listed(std::vector<std::string> arguments, const Environment& more = {}) {
    const TempDir tmp;
    arguments.insert(arguments.begin(), "--list");
    const SuiteRun run = run_in(tmp, arguments, more);
    EXPECT_EQ(run.status, 0) << run.err;
    return selftest::names_in_listing(run.out);
}

std::string shard_text(std::size_t index, std::size_t total) {
    return std::to_string(index) + "/" + std::to_string(total);
}

// The shards of a selection, 1 to 5 of them: each case of the selection in
// exactly one shard, nothing else in any, and each shard in registry order.
TEST(Shards, EveryCaseIsInExactlyOneShardAndTheShardsMakeUpTheSelection) {
    for (const std::vector<std::string>& filters : {std::vector<std::string>{}, {"golden"}, {"pick_spec", "fork"}}) {
        const std::vector<std::string> selection = listed(filters);
        ASSERT_FALSE(selection.empty());
        for (std::size_t total = 1; total <= 5; ++total) {
            std::vector<std::string> seen;
            for (std::size_t index = 0; index < total; ++index) {
                std::vector<std::string> arguments = filters;
                arguments.insert(arguments.end(), {"--shard", shard_text(index, total)});
                const std::vector<std::string> shard = listed(arguments);
                SCOPED_TRACE("shard " + shard_text(index, total) + " of " + testing::PrintToString(filters));
                // A shard keeps the selection's order.
                std::vector<std::string> expected_order;
                for (const auto& name : selection)
                    if (std::find(shard.begin(), shard.end(), name) != shard.end())
                        expected_order.push_back(name);
                EXPECT_EQ(shard, expected_order);
                seen.insert(seen.end(), shard.begin(), shard.end());
            }
            std::vector<std::string> sorted_seen = seen, sorted_selection = selection;
            std::sort(sorted_seen.begin(), sorted_seen.end());
            std::sort(sorted_selection.begin(), sorted_selection.end());
            EXPECT_EQ(sorted_seen, sorted_selection) << total << " shards: each case exactly once";
        }
    }
}

// The variables name the same shards as the option, and the option wins.
TEST(Shards, TheVariablesGiveTheSameShardsAndTheOptionWins) {
    for (std::size_t index = 0; index < 3; ++index) {
        const Environment variables{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", std::to_string(index)}};
        EXPECT_EQ(listed({}, variables), listed({"--shard", shard_text(index, 3)})) << index;
    }
    EXPECT_EQ(listed({"--shard", "0/1"}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "9"}}),
              registered_cases());
}

// Each shard runs its cases and counts the others as filtered out: the
// summary's counts still add up to every case of the suite.
TEST(Shards, EachShardRunsItsCasesAndCountsTheOthersFilteredOut) {
    std::set<std::string> passed;
    for (std::size_t index = 0; index < 3; ++index) {
        const std::vector<std::string> mine = listed({"--shard", shard_text(index, 3)});
        const TempDir tmp;
        const SuiteRun run = run_in(tmp, {"--shard", shard_text(index, 3)});
        SCOPED_TRACE(run.out + run.err);
        EXPECT_EQ(run.status, 0);
        const Report report = parse_report(run.out);
        EXPECT_EQ(report.running_line, "running " + std::to_string(mine.size()) + " test" +
                                           (mine.size() == 1 ? "" : "s"));
        EXPECT_TRUE(report.summary_line.starts_with("test result: ok. " + summary_counts(mine.size(), 0) + ";"))
            << report.summary_line;
        for (const auto& [name, result] : report.results) {
            EXPECT_EQ(result, "ok") << name;
            EXPECT_TRUE(passed.insert(name).second) << name << " ran in two shards";
        }
    }
    EXPECT_EQ(passed, std::set<std::string>(registered_cases().begin(), registered_cases().end()));
}

// A shard that holds no case of the selection passes with the usual summary.
TEST(Shards, AnEmptyShardPasses) {
    const std::string only = registered_cases().front();
    std::size_t empty = 2;
    for (std::size_t index = 0; index < 2; ++index)
        if (listed({"--exact", only, "--shard", shard_text(index, 2)}).empty())
            empty = index;
    ASSERT_LT(empty, 2u) << "one of two shards of a one-case selection is empty";
    const TempDir tmp;
    const SuiteRun run = run_in(tmp, {"--exact", only, "--shard", shard_text(empty, 2)});
    SCOPED_TRACE(run.out + run.err);
    EXPECT_EQ(run.status, 0);
    const Report report = parse_report(run.out);
    EXPECT_EQ(report.running_line, "running 0 tests");
    EXPECT_TRUE(report.summary_line.starts_with("test result: ok. " + summary_counts(0, 0) + ";"));
    EXPECT_EQ(run.err, "");
}

struct BadValue {
    std::vector<std::string> arguments;
    Environment variables;
    std::string error_line;
    std::string variable = {}; // the one the note names
};



TEST(Shards, BadValuesEndTheRunWithTheirMessage) {
    const std::vector<BadValue> table = {
        {{"--shard", "3/3"}, {}, "error: argument for --shard must have an INDEX from 0 to 2 (was 3/3)\n"},
        {{"--shard", "0/0"}, {}, "error: argument for --shard must have a TOTAL of at least 1 (was 0/0)\n"},
        {{"--shard", "one/3"}, {},
         "error: argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was one/3)\n"},
        {{"--shard=2"}, {}, "error: argument for --shard must be INDEX/TOTAL, two numbers such as 0/3 (was 2)\n"},
        {{}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
         "error: the variable TEST_SHARD_INDEX is `3`, should be a shard index from 0 to 2 (TEST_TOTAL_SHARDS is `3`)\n", "TEST_SHARD_INDEX"},
        {{}, {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
         "error: the variable TEST_TOTAL_SHARDS is `0`, should be a positive integer (the number of shards)\n", "TEST_TOTAL_SHARDS"},
        {{}, {{"TEST_TOTAL_SHARDS", "3 "}, {"TEST_SHARD_INDEX", "0"}},
         "error: the variable TEST_TOTAL_SHARDS is `3 `, should be a positive integer (the number of shards)\n", "TEST_TOTAL_SHARDS"},
        {{}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "first"}},
         "error: the variable TEST_SHARD_INDEX is `first`, should be a shard index from 0 to 2 (TEST_TOTAL_SHARDS is `3`)\n", "TEST_SHARD_INDEX"},
        {{}, {{"TEST_TOTAL_SHARDS", "3"}},
         "error: the variable TEST_TOTAL_SHARDS is `3` but TEST_SHARD_INDEX is not set: set both to run one shard, or neither\n", "TEST_TOTAL_SHARDS"},
        {{}, {{"TEST_SHARD_INDEX", "1"}},
         "error: the variable TEST_SHARD_INDEX is `1` but TEST_TOTAL_SHARDS is not set: set both to run one shard, or neither\n", "TEST_SHARD_INDEX"},
    };
    for (const BadValue& row : table) {
        for (const bool list : {false, true}) {
            std::vector<std::string> arguments = row.arguments;
            if (list)
                arguments.push_back("--list");
            const TempDir tmp;
            const SuiteRun run = run_in(tmp, arguments, row.variables);
            SCOPED_TRACE(testing::PrintToString(arguments) + " " + testing::PrintToString(row.variables));
            EXPECT_EQ(run.status, 101);
            EXPECT_EQ(run.err, row.error_line + (row.variable.empty() ? "" : unset_note(row.variable)) + help_note);
            EXPECT_EQ(run.out, "");
        }
    }
}

// The status file says the program shards, before any case runs: created
// when missing, its modification time renewed (and its bytes kept) when present.
TEST(ShardStatusFile, IsCreatedOrTouchedWhenTheRunHasAShard) {
    const TempDir tmp;
    const TempDir place;
    const fs::path status = place.path() / "shard-status";
    SuiteRun run = run_in(tmp, {"--list"}, {{"TEST_SHARD_STATUS_FILE", status.string()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(status)) << "no shard, nothing to tell";

    run = run_in(tmp, {"--shard", "1/2"}, {{"TEST_SHARD_STATUS_FILE", status.string()}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(status));

    fs::remove(status);
    run = run_in(tmp, {"--list"}, {{"TEST_SHARD_STATUS_FILE", status.string()},
                                   {"TEST_TOTAL_SHARDS", "2"},
                                   {"TEST_SHARD_INDEX", "0"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(status)) << "listing a shard tells it too";

    {
        std::ofstream(status, std::ios::binary) << "kept";
    }
    const auto long_ago = fs::last_write_time(status) - std::chrono::hours(24 * 30);
    fs::last_write_time(status, long_ago);
    run = run_in(tmp, {"--shard", "0/2", "no_case_has_this_name"}, {{"TEST_SHARD_STATUS_FILE", status.string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(fs::last_write_time(status), long_ago + std::chrono::hours(24));
    EXPECT_EQ(file_contents(status), "kept");
}

TEST(ShardStatusFile, AFileThatCannotBeMadeEndsTheRun) {
    const TempDir tmp;
    const fs::path status = tmp.path() / "missing" / "shard-status";
    const SuiteRun run = run_in(tmp, {"--shard", "0/2"}, {{"TEST_SHARD_STATUS_FILE", status.string()}});
    EXPECT_EQ(run.status, 101);
    const std::string head = "error: cannot create the shard status file " + status.string() +
                             " (TEST_SHARD_STATUS_FILE): ";
    EXPECT_TRUE(run.err.starts_with(head)) << run.err;
    EXPECT_EQ(run.out, "") << "no case runs";
}

// Created at the start of a run, gone when the run ends with its cases'
// verdict, passed or failed; left when the run is cut short (the endings
// table checks it after every other way a run is cut: a closed or full
// standard output, a report file that cannot be written, signals).
TEST(PrematureExitFile, IsRemovedAtANormalEndAndLeftWhenTheRunIsCut) {
    const TempDir tmp;
    const TempDir place;
    const fs::path marker = place.path() / "premature-exit";
    const Environment variable{{"TEST_PREMATURE_EXIT_FILE", marker.string()}};
    const std::string one = registered_cases().front();

    SuiteRun run = run_in(tmp, {"--exact", one}, variable);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(marker)) << "passed";

    run = run_in(tmp, {"--exact", "golden_list_empty"}, with(variable, {{"BRIX_STAND_IN_FAULT", "list-exit-1"}}));
    EXPECT_EQ(run.status, 101) << run.out << run.err;
    EXPECT_FALSE(fs::exists(marker)) << "failed, but ended normally";

    // Ended by an error after the start (a fatal one, an error line): the
    // file was made and stays.
    run = run_in(tmp, {"--exact", one}, with(variable, {{"LIVE_SUITE_THREADS", "many"}}));
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(fs::exists(marker)) << run.err;
    fs::remove(marker);
    const fs::path file = place.path() / "a-file";
    {
        std::ofstream(file, std::ios::binary) << "x";
    }
    run = run_in(tmp, {"--exact", one}, with(variable, {{"TEST_TMPDIR", (file / "tmp").string()}}));
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(fs::exists(marker)) << run.err;

    // An existing file is taken over, and goes at a normal end.
    run = run_in(tmp, {"--exact", one}, variable);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(marker));
}

TEST(PrematureExitFile, AFileThatCannotBeMadeEndsTheRun) {
    const TempDir tmp;
    const fs::path marker = tmp.path() / "missing" / "premature-exit";
    const SuiteRun run = run_in(tmp, {}, {{"TEST_PREMATURE_EXIT_FILE", marker.string()}});
    EXPECT_EQ(run.status, 101);
    const std::string head = "error: cannot create the premature-exit file " + marker.string() +
                             " (TEST_PREMATURE_EXIT_FILE): ";
    EXPECT_TRUE(run.err.starts_with(head)) << run.err;
    EXPECT_EQ(run.out, "") << "no case runs";
}


// Homes are made below TEST_TMPDIR, not in the system's temporary directory.
TEST(TestTmpdir, HomesAreMadeBelowIt) {
    const TempDir tmp;
    const TempDir harness;
    const fs::path below = harness.path() / "made-when-missing";
    const SuiteRun run = run_in(tmp, {"--exact", "golden_list_empty"},
                                {{"TEST_TMPDIR", below.string()},
                                 {"BRIX_STAND_IN_FAULT", "list-exit-1"},
                                 {"LIVE_SUITE_KEEP_SANDBOX", "1"}});
    EXPECT_EQ(run.status, 101) << run.out << run.err;
    const std::vector<std::string> kept = entries_of(below);
    ASSERT_TRUE(kept.size() == 1u) << kept.size() << " entries, where the failed case's home, kept, was to be alone\n"
                                   << run.out;
    EXPECT_TRUE(kept.front().starts_with(".tmp")) << kept.front();
    EXPECT_NE(run.out.find("note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): " + (below / kept.front()).string()),
              std::string::npos)
        << run.out;
    EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{}) << "nothing in the system's directory";
}

TEST(TestTmpdir, ADirectoryThatCannotBeMadeEndsTheRun) {
    const TempDir tmp;
    const fs::path file = tmp.path() / "a-file";
    {
        std::ofstream(file, std::ios::binary) << "x";
    }
    const fs::path below = file / "tmp";
    const SuiteRun run = run_in(tmp, {}, {{"TEST_TMPDIR", below.string()}});
    EXPECT_EQ(run.status, 101);
    const std::string head = "error: cannot make the cases' homes below " + below.string() + " (TEST_TMPDIR): ";
    EXPECT_TRUE(run.err.starts_with(head)) << run.err;
    EXPECT_EQ(run.out, "");
}

// XML_OUTPUT_FILE holds the JUnit document, whole, the same bytes as
// LIVE_SUITE_JUNIT_FILE, with the experimental switch; without it the
// variable is the calling system's and the run goes on as always.
TEST(XmlOutputFile, HoldsTheJunitDocumentWithTheSwitchAndIsLeftAloneWithout) {
    const TempDir tmp;
    const TempDir place;
    const fs::path xml = place.path() / "test.xml";
    const fs::path junit = place.path() / "live-suite.xml";
    const std::vector<std::string> shard = {"--shard", "1/3", "--test-threads", "1"};
    const std::size_t count = listed(shard).size();

    SuiteRun run = run_in(tmp, shard, {{"XML_OUTPUT_FILE", xml.string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(xml));

    std::vector<std::string> experimental = shard;
    experimental.insert(experimental.end(), {"-X", "experimental"});
    run = run_in(tmp, experimental, {{"XML_OUTPUT_FILE", xml.string()},
                                     {"LIVE_SUITE_JUNIT_FILE", junit.string()},
                                     {"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string document = file_contents(xml);
    EXPECT_EQ(document, file_contents(junit));
    EXPECT_TRUE(document.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
                                     "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"" +
                                     std::to_string(count) + "\" skipped=\"0\" >"))
        << document;
    EXPECT_TRUE(document.ends_with("<system-out/><system-err/></testsuite></testsuites>\n")) << document;

    experimental.insert(experimental.end(), {"--format", "junit"});
    run = run_in(tmp, experimental, {{"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}});
    EXPECT_EQ(run.out, document) << "the same bytes as the junit format prints";
}

// TESTBRIDGE_TEST_ONLY narrows the command line's selection.
TEST(CallingSystemFilter, SelectsLikeAFilterAndNarrowsTheCommandLinesFilters) {
    EXPECT_EQ(listed({}, {{"TESTBRIDGE_TEST_ONLY", "golden"}}), listed({"golden"}));
    std::vector<std::string> both;
    for (const auto& name : listed({"golden"}))
        if (name.find("list") != std::string::npos)
            both.push_back(name);
    EXPECT_FALSE(both.empty());
    EXPECT_EQ(listed({"list"}, {{"TESTBRIDGE_TEST_ONLY", "golden"}}), both);
    std::vector<std::string> either = listed({"fork", "pick_spec"});
    EXPECT_EQ(listed({}, {{"TESTBRIDGE_TEST_ONLY", "fork,pick_spec"}}), either);
    EXPECT_EQ(listed({"--exact", "golden_list_empty"}, {{"TESTBRIDGE_TEST_ONLY", "golden_list_empty"}}),
              std::vector<std::string>{"golden_list_empty"});
}

} // namespace
} // namespace e2e::shard_test
