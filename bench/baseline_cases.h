// The OS work of the suite's cases, written out as data for the baseline
// programs: which home each case prepares, the tool's arguments, the working
// directory, the golden files it reads and the file it checks. Each row names
// the case it mirrors: `bench-baseline --cases` prints them, and
// scripts/bench.sh stops before measuring when they are not the cases that
// live-suite lists, so a case added to or taken from the suite needs its row
// here before the suite is measured against this baseline again.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fixture/tool_places.h"

namespace bench {

enum class Seed {
    none,            // only the home and .claude/settings.json
    repo,            // + repo/
    repo_claude_one, // + repo/.claude/LIVE_AGENT_IDS.json with one agent
    repo_claude_three,
    tracked_context, // + .plim/psyches/tracked/testid.md
};

struct BaselineCase {
    std::string mirrors;                // the suite's case
    std::vector<std::string> arguments; // after "live"
    Seed seed;
    bool in_repo;                       // the tool runs in <home>/repo, else in <home>
    std::vector<std::string> golden;    // golden files read, relative to tests/golden/live
    int exit_code;                      // what the case expects
    bool reads_context;                 // reads .plim/psyches/tracked/testid.md afterwards
};

inline const std::vector<BaselineCase>& baseline_cases() {
    static const std::vector<BaselineCase> cases = {
        {"fork_invalid_src_id_rejected",
         {"fork", "../etc/passwd", "safe-new"}, Seed::repo, true, {}, 1, false},
        {"fork_no_context_exits_1",
         {"fork", "ghost-src", "ghost-new"}, Seed::repo, true, {}, 1, false},
        {"golden_clear_psyche_none",
         {"clear-psyche", "testid"}, Seed::none, false, {"clear_psyche_none.exitcode"}, 0, false},
        {"golden_context_save",
         {"context-save", "testid", "inline-summary"}, Seed::none, false, {"context_save.exitcode"}, 0, true},
        {"golden_list_empty",
         {"list"}, Seed::none, false, {"list_empty.exitcode", "list_empty.stdout"}, 0, false},
        {"golden_list_psyches_empty",
         {"list-psyches"}, Seed::none, false, {"list_psyches_empty.exitcode"}, 0, false},
        {"golden_psyche_download_exists",
         {"psyche-download", "testid"}, Seed::tracked_context, false, {"psyche_download_exists.exitcode"}, 0, false},
        {"golden_psyche_download_none",
         {"psyche-download", "testid"}, Seed::none, false, {"psyche_download_none.exitcode"}, 0, false},
        {"golden_pulse_wait_too_short",
         {"pulse-wait", "10"}, Seed::none, false, {"pulse_wait_too_short.exitcode"}, 1, false},
        {"golden_unknown_cmd",
         {"foobar"}, Seed::none, false, {}, 2, false},
        {"pick_spec_one_offline_agent_emits_auto",
         {"pick-spec"}, Seed::repo_claude_one, true, {}, 0, false},
        {"pick_spec_resolve_invalid_id_returns_error",
         {"pick-spec", "--resolve", "../etc/passwd"}, Seed::repo, true, {}, 0, false},
        {"pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
         {"pick-spec"}, Seed::repo_claude_three, true, {}, 0, false},
        {"pick_spec_zero_agents_emits_prompt_new",
         {"pick-spec"}, Seed::repo, true, {}, 0, false},
    };
    return cases;
}

inline std::string settings_json(std::string tool) {
    for (char& c : tool)
        if (c == '\\')
            c = '/';
    return R"({"env":{"BRIX":")" + tool + R"(","LIVE":")" + tool + R"( live"},"hooks":{}})";
}

inline constexpr const char* one_agent =
    R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}],"last_used":"doyle"})";
// Same shape and size as the suite's (recent stamps; the order is what counts).
inline constexpr const char* three_agents =
    R"({"version":2,"ids":[{"id":"deployah","last_active":"2026-05-05T14:00:00Z"},)"
    R"({"id":"doyle","last_active":"2026-05-10T11:00:00Z"},)"
    R"({"id":"todlando","last_active":"2026-05-09T14:00:00Z"}],"last_used":"doyle"})";

// The variables the suite sets for each tool run, in its order: the three
// home variables, then every per-user place of the suite's own table, each a
// directory of `home` written with `separator`. The names and places are
// ASCII, so they widen char by char for Windows.
template <class String>
std::vector<std::pair<String, String>> tool_environment(const String& home, typename String::value_type separator) {
    const auto text = [](std::string_view ascii) { return String(ascii.begin(), ascii.end()); };
    const auto inside = [&](std::string_view relative) {
        String path = home + separator + text(relative);
        for (auto& c : path)
            if (c == '/')
                c = separator;
        return path;
    };
    std::vector<std::pair<String, String>> variables = {
        {text("HOME"), home}, {text("USERPROFILE"), home}, {text("PLIM_HOME"), inside(".plim")}};
    for (const live::ToolPlace& place : live::tool_places)
        variables.emplace_back(text(place.variable), inside(place.relative));
    return variables;
}

// Every directory the suite makes for the places in a fresh home, parents
// first (a parent named twice is made once), relative with forward slashes.
inline std::vector<std::string> place_directories() {
    std::vector<std::string> directories;
    for (const live::ToolPlace& place : live::tool_places) {
        const std::string relative(place.relative);
        for (std::size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
            std::string directory = relative.substr(0, end);
            bool made = false;
            for (const auto& d : directories)
                made = made || d == directory;
            if (!made)
                directories.push_back(std::move(directory));
            if (end == std::string::npos)
                break;
        }
    }
    return directories;
}

// `--cases`: the suite's cases this baseline mirrors, one a line, as
// `live-suite --list` names them ("NAME: test").
inline void print_mirrored_cases() {
    for (const auto& mirrored : baseline_cases())
        std::printf("%s: test\n", mirrored.mirrors.c_str());
}

// How many cases a run makes: BENCH_BASELINE_RUNS when set (the rows taken
// round and round, as the generated case files copy the cases), else each
// row once.
inline std::size_t baseline_runs(std::size_t rows) {
    const char* value = std::getenv("BENCH_BASELINE_RUNS");
    return value && *value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : rows;
}

// Runs every case on `threads` threads (at least one), each taking the next
// case not yet taken.
template <class Run>
void run_cases(int threads, Run run) {
    const auto& cases = baseline_cases();
    const std::size_t runs = baseline_runs(cases.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < (threads < 1 ? 1 : threads); ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < runs;)
                run(cases[i % cases.size()]);
        });
    for (auto& worker : workers)
        worker.join();
}

} // namespace bench
