#include "runner/main_flow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "runner/engine/capture.h"
#include "runner/command_line/argument_split.h"
#include "runner/command_line/command_line.h"
#include "runner/command_line/error_hints.h"
#include "runner/fatal_error.h"
#include "runner/engine/harness_protocol.h"
#include "runner/engine/listing.h"
#include "runner/engine/run_environment.h"
#include "runner/engine/selection.h"
#include "runner/reports/fan_out_report.h"
#include "runner/reports/make_report.h"
#include "runner/reports/report_files.h"
#include "runner/terminals/terminal.h"
#include "runner/engine/tool_time_limit.h"

namespace runner {
namespace {

constexpr int failure_status = 101;

void write_error_line(const std::string& text) { (void)platform::write_stderr(text + "\n"); }

// The main thread's failure report.
void write_fatal_report(const std::string& message) {
    write_error_line("thread 'main' failed:\n" + message);
}

int list_mode(const RunOptions& options, Registry registry) {
    try {
        auto terminal = make_terminal();
        list_cases(options, registry, *terminal);
        return 0;
    } catch (const OutputError& error) {
        write_error_line(std::string("error: io error when listing tests: ") + error.what());
        return failure_status;
    }
}

// While it lives, an interrupt completes the report files before the process ends.
class InterruptCompletesFiles {
public:
    explicit InterruptCompletesFiles(FanOutReport& report) {
        platform::set_interrupt_finisher(
            [&report](std::string_view what) { report.finish_interrupted(what); });
    }
    ~InterruptCompletesFiles() { platform::set_interrupt_finisher(nullptr); }
    InterruptCompletesFiles(const InterruptCompletesFiles&) = delete;
    InterruptCompletesFiles& operator=(const InterruptCompletesFiles&) = delete;
};

// Whether the options select every case of the registry to run.
bool runs_whole_registry(const RunOptions& options, Registry registry) {
    const auto selected = select_cases(options, registry);
    return selected.size() == registry.size() &&
           std::ranges::none_of(selected, [](const SelectedCase& c) { return c.descriptor.ignore; });
}

int run_mode(const RunOptions& options, Registry registry, const RunSettings& settings) {
    // Gone only once the run has ended normally, so a calling system that
    // finds it knows the run was cut short.
    PrematureExitMarker premature_exit;
    if (const auto error = premature_exit.create(settings.environment)) {
        write_error_line("error: " + *error);
        return failure_status;
    }
    // Decided before anything is printed: a bad default of a run is fatal.
    if (options.run_default_error)
        throw EnvironmentDefaultError(options.run_default_variable, *options.run_default_error);
    const RunEnvironment environment = read_run_environment(options, settings);
    set_tool_time_limit(environment.tool_time_limit);
    if (environment.refusal) {
        write_error_line("error: " + *environment.refusal);
        return failure_status;
    }
    const std::size_t threads = environment.threads;
    const auto& file_requests = environment.report_files;
    // Tools run in process groups of their own, out of the terminal's reach:
    // an interrupt must end them, and remove the cases' homes, itself.
    platform::install_interrupt_cleanup();
    int status = failure_status;
    bool ended_normally = false; // the cases decided the status
    try {
        auto terminal = make_terminal();
        auto report = make_report(options, *terminal, threads > 1);
        const LastResortHook hook;
        if (file_requests.empty()) {
            status = run_cases(options, registry, *report, settings) ? 0 : failure_status;
            ended_normally = true;
        } else {
            // Every file is created before any case runs, so a bad place ends the run at once.
            FanOutReport all(*report, open_report_files(file_requests), options.time.has_value());
            const InterruptCompletesFiles completes(all);
            try {
                status = run_cases(options, registry, all, settings) ? 0 : failure_status;
                ended_normally = true;
            } catch (const std::exception& error) {
                // The run's clean-up is done; the files still tell what ran.
                all.finish_cut_short(error.what());
                throw;
            }
        }
    } catch (const OutputError& error) {
        write_error_line(std::string("error: io error when running tests: ") + error.what());
    }
    // After the report, whatever it decided: what the cases left for the
    // user matters most when the report itself could not be written.
    if (settings.run_end_note) {
        if (const std::string note =
                settings.run_end_note(RunEnd{status == 0 && runs_whole_registry(options, registry)});
            !note.empty())
            write_error_line(note);
    }
    if (ended_normally)
        premature_exit.run_ended_normally();
    return status;
}

} // namespace

int run_main(const std::vector<std::string>& args, Registry registry, const RunSettings& settings) {
    platform::init_process();
    try {
        ParseOutcome parsed;
        try {
            parsed = parse_command_line(args, ParseContext{settings.environment, standard_output_sink()});
        } catch (const OutputError& error) {
            write_error_line(std::string("error: io error when writing to standard output: ") + error.what());
            return failure_status;
        }
        if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
            std::vector<std::string_view> long_options;
            for (const OptionEntry& entry : option_table())
                if (!entry.long_name.empty())
                    long_options.push_back(entry.long_name);
            write_error_line("error: " + error->text);
            (void)platform::write_stderr(environment_error_notes(error->variable) +
                                         command_line_error_notes(error->text, long_options));
            return failure_status;
        }
        if (std::holds_alternative<HelpPrinted>(parsed))
            return 0;
        const RunOptions& options = std::get<RunOptions>(parsed);
        if (!settings.registry_errors.empty()) {
            for (const auto& line : settings.registry_errors)
                write_error_line(line);
            return failure_status;
        }
        // The calling system learns that this program shards before anything runs.
        if (const auto error = touch_shard_status_file(options, settings.environment)) {
            write_error_line("error: " + *error);
            return failure_status;
        }
        return options.list ? list_mode(options, registry) : run_mode(options, registry, settings);
    } catch (const EnvironmentDefaultError& error) {
        write_fatal_report(error.what());
        (void)platform::write_stderr(environment_error_notes(error.variable));
        return failure_status;
    } catch (const FatalError& error) {
        write_fatal_report(error.what());
        return failure_status;
    } catch (const std::exception& error) {
        // Anything else that escapes the runner still ends in a report, not a crash.
        write_fatal_report(error.what());
        return failure_status;
    }
}

void fail_on_invalid_arguments() {
    write_fatal_report("a command-line argument is not valid Unicode text");
    exit_process(failure_status);
}

void exit_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace runner
