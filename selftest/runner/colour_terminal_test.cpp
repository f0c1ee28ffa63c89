// Colours end to end: the built suite runs inside a real pseudo-terminal (a
// private tmux server) with TERM=xterm-256color, and the raw bytes it writes
// there are checked for that terminal's colour sequences. With standard
// output redirected to a file, the default colour policy writes none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runner/terminals/terminfo_database.h"
#include "selftest/listed_cases.h"
#include "selftest/runner/terminfo_support.h"

namespace colour_terminal_test {
namespace {

using selftest::find_tool;
using selftest::shell_quote;
using selftest::TempDir;

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t found = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++found;
    return found;
}

// A tmux server of our own on a socket inside a private directory; stopped
// (and the directory removed) at the end, whatever happens.
class PrivateTmux {
public:
    PrivateTmux(std::filesystem::path tmux, const std::filesystem::path& dir)
        : tmux_(std::move(tmux)), socket_((dir / "tmux.sock").string()) {}
    ~PrivateTmux() { run({"kill-server"}); }

    bool run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"-S", socket_, "-f", "/dev/null"});
        const auto result = selftest::run_tool(tmux_.string(), std::move(arguments), {});
        return result && result->exit_code == 0;
    }

private:
    std::filesystem::path tmux_;
    std::string socket_;
};

std::optional<std::string> read_if_exists(const std::filesystem::path& path) {
    if (!platform::path_exists(path))
        return std::nullopt;
    try {
        return platform::read_file(path);
    } catch (const platform::OsError&) {
        return std::nullopt;
    }
}

// Runs `script` (which waits for the file `go`) in a pane of a private tmux
// server and answers everything written to the pane, up to "@@end".
void run_in_pane(const std::filesystem::path& tmux, const std::filesystem::path& dir,
                 const std::string& script, const std::filesystem::path& go, std::string& bytes) {
    const auto raw = dir / "pane.raw";
    platform::write_file(dir / "run.sh", script);
    PrivateTmux server(tmux, dir);
    if (!server.run({"new-session", "-d", "-s", "colours", "-x", "200", "-y", "50",
                     "sh " + shell_quote((dir / "run.sh").string())}))
        GTEST_SKIP() << "tmux cannot start a session here (no pseudo-terminals?)";
    // The pane's raw output goes to a file before anything is written.
    ASSERT_TRUE(server.run({"pipe-pane", "-t", "colours", "cat > " + shell_quote(raw.string())}));
    platform::write_file(go, "");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (true) {
        bytes = read_if_exists(raw).value_or("");
        if (bytes.find("@@end") != std::string::npos)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the runs did not finish; pane so far:\n"
                                                              << selftest::visible(bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(ColourTerminal, SuiteColoursItsWordsInARealTerminal) {
    const auto tmux = find_tool("tmux");
    if (!tmux)
        GTEST_SKIP() << "tmux is not installed";
    runner::TerminfoEnvironment env;
    env.home = std::nullopt;
    if (!runner::find_description_file("xterm-256color", runner::terminfo_search_directories(env)))
        GTEST_SKIP() << "no xterm-256color terminal description on this machine";

    TempDir dir;
    const auto go = dir.path() / "go";
    const std::string suite = shell_quote(LIVE_SUITE_BINARY);
    const std::string clean_env = "env -u LIVE_SUITE_NO_CAPTURE -u TERMINFO -u TERMINFO_DIRS -u MSYSCON "
                                  "TERM=xterm-256color ";
    // Three runs, one after another, each closed by a marker line with its
    // exit status: all cases in the terminal; all cases into a file; one
    // case with a tool that does not exist, in the terminal.
    const std::string script =
        "while [ ! -e " + shell_quote(go.string()) + " ]; do sleep 0.02; done\n" + clean_env +
        "BRIX_BINARY=" + shell_quote(BRIX_STAND_IN) + " " + suite + "\n" +
        "echo \"@@tty-run $?\"\n" + clean_env + "BRIX_BINARY=" + shell_quote(BRIX_STAND_IN) + " " + suite + " > " +
        shell_quote((dir.path() / "file.out").string()) + "\n" + "echo \"@@file-run $?\"\n" + clean_env +
        "BRIX_BINARY=" + shell_quote((dir.path() / "no-such-tool").string()) + " " + suite +
        " --exact golden_list_empty\n" + "echo \"@@failing-run $?\"\n" + "echo @@end\n" + "exec sleep 600\n";

    std::string bytes;
    ASSERT_NO_FATAL_FAILURE(run_in_pane(*tmux, dir.path(), script, go, bytes));
    if (IsSkipped())
        return;

    const auto tty_end = bytes.find("@@tty-run");
    const auto failing_start = bytes.find("@@file-run");
    ASSERT_NE(tty_end, std::string::npos);
    ASSERT_NE(failing_start, std::string::npos);
    const std::string tty_run = bytes.substr(0, tty_end);
    const std::string failing_run = bytes.substr(failing_start);
    SCOPED_TRACE(selftest::visible(bytes));

    // xterm-256color: setaf 2 is ESC [ 3 2 m, sgr0 is ESC ( B ESC [ m.
    const std::string green_ok = "\x1b[32mok\x1b(B\x1b[m";
    EXPECT_NE(bytes.find("@@tty-run 0"), std::string::npos);
    EXPECT_NE(tty_run.find("test golden_list_empty ... " + green_ok), std::string::npos);
    const std::size_t cases = selftest::listed_cases(LIVE_SUITE_BINARY).size();
    EXPECT_EQ(count(tty_run, " ... " + green_ok), cases);
    EXPECT_NE(tty_run.find("test result: " + green_ok + ". " + std::to_string(cases) + " passed; 0 failed;"),
              std::string::npos);

    // Colour policy auto with standard output in a file: no escape byte.
    EXPECT_NE(bytes.find("@@file-run 0"), std::string::npos);
    const auto file = read_if_exists(dir.path() / "file.out");
    ASSERT_TRUE(file);
    EXPECT_NE(file->find("test result: ok. " + std::to_string(cases) + " passed;"), std::string::npos) << *file;
    EXPECT_EQ(file->find('\x1b'), std::string::npos) << selftest::visible(*file);

    const std::string red_failed = "\x1b[31mFAILED\x1b(B\x1b[m";
    EXPECT_NE(bytes.find("@@failing-run 101"), std::string::npos);
    EXPECT_NE(failing_run.find("test golden_list_empty ... " + red_failed), std::string::npos);
    EXPECT_NE(failing_run.find("test result: " + red_failed + ". 0 passed; 1 failed;"), std::string::npos);
}

// The lines "tty\t..." of the places canary's logs in `dir`, one per run.
std::vector<std::string> terminal_tries(const std::filesystem::path& dir) {
    std::vector<std::string> tries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string log = read_if_exists(entry.path()).value_or("");
        const auto at = log.find("\ntty\t");
        tries.push_back(at == std::string::npos ? "no tty line: " + log
                                                : log.substr(at + 5, log.find('\n', at + 1) - at - 5));
    }
    return tries;
}

// A tool that prompts on /dev/tty and waits for an answer, run by the suite
// from a terminal: it cannot open the terminal, so nothing of it reaches the
// pane and nothing waits. The same tool started straight from the pane
// shows that the pane is a terminal it could have reached.
TEST(ColourTerminal, ToolUnderTestCannotReachTheTerminal) {
    const auto tmux = find_tool("tmux");
    if (!tmux)
        GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    const auto go = dir.path() / "go";
    const auto suite_logs = dir.path() / "suite-logs";
    const auto direct_logs = dir.path() / "direct-logs";
    std::filesystem::create_directory(suite_logs);
    std::filesystem::create_directory(direct_logs);
    const std::string canary = "env -u LIVE_SUITE_NO_CAPTURE BRIX_STAND_IN_FAULT=places-canary ";
    const std::string script =
        "while [ ! -e " + shell_quote(go.string()) + " ]; do sleep 0.02; done\n" + canary +
        "BRIX_STAND_IN_CANARY_LOG=" + shell_quote(suite_logs.string()) + " BRIX_BINARY=" +
        shell_quote(BRIX_STAND_IN) + " " + shell_quote(LIVE_SUITE_BINARY) + "\n" +
        "echo \"@@suite-run $?\"\n" +
        // Its markers stay in the test's directory: no place variable but HOME, set to it.
        "cd " + shell_quote(dir.path().string()) + " && env -i HOME=" + shell_quote(dir.path().string()) +
        " BRIX_STAND_IN_FAULT=places-canary BRIX_STAND_IN_CANARY_LOG=" +
        shell_quote(direct_logs.string()) + " " + shell_quote(BRIX_STAND_IN) + " live list\n" +
        "echo \"@@direct-run $?\"\n" + "echo @@end\n" + "exec sleep 600\n";
    std::string bytes;
    ASSERT_NO_FATAL_FAILURE(run_in_pane(*tmux, dir.path(), script, go, bytes));
    if (IsSkipped())
        return;
    SCOPED_TRACE(selftest::visible(bytes));

    const auto suite_end = bytes.find("@@suite-run");
    ASSERT_NE(suite_end, std::string::npos);
    const std::string suite_run = bytes.substr(0, suite_end);
    const std::size_t cases = selftest::listed_cases(LIVE_SUITE_BINARY).size();
    EXPECT_NE(bytes.find("@@suite-run 0"), std::string::npos);
    EXPECT_NE(suite_run.find(". " + std::to_string(cases) + " passed; 0 failed;"), std::string::npos);
    EXPECT_EQ(suite_run.find("Really list?"), std::string::npos);
    const auto tries = terminal_tries(suite_logs);
    EXPECT_EQ(tries.size(), cases);
    for (const auto& tried : tries)
        EXPECT_EQ(tried.rfind("refused: ", 0), 0u) << tried;

    EXPECT_NE(bytes.find("Really list? [y/N] ", suite_end), std::string::npos);
    EXPECT_EQ(terminal_tries(direct_logs), std::vector<std::string>{"opened"});
}

} // namespace

}  // namespace colour_terminal_test
