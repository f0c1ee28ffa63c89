// The exhaustion table: the built live-suite run against the stand-in on a
// machine that runs short (few descriptors, few processes for an ordinary
// user, a full file system, one out of inodes, closed standard input and
// error). Each row checks that the suite ends with 0 or 101 (never by a
// signal), that every failed case says why, and that its private temporary
// directory holds nothing of the run's afterwards. LIVE_SUITE_EXHAUSTION_RUNS
// repeats each row (leaks show in some runs only; 5 without it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "selftest/e2e/suite_run.h"

namespace e2e::exhaustion_test {
namespace {

// The ordinary user of the few-processes row. Its process limit counts every
// process of that user on the machine, so it is a user no other test runs as
// (they use nobody, 65534, often at the same time): otherwise the suite itself
// could not even be started now and then.
constexpr int limited_user = 65533;

enum class Needs { nothing, ordinary_user, private_tmpfs, descriptors_for_sanitizer };

struct Row {
    std::string name;
    Needs needs;
    // A shell script run with SUITE (the suite), T (its TMPDIR) and W (a
    // directory for results) set. It runs the suite as the row wants and
    // ends with its status; with a tmpfs, it also writes what is left in T
    // to $W/left (the mount goes with the script's mount namespace).
    std::string script;
    // Entries that are not the run's: the row's own filler files.
    std::string filler_prefix;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Mounts a tmpfs on T with `options` in a mount namespace of its own, runs
// `fill` and then the suite, and lists what is left in T.
std::string on_tmpfs(const std::string& options, const std::string& fill) {
    return "exec unshare -m sh -c 'mount -t tmpfs -o " + options + " tmpfs \"$T\" || exit 90; " + fill +
           "; \"$SUITE\" --test-threads 4; s=$?; ls -A \"$T\" > \"$W/left\"; exit $s'";
}

std::vector<Row> rows() {
    return {
        {"few_descriptors", Needs::descriptors_for_sanitizer, "exec prlimit --nofile=24 -- \"$SUITE\" --test-threads \"$CASES\"", ""},
        {"few_processes_as_ordinary_user", Needs::ordinary_user,
         "exec prlimit --nproc=6 -- setpriv --reuid=" + std::to_string(limited_user) +
             " --regid=" + std::to_string(limited_user) + " --clear-groups -- "
         "\"$SUITE\" --test-threads 8",
         ""},
        {"full_file_system", Needs::private_tmpfs,
         on_tmpfs("size=256k", "dd if=/dev/zero of=\"$T/filler\" bs=4k 2>/dev/null"), "filler"},
        {"out_of_inodes", Needs::private_tmpfs,
         on_tmpfs("size=4m,nr_inodes=48", "i=0; while true > \"$T/filler$i\"; do i=$((i+1)); done 2>/dev/null"),
         "filler"},
        {"closed_standard_input_and_error", Needs::nothing, "exec \"$SUITE\" --test-threads 4 <&- 2>&-", ""},
    };
}

int repetitions() {
    const char* text = std::getenv("LIVE_SUITE_EXHAUSTION_RUNS");
    const int wanted = text ? std::atoi(text) : 0;
    return wanted > 0 ? wanted : 5;
}

// Why the row cannot run here, or empty when it can.
std::string missing(Needs needs, const fs::path& work) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour sanitizer checks an object's dynamic type by
    // writing its vtable into a pipe of its own; with no descriptor left it
    // reports every thrown failure as an invalid vptr.
    if (needs == Needs::descriptors_for_sanitizer)
        return "the sanitizer's own type check needs descriptors that this row takes away";
#endif
    if (needs == Needs::ordinary_user &&
        (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0))
        return "needs root and setpriv to run the suite as an ordinary user";
    if (needs == Needs::private_tmpfs) {
        const fs::path probe = work / "probe";
        fs::create_directory(probe);
        const SuiteRun run = run_suite("/bin/sh", {"-c", "unshare -m mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh",
                                                   probe.string()},
                                       {});
        if (run.status != 0)
            return "cannot mount a tmpfs in a private mount namespace here: " + run.err;
    }
    return {};
}

class Exhaustion : public ::testing::TestWithParam<Row> {};

TEST_P(Exhaustion, EndsWithAReportAndLeavesNothingBehind) {
    const Row& row = GetParam();
    const selftest::TempDir work;
    if (const std::string why = missing(row.needs, work.path()); !why.empty())
        GTEST_SKIP() << why;
    // Reachable for the ordinary user: the suite and its tool are read and
    // started by the limited user in that row.
    fs::permissions(work.path(), fs::perms::owner_all | fs::perms::others_exec);
    for (int run_number = 1; run_number <= repetitions(); ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const fs::path suite_tmp = work.path() / ("tmp" + std::to_string(run_number));
        fs::create_directory(suite_tmp);
        if (row.needs == Needs::ordinary_user) {
            GTEST_ASSERT_EQ(::chown(suite_tmp.c_str(), limited_user, limited_user), 0);
        }
        auto environment = temp_dir_environment(suite_tmp);
        environment.insert(environment.end(), {{"SUITE", live_suite_exe()},
                                               {"CASES", std::to_string(registered_cases().size())},
                                               {"T", suite_tmp.string()},
                                               {"W", work.path().string()},
                                               {"BRIX_BINARY", stand_in_exe()},
                                               {"LIVE_SUITE_BACKTRACE", "0"}});
        const SuiteRun run = run_suite("/bin/sh", {"-c", row.script}, environment);
        SCOPED_TRACE("suite output:\n" + run.out.substr(0, 20000) + run.err.substr(0, 20000));

        ASSERT_NE(run.status, 90) << "the tmpfs could not be mounted";
        EXPECT_TRUE(run.status == 0 || run.status == 101) << "status " << run.status;
        const Report report = parse_report(run.out);
        EXPECT_EQ(report.results.size(), registered_cases().size());
        for (const auto& [name, result] : report.results)
            if (result != "ok") {
                EXPECT_EQ(result, "FAILED") << name;
                EXPECT_NE(report.messages.count(name) ? report.messages.at(name) : "", "") << name << " failed without a message";
            }

        std::vector<std::string> left;
        if (row.needs == Needs::private_tmpfs) {
            for (const std::string& name : lines_of(file_contents(work.path() / "left")))
                if (name.rfind(row.filler_prefix, 0) != 0) left.push_back(name);
        } else {
            left = entries_of(suite_tmp);
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << "left behind in the temporary directory";
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Exhaustion, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

} // namespace
}  // namespace e2e::exhaustion_test
