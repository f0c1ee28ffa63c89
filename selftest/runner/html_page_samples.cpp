// Writes sample pages of the html report into a directory, for
// selftest/consumers/html_view_check.py to render in a browser:
//   hostile.html      a case name, a message and captured output that try to
//                     break out of the page (markup, NUL, CR, bytes that are not UTF-8);
//   differences.html  a failed case whose output holds difference notes with
//                     a line diff, and times below and above one second.
//   flaky.html        a flaky case with a hostile failed try, and a case that
//                     failed every try
// Usage: html_page_samples DIR
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "runner/reports/html_report.h"
#include "selftest/runner/recording_terminal.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using runner::ResultKind;
using selftest::completed;
using selftest::descriptor;
using selftest::PlayedRun;

void write_page(const std::filesystem::path& path, const PlayedRun& run) {
    selftest::RecordingTerminal terminal;
    runner::HtmlReport report(terminal);
    selftest::play(report, run);
    platform::write_file(path, terminal.text());
}

const std::string hostile_name = "x</td><script>document.title=1</script>";

PlayedRun hostile_run() {
    PlayedRun run;
    run.registry_size = 14;
    run.elapsed = 250ms;
    run.results = {
        completed(descriptor("ok_case"), ResultKind::passed),
        completed(descriptor(hostile_name), ResultKind::failed_with_message,
                  "a\0b\r\n</pre><script>document.title=2</script>\xff\xfe end\n"s,
                  "<img src=x onerror=alert(1)>&amp;"),
    };
    return run;
}

// The notes as a failed whole-output comparison prints them.
const std::string difference_output =
    "thread 'golden_list_empty' failed at tests/live_cases.cpp:75:5:\n"
    "assertion `left == right` failed: stdout mismatch for list_empty\n"
    "  left: [65, 71, 69, 78, 84, 9, 83, 84, 65, 84, 85, 83, 10, 10]\n"
    " right: [65, 71, 69, 78, 84, 9, 83, 84, 65, 84, 85, 83, 10]\n"
    "note: expected tests/golden/live/list_empty.stdout (13 bytes), actual standard output (14 bytes)\n"
    "note: first difference at byte 13, line 2, column 1\n"
    "note: line diff (- expected, + actual):\n"
    "    AGENT\\tSTATUS\\n\n"
    "  - agent-1\\toffline\\n\n"
    "  + \\n\n"
    "  ... 180 unchanged lines\n"
    "note: run with `LIVE_SUITE_BACKTRACE=1` environment variable to display a backtrace\n";

PlayedRun differences_run() {
    PlayedRun run;
    run.registry_size = 14;
    run.elapsed = 6137ms;
    run.results = {
        completed(descriptor("golden_list_empty"), ResultKind::failed, difference_output, {},
                  5470ms),
        completed(descriptor("golden_unknown_cmd"), ResultKind::passed, {}, {}, 667ms),
    };
    return run;
}

// A flaky case whose failed try printed hostile bytes, and a case that
// failed each of its three tries.
PlayedRun flaky_run() {
    runner::CaseTry hostile_try{{ResultKind::failed, {}},
                                "try <b>one</b></pre><script>document.title=3</script>",
                                std::nullopt,
                                "first\0try\r\n</pre><script>document.title=4</script>\xff end\n"s};
    runner::CompletedCase flaky = completed(descriptor("golden_list_empty"), ResultKind::passed);
    flaky.earlier_tries = {hostile_try};
    flaky.flaky = true;
    runner::CompletedCase failed =
        completed(descriptor("golden_unknown_cmd"), ResultKind::failed, "third try printed\n");
    failed.earlier_tries = {{{ResultKind::failed, {}}, "first failure", std::nullopt, "first try printed\n"},
                            {{ResultKind::failed, {}}, "second failure", std::nullopt, "second try printed\n"}};
    PlayedRun run;
    run.registry_size = 14;
    run.elapsed = 250ms;
    run.results = {flaky, failed};
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: html_page_samples DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    write_page(dir / "hostile.html", hostile_run());
    write_page(dir / "differences.html", differences_run());
    write_page(dir / "flaky.html", flaky_run());
    return 0;
}
