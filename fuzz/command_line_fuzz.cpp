// The command line and the environment defaults. The input is fields cut at
// NUL bytes: "LIVE_SUITE_...=value" and "TEST...=value" fields (the shard
// variables, the calling system's filter) are the environment, the others
// the arguments. Any of them give run options, the help, a command-line error
// or a fatal error with its text, never a crash.
#include "fuzz/fuzz_check.h"
#include "runner/command_line/command_line.h"
#include "runner/environment_defaults.h"
#include "runner/fatal_error.h"

#include <map>
#include <variant>

LIVE_FUZZ_TARGET(command_line_fuzz) {
    std::map<std::string, std::string, std::less<>> variables;
    std::vector<std::string> arguments{"live-suite"};
    for (std::string& field : fuzz::fields(fuzz::input(data, size), '\0')) {
        const auto equals = field.find('=');
        if ((field.rfind("LIVE_SUITE_", 0) == 0 || field.rfind("TEST", 0) == 0) && equals != std::string::npos)
            variables[field.substr(0, equals)] = field.substr(equals + 1);
        else
            arguments.push_back(std::move(field));
    }
    const runner::Environment environment = [&variables](std::string_view name) {
        platform::EnvValue value;
        const auto found = variables.find(name);
        if (found != variables.end()) {
            value.state = platform::EnvValue::State::set;
            value.value = found->second;
        }
        return value;
    };

    auto fatal = [](auto read) {
        try {
            read();
        } catch (const runner::FatalError& error) {
            FUZZ_CHECK(error.what()[0] != '\0');
        }
    };
    for (const runner::DefaultVariable& row : runner::default_variables())
        fatal([&] { row.check(environment); });

    std::string printed;
    runner::ParseContext context{environment, [&printed](std::string_view text) { printed += text; }};
    fatal([&] {
        const runner::ParseOutcome outcome = runner::parse_command_line(arguments, context);
        if (const auto* error = std::get_if<runner::CommandLineError>(&outcome))
            FUZZ_CHECK(!error->text.empty());
        if (std::holds_alternative<runner::HelpPrinted>(outcome))
            FUZZ_CHECK(!printed.empty());
        if (const auto* options = std::get_if<runner::RunOptions>(&outcome); options && options->shard)
            FUZZ_CHECK(options->shard->index < options->shard->total);
    });
    return 0;
}
