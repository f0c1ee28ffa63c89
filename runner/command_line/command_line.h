// The runner's command line: options and name filters turned into run options.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/environment_defaults.h"
#include "runner/run_options.h"

namespace runner {

struct CommandLineError {
    std::string text; // printed after "error: "
    // The environment variable the refused value came from; empty: none.
    std::string variable = {};
};
struct HelpPrinted {};

using ParseOutcome = std::variant<RunOptions, HelpPrinted, CommandLineError>;

// Receives what the parser itself prints (the help text, the log-file
// warning); throws OutputError when it cannot be written.
using OutputSink = std::function<void(std::string_view)>;
// Standard output.
OutputSink standard_output_sink();

struct ParseContext {
    Environment environment = process_environment();
    OutputSink out = standard_output_sink();
};

// `args` holds the executable path first. Throws FatalError for a malformed
// environment default, OutputError when the sink fails.
ParseOutcome parse_command_line(const std::vector<std::string>& args,
                                const ParseContext& context = {});

} // namespace runner
