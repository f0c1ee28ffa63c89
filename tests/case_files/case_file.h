// A case written as a file: what the sandbox holds, the command, and the
// expectations in the suite's fixed order (exit code, standard output,
// standard error, files, the JSON reply). Read once at start-up and never
// changed; every expectation keeps the line and column it stands on, which
// is where its failure is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace live {

// Where something stands in the case file: 1-based line and column.
struct FilePlace {
    unsigned line = 1;
    unsigned column = 1;
};

struct SeedFile {
    std::string path;  // relative to the home, forward slashes
    std::string bytes; // written exactly
};

struct SeedAgent {
    std::string id;
    std::string last_active; // an absolute stamp, or "N units ago" ("now")
};

struct SeedRegistry {
    std::int64_t version = 2;
    std::vector<SeedAgent> ids;
    std::optional<std::string> last_used;
};

struct CaseSandbox {
    std::vector<std::string> dirs;
    bool repo = false;        // repo/
    bool repo_claude = false; // repo/.claude (and repo/)
    std::vector<SeedFile> files;
    std::optional<SeedRegistry> agent_registry; // repo/.claude/LIVE_AGENT_IDS.json
};

struct CaseCommand {
    std::vector<std::string> args; // after `live`
    bool in_repo = false;          // working directory repo/, else the home
    std::string failure;           // the run failure text
};

struct ExitCodeCheck {
    std::optional<std::int64_t> equals;
    std::optional<std::string> golden; // stem
    std::string message;               // "{stderr}" stands for standard error
    FilePlace place;
};

struct TextCheck {
    std::vector<std::string> any_of; // one literal, or several of which one must be there
    std::string message;             // "{}" stands for the whole text searched
    FilePlace place;
};

struct StdoutCheck {
    std::optional<std::string> golden; // stem: the bytes equal
    std::string golden_message;
    FilePlace golden_place;
    std::vector<TextCheck> contains;
};

struct FileCheck {
    std::string path;
    enum class Kind { exists, absent, holds } kind = Kind::exists;
    std::string text; // for holds
    std::string message;
    FilePlace place;
};

struct ReplyCheck {
    std::string path; // such as options[0].label; empty for the whole reply
    enum class Kind { equals, is_array, is_string, length, ends_with } kind = Kind::equals;
    std::string text;       // equals, ends_with
    std::int64_t count = 0; // length
    std::string message;    // "{}": the checked text; "{reply}": the whole reply
    FilePlace place;
};

struct ReplyChecks {
    // "{error}", "{error_debug}" and "{stdout}" stand for the parse error and
    // the standard output.
    std::string invalid_message;
    FilePlace place;
    std::vector<ReplyCheck> checks;
};

struct CaseFile {
    std::string name;
    std::string source_path; // relative to the project root, platform separators
    std::string description;
    CaseSandbox sandbox;
    CaseCommand command;
    std::optional<ExitCodeCheck> exit_code;
    std::optional<StdoutCheck> stdout_checks;
    std::vector<TextCheck> stderr_checks;
    std::vector<FileCheck> files;
    std::optional<ReplyChecks> reply;
};

} // namespace live
