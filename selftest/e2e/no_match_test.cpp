// A run whose filters select no case, end to end: the report on standard
// output stays as it was (running 0 tests, test result: ok), a warning on
// standard error names what was given, and LIVE_SUITE_FAIL_ON_NO_MATCH makes
// the run fail. An empty shard of a non-empty selection says nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selftest/e2e/suite_run.h"

namespace e2e::no_match_test {
namespace {

struct NoMatchRow {
    const char* name;
    std::vector<std::string> arguments;
    std::string fail_setting; // LIVE_SUITE_FAIL_ON_NO_MATCH, empty: unset
    int status;
    std::string err;
};

const std::string list_hint =
    "note: `--list` shows the case names; LIVE_SUITE_FAIL_ON_NO_MATCH=1 makes such a run fail\n";

TEST(NoMatch, ARunThatSelectsNothingSaysSo) {
    const std::vector<NoMatchRow> rows = {
        {"a filter with a typo", {"golden_lst_empty"}, "", 0,
         "warning: no case matched the filter `golden_lst_empty`: nothing was checked\n" + list_hint},
        {"an exact filter that is only a part of a name", {"--exact", "list_empty"}, "", 0,
         "warning: no case matched the filter `list_empty` (exact): nothing was checked\n" + list_hint},
        {"two filters and a skip", {"fork_", "golden_", "--skip", "_"}, "", 0,
         "warning: no case matched the filters `fork_` or `golden_`, with the skip `_`: nothing was "
         "checked\n" + list_hint},
        {"the setting turns it into a failure", {"golden_lst_empty"}, "1", 101,
         "warning: no case matched the filter `golden_lst_empty`: nothing was checked\n"
         "error: the run fails: LIVE_SUITE_FAIL_ON_NO_MATCH is set\n"},
        {"the setting at 0 is off", {"golden_lst_empty"}, "0", 0,
         "warning: no case matched the filter `golden_lst_empty`: nothing was checked\n" + list_hint},
    };
    for (const NoMatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir tmp;
        auto environment = temp_dir_environment(tmp.path());
        environment.push_back({"BRIX_BINARY", stand_in_exe()});
        if (!row.fail_setting.empty())
            environment.push_back({"LIVE_SUITE_FAIL_ON_NO_MATCH", row.fail_setting});
        const SuiteRun run = run_suite(live_suite_exe(), row.arguments, environment);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err, row.err);
        const Report report = parse_report(run.out);
        EXPECT_EQ(report.running_line, "running 0 tests");
        EXPECT_TRUE(report.summary_line.starts_with("test result: ok. " + summary_counts(0, 0)))
            << report.summary_line;
    }
}

// Sharded, one shard holds the one selected case and the other nothing: the
// empty shard passes quietly, even with the failing setting on.
TEST(NoMatch, AnEmptyShardOfANonEmptySelectionGivesNoWarning) {
    for (const char* shard : {"0/2", "1/2"}) {
        SCOPED_TRACE(shard);
        const TempDir tmp;
        auto environment = temp_dir_environment(tmp.path());
        environment.insert(environment.end(),
                           {{"BRIX_BINARY", stand_in_exe()}, {"LIVE_SUITE_FAIL_ON_NO_MATCH", "1"}});
        const SuiteRun run =
            run_suite(live_suite_exe(), {"--exact", "golden_list_empty", "--shard", shard}, environment);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
} // namespace e2e::no_match_test
