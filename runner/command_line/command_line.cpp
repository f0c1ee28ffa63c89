#include "runner/command_line/command_line.h"

#include <algorithm>

#include "platform/platform.h"
#include "runner/command_line/argument_split.h"
#include "runner/command_line/help_text.h"
#include "runner/command_line/shard_choice.h"
#include "runner/fatal_error.h"
#include "runner/output_error.h"
#include "runner/reports/make_report.h"
#include "runner/text/unsigned_parse.h"

namespace runner {
namespace {

const std::string experimental_hint = " (-X experimental)";

std::string gated(std::string_view what, std::string_view kind) {
    return "The \"" + std::string(what) + "\" " + std::string(kind) +
           " is only accepted with experimental options enabled" + experimental_hint;
}

// Steps after help, in the order the first failure decides.
class Validator {
public:
    Validator(const SplitArguments& split, const ParseContext& context)
        : split_(split), env_(context.environment), out_(context.out) {}

    ParseOutcome run() {
        if (auto error = experimental_switch())
            return *error;
        if (auto error = experimental_flags())
            return *error;
        if (auto error = seed())
            return *error;

        options_.ignored = IgnoredPolicy::skip_ignored;
        const bool include_ignored = split_.given(Opt::include_ignored);
        const bool only_ignored = split_.given(Opt::ignored);
        options_.skip_filters = split_.values(Opt::skip);
        options_.run_cases = !options_.run_benchmarks || split_.given(Opt::test);
        if (const auto* path = split_.value(Opt::logfile))
            options_.log_file = platform::text_path(*path);

        if (include_ignored && only_ignored)
            return CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"};
        if (include_ignored)
            options_.ignored = IgnoredPolicy::include_ignored;
        if (only_ignored)
            options_.ignored = IgnoredPolicy::only_ignored;

        options_.filters = split_.free;
        options_.capture_off = split_.given(Opt::no_capture) || split_.given(Opt::nocapture) ||
                               capture_off_default(env_);

        if (auto error = threads())
            return *error;
        if (auto error = retries())
            return *error;
        if (auto error = colour())
            return *error;
        if (auto error = format())
            return *error;
        if (auto error = shard())
            return *error;
        options_.harness_filters = harness_filters();

        if (options_.log_file)
            out_("warning: `--logfile` is deprecated");
        return options_;
    }

private:
    std::optional<CommandLineError> experimental_switch() {
        const auto* value = split_.value(Opt::experimental);
        if (!value)
            return std::nullopt;
        if (!experimental_build(env_))
            return CommandLineError{"the option -X is only accepted in experimental builds"};
        if (*value != "experimental")
            return CommandLineError{"unrecognised value for option -X: `" + *value +
                                    "` (the only value is `experimental`)"};
        experimental_ = true;
        options_.experimental = true;
        return std::nullopt;
    }

    // The gates first, in table order, then the experimental options'
    // environment defaults, each read only when its option is on.
    std::optional<CommandLineError> experimental_flags() {
        const auto& table = option_table();
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].experimental && !experimental_ && split_.given(static_cast<Opt>(i)))
                return CommandLineError{
                    gated(table[i].long_name, table[i].kind == OptionKind::flag ? "flag" : "option")};
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].sets)
                options_.*table[i].sets = split_.given(static_cast<Opt>(i));
        if (split_.given(Opt::report_time) || split_.given(Opt::ensure_time))
            run_default([&] { options_.time = time_options_default(env_, split_.given(Opt::ensure_time)); });
        if (experimental_ && !options_.shuffle)
            options_.shuffle = shuffle_default(env_);
        return std::nullopt;
    }

    std::optional<CommandLineError> seed() {
        if (const auto* value = split_.value(Opt::shuffle_seed)) {
            const auto parsed = parse_unsigned(*value);
            if (const auto* error = std::get_if<ParseIntegerError>(&parsed))
                return CommandLineError{"argument for --shuffle-seed must be a number (error: " +
                                        error->text + ")"};
            options_.shuffle_seed = std::get<std::uint64_t>(parsed);
        } else if (experimental_) {
            run_default([&] { options_.shuffle_seed = shuffle_seed_default(env_); });
        }
        return std::nullopt;
    }

    std::optional<CommandLineError> threads() {
        const auto* value = split_.value(Opt::test_threads);
        if (!value)
            return std::nullopt;
        const auto parsed = parse_unsigned(*value, SIZE_MAX);
        if (const auto* error = std::get_if<ParseIntegerError>(&parsed))
            return CommandLineError{"argument for --test-threads must be a number > 0 (error: " +
                                    error->text + ")"};
        if (std::get<std::uint64_t>(parsed) == 0)
            return CommandLineError{"argument for --test-threads must not be 0"};
        options_.thread_count = static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
        return std::nullopt;
    }

    // Reads a default that only a run uses; a malformed one is kept for the
    // run to end with (the first one found).
    template <class Read>
    void run_default(Read read) {
        try {
            read();
        } catch (const FatalError& error) {
            if (!options_.run_default_error)
                options_.run_default_error = error.what();
        }
    }

    // The option wins over the environment default, which is then not read.
    std::optional<CommandLineError> retries() {
        options_.flaky_fails = flaky_fails_default(env_);
        const auto* value = split_.value(Opt::retries);
        if (!value) {
            run_default([&] { options_.retries = retries_default(env_).value_or(0); });
            return std::nullopt;
        }
        const std::string wanted = "argument for --retries must be a number from 0 to " + std::to_string(max_retries);
        const auto parsed = parse_unsigned(*value);
        if (const auto* error = std::get_if<ParseIntegerError>(&parsed))
            return CommandLineError{wanted + " (error: " + error->text + ")"};
        // A number past the cap is told as such, not as one that overflows.
        if (std::get<std::uint64_t>(parsed) > max_retries)
            return CommandLineError{wanted + " (was " + *value + ")"};
        options_.retries = static_cast<unsigned>(std::get<std::uint64_t>(parsed));
        return std::nullopt;
    }

    std::optional<CommandLineError> colour() {
        const auto* value = split_.value(Opt::color);
        if (!value || *value == "auto")
            options_.colour = ColourPolicy::automatic;
        else if (*value == "always")
            options_.colour = ColourPolicy::always;
        else if (*value == "never")
            options_.colour = ColourPolicy::never;
        else
            return CommandLineError{"argument for --color must be auto, always, or never (was " +
                                    *value + ")"};
        return std::nullopt;
    }

    std::optional<CommandLineError> format() {
        const auto* value = split_.value(Opt::format);
        if (!value) {
            options_.format = split_.given(Opt::quiet) ? ReportFormat::terse : ReportFormat::pretty;
            return std::nullopt;
        }
        const ReportFormatRow* row = stdout_format_named(*value);
        if (!row)
            return CommandLineError{"argument for --format must be " + stdout_format_names(", ", " or ") +
                                    " (was " + *value + ")"};
        if (row->experimental && !experimental_)
            return CommandLineError{gated(*value, "format")};
        options_.format = row->format;
        return std::nullopt;
    }

    std::optional<CommandLineError> shard() {
        ShardChoice choice = choose_shard(split_.value(Opt::shard), env_);
        if (choice.error)
            return CommandLineError{std::move(*choice.error)};
        options_.shard = choice.shard;
        return std::nullopt;
    }

    // TESTBRIDGE_TEST_ONLY: filters separated by commas; empty ones name no
    // case, so a value of commas alone selects none.
    std::optional<std::vector<std::string>> harness_filters() const {
        const auto value = protocol_value(env_, test_only_variable);
        if (!value)
            return std::nullopt;
        std::vector<std::string> filters;
        std::size_t from = 0;
        while (from <= value->size()) {
            const std::size_t comma = std::min(value->find(',', from), value->size());
            if (comma > from)
                filters.push_back(value->substr(from, comma - from));
            from = comma + 1;
        }
        return filters;
    }

    const SplitArguments& split_;
    const Environment& env_;
    const OutputSink& out_;
    bool experimental_ = false;
    RunOptions options_;
};

} // namespace

OutputSink standard_output_sink() {
    return [](std::string_view text) {
        if (auto error = platform::write_stdout(text))
            throw OutputError(error->display());
    };
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, const ParseContext& context) {
    const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    auto split = split_arguments(rest);
    if (const auto* error = std::get_if<SplitError>(&split))
        return CommandLineError{error->text};
    const SplitArguments& arguments = std::get<SplitArguments>(split);

    if (arguments.given(Opt::help)) {
        context.out(help_text(args.empty() ? std::string_view("...") : std::string_view(args.front())));
        return HelpPrinted{};
    }
    return Validator(arguments, context).run();
}

} // namespace runner
