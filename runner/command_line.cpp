/*
 * Collects name filters from the arguments after the executable path, and refuses an argument that
 * looks like an option unless it follows the first "--".
 */
#include "runner/command_line.h"

namespace runner {

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
    RunOptions options;
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended || arg.size() <= 1 || arg[0] != '-') {
            options.filters.push_back(arg);
            continue;
        }
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        // Without '=', find gives npos and the whole name stays; `--foo=3` is reported as foo.
        name = name.substr(0, name.find('='));
        return CommandLineError{"Unrecognized option: '" + name + "'"};
    }
    return options;
}

} // namespace runner
