// brix-stand-in: entry point, command table, argument parsing and usage.
//
//   brix-stand-in live <COMMAND> [ARGS...]
//
// See README.md beside this file for the commands, exit codes and texts.

#include "stand_in.h"
#include "texts.h"

#include <chrono>
#include <exception>
#include <span>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace stand_in {
namespace {

using Handler = int (*)(Context&, const Args&);

// Turns the command line into one call of a handler and an exit code. `main` collects the
// arguments and passes them to `run`, which looks the subcommand up in a static table, has
// `parse_args` check the rest against that row and then calls the row's handler. The same rows
// produce the help and usage texts, so a new command needs a row and a handler. Usage errors
// travel as `UsageError` exceptions and end in exit code 2. The fault hooks surround the run, and
// output is flushed last.
struct OptionInfo {
    std::string_view long_name;  // "--resolve"
    std::string_view value_name; // "<ID>"
};

struct CommandInfo {
    std::string_view name;
    std::string_view summary;
    // The count is binding: `parse_args` accepts neither fewer nor more, so a handler may read
    // `positional.at(k)` for each name listed here. The names themselves serve only for messages.
    std::vector<std::string_view> positionals; // all required, in order
    std::vector<OptionInfo> options;           // all optional, each takes a value
    Handler handler;
};

// The command table: one row per subcommand, in the order of the usage text.
const std::vector<CommandInfo>& commands() {
    // Built on the first call and kept until the program ends, so the pointers that `find_command`
    // returns stay valid.
    static const std::vector<CommandInfo> table = {
        {"list", "List live agents", {}, {}, cmd_list},
        {"list-psyches", "List agents that have a saved psyche context", {}, {}, cmd_list_psyches},
        {"pulse-wait", "Wait for the next pulse (period of at least 60 seconds)", {"<SECONDS>"}, {},
         cmd_pulse_wait},
        {"psyche-download", "Print the saved psyche context of an agent", {"<ID>"}, {},
         cmd_psyche_download},
        {"clear-psyche", "Delete the saved psyche context of an agent", {"<ID>"}, {},
         cmd_clear_psyche},
        {"context-save", "Save a summary as the psyche context of an agent", {"<ID>", "<SUMMARY>"},
         {}, cmd_context_save},
        {"fork", "Copy the psyche context of one agent to a new agent", {"<SRC>", "<NEW>"}, {},
         cmd_fork},
        {"pick-spec", "Print the agent picker's decision as one JSON object", {},
         {{"--resolve", "<ID>"}}, cmd_pick_spec},
    };
    return table;
}

// Matches the whole name, case included; abbreviations are not found. The result is null for an
// unknown name.
const CommandInfo* find_command(std::string_view name) {
    for (const auto& command : commands()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::string top_help() {
    std::string text(texts::top_usage_line);
    text += "\nCommands:\n";
    // The longest name sets the column. With "psyche-download" at 15 characters, "list" is
    // followed by 15 - 4 + 2 = 13 spaces, so the summaries line up.
    std::size_t width = 0;
    for (const auto& command : commands()) width = std::max(width, command.name.size());
    for (const auto& command : commands()) {
        text += "  " + std::string(command.name) + std::string(width - command.name.size() + 2, ' ') +
                std::string(command.summary) + "\n";
    }
    text += "\nOptions:\n  -h, --help  Print help\n";
    return text;
}

std::string command_usage_line(const CommandInfo& command) {
    std::string text = "Usage: " + std::string(texts::program) + " " + std::string(command.name);
    if (!command.options.empty()) text += " [OPTIONS]";
    for (auto name : command.positionals) text += " " + std::string(name);
    return text + "\n";
}

std::string command_help(const CommandInfo& command) {
    std::string text = std::string(command.summary) + "\n\n" + command_usage_line(command);
    text += "\nOptions:\n";
    for (const auto& option : command.options) {
        text += "      " + std::string(option.long_name) + " " + std::string(option.value_name) + "\n";
    }
    text += "  -h, --help  Print help\n";
    return text;
}

// A lone "-" counts as a positional, but a negative number does not: "-5" is taken for an option
// unless "--" comes before it.
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

// Parses the arguments after the subcommand name. Returns nothing when help
// was asked for; throws UsageError on anything the command does not accept.
std::optional<Args> parse_args(const CommandInfo& command, std::span<const std::string> raw) {
    Args args;
    bool only_positional = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string& arg = raw[i];
        // Only the first "--" is dropped. Once the flag is set, a second one is kept as an
        // ordinary positional.
        if (!only_positional && arg == "--") {
            only_positional = true;
            continue;
        }
        if (!only_positional && looks_like_option(arg)) {
            // Help wins over missing arguments, which are checked after the loop, but not over an
            // error in an earlier argument, which has already thrown.
            if (arg == "-h" || arg == "--help") return std::nullopt;
            std::string_view name = arg;
            std::optional<std::string> value;
            // Splits at the first "=", so "--resolve=a=b" gives the value "a=b". "--resolve="
            // gives an empty value that still counts as present, and the next argument is not
            // consumed.
            if (auto eq = name.find('='); eq != std::string_view::npos && name.starts_with("--")) {
                value = std::string(name.substr(eq + 1));
                name = name.substr(0, eq);
            }
            const OptionInfo* option = nullptr;
            for (const auto& candidate : command.options) {
                if (candidate.long_name == name) option = &candidate;
            }
            if (option == nullptr) throw UsageError{texts::unexpected_argument(arg)};
            if (!value) {
                if (i + 1 >= raw.size()) {
                    throw UsageError{texts::option_needs_value(option->long_name, option->value_name)};
                }
                // Takes the next argument whatever it looks like and moves the index past it, so
                // the loop does not read it again as a positional.
                value = raw[++i];
            }
            // An option may be given once; a repeat is an error instead of replacing the first
            // value.
            if (args.options.contains(option->long_name)) throw UsageError{texts::unexpected_argument(arg)};
            args.options.emplace(std::string(option->long_name), *value);
            continue;
        }
        if (args.positional.size() >= command.positionals.size()) {
            throw UsageError{texts::unexpected_argument(arg)};
        }
        args.positional.push_back(arg);
    }
    if (args.positional.size() < command.positionals.size()) {
        std::string missing;
        // Starts at the first unfilled position: `fork` with one argument lists only <NEW>.
        for (std::size_t k = args.positional.size(); k < command.positionals.size(); ++k) {
            missing += "  " + std::string(command.positionals[k]) + "\n";
        }
        throw UsageError{texts::missing_arguments(missing)};
    }
    return args;
}

// Writes everything to the error stream and returns 2, which keeps a wrong call apart from the 1
// that handlers return for failed work.
int usage_error(Context& ctx, const std::string& message, const std::string& usage) {
    ctx.io.err(message);
    ctx.io.err("\n");
    ctx.io.err(usage);
    ctx.io.err("\n");
    ctx.io.err(texts::more_info);
    return 2;
}

int run(Context& ctx, const std::vector<std::string>& argv) {
    // argv[0] is "live", argv[1] the subcommand.
    if (argv.empty()) return usage_error(ctx, std::string(texts::missing_subcommand), top_help());
    if (argv[0] != "live") return usage_error(ctx, texts::not_live(argv[0]), top_help());
    if (argv.size() < 2) return usage_error(ctx, std::string(texts::missing_subcommand), top_help());

    const std::string& name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        ctx.io.out(top_help());
        return 0;
    }
    const CommandInfo* command = find_command(name);
    if (command == nullptr) {
        std::string message = looks_like_option(name) ? texts::unexpected_argument(name)
                                                       : texts::unrecognized_subcommand(name);
        return usage_error(ctx, message, top_help());
    }

    std::optional<Args> args;
    try {
        // The size check above makes `subspan(2)` valid; with exactly two arguments it is empty.
        args = parse_args(*command, std::span<const std::string>(argv).subspan(2));
    } catch (const UsageError& error) {
        return usage_error(ctx, error.message, command_usage_line(*command));
    }
    // An empty optional means that help was requested, not that parsing failed; failures arrive as
    // exceptions.
    if (!args) {
        ctx.io.out(command_help(*command));
        return 0;
    }
    try {
        return command->handler(ctx, *args);
    } catch (const UsageError& error) { // a value the command itself refused
        return usage_error(ctx, error.message, command_usage_line(*command));
    }
}

} // namespace

bool known_command(std::string_view name) { return find_command(name) != nullptr; }

} // namespace stand_in

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes out exactly as written: no LF -> CRLF translation.
    _setmode(_fileno(stdout), _O_BINARY);
    // Both streams are switched before anything is written, so that no earlier output is
    // translated.
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    stand_in::Context ctx;
    ctx.now_unix = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    stand_in::apply_process_fault(args);
    int code = 1;
    try {
        // Each step receives the code of the one before and returns the code to use from then on,
        // so their order affects the result.
        code = stand_in::run(ctx, args);
        code = stand_in::apply_fault(ctx, args, code);
        code = stand_in::apply_flaky_fault(ctx, args, code);
    } catch (const std::exception& e) {
        ctx.io.err(stand_in::texts::internal_error(e.what()));
        code = 1;
    }
    // Placed after the try block so that the text of an internal error is flushed as well.
    ctx.io.flush();
    return code;
}
