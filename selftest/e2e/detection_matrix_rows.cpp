/*
 * Holds the table of ways to break the tool, its temporary directory or the golden files, and runs
 * one row of it against the live suite. rows() pairs each situation with the exact message of each
 * case expected to fail; an empty map means no case may fail. run_row() turns a row into a process
 * run: it prepares the directories, picks the tool and the suite binary, passes the fault through
 * the environment and hands back status and output without judging them. run_failure_texts()
 * supplies the case names for the rows in which every case fails, and the document test reads the
 * same table and texts.
 */
#include "selftest/e2e/detection_matrix_rows.h"

#include "selftest/e2e/suite_run.h"

#include <fstream>

namespace e2e {

// GoogleTest finds this overload by argument-dependent lookup, so a row appears in test output
// under its name instead of as a dump of its members.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Maps each case to the words it puts before the error when the tool cannot be started. The keys
// also serve as the list of cases: both every_case_ helpers walk them, so a case without an entry
// here is missing from the rows where everything fails. The document test looks names up with
// at(), which throws for a name that has no entry.
const std::map<std::string, std::string>& run_failure_texts() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers that hold on to it.
    static const std::map<std::string, std::string> texts = {
        {"fork_invalid_src_id_rejected", "fork"},
        {"fork_no_context_exits_1", "fork"},
        {"golden_clear_psyche_none", "failed to run live.sh clear-psyche testid"},
        {"golden_context_save", "context-save failed"},
        {"golden_list_empty", "failed to run live.sh list"},
        {"golden_list_psyches_empty", "failed to run live.sh list-psyches"},
        {"golden_psyche_download_exists", "psyche-download failed"},
        {"golden_psyche_download_none", "failed to run live.sh psyche-download testid"},
        {"golden_pulse_wait_too_short", "failed to run live.sh pulse-wait 10"},
        {"golden_unknown_cmd", "failed to run brix live foobar"},
        {"pick_spec_one_offline_agent_emits_auto", "pick-spec failed"},
        {"pick_spec_resolve_invalid_id_returns_error", "pick-spec --resolve failed"},
        {"pick_spec_three_offline_agents_emits_pick_sorted_by_recency", "pick-spec failed"},
        {"pick_spec_zero_agents_emits_prompt_new", "pick-spec failed"},
    };
    return texts;
}

// Replaces the whole file with exactly these bytes. Both the golden file edits and the
// non-executable tool of row_tool() are written through it.
void write_bytes(const fs::path& path, const std::string& bytes) {
    // Binary mode matters on Windows, where text mode would turn "\n" into "\r\n" and so change
    // the very bytes some rows are about. Truncation leaves nothing of a longer old file behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {

// Every case fails to start the tool: its own words, ": " and the error.
Failures every_case_fails_to_run(const std::string& error_debug) {
    // For the case golden_context_save and not_found the result is "context-save failed:
    // SystemError { code: 2, ... }". The document test strips the same words and ": " again, which
    // folds all the cases into one "<words>: ..." form, so the separator here and the one there
    // must stay alike.
    Failures failures;
    for (const auto& [name, text] : run_failure_texts())
        failures[name] = text + ": " + error_debug;
    return failures;
}

// Every case fails with the same message (a setup step before the tool).
Failures every_case_fails_with(const std::string& message) {
    // Only the keys of the map are used. Since the message does not begin with a case's own words,
    // the document test keeps it whole, and its set of forms for the row shrinks to one.
    Failures failures;
    for (const auto& [name, text] : run_failure_texts())
        failures[name] = message;
    return failures;
}

// The error alone, with no prefix: the rows put either the case's own words or "unexpected error:
// " before it. Code 2 is ENOENT, and the text is compared as it stands, down to the quotes.
const std::string not_found =
    R"(SystemError { code: 2, kind: NotFound, message: "No such file or directory" })";
// Code 13 is EACCES, which the system gives both for running a directory and for running a file
// that has no execute permission.
const std::string permission_denied =
    R"(SystemError { code: 13, kind: PermissionDenied, message: "Permission denied" })";

// The stand-in's "prompt-new" reply, as it prints it.
const std::string prompt_new_reply =
    R"({"kind":"prompt-new","options":[)"
    R"({"label":"repo-bug-handler","description":"Finds, reproduces and fixes bugs reported against this repository"},)"
    R"({"label":"code-reviewer","description":"Reviews pending changes and points out risks before they land"},)"
    R"({"label":"docs-keeper","description":"Keeps the README and the docs in step with the code"}]})";

// Has no brackets and no line end, so that each row can add its own: "[" + this + ", 10]" is the
// header followed by a line feed, and ", 13, 10]" the header followed by a carriage return and a
// line feed.
const std::string list_header_bytes = "65, 71, 69, 78, 84, 9, 83, 84, 65, 84, 85, 83"; // "AGENT\tSTATUS"

// Must be spelled exactly like the key in run_failure_texts(), because failures are matched to
// cases by name.
const std::string pick3 = "pick_spec_three_offline_agents_emits_pick_sorted_by_recency";

} // namespace

// Makes a new vector on each call, so a caller may change its copy freely. The document test
// depends on this when it edits or erases single rows to prove that a disagreement is noticed.
std::vector<Row> rows() {
    using namespace std::string_literals;
    // Rows with three values leave the tool, the suite, the golden edit and the two flags to the
    // defaults of Row; context_save_directory spells them all out to reach the last flag. One
    // fault may fail several cases, as fork_exit_2 does. In list_stderr_nul the s suffix keeps the
    // bytes after "\0": as a plain literal the message would end at "AB". The bytes EF BF BD in
    // the messages are U+FFFD, the replacement character.
    std::vector<Row> table = {
        // ---- the good tool, and faults the cases must let pass ----
        {"good_tool", "", {}},
        {"read_stdin", "read-stdin", {}},
        {"unknown_usage_only", "unknown-usage-only", {}},
        {"unknown_unrecognized_only", "unknown-unrecognized-only", {}},
        {"clear_noisy", "clear-noisy", {}},
        {"extra_members", "extra-members", {}},
        {"prompt_new_blank_lines", "prompt-new-blank-lines", {}},
        {"pick_description_bare_ago", "pick-description-bare-ago", {}},
        {"places_canary", "places-canary", {}},

        // ---- golden_list_empty ----
        {"list_exit_1", "list-exit-1",
         {{"golden_list_empty", eq("exit code mismatch for list_empty", "1", "0")}}},
#ifdef _WIN32
        {"list_abort", "list-abort",
         {{"golden_list_empty", eq("exit code mismatch for list_empty", "3", "0")}}},
#else
        {"list_abort", "list-abort",
         {{"golden_list_empty", eq("exit code mismatch for list_empty", "-1", "0")}}},
#endif
        {"list_no_final_newline", "list-no-final-newline",
         {{"golden_list_empty",
           eq("", "[" + list_header_bytes + "]", "[" + list_header_bytes + ", 10]")}}},
        {"list_crlf", "list-crlf",
         {{"golden_list_empty",
           eq("", "[" + list_header_bytes + ", 13, 10]", "[" + list_header_bytes + ", 10]")}}},
        {"list_lowercase_message", "list-lowercase-message",
         {{"golden_list_empty",
           "list_empty stderr should contain 'No live agents.', got: no live agents.\n"}}},
        {"list_stderr_not_utf8", "list-stderr-not-utf8",
         {{"golden_list_empty",
           "list_empty stderr should contain 'No live agents.', got: No live agents\xEF\xBF\xBD\n"}}},
        {"list_stderr_nul", "list-stderr-nul",
         {{"golden_list_empty",
           "list_empty stderr should contain 'No live agents.', got: AB\0CD\xEF\xBF\xBD\n"s}}},

        // ---- golden_list_psyches_empty ----
        {"list_psyches_exit_1", "list-psyches-exit-1",
         {{"golden_list_psyches_empty", eq("exit code mismatch for list_psyches_empty", "1", "0")}}},
        {"list_psyches_words_on_stdout", "list-psyches-words-on-stdout",
         {{"golden_list_psyches_empty",
           "list_psyches_empty stderr should contain 'No psyche agents.', got: "}}},

        // ---- golden_unknown_cmd ----
        {"unknown_exit_0", "unknown-exit-0",
         {{"golden_unknown_cmd",
           eq("unknown subcommand should exit 2 (argument parser usage error)", "0", "2")}}},
        {"unknown_no_name", "unknown-no-name",
         {{"golden_unknown_cmd", "unknown_cmd stderr should mention 'foobar', got: "
                                 "error: unrecognized subcommand\n\nUsage: brix live <COMMAND>\n"}}},
        {"unknown_lowercase_usage", "unknown-lowercase-usage",
         {{"golden_unknown_cmd", "unknown_cmd stderr should contain usage info, got: "
                                 "error: no such command 'foobar'\n\nusage: brix live <COMMAND>\n"}}},

        // ---- golden_pulse_wait_too_short ----
        {"pulse_wait_exit_0", "pulse-wait-exit-0",
         {{"golden_pulse_wait_too_short", eq("exit code mismatch for pulse_wait_too_short", "0", "1")}}},
        {"pulse_wait_words_on_stdout", "pulse-wait-words-on-stdout",
         {{"golden_pulse_wait_too_short",
           "pulse_wait_too_short stderr should contain minimum period message, got: "}}},

        // ---- golden_psyche_download_none / _exists ----
        {"download_none_exit_1", "download-none-exit-1",
         {{"golden_psyche_download_none", eq("exit code mismatch for psyche_download_none", "1", "0")}}},
        {"download_none_underscore", "download-none-underscore",
         {{"golden_psyche_download_none",
           "psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: NO_CONTEXT:testid\n"}}},
        {"download_exists_exit_1", "download-exists-exit-1",
         {{"golden_psyche_download_exists",
           eq("exit code mismatch for psyche_download_exists", "1", "0")}}},
        {"download_exists_on_stderr", "download-exists-on-stderr",
         {{"golden_psyche_download_exists",
           "psyche_download_exists stdout should contain 'test context', got: "}}},

        // ---- golden_clear_psyche_none ----
        {"clear_exit_1", "clear-exit-1",
         {{"golden_clear_psyche_none", eq("exit code mismatch for clear_psyche_none", "1", "0")}}},

        // ---- golden_context_save ----
        {"context_save_exit_1", "context-save-exit-1",
         {{"golden_context_save", eq("exit code mismatch for context_save", "1", "0")}}},
        {"context_save_elsewhere", "context-save-elsewhere",
         {{"golden_context_save", "context-save should create plim/psyches/tracked/testid.md"}}},
        {"context_save_directory", "context-save-directory",
         {{"golden_context_save",
           R"(unexpected error: SystemError { code: 21, kind: IsADirectory, message: "Is a directory" })"}},
         Tool::stand_in, Suite::shipped, {}, false, true},
        {"context_save_not_utf8", "context-save-not-utf8",
         {{"golden_context_save",
           R"(unexpected error: Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })"}}},
        {"context_save_no_summary", "context-save-no-summary",
         {{"golden_context_save", "context file should contain 'inline-summary', got: summary pending\n"}}},

        // ---- fork_no_context_exits_1 / fork_invalid_src_id_rejected ----
        {"fork_exit_2", "fork-exit-2",
         {{"fork_no_context_exits_1", eq("", "2", "1")},
          {"fork_invalid_src_id_rejected", eq("", "2", "1")}}},
        {"fork_no_context_on_stdout", "fork-no-context-on-stdout",
         {{"fork_no_context_exits_1",
           "fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: "}}},
        {"fork_no_context_hyphen", "fork-no-context-hyphen",
         {{"fork_no_context_exits_1",
           "fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: NO-CONTEXT:ghost-src\n"}}},
        {"fork_invalid_src_exit_2", "fork-invalid-src-exit-2",
         {{"fork_invalid_src_id_rejected", eq("", "2", "1")}}},
        {"fork_invalid_src_as_no_context", "fork-invalid-src-as-no-context",
         {{"fork_invalid_src_id_rejected",
           "fork_invalid_src stderr should contain 'INVALID_SRC:', got: NO_CONTEXT:../etc/passwd\n"}}},

        // ---- pick_spec_zero_agents_emits_prompt_new ----
        {"prompt_new_exit_1", "prompt-new-exit-1",
         {{"pick_spec_zero_agents_emits_prompt_new",
           eq("pick-spec should exit 0; stderr=error: cannot pick\n", "1", "0")}}},
        {"prompt_new_second_document", "prompt-new-second-document",
         {{"pick_spec_zero_agents_emits_prompt_new",
           "invalid JSON: syntax error while parsing value - unexpected '{'; expected end of input"
           " at line 2 column 1 \xE2\x80\x94 stdout: " + prompt_new_reply + "\n{}\n"}}},
        {"prompt_new_not_utf8", "prompt-new-not-utf8",
         {{"pick_spec_zero_agents_emits_prompt_new",
           eq("", "String(\"repo-bug-handler\xEF\xBF\xBD\")", "\"repo-bug-handler\"")}}},
        {"prompt_new_no_kind", "prompt-new-no-kind",
         {{"pick_spec_zero_agents_emits_prompt_new", eq("", "Null", "\"prompt-new\"")}}},
        {"prompt_new_options_object", "prompt-new-options-object",
         {{"pick_spec_zero_agents_emits_prompt_new", "options array"}}},
        {"prompt_new_two_options", "prompt-new-two-options",
         {{"pick_spec_zero_agents_emits_prompt_new", eq("prompt-new surfaces top-3 starters", "2", "3")}}},
        {"prompt_new_four_options", "prompt-new-four-options",
         {{"pick_spec_zero_agents_emits_prompt_new", eq("prompt-new surfaces top-3 starters", "4", "3")}}},
        {"prompt_new_wrong_first", "prompt-new-wrong-first",
         {{"pick_spec_zero_agents_emits_prompt_new",
           eq("", "String(\"code-reviewer\")", "\"repo-bug-handler\"")}}},

        // ---- pick_spec_one_offline_agent_emits_auto ----
        {"auto_exit_1", "auto-exit-1",
         {{"pick_spec_one_offline_agent_emits_auto", eq("", "1", "0")}}},
        {"auto_trailing_text", "auto-trailing-text",
         {{"pick_spec_one_offline_agent_emits_auto",
           R"(valid JSON on auto: JsonError { message: "syntax error while parsing value - invalid literal; )"
           R"(last read: '\"2026-05-10T14:00:00Z\"}<U+000A>d'; expected end of input", line: 2, column: 1 })"}}},
        {"auto_kind_pick", "auto-kind-pick",
         {{"pick_spec_one_offline_agent_emits_auto", eq("", "String(\"pick\")", "\"auto\"")}}},
        {"auto_no_id", "auto-no-id",
         {{"pick_spec_one_offline_agent_emits_auto", eq("", "Null", "\"doyle\"")}}},

        // ---- pick_spec_three_offline_agents_emits_pick_sorted_by_recency ----
        {"pick_exit_1", "pick-exit-1", {{pick3, eq("", "1", "0")}}},
        {"pick_second_document", "pick-second-document",
         {{pick3, R"(valid JSON on pick: JsonError { message: "syntax error while parsing value - )"
                  R"(unexpected '{'; expected end of input", line: 2, column: 1 })"}}},
        {"pick_kind_auto", "pick-kind-auto", {{pick3, eq("", "String(\"auto\")", "\"pick\"")}}},
        {"pick_options_missing", "pick-options-missing", {{pick3, "options array"}}},
        {"pick_two_options", "pick-two-options", {{pick3, eq("", "2", "3")}}},
        {"pick_four_options", "pick-four-options", {{pick3, eq("", "4", "3")}}},
        {"pick_registry_order", "pick-registry-order",
         {{pick3, eq("", "String(\"deployah\")", "\"doyle\"")}}},
        {"pick_swap_last_two", "pick-swap-last-two",
         {{pick3, eq("", "String(\"deployah\")", "\"todlando\"")}}},
        {"pick_third_label_missing", "pick-third-label-missing", {{pick3, eq("", "Null", "\"deployah\"")}}},
        {"pick_no_description", "pick-no-description", {{pick3, "required value was absent"}}},
        {"pick_description_number", "pick-description-number", {{pick3, "required value was absent"}}},
        {"pick_capital_ago", "pick-capital-ago",
         {{pick3, "description should end with ' ago': 3 hours Ago"}}},

        // ---- pick_spec_resolve_invalid_id_returns_error ----
        {"resolve_exit_1", "resolve-exit-1",
         {{"pick_spec_resolve_invalid_id_returns_error", eq("", "1", "0")}}},
        {"resolve_not_json", "resolve-not-json",
         {{"pick_spec_resolve_invalid_id_returns_error",
           R"(valid JSON on resolve: JsonError { message: "syntax error while parsing value - invalid literal; )"
           R"(last read: 'i'", line: 1, column: 1 })"}}},
        {"resolve_no_kind", "resolve-no-kind",
         {{"pick_spec_resolve_invalid_id_returns_error", eq("", "Null", "\"resolve\"")}}},
        {"resolve_error_null", "resolve-error-null",
         {{"pick_spec_resolve_invalid_id_returns_error",
           R"(invalid id should set error field; got Object {"kind": String("resolve"), )"
           R"("id": String("../etc/passwd"), "error": Null})"}}},
        {"resolve_error_number", "resolve-error-number",
         {{"pick_spec_resolve_invalid_id_returns_error",
           R"(invalid id should set error field; got Object {"kind": String("resolve"), )"
           R"("id": String("../etc/passwd"), "error": Number(22)})"}}},
        {"resolve_error_object", "resolve-error-object",
         {{"pick_spec_resolve_invalid_id_returns_error",
           R"(invalid id should set error field; got Object {"kind": String("resolve"), )"
           R"("id": String("../etc/passwd"), "error": Object {"reason": String("invalid agent id")}})"}}},
    };

    // ---- the tool cannot be run, or the sandbox cannot be made ----
    table.push_back({"tool_missing", "", every_case_fails_to_run(not_found), Tool::missing,
                     Suite::shipped, {}, false, true});
    // Trying to run an empty path gives the same ENOENT as a path that does not exist, so this row
    // expects the same messages as tool_missing.
    table.push_back({"tool_path_empty", "", every_case_fails_to_run(not_found), Tool::empty_path,
                     Suite::shipped, {}, false, true});
    // The path exists here, so the error is about permission and not about a missing file.
    table.push_back({"tool_is_directory", "", every_case_fails_to_run(permission_denied),
                     Tool::directory, Suite::shipped, {}, false, true});
    // row_tool() creates this file with read and write permission only, which makes the start fail
    // even though the path is right.
    table.push_back({"tool_not_executable", "", every_case_fails_to_run(permission_denied),
                     Tool::not_executable, Suite::shipped, {}, false, true});
    table.push_back({"temp_dir_missing", "", every_case_fails_with("unexpected error: " + not_found),
                     Tool::stand_in, Suite::shipped, {}, true, true});

    // ---- broken golden files, through the seam build ----
    const auto remove = [](const char* file) {
        // Keeps only the pointer, which outlives rows() because the callers pass string literals.
        // fs::remove() returns false for a file that is not there instead of throwing, so a
        // misspelled name would leave the golden copy unchanged and show up only as a failure that
        // never comes.
        return [file](const fs::path& dir) { fs::remove(dir / file); };
    };
    // The contents arrive as a std::string and are captured by value, so the edit still owns them
    // when run_row() calls it long after rows() has returned.
    const auto put = [](const char* file, std::string bytes) {
        return [file, bytes](const fs::path& dir) { write_bytes(dir / file, bytes); };
    };
    const auto golden_row = [&](std::string name, std::string fault, Failures failures,
                                std::function<void(const fs::path&)> edit, bool posix_only = false) {
        table.push_back({std::move(name), std::move(fault), std::move(failures), Tool::stand_in,
                         Suite::seams, std::move(edit), false, posix_only});
    };
    // A lambda that does nothing is still a callable, unlike an empty std::function, so this row
    // does go through an untouched copy of the golden files. It shows that the copying and the
    // redirection alone make no case fail.
    golden_row("golden_unchanged", "", {}, [](const fs::path&) {});
    // "{golden}" stands for the directory of the copy, whose real path differs with `work`; the
    // document test writes it as "<dir>". The row is limited to POSIX because the message quotes
    // that system's words for error 2.
    golden_row("golden_stdout_missing", "",
               {{"golden_list_empty",
                 "Failed to read {golden}/list_empty.stdout: No such file or directory (os error 2)"}},
               remove("list_empty.stdout"), true);
    // The exit code is compared first: the missing .stdout is never read.
    golden_row("golden_stdout_missing_and_list_exit_1", "list-exit-1",
               {{"golden_list_empty", eq("exit code mismatch for list_empty", "1", "0")}},
               remove("list_empty.stdout"));
    // The mirror image of list_crlf. The left side is what the tool printed and the right side the
    // golden file, so here the extra 13 is on the right, while in list_crlf, where the tool is at
    // fault, it is on the left.
    golden_row("golden_stdout_crlf", "",
               {{"golden_list_empty",
                 eq("", "[" + list_header_bytes + ", 10]", "[" + list_header_bytes + ", 13, 10]")}},
               put("list_empty.stdout", "AGENT\tSTATUS\r\n"));
    // A .stdout file with no bytes is a valid expectation of no output, not a read error, so the
    // case fails in the comparison.
    golden_row("golden_stdout_empty", "",
               {{"golden_list_empty", eq("", "[" + list_header_bytes + ", 10]", "[]")}},
               put("list_empty.stdout", ""));
    // The literal is split because a \x escape takes in every hex digit that follows: "\xBF0"
    // would be read as one escape. The byte order mark does not count as white space to be
    // trimmed, so it reaches the number parser as an invalid digit.
    golden_row("golden_exitcode_bom", "",
               {{"golden_clear_psyche_none", "unexpected error: ParseIntError { kind: InvalidDigit }"}},
               put("clear_psyche_none.exitcode", "\xEF\xBB\xBF" "0\n"));
    // Blanks are dropped only at the two ends. The one between 1 and 0 stays, so the text is
    // neither 10 nor 1 but an error.
    golden_row("golden_exitcode_inner_blank", "",
               {{"golden_list_empty", "unexpected error: ParseIntError { kind: InvalidDigit }"}},
               put("list_empty.exitcode", "1 0\n"));
    // One more than 2147483647, the largest 32-bit signed value, so it is the smallest number that
    // overflows.
    golden_row("golden_exitcode_overflow", "",
               {{"golden_context_save", "unexpected error: ParseIntError { kind: PosOverflow }"}},
               put("context_save.exitcode", "2147483648\n"));
    // One less than -2147483648, the smallest 32-bit signed value. The sign decides the kind:
    // NegOverflow here, PosOverflow in the row above.
    golden_row("golden_exitcode_negative_overflow", "",
               {{"golden_pulse_wait_too_short", "unexpected error: ParseIntError { kind: NegOverflow }"}},
               put("pulse_wait_too_short.exitcode", "-2147483649\n"));
    // Having no digits at all has a kind of its own, Empty, apart from the InvalidDigit of the
    // rows with stray characters.
    golden_row("golden_exitcode_empty", "",
               {{"golden_list_psyches_empty", "unexpected error: ParseIntError { kind: Empty }"}},
               put("list_psyches_empty.exitcode", ""));
    // The byte FF never occurs in UTF-8, so the file already fails to be read as text. That is why
    // the message is "Failed to read" with a path and not a ParseIntError, though a digit comes
    // first.
    golden_row("golden_exitcode_not_utf8", "",
               {{"golden_psyche_download_none",
                 "Failed to read {golden}/psyche_download_none.exitcode: stream did not contain valid UTF-8"}},
               put("psyche_download_none.exitcode", "0\xFF\n"));
    // The exit code file is needed before any output is compared, so its absence alone decides the
    // result of the case.
    golden_row("golden_exitcode_missing", "",
               {{"golden_psyche_download_exists",
                 "Failed to read {golden}/psyche_download_exists.exitcode: No such file or directory (os error 2)"}},
               remove("psyche_download_exists.exitcode"), true);
    // Signs and Unicode white space around the number are fine.
    golden_row("golden_exitcode_padded", "", {},
               [](const fs::path& dir) {
                   // C2 A0 is U+00A0, the no-break space. After trimming, "+0" is left, which is
                   // the 0 this case expects.
                   write_bytes(dir / "clear_psyche_none.exitcode", "\xC2\xA0+0\r\n");
                   // E3 80 80 is U+3000, the ideographic space, and E2 80 A8 is U+2028, the line
                   // separator. What remains is "+1", the exit code expected of a wait that is too
                   // short.
                   write_bytes(dir / "pulse_wait_too_short.exitcode", "\xE3\x80\x80 +1 \xE2\x80\xA8");
               });
    {
        // Each key must be "golden_" followed by the stem in its message: the document test cuts
        // that prefix off the case name and replaces the rest by "<stem>", which turns the seven
        // messages into one pattern. golden_unknown_cmd is not listed, so this row expects it to
        // pass without the directory.
        Failures missing_dir;
        for (const char* stem : {"clear_psyche_none", "context_save", "list_empty", "list_psyches_empty",
                                 "psyche_download_exists", "psyche_download_none", "pulse_wait_too_short"})
            missing_dir["golden_" + std::string(stem)] = "Failed to read {golden}/" + std::string(stem) +
                                                         ".exitcode: No such file or directory (os error 2)";
        // Every message names the .exitcode file, even for cases that also have a .stdout file,
        // because the exit code is read first.
        golden_row("golden_dir_missing", "", missing_dir,
                   [](const fs::path& dir) { fs::remove_all(dir); }, true);
    }
    // The shipped suite never honours the seam: the same broken directory is ignored.
    table.push_back({"shipped_suite_ignores_golden_dir", "", {}, Tool::stand_in, Suite::shipped,
                     [](const fs::path& dir) { fs::remove_all(dir); }, false, false});
    return table;
}

namespace {

// The tool path of a row's run, made in `work` when the row needs a broken one.
std::string row_tool(const Row& row, const fs::path& work) {
    switch (row.tool) {
    case Tool::stand_in:
        break;
    case Tool::missing:
        // Nothing creates this file, so starting it fails with not_found.
        return (work / "no-such-brix").string();
    case Tool::empty_path:
        return {};
    case Tool::directory:
        // `work` itself serves as the directory, so none has to be made.
        return work.string();
    case Tool::not_executable: {
        const std::string tool = (work / "brix-not-executable").string();
        // A complete script that would exit with 0, so the missing permission is the only thing
        // that stops it from running.
        write_bytes(tool, "#!/bin/sh\nexit 0\n");
        // Without a further option the call replaces all permission bits, so no execute bit is
        // left for anyone, whatever the file was created with.
        fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
        return tool;
    }
    }
    return stand_in_exe();
}

} // namespace

// Runs the suite once for the row, with all its files under `work`. That directory must exist,
// since only its direct children are made here, and should be new for each row: copying the golden
// files over ones left from an earlier row is an error. The row's expected failures and its last
// flag are not looked at, so comparing and skipping are up to the caller.
RowRun run_row(const Row& row, const fs::path& work, const std::vector<std::pair<std::string, std::string>>& more) {
    RowRun result;
    result.suite_tmp = work / "tmp";
    fs::create_directory(result.suite_tmp);
    const std::string tool = row_tool(row, work);
    // Set for every row, but the directory exists only if the row has a golden edit, and some
    // edits remove it again.
    result.golden = work / "golden";
    if (row.golden_edit) {
        // The edit works on a copy, so the golden files in the source tree stay as they are for
        // the other rows. It has to run before the suite starts, since the suite reads the files.
        fs::copy(source_golden_dir(), result.golden, fs::copy_options::recursive);
        row.golden_edit(result.golden);
    }
    // "no-such-dir" is never created, which is what makes the setup of every case fail.
    // result.suite_tmp still names the real directory in that case, although the suite is not told
    // of it.
    auto environment = temp_dir_environment(row.missing_temp_dir ? work / "no-such-dir" : result.suite_tmp);
    environment.insert(environment.end(), {
                                              {"BRIX_BINARY", tool},
                                              {"BRIX_STAND_IN_FAULT", row.fault},
                                              {"LIVE_SUITE_GOLDEN_DIR", row.golden_edit ? result.golden.string() : ""},
                                              {"LIVE_SUITE_BACKTRACE", "0"},
                                          });
    // The caller's entries go last, after the row's own; a name given in both stands in the list
    // twice.
    environment.insert(environment.end(), more.begin(), more.end());
    // Only the seam build honours the golden directory variable. A row with an edit and
    // Suite::shipped therefore checks that the variable has no effect there.
    const std::string& exe = row.suite == Suite::seams ? live_suite_seams_exe() : live_suite_exe();
    SuiteRun run = run_suite(exe, {}, environment);
    result.status = run.status;
    result.out = std::move(run.out);
    result.err = std::move(run.err);
    return result;
}

// Works on its own copy of the text and returns it, so the caller's string does not change. `from`
// must not be empty: an empty string is found at every position, and the loop would not end.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    // Searching goes on after the inserted text, so a `to` that contains `from` is not replaced
    // again. With "X" to "XX", "aXbX" becomes "aXXbX", the search resumes at 3, finds the X at 4
    // and ends with "aXXbXX".
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

} // namespace e2e
