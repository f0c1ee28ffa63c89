// LIVE_SUITE_KEEP_SANDBOX end to end: a failed case keeps its sandbox and
// ends its captured output with a command line that, pasted into sh, reruns
// the tool with the same exit code and output; passing cases keep nothing,
// and without the variable nothing is kept or printed.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/child_run.h"
#include "selftest/e2e/suite_run.h"

namespace e2e::keep_sandbox_test {
namespace {

constexpr const char* kept_prefix = "note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): ";
constexpr const char* rerun_prefix = "note: rerun the tool as the case did, in sh:\n";

struct KeptRun {
    SuiteRun run;
    std::vector<std::string> left_behind;
};

KeptRun run_case(const TempDir& tmp, const std::string& name, const std::string& fault,
                 const std::string& keep) {
    auto environment = temp_dir_environment(tmp.path());
    environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                           {"BRIX_STAND_IN_FAULT", fault},
                                           {"LIVE_SUITE_BACKTRACE", "0"},
                                           {"LIVE_SUITE_KEEP_SANDBOX", keep}});
    KeptRun result;
    result.run = run_suite(live_suite_exe(), {"--exact", name}, environment);
    result.left_behind = entries_of(tmp.path());
    return result;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct KeepSandboxRow {
    const char* label;
    const char* name;
    const char* fault;
    int exit_code;
    std::string stdout_start; // the rerun's stdout starts with this (the whole of it for list)
    bool stdout_whole;
    std::string stderr_bytes;
};

class KeepSandboxRerun : public ::testing::TestWithParam<KeepSandboxRow> {};

TEST_P(KeepSandboxRerun, PrintedCommandRerunsTheToolAsTheCaseDid) {
    const KeepSandboxRow& row = GetParam();
    const TempDir tmp;
    const KeptRun kept = run_case(tmp, row.name, row.fault, "1");
    const std::string& out = kept.run.out;
    EXPECT_EQ(kept.run.status, 101) << out;

    // Exactly the failed case's sandbox is left, and the output names it.
    GTEST_ASSERT_EQ(kept.left_behind.size(), 1u) << out;
    const std::string sandbox = (tmp.path() / kept.left_behind[0]).string();
    const std::string kept_line = std::string(kept_prefix) + sandbox + "\n";
    const std::size_t kept_at = out.find(kept_line);
    ASSERT_NE(kept_at, std::string::npos) << out;

    // The lines close the captured output: after the failure report, then
    // the block's own blank line and the failures list.
    const std::size_t report_at = out.find("thread '" + std::string(row.name) + "' failed at ");
    ASSERT_NE(report_at, std::string::npos) << out;
    EXPECT_LT(report_at, kept_at);
    EXPECT_LT(out.find("note: run with `LIVE_SUITE_BACKTRACE=1`"), kept_at);
    const std::size_t rerun_at = out.find(rerun_prefix, kept_at);
    GTEST_ASSERT_EQ(rerun_at, kept_at + kept_line.size()) << out;
    const std::size_t line_at = rerun_at + std::string(rerun_prefix).size();
    const std::size_t line_end = out.find('\n', line_at);
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_EQ(out.substr(line_end, 13), "\n\n\nfailures:\n") << out;
    const std::string line = out.substr(line_at, line_end - line_at);

    // Pasted into sh, with the suite's own environment (the fault included).
    const selftest::ChildOutput rerun = selftest::run_request(platform::ProcessSpec{
        "/bin/sh", {"-c", line}, {{"BRIX_STAND_IN_FAULT", row.fault}}, std::nullopt});
    EXPECT_EQ(rerun.exit_code, row.exit_code) << line;
    if (row.stdout_whole)
        EXPECT_EQ(rerun.out, row.stdout_start) << line;
    else
        EXPECT_TRUE(rerun.out.starts_with(row.stdout_start)) << rerun.out;
    EXPECT_EQ(rerun.err, row.stderr_bytes) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KeepSandboxRerun,
    ::testing::Values(
        // In the sandbox home: `live list`, exit 1 where 0 was golden.
        KeepSandboxRow{"list", "golden_list_empty", "list-exit-1", 1,
            file_text(source_golden_dir() / "list_empty.stdout"), true, "No live agents.\n"},
        // In the sandbox's repo directory: only there does pick-spec find the
        // three seeded agents and answer with a pick.
        KeepSandboxRow{"pick", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency", "pick-exit-1", 1,
            R"({"kind":"pick","options":[{"label":)", false, ""}),
    [](const ::testing::TestParamInfo<KeepSandboxRow>& info) { return std::string(info.param.label); });

TEST(KeepSandbox, PassingCaseKeepsNothing) {
    const TempDir tmp;
    const KeptRun kept = run_case(tmp, "golden_list_empty", "", "1");
    EXPECT_EQ(kept.run.status, 0) << kept.run.out;
    EXPECT_TRUE(kept.left_behind.empty());
    EXPECT_EQ(kept.run.out.find("note: sandbox kept"), std::string::npos);
}

TEST(KeepSandbox, WithoutTheVariableAFailureKeepsAndPrintsNothing) {
    for (const char* keep : {"", "0"}) {
        const TempDir tmp;
        const KeptRun kept = run_case(tmp, "golden_list_empty", "list-exit-1", keep);
        EXPECT_EQ(kept.run.status, 101);
        EXPECT_TRUE(kept.left_behind.empty()) << "LIVE_SUITE_KEEP_SANDBOX=" << keep;
        // The block ends with the failure report's note, then the blank line.
        EXPECT_NE(kept.run.out.find("display a backtrace\n\n\nfailures:\n"), std::string::npos)
            << kept.run.out;
        EXPECT_EQ(kept.run.out.find("note: sandbox kept"), std::string::npos);
    }
}

} // namespace
}  // namespace e2e::keep_sandbox_test

#endif
