// The places canary end to end: the built live-suite runs the stand-in in its
// mode `places-canary`, which writes a marker into every per-user place its
// environment names and into its working directory, and tries the terminal.
// Every marker must land where the table below says, inside the case's own
// home, and go with it; the places the suite's own environment names (a fake
// profile of the test's) stay byte for byte as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "selftest/e2e/detection_matrix_rows.h"
#include "selftest/e2e/suite_run.h"
#include "tests/fixture/tool_places.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace e2e::places_canary_test {
namespace {

// Where each place's marker must land, inside the case's home.
const std::map<std::string, std::string>& marker_places() {
    static const std::map<std::string, std::string> places = {
        {"HOME", ""},
        {"USERPROFILE", ""},
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"},
        {"APPDATA", "AppData/Roaming"},
        {"LOCALAPPDATA", "AppData/Local"},
        {"TMPDIR", "tmp"},
        {"TEMP", "tmp"},
        {"TMP", "tmp"},
    };
    return places;
}

// The places of the user's profile the test fakes for the suite: every one
// the tool gets but the temporary directory, which is the suite's own.
std::vector<std::string> profile_variables() {
    std::vector<std::string> names;
    for (const auto& place : live::tool_places)
        if (place.variable.find("TMP") == std::string_view::npos && place.variable != "TEMP")
            names.emplace_back(place.variable);
    return names;
}

// Every file below `dir` with its bytes, by path relative to it.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files[fs::relative(entry.path(), dir).generic_string()] =
            entry.is_regular_file() ? file_contents(entry.path()) : std::string("<directory>");
    return files;
}

fs::path normal(const std::string& path) { return fs::path(path).lexically_normal(); }

// One run of the canary: its log lines by label.
using CanaryLog = std::map<std::string, std::string>;

std::vector<CanaryLog> read_logs(const fs::path& dir) {
    std::vector<CanaryLog> logs;
    for (const auto& name : entries_of(dir)) {
        CanaryLog log;
        for (const auto& line : lines_of(file_contents(dir / name))) {
            const auto tab = line.find('\t');
            if (tab != std::string::npos)
                log[line.substr(0, tab)] = line.substr(tab + 1);
        }
        logs.push_back(log);
    }
    return logs;
}

struct CanaryRow {
    std::string name;
    bool unprivileged = false;
};

void PrintTo(const CanaryRow& row, std::ostream* os) { *os << row.name; }

class PlacesCanary : public ::testing::TestWithParam<CanaryRow> {};

TEST(PlacesCanaryTable, NamesEveryPlaceOfTheTool) {
    for (const auto& place : live::tool_places) {
        const auto found = marker_places().find(std::string(place.variable));
        ASSERT_NE(found, marker_places().end()) << place.variable;
        EXPECT_EQ(found->second, place.relative) << place.variable;
    }
}

TEST_P(PlacesCanary, EveryMarkerLandsInTheCasesHomeAndGoesWithIt) {
    const CanaryRow& row = GetParam();
    const selftest::FastTempDir work;
    const fs::path suite_tmp = work.path() / "tmp";
    const fs::path logs = work.path() / "log";
    const fs::path profile = work.path() / "profile";
    fs::create_directory(suite_tmp);
    fs::create_directory(logs);
    auto environment = temp_dir_environment(suite_tmp);
    for (const auto& variable : profile_variables()) {
        fs::create_directories(profile / variable);
        write_bytes(profile / variable / "settings", "the user's own " + variable + "\n");
        environment.emplace_back(variable, (profile / variable).string());
    }
    const auto profile_before = snapshot(profile);

    std::string exe = live_suite_exe();
    std::vector<std::string> arguments;
#ifndef _WIN32
    if (row.unprivileged) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "already unprivileged: the native row covers it";
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv: cannot drop privileges";
        constexpr int nobody = 65534;
        if (const std::string unreachable = unreachable_by(nobody); !unreachable.empty())
            GTEST_SKIP() << unreachable;
        // nobody owns the suite's directories and the fake profile, as a user
        // owns theirs, so a write into it would succeed.
        fs::permissions(work.path(), fs::perms::owner_all | fs::perms::others_exec);
        for (const auto& entry : fs::recursive_directory_iterator(work.path()))
            GTEST_ASSERT_EQ(::chown(entry.path().c_str(), nobody, nobody), 0);
        arguments = {"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody),
                     "--clear-groups", "--", exe};
        exe = "/usr/bin/setpriv";
    }
#else
    if (row.unprivileged)
        GTEST_SKIP() << "POSIX users";
#endif
    environment.insert(environment.end(), {
                                              {"BRIX_BINARY", stand_in_exe()},
                                              {"BRIX_STAND_IN_FAULT", "places-canary"},
                                              {"BRIX_STAND_IN_CANARY_LOG", logs.string()},
                                              {"LIVE_SUITE_BACKTRACE", "0"},
                                          });
    const SuiteRun run = run_suite(exe, arguments, environment);
    SCOPED_TRACE("suite output:\n" + run.out + run.err);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(parse_report(run.out).summary_line.rfind(
                  "test result: ok. " + summary_counts(registered_cases().size(), 0) + ";", 0),
              0u);

    const auto runs = read_logs(logs);
    EXPECT_EQ(runs.size(), registered_cases().size());
    std::set<std::string> homes;
    for (const CanaryLog& log : runs) {
        SCOPED_TRACE("run: " + (log.contains("args") ? log.at("args") : "?"));
        ASSERT_TRUE(log.contains("HOME"));
        const fs::path home = fs::path(log.at("HOME")).parent_path().lexically_normal();
        homes.insert(home.string());
        EXPECT_EQ(home.parent_path(), suite_tmp.lexically_normal()) << home;
        for (const auto& [variable, relative] : marker_places()) {
            ASSERT_TRUE(log.contains(variable)) << variable;
            const fs::path expected = (home / fs::path(relative).make_preferred()) / ("places-canary-" + variable);
            EXPECT_EQ(normal(log.at(variable)), expected.lexically_normal()) << variable;
            EXPECT_FALSE(fs::exists(log.at(variable))) << variable << " outlived its case";
        }
        const std::string args = log.contains("args") ? log.at("args") : "";
        const bool in_repo = args.starts_with("live fork") || args.starts_with("live pick-spec");
        const fs::path cwd = in_repo ? home / "repo" : home;
        EXPECT_EQ(normal(log.contains("cwd") ? log.at("cwd") : ""), (cwd / "places-canary-cwd").lexically_normal());
        EXPECT_EQ(log.contains("tty") ? log.at("tty").substr(0, 9) : "", "refused: ");
    }
    EXPECT_EQ(homes.size(), runs.size()) << "two runs shared a home";
    EXPECT_EQ(entries_of(suite_tmp), std::vector<std::string>{});
    EXPECT_EQ(snapshot(profile), profile_before);
}

INSTANTIATE_TEST_SUITE_P(Users, PlacesCanary,
                         ::testing::Values(CanaryRow{"native", false}, CanaryRow{"unprivileged", true}),
                         [](const ::testing::TestParamInfo<CanaryRow>& info) { return info.param.name; });

} // namespace
} // namespace e2e::places_canary_test
