// The detection matrix: the built live-suite run against the stand-in tool in
// each of its fault modes (and against broken tool paths, temporary
// directories and golden files). Each row (detection_matrix_rows.cpp) names
// the specified cases that must fail and the exact failure message each must
// show; every other specified case must pass. The expected messages are
// written out by hand from the cases' wording. A case added to the suite is
// not part of the matrix: it runs, and whatever it does leaves the rows alone.
//
// docs/detection-matrix.md shows the same table for readers, held to it by
// detection_matrix_document_test.cpp.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "selftest/e2e/detection_matrix_rows.h"
#include "selftest/e2e/suite_run.h"

namespace e2e::detection_matrix_test {
namespace {

class DetectionMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(DetectionMatrix, FailsExactlyTheExpectedCasesWithTheirMessages) {
    const Row& row = GetParam();
#ifdef _WIN32
    if (row.posix_only)
        GTEST_SKIP() << "the message quotes a POSIX error";
#endif
    const TempDir work;
    const RowRun run = run_row(row, work.path());
    const fs::path& suite_tmp = run.suite_tmp;
    const fs::path& golden = run.golden;
    SCOPED_TRACE("suite output:\n" + run.out + run.err);
    const Report report = parse_report(run.out);

    // Every case ran; of the specified ones, exactly the expected ones failed.
    std::set<std::string> ran, failed, failed_listed, expected_failed;
    for (const auto& [name, result] : report.results) {
        ran.insert(name);
        if (result != "FAILED") {
            EXPECT_EQ(result, "ok") << name;
        } else if (run_failure_texts().contains(name)) {
            failed.insert(name);
        }
    }
    for (const auto& name : report.failures_list)
        if (run_failure_texts().contains(name))
            failed_listed.insert(name);
    for (const auto& [name, message] : row.failures)
        expected_failed.insert(name);
    EXPECT_EQ(ran, std::set<std::string>(registered_cases().begin(), registered_cases().end()));
    for (const auto& [name, text] : run_failure_texts())
        EXPECT_TRUE(ran.contains(name)) << name << " did not run";
    EXPECT_EQ(failed, expected_failed);
    EXPECT_EQ(failed_listed, expected_failed);
    EXPECT_EQ(run.status, report.failures_list.empty() ? 0 : 101);

    const std::string golden_prefix = (golden / "").string();
    std::size_t specified_messages = 0;
    for (const auto& [name, message] : report.messages)
        specified_messages += run_failure_texts().contains(name) ? 1 : 0;
    for (const auto& [name, message] : row.failures) {
        const auto found = report.messages.find(name);
        ASSERT_NE(found, report.messages.end()) << "no failure block for " << name;
        EXPECT_EQ(found->second, replace_all(message, golden_mark, golden_prefix)) << name;
    }
    EXPECT_EQ(specified_messages, row.failures.size());

    // Every sandbox is gone, passed or failed.
    EXPECT_EQ(entries_of(suite_tmp), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, DetectionMatrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
}  // namespace e2e::detection_matrix_test
