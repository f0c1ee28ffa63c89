/*
 * Reads the runner's defaults from environment variables and checks their text. Lookups go through
 * the Environment passed in, so a caller can put a table of its own in place of the process's
 * variables. The numeric readers answer nullopt for an unset variable, which leaves the fallback
 * to the caller, and throw FatalError for text that does not parse. The on/off readers refuse no
 * text.
 */
#include "runner/environment_defaults.h"

#include <string>

#include "runner/fatal_error.h"
#include "runner/text/unsigned_parse.h"

namespace runner {
namespace {

std::optional<std::string> text_value(const Environment& env, const char* name) {
    platform::EnvValue value = env(name);
    // Any state but `set` counts as absent, so the default applies without an error.
    if (value.state != platform::EnvValue::State::set)
        return std::nullopt;
    return std::move(value.value);
}

std::chrono::milliseconds duration_part(const char* name, const std::string& part) {
    const auto parsed = parse_unsigned(part);
    if (const auto* error = std::get_if<ParseIntegerError>(&parsed); error)
        throw FatalError("Duration value in variable " + std::string(name) +
                         " is expected to be a number, but got " + part);
    // Beyond the clock's range is as good as never.
    const std::uint64_t millis = std::get<std::uint64_t>(parsed);
    // Without the cap, 9223372036854775808 would turn negative in the signed count and come out
    // below every other threshold.
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(millis > INT64_MAX ? INT64_MAX : millis));
}

// "WARN_TIME,CRITICAL_TIME" in milliseconds, split at the first comma only.
void read_threshold(const Environment& env, const char* name, TimeThreshold& threshold) {
    const auto value = text_value(env, name);
    if (!value)
        return;
    // `100,200` gives 100 and 200; `1,2,3` hands `2,3` whole to the number parser.
    const auto comma = value->find(',');
    if (comma == std::string::npos)
        throw FatalError("Duration variable " + std::string(name) +
                         " expected to have 2 numbers separated by comma, but got " + *value);
    const auto warn = duration_part(name, value->substr(0, comma));
    const auto critical = duration_part(name, value->substr(comma + 1));
    // Equal times pass, so `500,500` is accepted.
    if (warn > critical)
        throw FatalError("Test execution warn time should be less or equal to the critical time");
    // Reached only when both parts are good; an unset variable leaves the threshold as TimeOptions
    // made it.
    threshold = {warn, critical};
}

} // namespace

// Nothing is cached: each call looks the variable up again.
Environment process_environment() { return [](std::string_view name) { return platform::env_var(name); }; }

bool capture_off_default(const Environment& env) {
    const auto value = text_value(env, capture_off_variable);
    // Only the exact text `0` means off; `false` and `00` turn it on.
    return value && *value != "0";
}

bool shuffle_default(const Environment& env) {
    const auto value = text_value(env, shuffle_variable);
    return value && *value != "0";
}

std::optional<std::uint64_t> shuffle_seed_default(const Environment& env) {
    const auto value = text_value(env, shuffle_seed_variable);
    if (!value)
        return std::nullopt;
    const auto parsed = parse_unsigned(*value);
    if (std::holds_alternative<ParseIntegerError>(parsed))
        throw FatalError(std::string(shuffle_seed_variable) + " is `" + *value + "`, should be a number.");
    return std::get<std::uint64_t>(parsed);
}

TimeOptions time_options_default(const Environment& env, bool fail_on_excess) {
    TimeOptions options;
    options.fail_on_excess = fail_on_excess;
    read_threshold(env, unit_time_variable, options.unit);
    read_threshold(env, integration_time_variable, options.integration);
    read_threshold(env, doc_time_variable, options.doc_example);
    return options;
}

std::optional<std::size_t> thread_count_default(const Environment& env) {
    const auto value = text_value(env, threads_variable);
    if (!value)
        return std::nullopt;
    // The SIZE_MAX bound keeps the cast below from cutting a large number where size_t has 32
    // bits.
    const auto parsed = parse_unsigned(*value, SIZE_MAX);
    if (std::holds_alternative<ParseIntegerError>(parsed) || std::get<std::uint64_t>(parsed) == 0)
        throw FatalError(std::string(threads_variable) + " is `" + *value +
                         "`, should be a positive integer.");
    return static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
}

std::optional<unsigned> retries_default(const Environment& env) {
    const auto value = text_value(env, retries_variable);
    if (!value)
        return std::nullopt;
    // Unlike the thread count, 0 is valid here and means a single try.
    const auto parsed = parse_unsigned(*value, max_retries);
    if (std::holds_alternative<ParseIntegerError>(parsed))
        throw FatalError(std::string(retries_variable) + " is `" + *value +
                         "`, should be a number from 0 to " + std::to_string(max_retries) + ".");
    return static_cast<unsigned>(std::get<std::uint64_t>(parsed));
}

bool flaky_fails_default(const Environment& env) {
    const auto value = text_value(env, flaky_fails_variable);
    return value && *value != "0";
}

// Being set is enough, whatever the text: here even `0` answers true, unlike in the on/off readers
// above.
bool experimental_build(const Environment& env) { return text_value(env, experimental_build_variable).has_value(); }

} // namespace runner
