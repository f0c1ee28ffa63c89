// The OS work of the suite's fourteen cases, written out as data for the
// baseline programs: which home each case prepares, the tool's arguments,
// the working directory, the golden files it reads and the file it checks.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bench {

enum class Seed {
    none,            // only the home and .claude/settings.json
    repo,            // + repo/
    repo_claude_one, // + repo/.claude/LIVE_AGENT_IDS.json with one agent
    repo_claude_three,
    tracked_context, // + .plim/psyches/tracked/testid.md
};

struct BaselineCase {
    std::vector<std::string> arguments; // after "live"
    Seed seed;
    bool in_repo;                       // the tool runs in <home>/repo
    std::vector<std::string> golden;    // golden files read, relative to tests/golden/live
    int exit_code;                      // what the case expects
    bool reads_context;                 // reads .plim/psyches/tracked/testid.md afterwards
};

inline const std::vector<BaselineCase>& baseline_cases() {
    static const std::vector<BaselineCase> cases = {
        {{"fork", "../etc/passwd", "safe-new"}, Seed::repo, true, {}, 1, false},
        {{"fork", "ghost-src", "ghost-new"}, Seed::repo, true, {}, 1, false},
        {{"clear-psyche", "testid"}, Seed::none, false, {"clear_psyche_none.exitcode"}, 0, false},
        {{"context-save", "testid", "inline-summary"}, Seed::none, false, {"context_save.exitcode"}, 0, true},
        {{"list"}, Seed::none, false, {"list_empty.exitcode", "list_empty.stdout"}, 0, false},
        {{"list-psyches"}, Seed::none, false, {"list_psyches_empty.exitcode"}, 0, false},
        {{"psyche-download", "testid"}, Seed::tracked_context, false, {"psyche_download_exists.exitcode"}, 0, false},
        {{"psyche-download", "testid"}, Seed::none, false, {"psyche_download_none.exitcode"}, 0, false},
        {{"pulse-wait", "10"}, Seed::none, false, {"pulse_wait_too_short.exitcode"}, 1, false},
        {{"foobar"}, Seed::none, false, {}, 2, false},
        {{"pick-spec"}, Seed::repo_claude_one, true, {}, 0, false},
        {{"pick-spec", "--resolve", "../etc/passwd"}, Seed::repo, true, {}, 0, false},
        {{"pick-spec"}, Seed::repo_claude_three, true, {}, 0, false},
        {{"pick-spec"}, Seed::repo, true, {}, 0, false},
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

// Runs every case on `threads` threads (at least one), each taking the next
// case not yet taken.
template <class Run>
void run_cases(int threads, Run run) {
    const auto& cases = baseline_cases();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < (threads < 1 ? 1 : threads); ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < cases.size();)
                run(cases[i]);
        });
    for (auto& worker : workers)
        worker.join();
}

} // namespace bench
