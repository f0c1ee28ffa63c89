// Fault modes: deliberate misbehaviour, chosen by BRIX_STAND_IN_FAULT, that
// lets our own tests show which check of the suite catches which fault.
//
// A fault is applied after the command has run normally: it looks at what the
// command did (its subcommand, exit code, output and files) and, when the
// fault is aimed at that situation, changes the exit code, the collected
// output or the files. Every other run stays correct, so a fault trips the
// one case it is aimed at and leaves the other cases passing. README.md
// lists the faults.

#include "stand_in.h"
#include "texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace stand_in {
namespace {

using Json = nlohmann::ordered_json;

// What a fault sees of a finished command, and may change.
struct Run {
    // A view of argv[1], not a copy, so the argument vector must outlive the Run; apply_fault
    // keeps both within one call.
    std::string_view command;          // the subcommand, empty when missing
    std::vector<std::string> operands; // the arguments after it
    // The three references are what makes an edit count: `out` and `err` are the collected streams
    // of the context, and `code` is the variable that apply_fault returns once the fault has run.
    std::string& out;
    std::string& err;
    int& code;
};

// Both parts must match, so `is(run, "list", 0)` is false for a `list` that failed. That keeps a
// fault aimed at a success from touching a run that already went wrong.
bool is(const Run& run, std::string_view command, int code) {
    return run.command == command && run.code == code;
}

// `list` that showed no agent: the one situation of golden_list_empty.
bool empty_list(const Run& run) { return is(run, "list", 0) && run.out == texts::list_header; }

// The context file named by the first operand, when the plim home is known.
std::optional<fs::path> context_of(const Run& run) {
    // The emptiness test comes first because operands[0] does not exist without operands. An id
    // that valid_agent_id refuses gets no path at all.
    if (run.operands.empty() || !valid_agent_id(run.operands[0])) return std::nullopt;
    auto home = plim_home();
    if (!home) return std::nullopt;
    return context_file(*home, run.operands[0]);
}

// False covers more than a missing file: no operand, a refused id and an unknown home give false
// too. A psyche-download that exits 0 under any of these falls to the download-none faults, not to
// the download-exists ones.
bool context_present(const Run& run) {
    auto path = context_of(run);
    std::error_code ec;
    // The error_code overload does not throw when the path cannot be examined; such a path counts
    // as absent.
    return path && fs::exists(*path, ec);
}

// The picker reply printed by a successful pick-spec, when it parses.
std::optional<Json> reply_of(const Run& run) {
    // Output of other commands, or of a failed pick-spec, is not parsed even if it happens to be
    // JSON.
    if (run.command != "pick-spec" || run.code != 0) return std::nullopt;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the next line sorts out.
    Json reply = Json::parse(run.out, nullptr, false);
    // Insisting on an object lets callers look members up by name, which the JSON library refuses
    // on an array or a number.
    if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
    return reply;
}

// Parses the output afresh on each call, so it judges the text as it stands at that moment. A
// reply without "kind" compares as an empty string and matches none of the kinds the table asks
// for.
bool reply_kind(const Run& run, std::string_view kind) {
    auto reply = reply_of(run);
    return reply && reply->value("kind", std::string()) == kind;
}

// An indent of -1 puts the reply on one line, and bytes that are not UTF-8 become the replacement
// character instead of raising an exception. A fault that needs broken bytes in a reply must
// therefore work on the text, as prompt-new-not-utf8 does.
std::string dump(const Json& reply) {
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Parses the reply, lets `edit` change it and writes it back as the whole of stdout. Since Json
// keeps members in their order of insertion, members that the edit leaves alone stay where they
// were.
template <class Edit>
void edit_reply(Run& run, Edit edit) {
    // Dereferenced without a test: a row may call edit_reply only if its `applies` went through
    // reply_of or reply_kind, and only while stdout is still the reply they saw.
    Json reply = *reply_of(run);
    edit(reply);
    run.out = dump(reply);
}

// Changes each occurrence in place. Text without `from` stays as it is, so a fault that rewords a
// message has no effect once the message itself is worded differently. `from` must not be empty,
// as an empty string is found at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, which matters when `to` contains `from`. With
    // "\n" to "\r\n", "a\n" matches at 1 and becomes "a\r\n", and the search goes on at 3;
    // resuming at 2 would find the same newline again without end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// A failed write raises an exception that names the path and the reason, so a fault that could not
// be planted does not pass for one that was.
void write_or_throw(const fs::path& path, std::string_view bytes) {
    std::string reason;
    if (!write_file(path, bytes, reason)) throw std::runtime_error(path.string() + ": " + reason);
}

// The ids of the agent-ID registry in the order the file lists them.
std::vector<std::string> registry_ids() {
    // Each early return hands back this empty list, so a registry that is missing or malformed is
    // not an error here. The sort in pick-registry-order then finds equal ranks and leaves the
    // options as they were.
    std::vector<std::string> ids;
    std::string bytes, reason;
    if (!read_file(fs::current_path() / std::string(texts::registry_path), bytes, reason)) return ids;
    Json doc = Json::parse(bytes, nullptr, false);
    // A failed parse gives a discarded value, which is not an object, so this test catches it as
    // well.
    if (!doc.is_object() || !doc.contains("ids") || !doc["ids"].is_array()) return ids;
    for (const auto& entry : doc["ids"]) {
        // Entries without a string id are skipped and leave no gap: the position in the result
        // counts usable ids only.
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
            ids.push_back(entry["id"].get<std::string>());
    }
    return ids;
}

// Brings the options to exactly `count`, cutting from the end or padding there, so the leading
// options keep their places. Three options cut to 2 lose the last; raised to 4 they gain
// "extra-3".
void keep_options(Json& reply, std::size_t count) {
    Json& options = reply["options"];
    while (options.size() > count) options.erase(options.size() - 1);
    // The label takes the current size as its number, so padded options differ from one another:
    // going from 2 to 4 adds "extra-2" and "extra-3".
    while (options.size() < count)
        options.push_back({{"label", "extra-" + std::to_string(options.size())},
                           {"description", "1 day ago"}});
}

// Plain function pointers, so the lambdas in the table cannot capture anything; what a fault needs
// comes from the Run, the environment or the file system. `apply` may rely on whatever its own
// `applies` has established, because apply_fault calls it only after that returned true.
struct Fault {
    std::string_view name;
    bool (*applies)(const Run&);
    void (*apply)(Run&);
};

// One row per fault; the README's fault table follows this order.
const std::vector<Fault>& faults() {
    // Built on the first call and shared by later ones, which lets apply_fault take begin and end
    // from separate calls. The search stops at the first row with the name, so a name used twice
    // would hide the second row.
    static const std::vector<Fault> table = {
        // ---- any command ----
        {"read-stdin", [](const Run&) { return true; },
         [](Run&) {
             // Reads to the end of input and drops the bytes. The run stalls for as long as
             // someone holds the other end of stdin open; with stdin at its end it finishes at
             // once, its output unchanged.
             char buffer[256];
             while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
             }
         }},

        // ---- list ----
        {"list-exit-1", [](const Run& r) { return empty_list(r); }, [](Run& r) { r.code = 1; }},
        {"list-abort", [](const Run& r) { return empty_list(r); }, [](Run&) { std::abort(); }},
        // The status of a Windows program ended by Ctrl+C (0xC000013A); POSIX keeps its low byte.
        {"list-exit-ctrl-c", [](const Run& r) { return empty_list(r); },
         [](Run& r) { r.code = static_cast<int>(0xC000013Au); }},
        {"list-no-final-newline", [](const Run& r) { return empty_list(r); },
         [](Run& r) {
             // Takes off one newline at most, and looks at the last byte only when there is one.
             if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
         }},
        {"list-crlf", [](const Run& r) { return empty_list(r); },
         [](Run& r) { replace_all(r.out, "\n", "\r\n"); }},
        {"list-lowercase-message", [](const Run& r) { return empty_list(r); },
         [](Run& r) { replace_all(r.err, "No live agents.", "no live agents."); }},
        {"list-stderr-not-utf8", [](const Run& r) { return empty_list(r); },
         [](Run& r) { replace_all(r.err, "No live agents.", "No live agents\xFF"); }},
        {"list-stderr-nul", [](const Run& r) { return empty_list(r); },
         [](Run& r) { replace_all(r.err, "No live agents.", std::string_view("AB\0CD\xFF", 6)); }},

        // ---- list-psyches ----
        {"list-psyches-exit-1", [](const Run& r) { return is(r, "list-psyches", 0); },
         [](Run& r) { r.code = 1; }},
        {"list-psyches-words-on-stdout", [](const Run& r) { return is(r, "list-psyches", 0); },
         [](Run& r) {
             // The append has to precede the clear, or the words would be lost. The exit code
             // stays 0, leaving the stream as the only difference.
             r.out += r.err;
             r.err.clear();
         }},

        // ---- an unknown subcommand ----
        {"unknown-exit-0",
         [](const Run& r) { return r.code == 2 && !r.command.empty() && !known_command(r.command); },
         [](Run& r) { r.code = 0; }},
        {"unknown-no-name",
         [](const Run& r) { return r.code == 2 && !r.command.empty() && !known_command(r.command); },
         [](Run& r) { r.err = "error: unrecognized subcommand\n\nUsage: brix live <COMMAND>\n"; }},
        {"unknown-lowercase-usage",
         [](const Run& r) { return r.code == 2 && !r.command.empty() && !known_command(r.command); },
         [](Run& r) {
             // Lacks both usual marks, the word "unrecognized" and a capital "Usage:". The two
             // rows after it bring back one mark each: first the usage line, then the word.
             r.err = "error: no such command '" + std::string(r.command) +
                     "'\n\nusage: brix live <COMMAND>\n";
         }},
        {"unknown-usage-only",
         [](const Run& r) { return r.code == 2 && !r.command.empty() && !known_command(r.command); },
         [](Run& r) {
             r.err = "error: no such command '" + std::string(r.command) +
                     "'\n\nUsage: brix live <COMMAND>\n";
         }},
        {"unknown-unrecognized-only",
         [](const Run& r) { return r.code == 2 && !r.command.empty() && !known_command(r.command); },
         [](Run& r) { r.err = "error: unrecognized subcommand '" + std::string(r.command) + "'\n"; }},

        // ---- pulse-wait under the minimum ----
        {"pulse-wait-exit-0", [](const Run& r) { return is(r, "pulse-wait", 1); },
         [](Run& r) { r.code = 0; }},
        {"pulse-wait-words-on-stdout", [](const Run& r) { return is(r, "pulse-wait", 1); },
         [](Run& r) {
             // The exit code stays 1, so only the stream the words arrive on is wrong.
             r.out += r.err;
             r.err.clear();
         }},

        // ---- psyche-download ----
        {"download-none-exit-1",
         [](const Run& r) { return is(r, "psyche-download", 0) && !context_present(r); },
         [](Run& r) { r.code = 1; }},
        {"download-none-underscore",
         [](const Run& r) { return is(r, "psyche-download", 0) && !context_present(r); },
         [](Run& r) { replace_all(r.err, "NO-CONTEXT:", "NO_CONTEXT:"); }},
        {"download-exists-exit-1",
         [](const Run& r) { return is(r, "psyche-download", 0) && context_present(r); },
         [](Run& r) { r.code = 1; }},
        {"download-exists-on-stderr",
         [](const Run& r) { return is(r, "psyche-download", 0) && context_present(r); },
         [](Run& r) {
             r.err += r.out;
             r.out.clear();
         }},

        // ---- clear-psyche ----
        {"clear-exit-1", [](const Run& r) { return is(r, "clear-psyche", 0); },
         [](Run& r) { r.code = 1; }},
        {"clear-noisy", [](const Run& r) { return is(r, "clear-psyche", 0); },
         [](Run& r) {
             // The byte FF cannot occur in UTF-8. The exit code stays 0 while stderr claims an
             // error, so the two signals disagree.
             r.out = "\xFF noise on stdout\n";
             r.err = "error: nothing at all\n";
         }},

        // ---- context-save ----
        {"context-save-exit-1", [](const Run& r) { return is(r, "context-save", 0); },
         [](Run& r) { r.code = 1; }},
        {"context-save-elsewhere", [](const Run& r) { return is(r, "context-save", 0); },
         [](Run& r) {
             // Saved one level up: <plim home>/psyches/<id>.md.
             const fs::path path = *context_of(r);
             // Taking the parent twice drops one directory from the path: a/b/c.md moves to
             // a/c.md. The file keeps its name and content, and nothing is left at the expected
             // place.
             fs::rename(path, path.parent_path().parent_path() / path.filename());
         }},
        {"context-save-directory", [](const Run& r) { return is(r, "context-save", 0); },
         [](Run& r) {
             // The dereference rests on exit code 0: a context-save that succeeded is taken to
             // have had an acceptable id and a known home.
             const fs::path path = *context_of(r);
             // The file has to go first, since a directory cannot be made at a path that a file
             // occupies.
             fs::remove(path);
             fs::create_directory(path);
         }},
        {"context-save-not-utf8", [](const Run& r) { return is(r, "context-save", 0); },
         [](Run& r) { write_or_throw(*context_of(r), r.operands.at(1) + "\xFF\n"); }},
        {"context-save-no-summary", [](const Run& r) { return is(r, "context-save", 0); },
         [](Run& r) { write_or_throw(*context_of(r), "summary pending\n"); }},

        // ---- fork ----
        {"fork-exit-2", [](const Run& r) { return r.command == "fork"; },
         [](Run& r) { r.code = 2; }},
        {"fork-no-context-on-stdout",
         [](const Run& r) { return is(r, "fork", 1) && r.err.starts_with("NO_CONTEXT:"); },
         [](Run& r) {
             // `applies` looked for the prefix on stderr before this move; the exit code stays 1.
             r.out += r.err;
             r.err.clear();
         }},
        {"fork-no-context-hyphen",
         [](const Run& r) { return is(r, "fork", 1) && r.err.starts_with("NO_CONTEXT:"); },
         [](Run& r) { replace_all(r.err, "NO_CONTEXT:", "NO-CONTEXT:"); }},
        {"fork-invalid-src-exit-2",
         [](const Run& r) { return is(r, "fork", 1) && r.err.starts_with("INVALID_SRC:"); },
         [](Run& r) { r.code = 2; }},
        {"fork-invalid-src-as-no-context",
         [](const Run& r) { return is(r, "fork", 1) && r.err.starts_with("INVALID_SRC:"); },
         [](Run& r) { replace_all(r.err, "INVALID_SRC:", "NO_CONTEXT:"); }},

        // ---- pick-spec, any reply ----
        {"extra-members", [](const Run& r) { return reply_of(r).has_value(); },
         [](Run& r) {
             edit_reply(r, [](Json& reply) {
                 reply["schema"] = 1;
                 // Indexing a missing member would create it, so the test keeps replies without
                 // options from gaining an empty one.
                 if (reply.contains("options") && reply["options"].is_array())
                     for (auto& option : reply["options"]) option["score"] = 0.5;
             });
         }},

        // ---- pick-spec, kind "prompt-new" ----
        {"prompt-new-exit-1", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) {
             // Stdout still holds the complete reply; only the exit code and stderr speak of
             // failure.
             r.code = 1;
             r.err = "error: cannot pick\n";
         }},
        {"prompt-new-second-document", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) { r.out += "{}\n"; }},
        {"prompt-new-blank-lines", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) { r.out = "\n\n  \r\n" + r.out + "\n\t\n"; }},
        {"prompt-new-not-utf8", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) { replace_all(r.out, "\"repo-bug-handler\"", "\"repo-bug-handler\xFF\""); }},
        {"prompt-new-no-kind", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply.erase("kind"); }); }},
        {"prompt-new-options-object", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) {
             // The right side is copied before the array is replaced, so [a, b, c] becomes the
             // object a itself, no longer wrapped in an array.
             edit_reply(r, [](Json& reply) { reply["options"] = reply["options"][0]; });
         }},
        {"prompt-new-two-options", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { keep_options(reply, 2); }); }},
        {"prompt-new-four-options", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { keep_options(reply, 4); }); }},
        {"prompt-new-wrong-first", [](const Run& r) { return reply_kind(r, "prompt-new"); },
         [](Run& r) {
             edit_reply(r, [](Json& reply) {
                 auto& options = reply["options"];
                 // [a, b, c] becomes [b, a, c]: the same options, with only the order wrong.
                 std::swap(options[0], options[1]);
             });
         }},

        // ---- pick-spec, kind "auto" ----
        {"auto-exit-1", [](const Run& r) { return reply_kind(r, "auto"); },
         [](Run& r) { r.code = 1; }},
        {"auto-trailing-text", [](const Run& r) { return reply_kind(r, "auto"); },
         [](Run& r) {
             // Without the time-dependent description, so the parse error reads the same every day.
             edit_reply(r, [](Json& reply) { reply.erase("description"); });
             // Has to follow edit_reply, which replaces the whole of stdout and would wipe out the
             // added line.
             r.out += "done\n";
         }},
        {"auto-kind-pick", [](const Run& r) { return reply_kind(r, "auto"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["kind"] = "pick"; }); }},
        {"auto-no-id", [](const Run& r) { return reply_kind(r, "auto"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply.erase("id"); }); }},

        // ---- pick-spec, kind "pick" ----
        {"pick-exit-1", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { r.code = 1; }},
        {"pick-second-document", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { r.out += r.out; }},
        {"pick-kind-auto", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["kind"] = "auto"; }); }},
        {"pick-options-missing", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply.erase("options"); }); }},
        {"pick-two-options", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { keep_options(reply, 2); }); }},
        {"pick-four-options", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { keep_options(reply, 4); }); }},
        {"pick-registry-order", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) {
             // Read once, before the edit. The inner lambdas may capture the list because
             // edit_reply accepts any callable, unlike the function pointers of the table.
             const auto ids = registry_ids();
             edit_reply(r, [&](Json& reply) {
                 auto& options = reply["options"];
                 // The rank is the label's position in the registry; a label not listed there gets
                 // ids.size() and sorts last. With ids [a, b, c], the options b, x, a rank 1, 3, 0
                 // and come out as a, b, x.
                 auto rank = [&](const Json& option) {
                     auto label = option.value("label", std::string());
                     return std::find(ids.begin(), ids.end(), label) - ids.begin();
                 };
                 // Stable, so options of equal rank, such as several unlisted labels, keep the
                 // order the reply gave them.
                 std::stable_sort(options.begin(), options.end(),
                                  [&](const Json& a, const Json& b) { return rank(a) < rank(b); });
             });
         }},
        {"pick-swap-last-two", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) {
             // [a, b, c] becomes [a, c, b]. The first option stays right, so a check that looks
             // only at the first one does not notice.
             edit_reply(r, [](Json& reply) { std::swap(reply["options"][1], reply["options"][2]); });
         }},
        {"pick-third-label-missing", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["options"][2].erase("label"); }); }},
        {"pick-no-description", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["options"][0].erase("description"); }); }},
        {"pick-description-number", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["options"][0]["description"] = 3; }); }},
        {"pick-capital-ago", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) {
             // Only the capital A departs from the usual form, which tells a case-sensitive match
             // from a lenient one.
             edit_reply(r, [](Json& reply) { reply["options"][0]["description"] = "3 hours Ago"; });
         }},
        {"pick-description-bare-ago", [](const Run& r) { return reply_kind(r, "pick"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["options"][0]["description"] = " ago"; }); }},

        // ---- pick-spec, kind "resolve" ----
        {"resolve-exit-1", [](const Run& r) { return reply_kind(r, "resolve"); },
         [](Run& r) { r.code = 1; }},
        {"resolve-not-json", [](const Run& r) { return reply_kind(r, "resolve"); },
         [](Run& r) { r.out = "invalid agent id\n"; }},
        {"resolve-no-kind", [](const Run& r) { return reply_kind(r, "resolve"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply.erase("kind"); }); }},
        {"resolve-error-null", [](const Run& r) { return reply_kind(r, "resolve"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["error"] = nullptr; }); }},
        {"resolve-error-number", [](const Run& r) { return reply_kind(r, "resolve"); },
         [](Run& r) { edit_reply(r, [](Json& reply) { reply["error"] = 22; }); }},
        {"resolve-error-object", [](const Run& r) { return reply_kind(r, "resolve"); },
         [](Run& r) {
             // The double braces make an object with the member "reason"; a single pair would make
             // an array of two strings.
             edit_reply(r, [](Json& reply) { reply["error"] = {{"reason", "invalid agent id"}}; });
         }},

        // ---- text that report readers choke on (the JUnit consumer check) ----
        {"list-stdout-from-file", [](const Run& r) { return empty_list(r); },
         [](Run& r) {
             // Any listing a test wants, byte for byte: the file's bytes.
             const char* path = std::getenv("BRIX_STAND_IN_STDOUT_FILE");
             // Tested before the path is built, because a path cannot be made from a null pointer.
             // The run ends with code 1 and the listing untouched.
             if (path == nullptr) {
                 r.err += "error: list-stdout-from-file needs BRIX_STAND_IN_STDOUT_FILE\n";
                 r.code = 1;
                 return;
             }
             // Binary mode keeps Windows from turning CR LF into LF or stopping at a Ctrl+Z byte.
             std::ifstream file(fs::path(path), std::ios::binary);
             r.out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
             // The iterators read from the buffer and leave the stream's own state alone, so what
             // shows here is a file that could not be opened. Stdout has been emptied by then.
             if (!file.good() && !file.eof()) {
                 r.err += std::string("error: cannot read ") + path + "\n";
                 r.code = 1;
             }
         }},
        {"list-stderr-hostile", [](const Run& r) { return empty_list(r); },
         [](Run& r) {
             // Control bytes, a CDATA end, a processing instruction, invalid
             // UTF-8, CR LF, markup and a NUL; "No live agents." is missing.
             static constexpr char bytes[] =
                 "no live agents.\x01\x1b[31m]]><?x?>\xff\xc3(\r\n"
                 "<script>alert(1)</script></pre>&amp;\"'\0tail\n";
             // The explicit length carries the text past its inner NUL; without it the copy would
             // end before "tail". The 1 taken off is the terminator the compiler adds.
             r.err.assign(bytes, sizeof bytes - 1);
         }},
    };
    return table;
}

} // namespace

// `code` is a copy of the command's exit code. The caller has to use the returned value, as that
// is where a changed code comes out.
int apply_fault(Context& ctx, const std::vector<std::string>& argv, int code) {
    const char* name = std::getenv(fault_variable);
    if (name == nullptr || *name == '\0') return code;
    // Hostile modes share the variable and are asked first. A mode known there gives a code even
    // when this run is not its target, which ends the matter; an empty result means the name is
    // not one of them, and the table is searched.
    if (const auto hostile = apply_hostile(ctx, name, argv, code)) return *hostile;
    auto fault = std::find_if(faults().begin(), faults().end(),
                              [&](const Fault& f) { return f.name == name; });
    // An unknown name fails whichever command was run, so a misspelt fault cannot look like a
    // correct tool.
    if (fault == faults().end()) {
        ctx.io.err(texts::internal_error(std::string("unknown fault '") + name + "' in " +
                                         fault_variable));
        return 1;
    }
    // The size tests allow for a call without a subcommand or operands. From {tool,
    // "context-save", id, text} the command is "context-save" and the operands are {id, text},
    // which is why operands.at(1) is the text in context-save-not-utf8.
    Run run{argv.size() > 1 ? std::string_view(argv[1]) : std::string_view(),
            argv.size() > 2 ? std::vector<std::string>(argv.begin() + 2, argv.end())
                            : std::vector<std::string>(),
            ctx.io.stdout_bytes, ctx.io.stderr_bytes, code};
    // A run the fault is not aimed at passes through with its code, output and files as the
    // command left them.
    if (fault->applies(run)) fault->apply(run);
    return code;
}

} // namespace stand_in
