// The runner's command line: options and name filters turned into run options.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "runner/run_options.h"

namespace runner {

struct CommandLineError {
    std::string text; // printed after "error: "
};
struct HelpPrinted {};

using ParseOutcome = std::variant<RunOptions, HelpPrinted, CommandLineError>;

// `args` holds the executable path first.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

} // namespace runner
