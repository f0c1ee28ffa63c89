// Runs a program as a child process and collects its exit code and both
// output streams, for end-to-end checks of test executables.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace selftest {

// What a started child wrote and how it ended.
struct ChildOutput {
    std::int32_t exit_code = 0;
    std::string out;
    std::string err;
    bool out_ok = false; // the pipe was read to its end
    bool err_ok = false;
};

// Starts the request and drains both pipes at once, so a child that fills
// one of them never blocks. Throws platform::OsError.
inline ChildOutput run_request(const platform::ProcessSpec& request) {
    platform::Subprocess child = platform::Subprocess::start(request);
    platform::FinishedProcess finished = child.finish();
    ChildOutput output;
    output.exit_code = finished.exit_code;
    output.out = std::string(finished.out.view());
    output.err = std::string(finished.err.view());
    output.out_ok = output.err_ok = finished.ending == platform::ProcessEnding::exited;
    return output;
}

struct ChildRun {
    int status = 0;
    std::string out;
    std::string err;
};

inline ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          const std::filesystem::path& cwd = {}) {
    platform::ProcessSpec command;
    command.program = program;
    command.arguments = args;
    command.environment = env;
    if (!cwd.empty())
        command.working_directory = cwd;
    ChildOutput output = run_request(command);
    return {output.exit_code, std::move(output.out), std::move(output.err)};
}

// The number of lines in `text` that start with `prefix`.
inline int lines_starting_with(const std::string& text, const std::string& prefix) {
    int count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(prefix, 0) == 0)
            ++count;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return count;
}

} // namespace selftest
