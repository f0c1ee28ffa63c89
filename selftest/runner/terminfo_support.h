// Small helpers for the terminal tests: a private temporary directory,
// finding and running system tools, and printable forms of escape bytes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "selftest/child_run.h"
#include "selftest/temp_dir.h"

namespace selftest {


// The program `name` on PATH, if any.
inline std::optional<std::filesystem::path> find_tool(const std::string& name) {
    const auto path = platform::env_var("PATH");
    if (path.state != platform::EnvValue::State::set)
        return std::nullopt;
    std::string_view rest = path.value;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        std::error_code error;
        if (!candidate.parent_path().empty() && std::filesystem::is_regular_file(candidate, error))
            return candidate;
        if (colon == std::string_view::npos)
            break;
        rest = rest.substr(colon + 1);
    }
    return std::nullopt;
}

using ToolRun = ChildOutput;

// Runs `program` with `arguments` and extra environment; nullopt when it
// cannot be started.
inline std::optional<ToolRun> run_tool(const std::string& program, std::vector<std::string> arguments,
                                       std::vector<std::pair<std::string, std::string>> environment) {
    platform::ProcessSpec process;
    process.program = program;
    process.arguments = std::move(arguments);
    process.environment = std::move(environment);
    try {
        return run_request(process);
    } catch (const platform::OsError&) {
        return std::nullopt;
    }
}

// Standard output of `sh -c script`; nullopt when it fails.
inline std::optional<std::string> run_shell(const std::string& script,
                                            std::vector<std::pair<std::string, std::string>> environment) {
    const auto sh = find_tool("sh");
    if (!sh)
        return std::nullopt;
    auto run = run_tool(sh->string(), {"-c", script}, std::move(environment));
    if (!run || run->exit_code != 0)
        return std::nullopt;
    return std::move(run->out);
}

// `text` as one word for sh.
inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Escape and control bytes spelled out, for readable failure messages.
inline std::string visible(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            text += "\\E";
        } else if (c < 0x20 || c >= 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            text += code;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

} // namespace selftest
