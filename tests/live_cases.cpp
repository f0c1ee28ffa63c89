// The end-to-end cases of the `live` subcommands and their registry.
// Each case runs the tool once in its own sandbox home and checks, in a fixed
// order, its exit code, its output streams, the files it left and, for the
// picker, its JSON reply. The first failing check ends the case.
#include <chrono>
#include <functional>
#include <source_location>
#include <string>

#include "tests/case_table.h"
#include "tests/fixture/agent_registry.h"
#include "tests/fixture/expect.h"
#include "tests/fixture/golden_compare.h"
#include "tests/fixture/json_reply.h"
#include "tests/fixture/sandbox.h"
#include "tests/fixture/text.h"
#include "tests/fixture/tool_run.h"
#include "tests/live_registry.h"

namespace live {
namespace {

// How a case is written: `LIVE_CASE(name) {` at the start of a line, then
// its body, made of the fixture's calls (tests/fixture/): a fresh sandbox
// home, the tool command, its captured run, and the expectations in their
// fixed order, the first failing one ending the case. The name says what the
// case checks and starts with its family (golden_, fork_, pick_spec_).
//
// The registry at the end of this file gathers every case declared here, in
// name order and with the place of its name, while compiling; nothing else
// lists the cases. A golden case reads tests/golden/live/<stem>.exitcode
// (and .stdout); a run with LIVE_SUITE_UPDATE_GOLDEN=1 against the real tool
// creates the files a new case lacks. The stand-in tool passes every case so
// the bundled run holds: stand-in/README.md says what each subcommand does
// for its case. README.md, "Adding a case", walks through one.
//
// Cases stand grouped by family below; their order here is free, and so is
// the order of the families.

// ---- listing and usage ------------------------------------------------------

LIVE_CASE(golden_list_empty) {
    const SandboxHome home = sandbox_home();
    const CapturedRun run = run_captured(tool_command(home.path()).arg("list"), "failed to run live.sh list");
    expect_eq(run.exit_code, golden_exit_code("list_empty"), "exit code mismatch for list_empty");
    expect_eq_bytes(run.stdout_bytes, golden_stdout("list_empty"));
    expect_contains(lossy_view(run.stderr_bytes), "No live agents.",
                    "list_empty stderr should contain 'No live agents.', got: {}");
}

LIVE_CASE(golden_list_psyches_empty) {
    const SandboxHome home = sandbox_home();
    const CapturedRun run =
        run_captured(tool_command(home.path()).arg("list-psyches"), "failed to run live.sh list-psyches");
    expect_eq(run.exit_code, golden_exit_code("list_psyches_empty"),
              "exit code mismatch for list_psyches_empty");
    expect_contains(lossy_view(run.stderr_bytes), "No psyche agents.",
                    "list_psyches_empty stderr should contain 'No psyche agents.', got: {}");
}

LIVE_CASE(golden_unknown_cmd) {
    const SandboxHome home = sandbox_home();
    const CapturedRun run =
        run_captured(tool_command(home.path()).arg("foobar"), "failed to run brix live foobar");
    expect_eq(run.exit_code, 2, "unknown subcommand should exit 2 (argument parser usage error)");
    const LossyText err_text = lossy_view(run.stderr_bytes);
    const std::string_view err = err_text;
    expect_contains(err, "foobar", "unknown_cmd stderr should mention 'foobar', got: {}");
    const bool usage = err.find("unrecognized subcommand") != std::string::npos ||
                       err.find("Usage") != std::string::npos;
    expect_true(usage, fill_placeholder("unknown_cmd stderr should contain usage info, got: {}", err));
}

LIVE_CASE(golden_pulse_wait_too_short) {
    const SandboxHome home = sandbox_home();
    const CapturedRun run = run_captured(tool_command(home.path()).arg("pulse-wait").arg("10"),
                                         "failed to run live.sh pulse-wait 10");
    expect_eq(run.exit_code, golden_exit_code("pulse_wait_too_short"),
              "exit code mismatch for pulse_wait_too_short");
    expect_contains(lossy_view(run.stderr_bytes), "Minimum pulse period is 60 seconds",
                    "pulse_wait_too_short stderr should contain minimum period message, got: {}");
}

// ---- psyche contexts ----------------------------------------------------------

LIVE_CASE(golden_psyche_download_none) {
    const SandboxHome home = sandbox_home();
    const CapturedRun run = run_captured(tool_command(home.path()).arg("psyche-download").arg("testid"),
                                         "failed to run live.sh psyche-download testid");
    expect_eq(run.exit_code, golden_exit_code("psyche_download_none"),
              "exit code mismatch for psyche_download_none");
    expect_contains(lossy_view(run.stderr_bytes), "NO-CONTEXT:testid",
                    "psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: {}");
}

LIVE_CASE(golden_clear_psyche_none) {
    const SandboxHome home = sandbox_home();
    const CapturedRun run = run_captured(tool_command(home.path()).arg("clear-psyche").arg("testid"),
                                         "failed to run live.sh clear-psyche testid");
    expect_eq(run.exit_code, golden_exit_code("clear_psyche_none"),
              "exit code mismatch for clear_psyche_none");
}

LIVE_CASE(golden_context_save) {
    const SandboxHome home = sandbox_home();
    const CapturedRun run = run_captured(
        tool_command(home.path()).arg("context-save").arg("testid").arg("inline-summary"),
        "context-save failed");
    expect_eq(run.exit_code, golden_exit_code("context_save"), "exit code mismatch for context_save");
    const auto context = home.path() / ".plim/psyches/tracked/testid.md";
    expect_exists(context, "context-save should create plim/psyches/tracked/testid.md");
    const std::string text = read_text_file(context);
    expect_contains(text, "inline-summary", "context file should contain 'inline-summary', got: {}");
}

LIVE_CASE(golden_psyche_download_exists) {
    const SandboxHome home = sandbox_home();
    const auto tracked = home.path() / ".plim/psyches/tracked";
    create_dir(tracked);
    write_seed_file(tracked / "testid.md", "test context");
    const CapturedRun run = run_captured(tool_command(home.path()).arg("psyche-download").arg("testid"),
                                         "psyche-download failed");
    expect_eq(run.exit_code, golden_exit_code("psyche_download_exists"),
              "exit code mismatch for psyche_download_exists");
    expect_contains(lossy_view(run.stdout_bytes), "test context",
                    "psyche_download_exists stdout should contain 'test context', got: {}");
}

// ---- fork guard -----------------------------------------------------------------

// Runs `fork SRC NEW` in an empty `repo` directory inside a fresh sandbox.
CapturedRun run_fork(const char* source_id, const char* new_id,
                     std::source_location where = std::source_location::current()) {
    const SandboxHome home = sandbox_home(where);
    const auto repo = create_repo_dir(home.path(), where);
    return run_captured(
        tool_command(home.path()).current_dir(repo).arg("fork").arg(source_id).arg(new_id), "fork",
        where);
}

LIVE_CASE(fork_no_context_exits_1) {
    const CapturedRun run = run_fork("ghost-src", "ghost-new");
    expect_eq(run.exit_code, 1);
    expect_contains(lossy_view(run.stderr_bytes), "NO_CONTEXT:ghost-src",
                    "fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: {}");
}

LIVE_CASE(fork_invalid_src_id_rejected) {
    const CapturedRun run = run_fork("../etc/passwd", "safe-new");
    expect_eq(run.exit_code, 1);
    expect_contains(lossy_view(run.stderr_bytes), "INVALID_SRC:",
                    "fork_invalid_src stderr should contain 'INVALID_SRC:', got: {}");
}

// ---- agent picker -----------------------------------------------------------------

// Trims the lossy standard output and parses it as one JSON document; a
// parse failure ends the case with the message the case words for it.
Json parse_reply(std::string_view out, const std::function<std::string(const JsonError&)>& message,
                 std::source_location where = std::source_location::current()) {
    auto parsed = parse_json(trim_white_space(out));
    if (const auto* error = std::get_if<JsonError>(&parsed))
        fail(message(*error), where);
    return std::get<Json>(std::move(parsed));
}

// The reply's `options` member, which must be an array.
ReplyPart options_of(const ReplyPart& reply, std::source_location where = std::source_location::current()) {
    ReplyPart options = reply_member(reply, "options");
    if (!options.value.is_array())
        fail("options array", where);
    return options;
}

// The number of options against the expected count; a mismatch notes the place.
void expect_option_count(const ReplyPart& options, std::int64_t count, std::string_view message = {},
                         std::source_location where = std::source_location::current()) {
    const auto size = static_cast<std::int64_t>(options.value.size());
    if (size != count)
        expect_eq(size, count, message, where, reply_place_note("the length of ", options));
}

LIVE_CASE(pick_spec_zero_agents_emits_prompt_new) {
    const SandboxHome home = sandbox_home();
    const auto repo = create_repo_dir(home.path());
    const CapturedRun run =
        run_captured(tool_command(home.path()).current_dir(repo).arg("pick-spec"), "pick-spec failed");
    // The message carries the whole of standard error: built only for a failure.
    if (run.exit_code != 0)
        expect_eq(run.exit_code, 0, "pick-spec should exit 0; stderr=" + lossy_text(run.stderr_bytes));
    const LossyText out = lossy_view(run.stdout_bytes);
    const Json reply = parse_reply(out, [&](const JsonError& error) {
        return "invalid JSON: " + error.message() + " \xE2\x80\x94 stdout: " + std::string(out.view());
    });
    const ReplyPart whole{reply, {}};
    expect_eq_json_text(reply_member(whole, "kind"), "prompt-new");
    const ReplyPart options = options_of(whole);
    expect_option_count(options, 3, "prompt-new surfaces top-3 starters");
    expect_eq_json_text(reply_member(reply_element(options, 0), "label"), "repo-bug-handler");
}

LIVE_CASE(pick_spec_one_offline_agent_emits_auto) {
    const SandboxHome home = sandbox_home();
    const auto repo = create_repo_claude_dir(home.path());
    write_agent_registry(home.path(), single_agent_registry);
    const CapturedRun run =
        run_captured(tool_command(home.path()).current_dir(repo).arg("pick-spec"), "pick-spec failed");
    expect_eq(run.exit_code, 0);
    const Json reply = parse_reply(lossy_view(run.stdout_bytes), [](const JsonError& error) {
        return "valid JSON on auto: " + error.debug();
    });
    const ReplyPart whole{reply, {}};
    expect_eq_json_text(reply_member(whole, "kind"), "auto");
    expect_eq_json_text(reply_member(whole, "id"), "doyle");
}

LIVE_CASE(pick_spec_three_offline_agents_emits_pick_sorted_by_recency) {
    const SandboxHome home = sandbox_home();
    const auto repo = create_repo_claude_dir(home.path());
    write_agent_registry(home.path(), three_agent_registry(std::chrono::system_clock::now()));
    const CapturedRun run =
        run_captured(tool_command(home.path()).current_dir(repo).arg("pick-spec"), "pick-spec failed");
    expect_eq(run.exit_code, 0);
    const Json reply = parse_reply(lossy_view(run.stdout_bytes), [](const JsonError& error) {
        return "valid JSON on pick: " + error.debug();
    });
    const ReplyPart whole{reply, {}};
    expect_eq_json_text(reply_member(whole, "kind"), "pick");
    const ReplyPart options = options_of(whole);
    expect_option_count(options, 3);
    expect_eq_json_text(reply_member(reply_element(options, 0), "label"), "doyle");
    expect_eq_json_text(reply_member(reply_element(options, 1), "label"), "todlando");
    expect_eq_json_text(reply_member(reply_element(options, 2), "label"), "deployah");
    const Json& description = json_member(options.value[0], "description");
    if (!description.is_string())
        fail_absent();
    const auto& text = description.get_ref<const std::string&>();
    expect_true(text.ends_with(" ago"), "description should end with ' ago': " + text);
}

LIVE_CASE(pick_spec_resolve_invalid_id_returns_error) {
    const SandboxHome home = sandbox_home();
    const auto repo = create_repo_dir(home.path());
    const CapturedRun run = run_captured(
        tool_command(home.path()).current_dir(repo).arg("pick-spec").arg("--resolve").arg("../etc/passwd"),
        "pick-spec --resolve failed");
    expect_eq(run.exit_code, 0);
    const Json reply = parse_reply(lossy_view(run.stdout_bytes), [](const JsonError& error) {
        return "valid JSON on resolve: " + error.debug();
    });
    expect_eq_json_text(reply_member({reply, {}}, "kind"), "resolve");
    expect_true(json_member(reply, "error").is_string(),
                "invalid id should set error field; got " + debug_json(reply));
}

// ---- registry ---------------------------------------------------------------------

#ifdef _WIN32
constexpr std::string_view this_file = "tests\\live_cases.cpp";
#else
constexpr std::string_view this_file = "tests/live_cases.cpp";
#endif

// Every case above, in ascending byte order of name; the runner never re-sorts it.
LIVE_CASE_TABLE(registry, this_file);

} // namespace

runner::Registry live_registry() { return registry; }

} // namespace live
