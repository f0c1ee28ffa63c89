#include "runner/main_flow.h"

#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>

#include "platform/platform.h"
#include "runner/command_line.h"
#include "runner/fatal_error.h"
#include "runner/make_report.h"
#include "runner/terminal.h"

namespace runner {
namespace {

void write_error_line(const std::string& text) { platform::write_stderr(text + "\n"); }

} // namespace

int run_main(const std::vector<std::string>& args, Registry registry, const RunSettings& settings) {
    platform::init_process();
    const ParseOutcome parsed = parse_command_line(args);
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        write_error_line("error: " + error->text);
        return 101;
    }
    if (std::holds_alternative<HelpPrinted>(parsed))
        return 0;
    const RunOptions& options = std::get<RunOptions>(parsed);

    try {
        const std::size_t threads = thread_count(options);
        auto terminal = make_terminal();
        auto report = make_report(options, *terminal, threads > 1);
        return run_cases(options, registry, *report, settings) ? 0 : 101;
    } catch (const OutputError& error) {
        write_error_line(std::string("error: cannot write the test report: ") + error.what());
        return 101;
    } catch (const FatalError& error) {
        write_error_line(std::string("thread 'main' failed:\n") + error.what());
        return 101;
    }
}

void fail_on_invalid_arguments() {
    write_error_line("thread 'main' failed:\na command-line argument is not valid Unicode text");
    exit_process(101);
}

void exit_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace runner
