// The option table, each row with its value's grammar and its environment
// default, and the first stage of parsing: the argument list split into
// option occurrences and free arguments.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/environment_defaults.h"
#include "runner/run_options.h"

namespace runner {

struct CommandLineError; // runner/command_line/command_line.h
struct OptionValues;

// In the order the help text shows them; `nocapture` is hidden and last.
enum class Opt : std::size_t {
    include_ignored,
    ignored,
    force_run_in_process,
    exclude_expected_failures,
    test,
    bench,
    list,
    fail_fast,
    retries,
    help,
    logfile,
    no_capture,
    test_threads,
    skip,
    quiet,
    exact,
    shard,
    color,
    format,
    show_output,
    experimental,
    report_time,
    ensure_time,
    shuffle,
    shuffle_seed,
    nocapture,
    count
};
inline constexpr std::size_t option_count = static_cast<std::size_t>(Opt::count);

enum class OptionKind { flag, value, repeatable };

// A row's step: reads its occurrences' values (none when it was not given)
// and, where the row has one, its environment default into the run options,
// or refuses them. Steps run in the parser's check order (command_line.cpp),
// which is not the table's and must name every row that has one (the
// parser checks that when it first runs).
using OptionStep = std::optional<CommandLineError> (*)(const std::vector<std::string>& given, OptionValues& in);
// The run options' fields a row decides, as text, so that two results can be
// compared field by field.
using ShownFields = std::string (*)(const RunOptions& options);

struct OptionEntry {
    char short_name;            // '\0' when there is none
    std::string_view long_name; // empty when there is none
    std::string_view hint;      // for value-taking options
    OptionKind kind;
    bool hidden;
    std::vector<std::string> description; // stored lines, laid out one by one
    // Only accepted with -X experimental; the gates are checked in table order.
    bool experimental = false;
    // A flag that sets this field when given, and only that; nullptr: the
    // parser's own step reads it.
    bool RunOptions::*sets = nullptr;
    OptionStep step = nullptr;
    ShownFields shown = nullptr; // nullptr: `sets` shows it, or another row does
};

const std::array<OptionEntry, option_count>& option_table();

struct SplitArguments {
    // Per option, the values of its occurrences (an empty text for a flag).
    std::array<std::vector<std::string>, option_count> occurrences;
    std::vector<std::string> free;

    bool given(Opt option) const { return !occurrences[static_cast<std::size_t>(option)].empty(); }
    // The value of a value option; nullptr when it was not given.
    const std::string* value(Opt option) const {
        const auto& values = occurrences[static_cast<std::size_t>(option)];
        return values.empty() ? nullptr : &values.front();
    }
    const std::vector<std::string>& values(Opt option) const {
        return occurrences[static_cast<std::size_t>(option)];
    }
};

// What a row's step reads and sets.
struct OptionValues {
    const SplitArguments& split;
    const Environment& env;
    RunOptions& options;

    // Reads a default that only a run uses; a malformed one is kept for the
    // run to end with (the first one found), so a listing never meets it.
    void run_default(const std::function<void()>& read);
};

// The refusal of an experimental option, flag or format without -X.
std::string experimental_gate(std::string_view what, std::string_view kind);

struct SplitError {
    std::string text;
};

// `args` without the executable path. Stops at the first error.
std::variant<SplitArguments, SplitError> split_arguments(const std::vector<std::string>& args);

} // namespace runner
