/*
 * Runs one case file against the tool: it seeds a sandbox home, runs the command there and
 * compares the results with the file's checks. run_case_file is the entry point, called with the
 * registry row's data pointer. It passes the checks through at_place, which makes a failure point
 * to its place in the case file. Failures travel as exceptions, so the first one ends the case.
 * set_run_start has to come before the cases run, because relative agent stamps are worked out
 * from the time it stores.
 */
#include "tests/case_files/case_file_run.h"

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "runner/case_failure.h"
#include "tests/case_files/case_file_rules.h"
#include "tests/fixture/agent_registry.h"
#include "tests/fixture/expect.h"
#include "tests/fixture/golden_compare.h"
#include "tests/fixture/json_reply.h"
#include "tests/fixture/sandbox.h"
#include "tests/fixture/text.h"
#include "tests/fixture/tool_run.h"

namespace live {
namespace {

// Whole seconds since the epoch, written by set_run_start and read by run_start. It stays 0 until
// the first write.
std::atomic<std::int64_t> run_start_seconds{0};

std::chrono::system_clock::time_point run_start() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(run_start_seconds.load()));
}

// Replaces every `name` in `text` with `value`.
std::string fill_named(std::string text, std::string_view name, std::string_view value) {
    std::string filled;
    std::size_t from = 0;
    // The search runs over `text`, not over `filled`, so a value that itself contains `name` is
    // not expanded again. `name` must not be empty, or `from` would never advance.
    for (std::size_t at; (at = text.find(name, from)) != std::string::npos; from = at + name.size()) {
        filled.append(text, from, at - from);
        filled.append(value);
    }
    filled.append(text, from);
    return filled;
}

// Runs `check`; a failure it raises is reported at `place` of the case file.
template <typename Check>
void at_place(const CaseFile& file, const FilePlace& place, Check&& check) {
    // `throw;` passes on the same failure object with only its location changed. Exceptions of
    // other types are not caught and leave without a place in the case file.
    try {
        check();
    } catch (runner::CaseFailure& failure) {
        failure.move_to(file.source_path + ":" + std::to_string(place.line) + ":" + std::to_string(place.column));
        throw;
    }
}

// operator/ drops `home` when the right side is absolute, so `relative` must be a path that
// is_home_path accepts.
std::filesystem::path below(const std::filesystem::path& home, std::string_view relative) {
    return home / platform::text_path(std::string(relative));
}

void seed_sandbox(const CaseFile& file, const std::filesystem::path& home) {
    const CaseSandbox& sandbox = file.sandbox;
    for (const auto& dir : sandbox.dirs)
        create_dir(below(home, dir));
    // repo_claude wins over repo when both are set. in_repo asks for the repo even if the sandbox
    // does not, because run_case_file then starts the command in home/repo. The seed files come
    // after the directories, so they can be placed inside them.
    if (sandbox.repo_claude)
        create_repo_claude_dir(home);
    else if (sandbox.repo || file.command.in_repo)
        create_repo_dir(home);
    for (const auto& seed : sandbox.files) {
        const auto path = below(home, seed.path);
        if (path.has_parent_path())
            create_dir(path.parent_path());
        write_seed_file(path, seed.bytes);
    }
    if (sandbox.agent_registry)
        write_agent_registry(home, agent_registry_text(*sandbox.agent_registry, run_start()));
}

void check_texts(const CaseFile& file, const std::vector<TextCheck>& checks, std::string_view text) {
    for (const TextCheck& check : checks)
        at_place(file, check.place, [&] {
            // A single literal goes to expect_contains with the message as written. With several,
            // one match is enough, and the message has its placeholder filled from the text; an
            // empty list would always fail.
            if (check.any_of.size() == 1) {
                expect_contains(text, check.any_of.front(), check.message);
                return;
            }
            bool found = false;
            for (const auto& literal : check.any_of)
                found = found || text.find(literal) != std::string_view::npos;
            expect_true(found, fill_placeholder(check.message, text));
        });
}

void check_exit_code(const ExitCodeCheck& check, const CapturedRun& run) {
    const auto message = [&] {
        // stderr is decoded only for a message that asks for it.
        if (check.message.find("{stderr}") == std::string::npos)
            return check.message;
        return fill_named(check.message, "{stderr}", lossy_text(run.stderr_bytes));
    };
    // The golden stem takes precedence over `equals`. Without a stem `equals` must be set, as it
    // is read unchecked.
    if (check.golden) {
        expect_eq(run.exit_code, golden_exit_code(*check.golden), message());
    } else if (run.exit_code != *check.equals) {
        expect_eq(run.exit_code, *check.equals, message());
    }
}

void check_file(const FileCheck& check, const std::filesystem::path& home) {
    const auto path = below(home, check.path);
    switch (check.kind) {
    case FileCheck::Kind::exists:
        expect_exists(path, check.message);
        break;
    case FileCheck::Kind::absent:
        expect_true(!platform::path_exists(path), check.message);
        break;
    case FileCheck::Kind::holds: {
        const std::string text = read_text_file(path);
        expect_contains(text, check.text, check.message);
        break;
    }
    }
}

// Walks `options[0].label` from the whole reply, one member or index at a time.
template <typename Use>
void with_part(const Json& reply, std::string_view path, Use&& use) {
    // Starts at the whole reply, which is what `use` gets for an empty path. For options[0].label
    // the steps are member `options`, index 0, member `label`. The path must satisfy
    // is_reply_path, as a missing bracket or a non-digit index is not looked for here.
    std::optional<ReplyPart> part;
    part.emplace(ReplyPart{reply, {}});
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '.') {
            ++i;
            continue;
        }
        if (path[i] == '[') {
            const std::size_t close = path.find(']', i);
            std::size_t index = 0;
            // Builds the decimal index digit by digit: [12] gives 1, then 1 * 10 + 2 = 12.
            for (std::size_t d = i + 1; d < close; ++d)
                index = index * 10 + static_cast<std::size_t>(path[d] - '0');
            ReplyPart next = reply_element(*part, index);
            part.emplace(ReplyPart{next.value, std::move(next.place)});
            i = close + 1;
            continue;
        }
        const std::size_t end = std::min(path.find_first_of(".[", i), path.size());
        ReplyPart next = reply_member(*part, path.substr(i, end - i));
        part.emplace(ReplyPart{next.value, std::move(next.place)});
        i = end;
    }
    use(*part);
}

void check_reply_part(const ReplyCheck& check, const Json& reply, const ReplyPart& part) {
    switch (check.kind) {
    case ReplyCheck::Kind::equals:
        expect_eq_json_text(part, check.text, check.message);
        break;
    case ReplyCheck::Kind::is_array:
        // {reply} is filled with the whole reply, not just the part, which is why both are passed
        // in.
        if (!part.value.is_array())
            fail(fill_named(check.message, "{reply}", debug_json(reply)));
        break;
    case ReplyCheck::Kind::is_string:
        if (!part.value.is_string())
            fail(fill_named(check.message, "{reply}", debug_json(reply)));
        break;
    case ReplyCheck::Kind::length: {
        const auto size = static_cast<std::int64_t>(part.value.size());
        if (size != check.count)
            expect_eq(size, check.count, check.message, Where::current(), reply_place_note("the length of ", part));
        break;
    }
    case ReplyCheck::Kind::ends_with: {
        // The string reference below needs a string, so any other type has to fail first.
        if (!part.value.is_string())
            fail_absent();
        const auto& text = part.value.get_ref<const std::string&>();
        expect_true(text.ends_with(check.text), fill_placeholder(check.message, text));
        break;
    }
    }
}

void check_reply(const CaseFile& file, const ReplyChecks& checks, const CapturedRun& run) {
    // Kept in a named variable because the lambda parses it and may also quote it in the failure
    // message.
    const LossyText out = lossy_view(run.stdout_bytes);
    std::optional<Json> reply;
    at_place(file, checks.place, [&] {
        auto parsed = parse_json(trim_white_space(out));
        if (const auto* error = std::get_if<JsonError>(&parsed)) {
            // The output is filled in last, so text such as {error} inside the tool's own output
            // stays as it is. {error} cannot match within {error_debug}, as the closing brace is
            // part of the name.
            std::string message = fill_named(checks.invalid_message, "{error_debug}", error->debug());
            message = fill_named(std::move(message), "{error}", error->message());
            fail(fill_named(std::move(message), "{stdout}", out.view()));
        }
        // Reached only with a valid reply, since fail above leaves by an exception. `reply` is
        // declared outside the lambda so that the checks below can share the one parsed value.
        reply.emplace(std::get<Json>(std::move(parsed)));
    });
    for (const ReplyCheck& check : checks.checks)
        at_place(file, check.place,
                 [&] { with_part(*reply, check.path, [&](const ReplyPart& part) { check_reply_part(check, *reply, part); }); });
}

} // namespace

void set_run_start(std::chrono::system_clock::time_point start) {
    // Rounds down to a whole second, so 12:00:05.9 is stored as 12:00:05.
    run_start_seconds = std::chrono::floor<std::chrono::seconds>(start).time_since_epoch().count();
}

std::string agent_registry_text(const SeedRegistry& registry, std::chrono::system_clock::time_point start) {
    Json text = Json::object();
    text["version"] = registry.version;
    text["ids"] = Json::array();
    for (const SeedAgent& agent : registry.ids) {
        // A text that does not read as a stamp is treated like an absolute one: -1 makes the next
        // lines write it unchanged. For `2 minutes ago` and a start of 12:00:00, ago is 120 and
        // the stamp says 11:58:00.
        const long long ago = stamp_seconds_ago(agent.last_active).value_or(-1);
        Json entry = Json::object();
        entry["id"] = agent.id;
        entry["last_active"] = ago < 0 ? agent.last_active : utc_stamp(start - std::chrono::seconds(ago));
        text["ids"].push_back(std::move(entry));
    }
    if (registry.last_used)
        text["last_used"] = *registry.last_used;
    return text.dump();
}

void run_case_file(const void* data) {
    const CaseFile& file = *static_cast<const CaseFile*>(data);
    const FilePlace start{1, 1};
    // Both live outside the lambda because the checks further down still need them: the file
    // checks look into the home after the command has ended. A failure while seeding or running is
    // reported at 1:1.
    std::optional<SandboxHome> home;
    std::optional<CapturedRun> run;
    at_place(file, start, [&] {
        home.emplace(sandbox_home());
        seed_sandbox(file, home->path());
        ToolCommand command = tool_command(home->path());
        for (const auto& arg : file.command.args)
            command.arg(arg);
        if (file.command.in_repo)
            command.current_dir(home->path() / "repo");
        run.emplace(run_captured(command, file.command.failure));
    });
    // The order of the checks decides which failure is seen when several would fail: exit code,
    // stdout, stderr, files, then the reply.
    if (file.exit_code)
        at_place(file, file.exit_code->place, [&] { check_exit_code(*file.exit_code, *run); });
    if (file.stdout_checks) {
        const StdoutCheck& out = *file.stdout_checks;
        // The golden comparison takes the raw bytes, while the text checks below search the lossy
        // view.
        if (out.golden)
            at_place(file, out.golden_place,
                     [&] { expect_eq_bytes(run->stdout_bytes, golden_stdout(*out.golden), out.golden_message); });
        check_texts(file, out.contains, lossy_view(run->stdout_bytes));
    }
    check_texts(file, file.stderr_checks, lossy_view(run->stderr_bytes));
    for (const FileCheck& check : file.files)
        at_place(file, check.place, [&] { check_file(check, home->path()); });
    if (file.reply)
        check_reply(file, *file.reply, *run);
}

} // namespace live
