// Cases written as files, end to end: the built suite run with a project
// root of its own whose tests/cases holds them, added after the build.
//
// The fourteen specified cases written as files (selftest/data/cases) run
// beside the compiled ones under each row of the detection matrix: a data
// version fails exactly when its compiled case fails, with the same message,
// and both fail as the row says. The same files are listed, sharded,
// retried, reported in every format and renewed by the update mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "selftest/e2e/detection_matrix_rows.h"
#include "selftest/e2e/suite_run.h"

namespace e2e::case_files_test {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The data version of a compiled case carries its name and this.
const std::string data_suffix = "_as_file";

// The path comes from a macro, so it is settled when this test is compiled. make_root copies every
// entry found here with copy_file, which throws on a directory, so this directory must stay flat.
fs::path data_cases_dir() { return fs::path(CASE_FILES_DATA); }

// A project root below `work`: the golden files and the fourteen as files.
fs::path make_root(const fs::path& work) {
    // Each test gets its own copy of the golden files and cases, so it can delete or add files
    // below the root without touching the source tree or another test's run.
    const fs::path root = work / "root";
    fs::create_directories(root / "tests" / "cases");
    // Only the parent of "live" is made here. The recursive copy creates "live" itself, but would
    // not create a missing parent, and it would throw on files that already existed there.
    fs::create_directories(root / "tests" / "golden");
    fs::copy(source_golden_dir(), root / "tests" / "golden" / "live", fs::copy_options::recursive);
    // The suffix goes between stem and extension: golden_list_empty.toml becomes
    // golden_list_empty_as_file.toml. The tests look results up under that stem, so the copy
    // cannot clash with the compiled case's name.
    for (const auto& entry : fs::directory_iterator(data_cases_dir()))
        fs::copy_file(entry.path(),
                      root / "tests" / "cases" / (entry.path().stem().string() + data_suffix + ".toml"));
    return root;
}

// Whether a golden file the data cases read is gone from `golden`: such a
// file stops the run before any case, where a compiled case fails alone.
bool golden_file_missing(const fs::path& golden) {
    // Compares file names only. A golden file whose content was changed still counts as present,
    // and extra files in `golden` go unnoticed; one absent name is enough for true.
    for (const auto& entry : fs::directory_iterator(source_golden_dir()))
        if (!fs::exists(golden / entry.path().filename()))
            return true;
    return false;
}

// Each case has a home of its own: notes that name a path in it differ
// between two cases only by the home's name.
std::string homes_masked(const std::string& notes, const fs::path& suite_tmp) {
    // Joining with an empty path adds the trailing separator, so the pattern matches only entries
    // directly inside suite_tmp.
    std::string prefix = (suite_tmp / "").string();
    // The inner replacement puts a backslash before each regex metacharacter, so the path matches
    // literally: /tmp/a.b/ becomes /tmp/a\.b/. Without it the backslashes of a Windows path would
    // be read as escapes.
    const std::regex home(std::regex_replace(prefix, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                          R"(\.tmp[A-Za-z0-9]+)");
    // The name class has no separator in it, so the match ends with the home's own name and the
    // rest of the path is still compared: with suite_tmp /tmp/s, "/tmp/s/.tmpAb12/x" becomes
    // "<home>/x".
    return std::regex_replace(notes, home, "<home>");
}

// Holds no state, since each test body builds its own directory and root; the class exists to
// carry the row as the test parameter.
class FourteenAsFiles : public ::testing::TestWithParam<Row> {};

// Runs the suite once under the row's conditions and reads compiled and data results from that
// same run. Each data case is checked twice, against the row's expectation and against its
// compiled twin, so a wrong row and a differing twin show up as separate failures.
TEST_P(FourteenAsFiles, FailWhereTheCompiledCasesFailWithTheSameMessages) {
    const Row& row = GetParam();
#ifdef _WIN32
    if (row.posix_only)
        GTEST_SKIP() << "the message quotes a POSIX error";
#endif
    const TempDir work;
    const fs::path root = make_root(work.path());
    // The extra variable points the suite at the copied root, which is how the data versions come
    // to run beside the compiled ones.
    const RowRun run = run_row(row, work.path(), {{"LIVE_SUITE_PROJECT_ROOT", root.string()}});
    const fs::path& golden = run.golden;
    SCOPED_TRACE("suite output:\n" + run.out + run.err);

    // With a golden file gone there is no report to parse: the run ends with 101, prints nothing
    // to standard output and has only missing-file errors on standard error. The test therefore
    // returns before parse_report.
    if (row.suite == Suite::seams && golden_file_missing(golden)) {
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.out, "");
        for (const auto& line : lines_of(run.err))
            EXPECT_NE(line.find(": no golden file "), std::string::npos) << line;
        // The loop above passes when there are no lines at all, so this makes sure that at least
        // something was reported.
        EXPECT_FALSE(run.err.empty());
        return;
    }
    const Report report = parse_report(run.out);
    // Ends in a separator and takes the place of golden_mark in the row's messages, as the real
    // golden directory differs from run to run.
    const std::string golden_prefix = (golden / "").string();
    // Only the keys matter here: they are the names of the cases that have a data version. The
    // expected message comes from the row instead.
    for (const auto& [name, text] : run_failure_texts()) {
        const std::string data_name = name + data_suffix;
        // Fatal checks, because the at() calls below would throw for a name that is not in the
        // report.
        ASSERT_TRUE(report.results.contains(name)) << name;
        ASSERT_TRUE(report.results.contains(data_name)) << data_name;
        // A case that the row does not list among its failures is expected to pass, and then there
        // is no message to compare.
        const auto expected = row.failures.find(name);
        EXPECT_EQ(report.results.at(data_name), expected == row.failures.end() ? "ok" : "FAILED") << data_name;
        EXPECT_EQ(report.results.at(data_name), report.results.at(name)) << data_name;
        if (expected == row.failures.end())
            continue;
        const auto message = report.messages.find(data_name);
        // Has to be fatal: the iterator is dereferenced next, which is undefined at the end of the
        // map.
        ASSERT_NE(message, report.messages.end()) << "no failure block for " << data_name;
        EXPECT_EQ(message->second, replace_all(expected->second, golden_mark, golden_prefix)) << data_name;
        EXPECT_EQ(message->second, report.messages.at(name)) << data_name;
        // The difference notes of a golden comparison are the same too.
        EXPECT_EQ(report.notes.contains(data_name), report.notes.contains(name)) << data_name;
        if (report.notes.contains(name)) {
            EXPECT_EQ(homes_masked(report.notes.at(data_name), run.suite_tmp),
                      homes_masked(report.notes.at(name), run.suite_tmp))
                << data_name;
        }
    }
    // Passed and failed cases alike must have removed their homes by the end of the run.
    EXPECT_EQ(entries_of(run.suite_tmp), std::vector<std::string>{});
}

// The row's name becomes part of the test's name, so row names must be unique and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Faults, FourteenAsFiles, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// One root with the fourteen as files, and the run's variables.
class DataRoot {
public:
    // The temporary directory is a sibling of the root, so listing it shows what the suite left
    // behind and none of the copied files.
    DataRoot() : root_(make_root(work_.path())) { fs::create_directory(tmp()); }
    fs::path tmp() const { return work_.path() / "tmp"; }
    const fs::path& root() const { return root_; }
    // Builds the path only. A test that needs a directory there has to create it first.
    fs::path file(const char* name) const { return work_.path() / name; }

    // Variables in `more` are added after the four set here, not merged with them. The tests below
    // pass only names that differ from those four, so no name of theirs is given twice.
    Environment environment(const Environment& more = {}) const {
        Environment environment = temp_dir_environment(tmp());
        environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                               {"LIVE_SUITE_PROJECT_ROOT", root_.string()},
                                               {"LIVE_SUITE_BACKTRACE", "0"},
                                               {"LIVE_SUITE_EXPERIMENTAL_BUILD", "1"}});
        environment.insert(environment.end(), more.begin(), more.end());
        return environment;
    }

private:
    // Must stay declared before root_: members are initialized in declaration order, and make_root
    // needs this directory's path.
    TempDir work_;
    fs::path root_;
};

std::vector<std::string> data_names() {
    std::vector<std::string> names;
    for (const auto& [name, text] : run_failure_texts())
        names.push_back(name + data_suffix);
    return names;
}

// Collects every name that has a result, whatever that result is, so a failed case counts as run.
std::set<std::string> ran_cases(const SuiteRun& run) {
    std::set<std::string> ran;
    for (const auto& [name, result] : parse_report(run.out).results)
        ran.insert(name);
    return ran;
}

TEST(DataCases, AreListedInNameOrderAmongTheCompiledOnes) {
    const DataRoot area;
    const SuiteRun run = run_suite(live_suite_exe(), {"--list", "--format", "terse"}, area.environment());
    GTEST_ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> listed;
    // Cuts off the six characters of ": test", so "golden_list_empty: test" gives
    // "golden_list_empty". Other lines of the listing are ignored.
    for (const auto& line : lines_of(run.out))
        if (line.ends_with(": test"))
            listed.push_back(line.substr(0, line.size() - 6));
    // Each data name follows its compiled case at once: nothing sorts between
    // a name and that name with a suffix.
    std::vector<std::string> expected;
    for (const auto& name : registered_cases()) {
        expected.push_back(name);
        if (run_failure_texts().contains(name))
            expected.push_back(name + data_suffix);
    }
    // Comparing vectors checks the order as well as the names, and also catches a case listed
    // twice or one that should not be there.
    EXPECT_EQ(listed, expected);
}

TEST(DataCases, ABrokenFileStopsListingAndRunningButNotTheHelp) {
    const DataRoot area;
    // Binary mode keeps the line feeds as written on every platform. The stream is a temporary, so
    // the file is flushed and closed at the end of this statement, before the suite starts.
    std::ofstream(area.root() / "tests" / "cases" / "golden_broken.toml", std::ios::binary)
        << "[command]\nargs = [\"list\"]\n[exit_code]\nequal = 1\n";
    const std::string errors =
        "error: tests/cases/golden_broken.toml:3:1: [exit_code] needs exactly one of `equals` (such as "
        "equals = 1) and `golden` (such as golden = \"list_empty\")\n"
        "error: tests/cases/golden_broken.toml:4:1: unknown key `equal` in [exit_code]; write one of: equals, "
        "golden, message\n";
    // An empty list is a plain full run. The last entry selects a different, compiled case, which
    // shows that a filter does not get past the broken file.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--list"}, {"--exact", "golden_list_empty"}}) {
        const SuiteRun run = run_suite(live_suite_exe(), arguments, area.environment());
        EXPECT_EQ(run.status, 101) << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, errors);
    }
    const SuiteRun help = run_suite(live_suite_exe(), {"--help"}, area.environment());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: "), std::string::npos) << help.out;
}

TEST(DataCases, RunInShardsThatTogetherRunEachOnce) {
    const DataRoot area;
    const SuiteRun whole = run_suite(live_suite_exe(), {}, area.environment());
    EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
    const std::set<std::string> all = ran_cases(whole);
    // Makes sure the reference run really includes the data cases; otherwise the shards could
    // agree with it while all of them left those cases out.
    for (const auto& name : data_names())
        EXPECT_TRUE(all.contains(name)) << name;
    std::set<std::string> sharded;
    std::size_t total = 0;
    for (const char* shard : {"0/3", "1/3", "2/3"}) {
        const SuiteRun run = run_suite(live_suite_exe(), {"--shard", shard}, area.environment());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const auto ran = ran_cases(run);
        total += ran.size();
        sharded.insert(ran.begin(), ran.end());
    }
    // The two checks cover different mistakes. Equal sets mean that no case was left out; the
    // equal total means that none ran in two shards, since a repeated case would vanish in the set
    // but still add one to the sum.
    EXPECT_EQ(sharded, all);
    EXPECT_EQ(total, all.size());
}

TEST(DataCases, AFailureIsReportedAtTheLineOfItsExpectationInEveryFormat) {
    const DataRoot area;
    // The 39 below is the line of the failing expectation in this case's file, so adding or
    // removing lines above it there means changing this test too.
    const std::string name = "pick_spec_three_offline_agents_emits_pick_sorted_by_recency" + data_suffix;
#ifdef _WIN32
    const std::string place = "tests\\cases\\" + name + ".toml:39:1";
#else
    const std::string place = "tests/cases/" + name + ".toml:39:1";
#endif
    // Asks one run for three report files at once, while its standard output keeps the default
    // format that is checked first.
    const Environment environment = area.environment({{"BRIX_STAND_IN_FAULT", "pick-swap-last-two"},
                                                      {"LIVE_SUITE_JUNIT_FILE", area.file("j.xml").string()},
                                                      {"LIVE_SUITE_JSON_FILE", area.file("j.json").string()},
                                                      {"LIVE_SUITE_HTML_FILE", area.file("r.html").string()}});
    const SuiteRun pretty = run_suite(live_suite_exe(), {"--exact", name, "-X", "experimental"}, environment);
    EXPECT_EQ(pretty.status, 101);
    EXPECT_NE(pretty.out.find("thread '" + name + "' failed at " + place + ":\n"), std::string::npos) << pretty.out;
    EXPECT_NE(pretty.out.find("test " + name + " ... FAILED\n"), std::string::npos) << pretty.out;
    for (const char* file : {"j.xml", "j.json", "r.html"}) {
        const std::string text = file_contents(area.file(file));
        EXPECT_NE(text.find(name), std::string::npos) << file << ": " << text;
        // Looks for the end of the place only, as the separators before it differ by platform and
        // a format may escape a backslash.
        EXPECT_NE(text.find(".toml:39:1"), std::string::npos) << file << ": " << text;
    }
    // The same failure again, now with each format on standard output and without the report file
    // variables.
    for (const char* format : {"terse", "json", "junit"}) {
        const SuiteRun run = run_suite(live_suite_exe(), {"--exact", name, "--format", format, "-X", "experimental"},
                                       area.environment({{"BRIX_STAND_IN_FAULT", "pick-swap-last-two"}}));
        EXPECT_EQ(run.status, 101) << format << run.out << run.err;
        EXPECT_NE(run.out.find(".toml:39:1"), std::string::npos) << format << ": " << run.out;
    }
}

TEST(DataCases, AFlakyDataCaseIsRetried) {
    const DataRoot area;
    // The directory is made before the run and lies outside the suite's temporary directory.
    fs::create_directory(area.file("count"));
    const std::string name = "golden_list_empty" + data_suffix;
    const SuiteRun run = run_suite(live_suite_exe(), {"--exact", name, "--retries", "1"},
                                   area.environment({{"BRIX_STAND_IN_FLAKY", "list:1"},
                                                     {"BRIX_STAND_IN_FLAKY_COUNT", area.file("count").string()}}));
    // One retry allows two tries. The failed first try does not turn the exit code to 101, but the
    // result line still has to mark the case as flaky.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("test " + name + " ... ok (flaky, passed on try 2)\n"), std::string::npos) << run.out;
}

TEST(DataCases, TheUpdateModeCreatesTheirMissingGoldenFiles) {
    const DataRoot area;
    const fs::path golden = area.root() / "tests" / "golden" / "live";
    // Removes the files from the copied root only. The three runs that follow depend on their
    // order: refused while the files are missing, then the update, then a normal run on what it
    // wrote.
    fs::remove(golden / "list_empty.stdout");
    fs::remove(golden / "list_empty.exitcode");
    const std::string name = "golden_list_empty" + data_suffix;
    // Without the mode, the missing files stop the run before any case.
    const SuiteRun refused = run_suite(live_suite_exe(), {"--exact", name}, area.environment());
    EXPECT_EQ(refused.status, 101);
    EXPECT_EQ(refused.out, "");
    // The whole text is compared, so both missing files must be reported in one run, ordered by
    // their lines in the case file, 7 before 12.
    EXPECT_EQ(refused.err,
              "error: tests/cases/" + name + ".toml:7:1: no golden file tests/golden/live/list_empty.exitcode for "
              "the stem `list_empty`; create it with LIVE_SUITE_UPDATE_GOLDEN=1 against the real tool, or name a "
              "stem that has one\n"
              "error: tests/cases/" + name + ".toml:12:1: no golden file tests/golden/live/list_empty.stdout for "
              "the stem `list_empty`; create it with LIVE_SUITE_UPDATE_GOLDEN=1 against the real tool, or name a "
              "stem that has one\n");
    const SuiteRun updated =
        run_suite(live_suite_exe(), {"--exact", name}, area.environment({{"LIVE_SUITE_UPDATE_GOLDEN", "1"}}));
    EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
    // The exit code is stored as decimal text with a line feed, and standard output with its tab
    // and line feed intact.
    EXPECT_EQ(file_contents(golden / "list_empty.exitcode"), "0\n");
    EXPECT_EQ(file_contents(golden / "list_empty.stdout"), "AGENT\tSTATUS\n");
    EXPECT_NE(updated.err.find("note: LIVE_SUITE_UPDATE_GOLDEN wrote 2 golden files (tests/golden/live/"
                               "list_empty.exitcode, tests/golden/live/list_empty.stdout)"),
              std::string::npos)
        << updated.err;
    // Runs without the update variable again, so the new files are now read as expectations and
    // have to satisfy the case.
    const SuiteRun after = run_suite(live_suite_exe(), {"--exact", name}, area.environment());
    EXPECT_EQ(after.status, 0) << after.out << after.err;
}

TEST(DataCases, AKeptSandboxEndsWithTheRerunLine) {
    const DataRoot area;
    const std::string name = "fork_no_context_exits_1" + data_suffix;
    const SuiteRun run = run_suite(live_suite_exe(), {"--exact", name},
                                   area.environment({{"BRIX_STAND_IN_FAULT", "fork-exit-2"},
                                                     {"LIVE_SUITE_KEEP_SANDBOX", "1"}}));
    EXPECT_EQ(run.status, 101);
    EXPECT_NE(run.out.find("note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): "), std::string::npos) << run.out;
    // The rerun line has to show the arguments each in single quotes.
    EXPECT_NE(run.out.find("'fork' 'ghost-src' 'ghost-new'"), std::string::npos) << run.out;
    // One case ran and failed, so exactly its sandbox may remain; a second entry would mean that
    // something else was left behind.
    EXPECT_EQ(entries_of(area.tmp()).size(), 1u);
}

} // namespace
} // namespace e2e::case_files_test
