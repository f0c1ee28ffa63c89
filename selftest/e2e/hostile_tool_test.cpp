// The hostile-tool table: the built live-suite run against the stand-in in
// modes that attack the suite itself (a crash, floods, a tool that reads its
// input, deep data, locked directories, FIFOs, links out of the sandbox, many
// files). Each row checks that the suite ends with 0 or 101 and never by a
// signal, which cases fail with which message, that its private temporary
// directory is left empty, that nothing outside it was touched, and that the
// run ended within a generous bound (it did not hang).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "selftest/e2e/suite_run.h"
#include "selftest/specified_cases.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace e2e::hostile_tool_test {
namespace {

// A bound that catches a hang, not a speed target: the sanitizers' checks
// make capturing the floods several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds run_time_bound{180};
#else
constexpr std::chrono::seconds run_time_bound{60};
#endif

using Failures = std::map<std::string, std::string>; // case name -> exact message

constexpr int nobody = 65534;

struct HostileRow {
    std::string name;
    std::string mode; // BRIX_STAND_IN_FAULT
    Failures failures;
    bool unprivileged = false; // run the suite as an ordinary user
    bool posix_only = false;
};

void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

std::vector<HostileRow> hostile_rows() {
    return {
        // Under Wine an unhandled exception starts the debugger unless the
        // prefix turns it off; the row runs on POSIX.
        {"crash_by_signal", "crash-by-signal",
         {{"golden_list_empty", eq("exit code mismatch for list_empty", "-1", "0")}},
         false,
         true},
        // Under Wine the flood did not end within minutes: POSIX for now.
        {"flood_both_streams", "flood-both-streams", {}, false, true},
        {"reads_stdin", "read-stdin", {}},
        // '{"kind":"auto","id":' is 20 bytes; the arrays open levels 2, 3, ...
        {"deep_reply", "deep-reply",
         {{"pick_spec_one_offline_agent_emits_auto",
           R"(valid JSON on auto: JsonError { message: "nesting deeper than 512 levels", line: 1, column: 532 })"}}},
        // Under Wine these take minutes (every call walks the whole path):
        // POSIX for now.
        {"deep_tree", "deep-tree", {}, false, true},
        {"many_files", "many-files", {}, false, true},
        {"locked_directories", "locked-directories", {}, true, true},
        {"context_fifo", "context-fifo",
         {{"golden_context_save",
           R"(unexpected error: Error { kind: InvalidInput, message: "not a regular file: a FIFO" })"}},
         false, true},
        {"links_to_canary", "links-to-canary", {}, true, true},
        {"links_to_canary_as_root", "links-to-canary", {}, false, true},
        {"home_swapped_for_link", "home-swapped-for-link", {}, false, true},
    };
}

class HostileTool : public ::testing::TestWithParam<HostileRow> {};

// The canary: files outside the sandbox that no run may change.
void make_canary(const fs::path& dir) {
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "keep", std::ios::binary) << "keep";
    std::ofstream(dir / "sub" / "keep2", std::ios::binary) << "keep2";
}

TEST_P(HostileTool, SuiteEndsWithItsReportAndLeavesNothing) {
    const HostileRow& row = GetParam();
#ifdef _WIN32
    if (row.posix_only)
        GTEST_SKIP() << "needs POSIX file kinds, permissions or links";
#endif
    const selftest::FastTempDir work;
    const fs::path suite_tmp = work.path() / "tmp";
    fs::create_directory(suite_tmp);
    const fs::path canary = work.path() / "canary";
    make_canary(canary);

    std::string exe = live_suite_exe();
    std::vector<std::string> arguments;
#ifndef _WIN32
    if (row.unprivileged && ::geteuid() == 0) {
        // Root may change any directory, which hides what an ordinary user
        // meets: run the suite as nobody in a directory nobody owns.
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv: cannot drop privileges";
        if (const std::string unreachable = unreachable_by(nobody); !unreachable.empty())
            GTEST_SKIP() << unreachable;
        fs::permissions(work.path(), fs::perms::owner_all | fs::perms::others_exec);
        GTEST_ASSERT_EQ(::chown(suite_tmp.c_str(), nobody, nobody), 0);
        arguments = {"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody),
                     "--clear-groups", "--", exe};
        exe = "/usr/bin/setpriv";
    }
#endif

    arguments = with_specified(arguments); // the modes aim at specified cases
    auto environment = temp_dir_environment(suite_tmp);
    environment.insert(environment.end(), {
                                              {"BRIX_BINARY", stand_in_exe()},
                                              {"BRIX_STAND_IN_FAULT", row.mode},
                                              {"BRIX_STAND_IN_CANARY", canary.string()},
                                              {"LIVE_SUITE_BACKTRACE", "0"},
                                          });
    const auto started = std::chrono::steady_clock::now();
    const SuiteRun run = run_suite(exe, arguments, environment);
    const auto took = std::chrono::steady_clock::now() - started;
    SCOPED_TRACE("suite output:\n" + run.out.substr(0, 20000) + run.err.substr(0, 20000));

    EXPECT_TRUE(run.status == 0 || run.status == 101) << "status " << run.status;
    EXPECT_EQ(run.status, row.failures.empty() ? 0 : 101);
    EXPECT_LT(took, run_time_bound) << "the run did not end in time";

    const Report report = parse_report(run.out);
    EXPECT_EQ(report.results.size(), specified::case_names.size());
    std::set<std::string> failed, expected_failed;
    for (const auto& [name, result] : report.results)
        if (result != "ok")
            failed.insert(name);
    for (const auto& [name, message] : row.failures)
        expected_failed.insert(name);
    EXPECT_EQ(failed, expected_failed);
    for (const auto& [name, message] : row.failures) {
        const auto found = report.messages.find(name);
        ASSERT_NE(found, report.messages.end()) << "no failure block for " << name;
        EXPECT_EQ(found->second, message) << name;
    }

    // Every sandbox is gone, and nothing outside them was touched.
    EXPECT_EQ(entries_of(suite_tmp), std::vector<std::string>{});
    EXPECT_EQ(file_contents(canary / "keep"), "keep");
    EXPECT_EQ(file_contents(canary / "sub" / "keep2"), "keep2");
    std::set<std::string> canary_entries;
    for (const auto& name : entries_of(canary))
        canary_entries.insert(name);
    EXPECT_EQ(canary_entries, (std::set<std::string>{"keep", "sub"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileTool, ::testing::ValuesIn(hostile_rows()),
                         [](const ::testing::TestParamInfo<HostileRow>& info) { return info.param.name; });

#ifndef _WIN32
// Four cases capture 16 MiB on each stream at once: their blocks grow, move
// and give their addresses to one another (in the thread tree, any report
// of the sanitizer ends the suite with a signal and fails this test).
TEST(HostileTool, SeveralCasesCaptureLargeOutputsAtOnce) {
    const TempDir work;
    const fs::path tool = work.path() / "flood";
    std::ofstream(tool) << "#!/bin/sh\nhead -c 16777216 /dev/zero &\nhead -c 16777216 /dev/zero >&2\nwait\nexit 3\n";
    fs::permissions(tool, fs::perms::owner_all);
    const fs::path suite_tmp = work.path() / "tmp";
    fs::create_directory(suite_tmp);
    auto environment = temp_dir_environment(suite_tmp);
    environment.insert(environment.end(), {{"BRIX_BINARY", tool.string()}, {"LIVE_SUITE_BACKTRACE", "0"}});
    const std::vector<std::string> cases = {"golden_context_save", "golden_list_empty", "golden_list_psyches_empty",
                                            "golden_unknown_cmd"};
    std::vector<std::string> arguments = {"--test-threads", "4", "--exact"};
    arguments.insert(arguments.end(), cases.begin(), cases.end());
    const SuiteRun run = run_suite(live_suite_exe(), arguments, environment);
    SCOPED_TRACE("suite output:\n" + run.out.substr(0, 20000) + run.err.substr(0, 20000));
    EXPECT_EQ(run.status, 101);
    const Report report = parse_report(run.out);
    EXPECT_EQ(report.failures_list, cases);
    for (const auto& name : cases) {
        const auto found = report.messages.find(name);
        ASSERT_NE(found, report.messages.end()) << name;
        EXPECT_NE(found->second.find("\n  left: 3\n"), std::string::npos) << name << ": " << found->second;
    }
    EXPECT_EQ(entries_of(suite_tmp), std::vector<std::string>{});
}
#endif

} // namespace
}  // namespace e2e::hostile_tool_test
