/*
 * Turns an argument list into run options in two stages: the list is split into occurrences per
 * option, then a fixed sequence of steps reads them, and the first step to return an error ends
 * the parse. Help is answered between the two, so a split error wins over --help, while a refused
 * value does not keep the help text from being printed. The steps share one RunOptions object, so
 * their order matters: the gates, for one, read the experimental field. The options are returned
 * only once the whole sequence has passed.
 */
#include "runner/command_line/command_line.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/platform.h"
#include "runner/command_line/argument_split.h"
#include "runner/command_line/help_text.h"
#include "runner/output_error.h"

namespace runner {
namespace {

// The steps after help: the switch, the gated flags, then the rows' steps
// and the parser's own in the order the first failure decides.
class Validator {
public:
    Validator(const SplitArguments& split, const ParseContext& context)
        : split_(split), env_(context.environment), out_(context.out) {}

    ParseOutcome run() {
        using Own = std::optional<CommandLineError> (Validator::*)();
        using Step = std::variant<Opt, Own>;
        // An Opt entry stands for that row's step in the table, a member pointer for a step of
        // this class. Keep the 17 equal to the number of entries: a shorter list would be filled
        // up with Opt value 0, include_ignored.
        static const std::array<Step, 17> order{{
            Opt::experimental, &Validator::gates, Opt::report_time, Opt::shuffle, Opt::shuffle_seed,
            Opt::test, Opt::skip, Opt::logfile, Opt::ignored, &Validator::free_filters, Opt::no_capture,
            Opt::test_threads, Opt::retries, Opt::color, Opt::format, Opt::shard, &Validator::harness_filters,
        }};
        // Every row with a step is in the list once it is read, or the step would never run.
        static const bool complete = [] {
            // The comparison works both ways: a listed row without a step would be called through
            // a null pointer in the loop below.
            for (std::size_t i = 0; i < option_count; ++i)
                if (const bool listed = std::ranges::find(order, Step{static_cast<Opt>(i)}) != order.end();
                    listed != (option_table()[i].step != nullptr))
                    throw std::logic_error("the check order and the option table disagree on --" +
                                           std::string(option_table()[i].long_name));
            return true;
        }();
        (void)complete;
        // Holds references, so the steps write straight into options_ and see what earlier steps
        // left there.
        OptionValues in{split_, env_, options_};
        for (const Step& step : order) {
            std::optional<CommandLineError> error;
            if (const Opt* option = std::get_if<Opt>(&step))
                error = option_table()[static_cast<std::size_t>(*option)].step(split_.values(*option), in);
            else
                error = (this->*std::get<Own>(step))();
            if (error)
                return *error;
        }
        // Comes after the loop, so a refused command line gives its error without this warning.
        if (options_.log_file)
            out_("warning: `--logfile` is deprecated");
        return options_;
    }

private:
    // The gates in table order, then the flags that set one field.
    std::optional<CommandLineError> gates() {
        const auto& table = option_table();
        // The row index doubles as the Opt value, so the table's rows must stand in the enum's
        // order.
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].experimental && !options_.experimental && split_.given(static_cast<Opt>(i)))
                return CommandLineError{
                    experimental_gate(table[i].long_name, table[i].kind == OptionKind::flag ? "flag" : "option")};
        // Assigns false as well as true: a flag that was not given overwrites whatever its field
        // held before.
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].sets)
                options_.*table[i].sets = split_.given(static_cast<Opt>(i));
        return std::nullopt;
    }

    std::optional<CommandLineError> free_filters() {
        options_.filters = split_.free;
        return std::nullopt;
    }

    // TESTBRIDGE_TEST_ONLY: filters separated by commas; empty ones name no
    // case, so a value of commas alone selects none.
    std::optional<CommandLineError> harness_filters() {
        const auto value = protocol_value(env_, test_only_variable);
        if (!value)
            return std::nullopt;
        std::vector<std::string> filters;
        std::size_t from = 0;
        // For "a,,b" the starts are 0, 2 and 3: "a" is kept, the empty piece at 2 is skipped, and
        // "b" ends at the size, 4, which min() puts in place of npos. The next start, 5, ends the
        // loop.
        while (from <= value->size()) {
            const std::size_t comma = std::min(value->find(',', from), value->size());
            if (comma > from)
                filters.push_back(value->substr(from, comma - from));
            from = comma + 1;
        }
        options_.harness_filters = std::move(filters);
        return std::nullopt;
    }

    // These three refer to the caller's objects, so a Validator must not outlive the call that
    // builds it.
    const SplitArguments& split_;
    const Environment& env_;
    const OutputSink& out_;
    RunOptions options_;
};

} // namespace

OutputSink standard_output_sink() {
    // The sink returns nothing, so a failed write can only reach the caller as an exception.
    return [](std::string_view text) {
        if (auto error = platform::write_stdout(text))
            throw OutputError(error->display());
    };
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, const ParseContext& context) {
    // With no arguments at all, begin() + 1 would step past the end, so both iterators are then
    // equal and the rest is empty.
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
