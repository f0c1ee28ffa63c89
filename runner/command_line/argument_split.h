// The option table and the first stage of parsing: the argument list split
// into option occurrences and free arguments.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/run_options.h"

namespace runner {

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

struct SplitError {
    std::string text;
};

// `args` without the executable path. Stops at the first error.
std::variant<SplitArguments, SplitError> split_arguments(const std::vector<std::string>& args);

} // namespace runner
