// LIVE_SUITE_UPDATE_GOLDEN end to end, through the built suite and the
// stand-in: the golden directory of a private copy of the project tree
// (tests/golden/live below a temporary directory) is renewed exactly where the
// tool's output differs or a file is missing, byte for byte; everything else
// keeps its bytes and modification time; a file that cannot be written fails
// its case; an interrupt leaves the old file; without the variable nothing
// is ever written.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "selftest/e2e/suite_run.h"
#include "selftest/specified_cases.h"

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A namespace of its own: the test programs are compiled in unity batches.
namespace e2e::golden_update {
namespace {

using namespace std::chrono_literals;

const std::string note_prefix = "note: golden file written (LIVE_SUITE_UPDATE_GOLDEN): ";
const std::string none_written = "note: LIVE_SUITE_UPDATE_GOLDEN wrote 0 golden files\n";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// What a directory holds: each entry's bytes and modification time.
struct Entry {
    std::string bytes;
    fs::file_time_type time;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

void PrintTo(const Entry& entry, std::ostream* os) {
    *os << ::testing::PrintToString(entry.bytes) << " at " << entry.time.time_since_epoch().count();
}

Snapshot snapshot(const fs::path& dir) {
    Snapshot entries;
    for (const auto& name : entries_of(dir))
        entries[name] = {file_bytes(dir / name), fs::last_write_time(dir / name)};
    return entries;
}

// A private project tree with a copy of the golden files, all dated in the
// past, and a directory for the suite's sandboxes.
class Tree {
public:
    Tree() {
        fs::create_directories(golden().parent_path());
        fs::copy(source_golden_dir(), golden(), fs::copy_options::recursive);
        fs::create_directory(tmp());
        age_all();
    }
    fs::path golden() const { return work_.path() / "tests" / "golden" / "live"; }
    fs::path tmp() const { return work_.path() / "tmp"; }
    const fs::path& root() const { return work_.path(); }
    // Dates every golden file a day back, so a rewrite always shows.
    void age_all() const {
        for (const auto& name : entries_of(golden()))
            fs::last_write_time(golden() / name, fs::file_time_type::clock::now() - 24h);
    }

private:
    TempDir work_;
};

std::vector<std::pair<std::string, std::string>> suite_environment(const Tree& tree, const std::string& fault,
                                                                   const std::string& update) {
    auto environment = temp_dir_environment(tree.tmp());
    environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                           {"BRIX_STAND_IN_FAULT", fault},
                                           {"LIVE_SUITE_GOLDEN_DIR", tree.golden().string()},
                                           {"LIVE_SUITE_BACKTRACE", "0"},
                                           {"LIVE_SUITE_UPDATE_GOLDEN", update}});
    return environment;
}

SuiteRun run(const Tree& tree, const std::string& fault, const std::string& update,
             const std::vector<std::string>& arguments = {"--show-output"}) {
    return run_suite(live_suite_seams_exe(), arguments, suite_environment(tree, fault, update));
}

std::set<std::string> failed_cases(const Report& report) {
    std::set<std::string> failed;
    for (const auto& [name, result] : report.results)
        if (result != "ok")
            failed.insert(name);
    return failed;
}

// ---- renewal -------------------------------------------------------------------

struct Row {
    std::string name;
    std::string fault;                                 // BRIX_STAND_IN_FAULT
    std::function<void(const fs::path&)> edit;         // on the golden copy, before the run
    std::map<std::string, std::string> renewed;        // file -> its bytes after the run
    std::string last_line;                             // the run's last line on standard error
    std::set<std::string> failed = {};                 // cases that still fail
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::vector<Row> rows() {
    const auto set = [](std::string file, std::string bytes) {
        return [file, bytes](const fs::path& golden) { write_bytes(golden / file, bytes); };
    };
    return {
        // The good tool: nothing to renew, every case passed.
        {"good_tool", "", nullptr, {}, none_written},
        // The listing gained a column since the golden file was written.
        {"extra_column", "", set("list_empty.stdout", "AGENT\n"),
         {{"list_empty.stdout", "AGENT\tSTATUS\n"}},
         "note: LIVE_SUITE_UPDATE_GOLDEN wrote 1 golden file (tests/golden/live/list_empty.stdout); "
         "review with: git diff tests/golden\n"},
        {"crlf", "list-crlf", nullptr, {{"list_empty.stdout", "AGENT\tSTATUS\r\n"}},
         "note: LIVE_SUITE_UPDATE_GOLDEN wrote 1 golden file (tests/golden/live/list_empty.stdout); "
         "review with: git diff tests/golden\n"},
        {"no_final_line_feed", "list-no-final-newline", nullptr, {{"list_empty.stdout", "AGENT\tSTATUS"}},
         "note: LIVE_SUITE_UPDATE_GOLDEN wrote 1 golden file (tests/golden/live/list_empty.stdout); "
         "review with: git diff tests/golden\n"},
        {"exit_code", "list-psyches-exit-1", nullptr, {{"list_psyches_empty.exitcode", "1\n"}},
         "note: LIVE_SUITE_UPDATE_GOLDEN wrote 1 golden file (tests/golden/live/list_psyches_empty.exitcode); "
         "review with: git diff tests/golden\n"},
        {"exit_code_to_zero", "pulse-wait-exit-0", nullptr, {{"pulse_wait_too_short.exitcode", "0\n"}},
         "note: LIVE_SUITE_UPDATE_GOLDEN wrote 1 golden file (tests/golden/live/pulse_wait_too_short.exitcode); "
         "review with: git diff tests/golden\n"},
        // Both files of one stem, and one of another case, at once.
        {"missing_files_created", "",
         [](const fs::path& golden) {
             fs::remove(golden / "list_empty.stdout");
             fs::remove(golden / "list_empty.exitcode");
             fs::remove(golden / "context_save.exitcode");
         },
         {{"list_empty.stdout", "AGENT\tSTATUS\n"}, {"list_empty.exitcode", "0\n"}, {"context_save.exitcode", "0\n"}},
         "note: LIVE_SUITE_UPDATE_GOLDEN wrote 3 golden files (tests/golden/live/context_save.exitcode, "
         "tests/golden/live/list_empty.exitcode, tests/golden/live/list_empty.stdout); "
         "review with: git diff tests/golden\n"},
        {"unparsable_exit_code", "", set("clear_psyche_none.exitcode", "zero\n"),
         {{"clear_psyche_none.exitcode", "0\n"}},
         "note: LIVE_SUITE_UPDATE_GOLDEN wrote 1 golden file (tests/golden/live/clear_psyche_none.exitcode); "
         "review with: git diff tests/golden\n"},
        // The same value spelt otherwise is the same content: left alone.
        {"same_value_kept", "", set("list_empty.exitcode", "+0\r\n"), {}, none_written},
        // The tool is wrong elsewhere: the case still fails, nothing is written.
        {"other_check_fails", "list-lowercase-message", nullptr, {}, none_written, {"golden_list_empty"}},
    };
}

class GoldenUpdate : public ::testing::TestWithParam<Row> {};

TEST_P(GoldenUpdate, RenewsExactlyTheDifferingFilesThenAPlainRunPasses) {
    const Row& row = GetParam();
    const Tree tree;
    if (row.edit) {
        row.edit(tree.golden());
        tree.age_all();
    }
    const Snapshot before = snapshot(tree.golden());

    // The faults aim at specified cases: the other cases are left out.
    const SuiteRun updated = run(tree, row.fault, "1", with_specified({"--show-output"}));
    SCOPED_TRACE("suite output:\n" + updated.out + updated.err);
    const Report report = parse_report(updated.out);
    EXPECT_EQ(report.results.size(), specified::case_names.size());
    EXPECT_EQ(failed_cases(report), row.failed);
    EXPECT_EQ(updated.status, row.failed.empty() ? 0 : 101);
    EXPECT_TRUE(updated.err.ends_with(row.last_line)) << updated.err;

    // Exactly the renewed files changed; every other one kept bytes and time.
    const Snapshot after = snapshot(tree.golden());
    Snapshot expected = before;
    for (const auto& [file, bytes] : row.renewed) {
        expected[file].bytes = bytes;
        ASSERT_TRUE(after.count(file)) << file;
        expected[file].time = after.at(file).time;
        EXPECT_GT(after.at(file).time, fs::file_time_type::clock::now() - 1h) << file;
        EXPECT_NE(updated.out.find(note_prefix + "tests/golden/live/" + file + "\n"), std::string::npos)
            << file;
    }
    EXPECT_EQ(after, expected);
    if (row.renewed.empty()) {
        EXPECT_EQ(updated.out.find(note_prefix), std::string::npos);
    }
    EXPECT_EQ(entries_of(tree.tmp()), std::vector<std::string>{});

    // The renewed files are what the tool prints now: a plain run agrees.
    const SuiteRun plain = run(tree, row.fault, "", with_specified({"--show-output"}));
    EXPECT_EQ(failed_cases(parse_report(plain.out)), row.failed) << plain.out;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(snapshot(tree.golden()), after);
}

INSTANTIATE_TEST_SUITE_P(Rows, GoldenUpdate, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// ---- golden files no case reads --------------------------------------------------

// Files left by a case that is gone: a full update run names each, keeps them,
// and says what to do; a filtered run, a run with a failed case and a run
// without the update mode say nothing of them.
TEST(GoldenUpdateUnread, AFullRunNamesTheFilesNoCaseReads) {
    const Tree tree;
    write_bytes(tree.golden() / "list_all_stopped.stdout", "AGENT\tSTATUS\n");
    write_bytes(tree.golden() / "list_all_stopped.exitcode", "0\n");
    const std::string unread_lines =
        "note: no case reads the golden file tests/golden/live/list_all_stopped.exitcode; if no case needs it "
        "any more, remove it: git rm tests/golden/live/list_all_stopped.exitcode\n"
        "note: no case reads the golden file tests/golden/live/list_all_stopped.stdout; if no case needs it "
        "any more, remove it: git rm tests/golden/live/list_all_stopped.stdout\n";
    const Snapshot before = snapshot(tree.golden());

    const SuiteRun full = run(tree, "", "1", {});
    EXPECT_EQ(full.status, 0) << full.out;
    EXPECT_EQ(full.err, none_written + unread_lines);

    // After the count of the files written.
    write_bytes(tree.golden() / "list_empty.stdout", "AGENT\n");
    const SuiteRun renewing = run(tree, "", "1", {});
    EXPECT_EQ(renewing.status, 0) << renewing.out;
    EXPECT_EQ(renewing.err.substr(renewing.err.find("note: LIVE_SUITE_UPDATE_GOLDEN wrote")),
              "note: LIVE_SUITE_UPDATE_GOLDEN wrote 1 golden file (tests/golden/live/list_empty.stdout); "
              "review with: git diff tests/golden\n" +
                  unread_lines);

    const SuiteRun filtered = run(tree, "", "1", {"golden"});
    EXPECT_EQ(filtered.status, 0) << filtered.out;
    EXPECT_EQ(filtered.err, none_written);

    const SuiteRun failing = run(tree, "pulse-wait-words-on-stdout", "1", {});
    EXPECT_EQ(failing.status, 101) << failing.out;
    EXPECT_EQ(failing.err, none_written);

    const SuiteRun plain = run(tree, "", "", {});
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(plain.err, "");

    // Nothing is deleted, nor touched.
    const Snapshot after = snapshot(tree.golden());
    EXPECT_EQ(after.at("list_all_stopped.stdout"), before.at("list_all_stopped.stdout"));
    EXPECT_EQ(after.at("list_all_stopped.exitcode"), before.at("list_all_stopped.exitcode"));
}

// The report on standard output is the one a plain run writes.
TEST(GoldenUpdateReport, AgainstTheGoodToolTheReportIsThePlainOne) {
    const Tree tree;
    const SuiteRun updated = run(tree, "", "1", {});
    const SuiteRun plain = run(tree, "", "", {});
    const auto without_time = [](const std::string& out) {
        return out.substr(0, out.find("; finished in "));
    };
    const Report report = parse_report(updated.out);
    EXPECT_EQ(report.summary_line.substr(0, report.summary_line.find("; finished in ")),
              "test result: ok. " + summary_counts(registered_cases().size(), 0));
    EXPECT_EQ(report.results, parse_report(plain.out).results);
    EXPECT_EQ(without_time(updated.out).size(), without_time(plain.out).size());
    EXPECT_EQ(updated.err, none_written);
}

// ---- when the mode does nothing ----------------------------------------------------

TEST(GoldenUpdateOff, AFailingRunWritesNothingAlsoForAMissingFile) {
    for (const std::string update : {"", "0"}) {
        for (const bool missing : {false, true}) {
            SCOPED_TRACE("LIVE_SUITE_UPDATE_GOLDEN='" + update + "', missing " + std::to_string(missing));
            const Tree tree;
            if (missing) {
                fs::remove(tree.golden() / "list_empty.stdout");
                fs::remove(tree.golden() / "context_save.exitcode");
            }
            const Snapshot before = snapshot(tree.golden());
            const SuiteRun plain = run(tree, "list-crlf", update, with_specified({}));
            EXPECT_EQ(plain.status, 101);
            const std::set<std::string> expected =
                missing ? std::set<std::string>{"golden_context_save", "golden_list_empty"}
                        : std::set<std::string>{"golden_list_empty"};
            EXPECT_EQ(failed_cases(parse_report(plain.out)), expected) << plain.out;
            EXPECT_EQ(snapshot(tree.golden()), before);
            EXPECT_EQ(plain.err, "");
        }
    }
}

TEST(GoldenUpdateOff, ListingOrNoGoldenCaseLeavesNoLine) {
    const Tree tree;
    fs::remove(tree.golden() / "list_empty.stdout");
    const Snapshot before = snapshot(tree.golden());
    const SuiteRun listed = run(tree, "list-crlf", "1", {"--list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    const SuiteRun others = run(tree, "list-crlf", "1", {"pick_spec", "fork"});
    EXPECT_EQ(others.status, 0) << others.out;
    EXPECT_EQ(others.err, "");
    EXPECT_EQ(snapshot(tree.golden()), before);
}

// ---- files that cannot be written ------------------------------------------------

struct Locked {
    std::string name;
    bool lock_directory;  // else the file itself is read-only
    bool missing;         // the file is not there at all
};

void PrintTo(const Locked& row, std::ostream* os) { *os << row.name; }

class GoldenUpdateLocked : public ::testing::TestWithParam<Locked> {};

TEST_P(GoldenUpdateLocked, TheCaseFailsNamingTheFileAndNothingChanges) {
    const Locked& row = GetParam();
    const Tree tree;
    const fs::path target = tree.golden() / "list_empty.stdout";
    if (row.missing)
        fs::remove(target);
    std::string exe = live_suite_seams_exe();
    std::vector<std::string> arguments;
#ifdef _WIN32
    if (row.lock_directory)
        GTEST_SKIP() << "a read-only directory on Windows still takes new files";
    fs::permissions(target, fs::perms::owner_read);
#else
    constexpr int nobody = 65534;
    if (::geteuid() == 0) {
        // Root writes anywhere, which hides the fault: run the suite as nobody,
        // the owner of the copy, which it makes read-only.
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv: cannot drop privileges";
        if (const std::string unreachable = unreachable_by(nobody); !unreachable.empty())
            GTEST_SKIP() << unreachable;
        fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::others_exec);
        for (const fs::path& path : {tree.tmp(), tree.golden()})
            GTEST_ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
        for (const auto& name : entries_of(tree.golden()))
            GTEST_ASSERT_EQ(::chown((tree.golden() / name).c_str(), nobody, nobody), 0);
        arguments = {"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody),
                     "--clear-groups", "--", exe};
        exe = "/usr/bin/setpriv";
    }
    if (row.lock_directory)
        fs::permissions(tree.golden(), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    else
        fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif
    const Snapshot before = snapshot(tree.golden());
    const SuiteRun locked = run_suite(exe, with_specified(arguments), suite_environment(tree, "list-crlf", "1"));
    SCOPED_TRACE("suite output:\n" + locked.out + locked.err);
    const Report report = parse_report(locked.out);
    EXPECT_EQ(report.results.size(), specified::case_names.size());
    EXPECT_EQ(failed_cases(report), std::set<std::string>{"golden_list_empty"});
    EXPECT_EQ(locked.status, 101);
    const std::string& message = report.messages.at("golden_list_empty");
#ifdef _WIN32
    // The system's text for the error differs between Windows and Wine.
    EXPECT_TRUE(message.starts_with("Failed to write " + target.string() + ": ")) << message;
    EXPECT_TRUE(message.ends_with(" (os error 5)")) << message;
#else
    EXPECT_EQ(message, "Failed to write " + target.string() + ": Permission denied (os error 13)");
#endif
    EXPECT_EQ(snapshot(tree.golden()), before);
    EXPECT_EQ(locked.err, none_written);
    // Writable again, so that the copy can be removed everywhere.
    fs::permissions(tree.golden(), fs::perms::owner_all, fs::perm_options::add);
    if (!row.missing)
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(Rows, GoldenUpdateLocked,
                         ::testing::Values(Locked{"read_only_file", false, false},
                                           Locked{"read_only_directory", true, false},
                                           Locked{"read_only_directory_missing_file", true, true}),
                         [](const ::testing::TestParamInfo<Locked>& info) { return info.param.name; });

#ifndef _WIN32

// ---- links and interrupts -----------------------------------------------------------

TEST(GoldenUpdateLink, ALinkAtTheFilesPlaceIsReplacedNotWrittenThrough) {
    const Tree tree;
    const fs::path outside = tree.root() / "outside.stdout";
    fs::rename(tree.golden() / "list_empty.stdout", outside);
    fs::create_symlink(outside, tree.golden() / "list_empty.stdout");
    const SuiteRun updated = run(tree, "list-crlf", "1", with_specified({"--show-output"}));
    EXPECT_EQ(updated.status, 0) << updated.out;
    EXPECT_FALSE(fs::is_symlink(tree.golden() / "list_empty.stdout"));
    EXPECT_EQ(file_bytes(tree.golden() / "list_empty.stdout"), "AGENT\tSTATUS\r\n");
    EXPECT_EQ(file_bytes(outside), "AGENT\tSTATUS\n");
}

// Starts the suite, waits until the file `marker` appears, sends SIGINT and
// answers the wait status.
int interrupted_while_writing(const Tree& tree, const fs::path& marker) {
    auto variables = suite_environment(tree, "list-crlf", "1");
    variables.push_back({"LIVE_SUITE_GOLDEN_WRITE_HOLD", marker.string()});
    const pid_t pid = spawn_suite(live_suite_seams_exe(), {"--exact", "golden_list_empty"}, variables,
                                  marker.parent_path() / "output", SIGINT);
    if (pid < 0)
        return -1;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(marker)) << "the suite never reached the write";
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(GoldenUpdateInterrupt, AnInterruptMidWriteLeavesTheOldFileAndNoTemporary) {
    const Tree tree;
    const TempDir scratch;
    const fs::path marker = scratch.path() / "holding";
    const Snapshot before = snapshot(tree.golden());
    const int status = interrupted_while_writing(tree, marker);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    // The marker names the temporary file, half written when the signal came.
    const fs::path temporary = file_bytes(marker);
    EXPECT_EQ(temporary.parent_path(), tree.golden());
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(snapshot(tree.golden()), before);
    EXPECT_EQ(entries_of(tree.tmp()), std::vector<std::string>{});
}

#endif

} // namespace
} // namespace e2e::golden_update
