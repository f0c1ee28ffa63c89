// The tool's per-user places: made with the sandbox home, named in the tool's
// environment, overridden by a case's own value, and listed in the stand-in's
// contract (stand-in/README.md) exactly as the table declares them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/fixture/sandbox.h"
#include "tests/fixture/tool_places.h"
#include "tests/fixture/tool_run.h"

namespace tool_places_test {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> values_of(const Environment& environment, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [entry, value] : environment)
        if (entry == name)
            values.push_back(value);
    return values;
}

TEST(ToolPlaces, EachIsAnEmptyDirectoryOfTheHomeNamedInTheToolsEnvironment) {
    const live::SandboxHome home = live::sandbox_home();
    const live::ToolCommand command = live::tool_command(home.path());
    const std::string home_text = platform::path_text(home.path());
    for (const live::ToolPlace& place : live::tool_places) {
        SCOPED_TRACE(std::string(place.variable));
        const auto path = live::tool_place_path(home.path(), place);
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::is_empty(path));
        const auto values = values_of(command.environment, place.variable);
        GTEST_ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0], platform::path_text(path));
        const auto inside = std::filesystem::path(values[0]).lexically_relative(home.path());
        EXPECT_EQ(inside, std::filesystem::path(place.relative).make_preferred()) << values[0];
    }
    // The three variables of the home stay as they were.
    EXPECT_EQ(values_of(command.environment, "HOME"), std::vector<std::string>{home_text});
    EXPECT_EQ(values_of(command.environment, "USERPROFILE"), std::vector<std::string>{home_text});
    EXPECT_EQ(values_of(command.environment, "PLIM_HOME"),
              std::vector<std::string>{platform::path_text(home.path() / ".plim")});
    EXPECT_FALSE(platform::path_exists(home.path() / ".plim"));
    // A case that names no working directory runs in its home.
    ASSERT_TRUE(command.working_directory.has_value());
    EXPECT_EQ(*command.working_directory, home.path());
}

TEST(ToolPlaces, AValueTheCaseSetsWins) {
    const live::SandboxHome home = live::sandbox_home();
    live::ToolCommand command = live::tool_command(home.path());
    command.env("XDG_CONFIG_HOME", "/the/case/own").env("TMP", "").env("LIVE_PLACES_OTHER", "x");
    EXPECT_EQ(values_of(command.environment, "XDG_CONFIG_HOME"), std::vector<std::string>{"/the/case/own"});
    EXPECT_EQ(values_of(command.environment, "TMP"), std::vector<std::string>{""});
    EXPECT_EQ(values_of(command.environment, "LIVE_PLACES_OTHER"), std::vector<std::string>{"x"});
    EXPECT_EQ(values_of(command.environment, "XDG_DATA_HOME").size(), 1u);
}

// End to end: the stand-in's places canary, run with a value of the case's
// own, writes its marker there; the other places stay in the home.
TEST(ToolPlaces, TheToolSeesTheCasesOwnValue) {
    const live::SandboxHome home = live::sandbox_home();
    const live::SandboxHome elsewhere = live::sandbox_home();
    const auto own = elsewhere.path() / "own-config";
    const auto log = elsewhere.path() / "log";
    live::create_dir(log);
    live::ToolCommand command = live::tool_command(home.path());
    command.program = BRIX_STAND_IN_EXE;
    command.env("BRIX_STAND_IN_FAULT", "places-canary")
        .env("BRIX_STAND_IN_CANARY_LOG", platform::path_text(log))
        .env("XDG_CONFIG_HOME", platform::path_text(own))
        .arg("list");
    const live::CapturedRun run = live::run_captured(command, "failed to run the stand-in");
    EXPECT_EQ(run.exit_code, 0) << run.stderr_bytes.view();
    EXPECT_TRUE(platform::path_exists(own / "places-canary-XDG_CONFIG_HOME"));
    EXPECT_TRUE(platform::path_exists(home.path() / ".config"));
    EXPECT_FALSE(platform::path_exists(home.path() / ".config" / "places-canary-XDG_CONFIG_HOME"));
    EXPECT_TRUE(platform::path_exists(home.path() / ".cache" / "places-canary-XDG_CACHE_HOME"));
    EXPECT_TRUE(platform::path_exists(home.path() / "tmp" / "places-canary-TMPDIR"));
    EXPECT_TRUE(platform::path_exists(home.path() / "places-canary-cwd"));
}

// The body rows of the table under "The per-user places" in the stand-in's
// contract, as (variable, directory) without the backticks.
Environment contract_rows() {
    std::ifstream in(STAND_IN_README, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Environment rows;
    bool in_section = false, in_table = false;
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("The per-user places")) {
            in_section = true;
        } else if (in_section && line.starts_with("|---")) {
            in_table = true;
        } else if (in_table && line.starts_with("| `")) {
            const auto bar = line.find(" | ");
            const std::string variable = line.substr(3, bar - 4);
            const std::string directory = line.substr(bar + 4, line.size() - bar - 4 - 3);
            rows.emplace_back(variable, directory);
        } else if (in_table) {
            break;
        }
    }
    return rows;
}

TEST(ToolPlaces, TheStandInsContractListsEveryPlace) {
    Environment declared;
    for (const live::ToolPlace& place : live::tool_places)
        declared.emplace_back(place.variable, place.relative);
    EXPECT_EQ(contract_rows(), declared);
}

} // namespace
} // namespace tool_places_test
