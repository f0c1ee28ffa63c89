#include "tests/case_files/case_file_parse.h"

#include "tests/case_files/case_file_rules.h"

#include <cstdint>
#include <optional>
#include <set>

// Header-only, and without exceptions: a parse error comes back as a value
// that carries its place.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
// The formatters write TOML and other formats back out; only reading is needed here. These
// settings must stand before the include below, since the header reads them as it is compiled.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace live {
namespace {

// The parser counts lines and columns from 1 and uses 0 for a node without a position. That 0
// becomes 1, so a FilePlace keeps its 1-based rule.
FilePlace place_of(const toml::source_region& region) {
    return {static_cast<unsigned>(region.begin.line ? region.begin.line : 1),
            static_cast<unsigned>(region.begin.column ? region.begin.column : 1)};
}

// One table of the file: its keys are taken one by one, and whatever is
// left over when the reader is done is an unknown key.
class TableReader {
public:
    // Holds references to the table and to the problem list, so both must outlive the reader. The
    // title is the dotted name used in messages, such as sandbox.files, and is empty for the top
    // of the file.
    TableReader(const toml::table& table, std::string title, std::vector<CaseFileProblem>& problems)
        : table_(table), title_(std::move(title)), problems_(problems) {}

    // Where the table itself stands: used for a problem that belongs to no single key, such as a
    // missing one, and as the place of most checks.
    FilePlace place() const { return place_of(table_.source()); }

    // Looks without marking the key as taken, so a key that is only asked about here still counts
    // as unknown in finish.
    bool has(std::string_view key) const { return table_.get(key) != nullptr; }

    // The typed getters below all go through here. The key is marked before its type is known, so
    // a value of the wrong type is reported once by its getter and not again by finish as an
    // unknown key.
    const toml::node* take(std::string_view key) {
        taken_.insert(std::string(key));
        return table_.get(key);
    }

    // Walks the entries because get answers the value, whose place is not that of the key. A key
    // that is absent gives the place of the table instead, so callers need not check first.
    FilePlace place_of_key(std::string_view key) const {
        for (auto&& [k, node] : table_)
            if (k.str() == key)
                return place_of(k.source());
        return place();
    }

    void problem(FilePlace place, std::string text) { problems_.push_back({place, std::move(text)}); }

    // The text in `must` follows the quoted key name directly, so it has to read on from it: for
    // the key repo the result is "`repo` must be true or false, such as repo = true".
    void wrong(std::string_view key, std::string_view must) {
        problem(place_of_key(key), "`" + std::string(key) + "` " + std::string(must));
    }

    // Empty both when the key is absent and when its value has the wrong type; only the second
    // adds a problem. flag, integer and texts keep the same rule, so a caller that must tell the
    // two apart asks has.
    std::optional<std::string> text(std::string_view key, std::string_view example) {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        if (const auto* value = node->as_string())
            return value->get();
        wrong(key, "must be a text in double quotes, such as " + std::string(key) + " = " + std::string(example));
        return std::nullopt;
    }

    std::optional<bool> flag(std::string_view key) {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        if (const auto* value = node->as_boolean())
            return value->get();
        wrong(key, "must be true or false, such as " + std::string(key) + " = true");
        return std::nullopt;
    }

    std::optional<std::int64_t> integer(std::string_view key, std::string_view example) {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        if (const auto* value = node->as_integer())
            return value->get();
        wrong(key, "must be a whole number, such as " + std::string(key) + " = " + std::string(example));
        return std::nullopt;
    }

    std::optional<std::vector<std::string>> texts(std::string_view key, std::string_view example) {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        // An empty array is a valid answer and gives an empty vector, not nullopt. One element of
        // another type spoils the whole list but is reported once, at the key: ["a", 1, 2] adds a
        // single problem.
        std::vector<std::string> values;
        const auto* array = node->as_array();
        bool good = array != nullptr;
        if (array)
            for (const toml::node& element : *array) {
                if (const auto* value = element.as_string())
                    values.push_back(value->get());
                else
                    good = false;
            }
        if (good)
            return values;
        wrong(key, "must be a list of texts, such as " + std::string(key) + " = " + std::string(example));
        return std::nullopt;
    }

    // A sub-table, or nullptr (absent, or wrong and reported).
    const toml::table* table(std::string_view key) {
        // Taking the key settles only the name of the sub-table. Its own keys are checked by the
        // separate TableReader the caller makes for it.
        const toml::node* node = take(key);
        if (!node)
            return nullptr;
        if (const auto* value = node->as_table())
            return value;
        wrong(key, "must be a table, written [" + title_prefix() + std::string(key) + "]");
        return nullptr;
    }

    // The tables of an array of tables, such as [[files]].
    std::vector<const toml::table*> tables(std::string_view key) {
        const toml::node* node = take(key);
        std::vector<const toml::table*> values;
        if (!node)
            return values;
        const auto* array = node->as_array();
        bool good = array != nullptr;
        if (array)
            for (const toml::node& element : *array) {
                if (const auto* value = element.as_table())
                    values.push_back(value);
                else
                    good = false;
            }
        // Nothing is returned when one element is no table, so callers never read a partial list.
        // An absent key and an empty array both give an empty list without a problem.
        if (!good) {
            wrong(key, "must be tables, each written [[" + title_prefix() + std::string(key) + "]]");
            values.clear();
        }
        return values;
    }

    // Every key not taken is reported, with the keys this table knows.
    void finish(std::string_view known) {
        // Goes over the keys really in the file, so a misspelt optional key is reported instead of
        // being silently ignored. `known` is only message text: a new key needs both a take and an
        // entry in the string passed here.
        for (auto&& [k, node] : table_)
            if (!taken_.contains(std::string(k.str())))
                problem(place_of(k.source()), "unknown key `" + std::string(k.str()) + "` in " + where_text() +
                                                  "; write one of: " + std::string(known));
    }

private:
    // Gives the header as the author has to write it: in the reader titled sandbox, the key
    // agent_registry becomes sandbox.agent_registry, while at the top of the file a key stands
    // alone.
    std::string title_prefix() const { return title_.empty() ? "" : title_ + "."; }
    std::string where_text() const { return title_.empty() ? "the file" : "[" + title_ + "]"; }

    const toml::table& table_;
    std::string title_;
    std::vector<CaseFileProblem>& problems_;
    std::set<std::string> taken_;
};

// Worded to follow a key name, as wrong puts it there; shared by dirs and both kinds of path key.
constexpr std::string_view path_rule =
    "must be a path below the home with forward slashes and no `..`, such as \".plim/psyches/tracked\"";

// Checks a value already read from `key`, which is named again only so that the problem points at
// it. On nullopt the problem is already reported, and the caller just leaves the value out.
std::optional<std::string> home_path(TableReader& reader, std::string_view key, std::string_view value) {
    if (is_home_path(value))
        return std::string(value);
    reader.wrong(key, path_rule);
    return std::nullopt;
}

void read_sandbox(TableReader& reader, CaseSandbox& sandbox, std::vector<CaseFileProblem>& problems) {
    // Each directory is checked by itself, so two bad entries give two problems, both placed at
    // the key dirs.
    if (auto dirs = reader.texts("dirs", "[\".plim/psyches/tracked\"]"))
        for (const auto& dir : *dirs)
            if (auto path = home_path(reader, "dirs", dir))
                sandbox.dirs.push_back(*path);
    sandbox.repo = reader.flag("repo").value_or(false);
    sandbox.repo_claude = reader.flag("repo_claude").value_or(false);
    for (const toml::table* table : reader.tables("files")) {
        TableReader file(*table, "sandbox.files", problems);
        // The seed is added to the list further down even when its path or bytes were refused.
        // That does no harm, because any reported problem makes parse_case_file drop the whole
        // CaseFile.
        SeedFile seed;
        const auto path = file.text("path", "\".plim/psyches/tracked/testid.md\"");
        const auto text = file.text("text", "\"test context\"");
        // TOML texts are Unicode, so a byte such as ff cannot be written in `text`; `hex` is the
        // way to seed it.
        const auto hex = file.text("hex", "\"74 65 73 74 0d 0a\"");
        if (!path)
            file.problem(file.place(), "[[sandbox.files]] needs `path`, such as path = \".plim/note.md\"");
        else if (auto good = home_path(file, "path", *path))
            seed.path = *good;
        // Equal answers mean both keys were given or neither was, which are the two cases to
        // refuse. Past this test exactly one holds a value, so the last branches may read hex
        // without asking again.
        if (text.has_value() == hex.has_value())
            file.problem(file.place(), "[[sandbox.files]] needs exactly one of `text` (such as text = \"a\\tb\\r\\n\") "
                                       "and `hex` (such as hex = \"ff 00 0a\")");
        else if (text)
            seed.bytes = *text;
        else if (auto bytes = hex_bytes(*hex))
            seed.bytes = *bytes;
        else
            file.wrong("hex", "must be pairs of hexadecimal digits, such as hex = \"ff 00 0a\"");
        file.finish("path, text, hex");
        sandbox.files.push_back(std::move(seed));
    }
    if (const toml::table* table = reader.table("agent_registry")) {
        TableReader registry(*table, "sandbox.agent_registry", problems);
        SeedRegistry seed;
        // Stands at 2 when the key is absent, the same default as in SeedRegistry.
        seed.version = registry.integer("version", "2").value_or(2);
        seed.last_used = registry.text("last_used", "\"doyle\"");
        for (const toml::table* entry : registry.tables("ids")) {
            TableReader agent(*entry, "sandbox.agent_registry.ids", problems);
            SeedAgent id;
            id.id = agent.text("id", "\"doyle\"").value_or("");
            // The stamp is only tested here; its text is stored as written, so "3 hours ago" stays
            // relative and is not fixed to the time of parsing.
            if (auto stamp = agent.text("last_active", "\"5 days ago\"")) {
                if (stamp_seconds_ago(*stamp))
                    id.last_active = *stamp;
                else
                    agent.wrong("last_active", "must be a stamp such as \"2026-05-10T14:00:00Z\" or a time "
                                               "before the run such as \"5 days ago\"");
            } else {
                agent.problem(agent.place(), "[[sandbox.agent_registry.ids]] needs `id` and `last_active`, "
                                             "such as last_active = \"3 hours ago\"");
            }
            agent.finish("id, last_active");
            seed.ids.push_back(std::move(id));
        }
        registry.finish("version, last_used, ids");
        sandbox.agent_registry = std::move(seed);
        // The registry is a file inside repo/.claude, so that directory has to exist. This
        // overrides even a written repo_claude = false and must therefore come after the flag was
        // read.
        sandbox.repo_claude = true;
    }
    reader.finish("dirs, repo, repo_claude, files, agent_registry");
}

void read_command(TableReader& reader, CaseCommand& command) {
    // Asked separately because texts gives nullopt for a missing key and for a wrong type alike. A
    // wrong type has already been reported by then, so the message about a missing key is kept for
    // a key that is really absent.
    const bool written = reader.has("args");
    if (auto args = reader.texts("args", "[\"list\"]"))
        command.args = *args;
    else if (!written)
        reader.problem(reader.place(), "[command] needs `args`, the arguments after `live`, such as args = [\"list\"]");
    if (auto cwd = reader.text("cwd", "\"repo\"")) {
        // "home" is accepted but changes nothing, since in_repo is false from the start.
        if (*cwd == "repo")
            command.in_repo = true;
        else if (*cwd != "home")
            reader.wrong("cwd", "must be \"home\" or \"repo\"");
    }
    command.failure = reader.text("failure", "\"failed to run live.sh list\"").value_or("");
    // A failure text written as "" counts as not given. The default is built from the arguments,
    // so it has to follow them: args = ["list"] gives "failed to run live list".
    if (command.failure.empty()) {
        command.failure = "failed to run live";
        for (const auto& arg : command.args)
            command.failure += " " + arg;
    }
    reader.finish("args, cwd, failure");
}

// Shared by exit_code and stdout, whose golden keys follow one naming rule. A malformed stem is
// reported and then treated as absent.
std::optional<std::string> stem_of(TableReader& reader, std::string_view key) {
    auto stem = reader.text(key, "\"list_empty\"");
    if (stem && !is_stem(*stem)) {
        reader.wrong(key, "must be a stem of lower-case letters, digits and underscores, such as golden = \"list_empty\"");
        return std::nullopt;
    }
    return stem;
}

ExitCodeCheck read_exit_code(TableReader& reader) {
    ExitCodeCheck check;
    check.place = reader.place();
    check.equals = reader.integer("equals", "2");
    check.golden = stem_of(reader, "golden");
    // The same test as for text and hex: equal answers mean both or neither.
    if (check.equals.has_value() == check.golden.has_value())
        reader.problem(reader.place(), "[exit_code] needs exactly one of `equals` (such as equals = 1) "
                                       "and `golden` (such as golden = \"list_empty\")");
    // TOML integers have 64 bits, while the bounds here are those of 32 bits: 2147483647 passes
    // and 2147483648 is reported. Negative codes are allowed.
    if (check.equals && (*check.equals < INT32_MIN || *check.equals > INT32_MAX))
        reader.wrong("equals", "must be an exit code from -2147483648 to 2147483647");
    check.message = reader.text("message", "\"exit code mismatch\"").value_or("");
    reader.finish("equals, golden, message");
    return check;
}

// [[stdout.contains]] and [[stderr]]: one literal, or a list of which one
// must be there.
std::vector<TextCheck> read_text_checks(TableReader& reader, std::string_view key, const std::string& title,
                                        std::vector<CaseFileProblem>& problems) {
    // `key` is where the tables are looked up in the reader, `title` is how messages name them.
    // They differ for stdout, where the key contains is shown as stdout.contains, and are the same
    // for stderr, which is read straight from the top table.
    std::vector<TextCheck> checks;
    for (const toml::table* table : reader.tables(key)) {
        TableReader entry(*table, title, problems);
        TextCheck check;
        check.place = entry.place();
        const auto text = entry.text("contains", "\"No live agents.\"");
        const auto any = entry.texts("contains_any", "[\"Usage\", \"usage\"]");
        // An empty contains_any is refused as well, so any_of holds at least one literal in a case
        // that is accepted.
        if (text.has_value() == any.has_value() || (any && any->empty()))
            entry.problem(entry.place(), "[[" + title + "]] needs exactly one of `contains` (such as "
                                         "contains = \"No live agents.\") and a non-empty `contains_any`");
        else
            check.any_of = text ? std::vector<std::string>{*text} : *any;
        check.message = entry.text("message", "\"stderr should contain it, got: {}\"").value_or("");
        // Only the first literal is named: for contains_any = ["Usage", "usage"] the default is
        // "should contain Usage, got: {}". The test for empty matters after a refused entry, where
        // any_of has no front to read. The {} is left in place, to be filled when the check fails.
        if (check.message.empty())
            check.message = "should contain " + (check.any_of.empty() ? std::string() : check.any_of.front()) +
                            ", got: {}";
        entry.finish("contains, contains_any, message");
        checks.push_back(std::move(check));
    }
    return checks;
}

StdoutCheck read_stdout(TableReader& reader, std::vector<CaseFileProblem>& problems) {
    StdoutCheck check;
    // Points at the golden line when there is one, else at the [stdout] table. Golden and contains
    // are independent here: either, both or neither may be given.
    check.golden_place = reader.place_of_key("golden");
    check.golden = stem_of(reader, "golden");
    check.golden_message = reader.text("message", "\"\"").value_or("");
    check.contains = read_text_checks(reader, "contains", "stdout.contains", problems);
    reader.finish("golden, message, contains");
    return check;
}

FileCheck read_file_check(TableReader& reader) {
    FileCheck check;
    check.place = reader.place();
    // A refused path is stored as an empty text so that the rest of the table is still read and
    // its mistakes reported too.
    if (auto path = reader.text("path", "\".plim/psyches/tracked/testid.md\""))
        check.path = home_path(reader, "path", *path).value_or("");
    else
        reader.problem(reader.place(), "[[files]] needs `path`, such as path = \".plim/psyches/tracked/testid.md\"");
    const auto exists = reader.flag("exists");
    const auto holds = reader.text("contains", "\"inline-summary\"");
    // Compares whether the keys were given, not their values: exists = false is a full answer and
    // asks for the file to be absent, while exists beside contains is refused.
    if (exists.has_value() == holds.has_value())
        reader.problem(reader.place(), "[[files]] needs exactly one of `exists` (true or false) and `contains` "
                                       "(such as contains = \"inline-summary\")");
    else if (holds) {
        check.kind = FileCheck::Kind::holds;
        check.text = *holds;
    } else {
        check.kind = *exists ? FileCheck::Kind::exists : FileCheck::Kind::absent;
    }
    check.message = reader.text("message", "\"context-save should create it\"").value_or("");
    // Needs kind, path and text, so it comes after they are set. With path ".plim/a.md" and
    // contains "x" it gives ".plim/a.md should contain x, got: {}".
    if (check.message.empty())
        check.message = check.kind == FileCheck::Kind::holds ? check.path + " should contain " + check.text + ", got: {}"
                        : check.kind == FileCheck::Kind::exists ? check.path + " should exist"
                                                                 : check.path + " should not exist";
    reader.finish("path, exists, contains, message");
    return check;
}

ReplyCheck read_reply_check(TableReader& reader) {
    ReplyCheck check;
    check.place = reader.place();
    // The path may be left out without a problem; it then stays empty and the check is about the
    // whole reply.
    if (auto path = reader.text("path", "\"options[0].label\"")) {
        if (is_reply_path(*path))
            check.path = *path;
        else
            reader.wrong("path", "must be member names and indexes, such as path = \"options[0].label\"");
    }
    const auto equals = reader.text("equals", "\"auto\"");
    const auto ends_with = reader.text("ends_with", "\" ago\"");
    const auto length = reader.integer("length", "3");
    const auto is_array = reader.flag("is_array");
    const auto is_string = reader.flag("is_string");
    // Counts the forms asked for. The two flags count only when true, so length = 3 with is_array
    // = false gives 1 and passes, while is_array = false alone gives 0 and is reported.
    const int forms = equals.has_value() + ends_with.has_value() + length.has_value() +
                      (is_array.value_or(false) ? 1 : 0) + (is_string.value_or(false) ? 1 : 0);
    if (forms != 1)
        reader.problem(reader.place(), "[[reply.checks]] needs exactly one of `equals`, `ends_with`, `length`, "
                                       "`is_array = true` and `is_string = true`");
    // With several forms given the first branch wins, and with none the last one does. Both cases
    // are already reported above, so the kind chosen then is never used.
    if (equals) {
        check.kind = ReplyCheck::Kind::equals;
        check.text = *equals;
    } else if (ends_with) {
        check.kind = ReplyCheck::Kind::ends_with;
        check.text = *ends_with;
    } else if (length) {
        check.kind = ReplyCheck::Kind::length;
        check.count = *length;
    } else if (is_array.value_or(false)) {
        check.kind = ReplyCheck::Kind::is_array;
    } else {
        check.kind = ReplyCheck::Kind::is_string;
    }
    check.message = reader.text("message", "\"options array\"").value_or("");
    // Only three kinds get a default here; for equals and length an omitted message stays empty.
    if (check.message.empty()) {
        if (check.kind == ReplyCheck::Kind::is_array)
            check.message = check.path + " array";
        else if (check.kind == ReplyCheck::Kind::is_string)
            check.message = check.path + " should be a text; got {reply}";
        else if (check.kind == ReplyCheck::Kind::ends_with)
            check.message = check.path + " should end with '" + check.text + "': {}";
    }
    reader.finish("path, equals, ends_with, length, is_array, is_string, message");
    return check;
}

ReplyChecks read_reply(TableReader& reader, std::vector<CaseFileProblem>& problems) {
    ReplyChecks reply;
    reply.place = reader.place();
    // An empty text counts as absent, as with the other messages. The names in braces are kept as
    // they are, since no reply exists yet at this point.
    reply.invalid_message = reader.text("invalid", "\"valid JSON on pick: {error_debug}\"").value_or("");
    if (reply.invalid_message.empty())
        reply.invalid_message = "invalid JSON: {error} \xE2\x80\x94 stdout: {stdout}";
    // The list may be empty: a bare [reply] table still gives a ReplyChecks, with its message and
    // place.
    for (const toml::table* table : reader.tables("checks")) {
        TableReader check(*table, "reply.checks", problems);
        reply.checks.push_back(read_reply_check(check));
    }
    reader.finish("invalid, checks");
    return reply;
}

} // namespace

// Leaves name and source_path of the CaseFile empty, as the bytes alone do not tell them.
std::variant<CaseFile, std::vector<CaseFileProblem>> parse_case_file(std::string_view bytes) {
    // Shared by reference with every reader below, so problems stand in the order the parts are
    // read, not sorted by line.
    std::vector<CaseFileProblem> problems;
    // Owns the tree that root and the readers refer to, so it has to live until the function
    // returns.
    toml::parse_result parsed = toml::parse(bytes);
    // Without a tree there is nothing further to check, so a syntax error is returned alone.
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        problems.push_back({place_of(error.source()),
                            "not TOML: " + std::string(error.description()) +
                                "; write key = value lines and [table] headers, texts in double quotes"});
        return problems;
    }
    const toml::table& root = parsed.table();
    TableReader top(root, "", problems);
    CaseFile file;
    file.description = top.text("description", "\"lists no agents\"").value_or("");
    // A line break can get in through the escape \n as well as through a multi-line text, so the
    // value is tested and not the way it was written.
    if (file.description.find('\n') != std::string::npos)
        top.wrong("description", "must be one line");
    if (const toml::table* table = top.table("sandbox")) {
        TableReader reader(*table, "sandbox", problems);
        read_sandbox(reader, file.sandbox, problems);
    }
    if (const toml::table* table = top.table("command")) {
        TableReader reader(*table, "command", problems);
        read_command(reader, file.command);
    } else if (!root.get("command")) {
        // Reached only when the key is absent; a command that is no table was already reported by
        // top.table. An absent table has no place of its own, so the start of the file is given.
        problems.push_back({{1, 1}, "the file needs a [command] table with args = [...], the arguments after `live`"});
    }
    if (const toml::table* table = top.table("exit_code")) {
        TableReader reader(*table, "exit_code", problems);
        file.exit_code = read_exit_code(reader);
    }
    if (const toml::table* table = top.table("stdout")) {
        TableReader reader(*table, "stdout", problems);
        file.stdout_checks = read_stdout(reader, problems);
    }
    // Read from top itself, because [[stderr]] is an array of tables at the top level, unlike
    // [stdout], which is one table with contains inside it.
    file.stderr_checks = read_text_checks(top, "stderr", "stderr", problems);
    for (const toml::table* table : top.tables("files")) {
        TableReader reader(*table, "files", problems);
        file.files.push_back(read_file_check(reader));
    }
    if (const toml::table* table = top.table("reply")) {
        TableReader reader(*table, "reply", problems);
        file.reply = read_reply(reader, problems);
    }
    // Has to stay after the last read from top, or a valid section would be reported as an unknown
    // key. A new section needs its name added to this list.
    top.finish("description, sandbox, command, exit_code, stdout, stderr, files, reply");
    if (!problems.empty())
        return problems;
    return file;
}

} // namespace live
