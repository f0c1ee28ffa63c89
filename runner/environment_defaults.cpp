/*
 * Turns environment variables into typed defaults, looking each one up through the Environment
 * function it is handed. Numeric readers pass the text to a parser and throw
 * EnvironmentDefaultError for a bad value; switch readers only compare text and refuse nothing. An
 * absent variable gives nullopt, false or the built-in threshold. Nothing is cached, so every call
 * looks its variable up again.
 */
#include "runner/environment_defaults.h"

#include <algorithm>
#include <array>
#include <string>

#include "runner/fatal_error.h"
#include "runner/text/unsigned_parse.h"

namespace runner {
namespace {

// An empty value that is set still comes back as text, so each reader decides for itself what
// empty means.
std::optional<std::string> text_value(const Environment& env, const char* name) {
    platform::EnvValue value = env(name);
    if (value.state != platform::EnvValue::State::set)
        return std::nullopt;
    return std::move(value.value);
}

// The one way a default is refused: "NAME is `value`, should be ...".
[[noreturn]] void refuse(const char* variable, const std::string& value, const std::string& wanted) {
    // For a thread count of 0 the message reads "LIVE_SUITE_THREADS is `0`, should be a positive
    // integer."
    throw EnvironmentDefaultError(variable, std::string(variable) + " is `" + value + "`, should be " + wanted);
}

std::chrono::milliseconds duration_part(const char* name, const std::string& part) {
    const auto parsed = parse_unsigned(part);
    if (const auto* error = std::get_if<ParseIntegerError>(&parsed); error)
        throw EnvironmentDefaultError(name, "Duration value in variable " + std::string(name) +
                                                " is expected to be a number, but got " + part);
    // Beyond the clock's range is as good as never.
    const std::uint64_t millis = std::get<std::uint64_t>(parsed);
    // The representation is signed: without the cap, 2^63 would turn negative and upset the
    // comparison of warn and critical times.
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(millis > INT64_MAX ? INT64_MAX : millis));
}

// "WARN_TIME,CRITICAL_TIME" in milliseconds, split at the first comma only.
void read_threshold(const Environment& env, const char* name, TimeThreshold& threshold) {
    const auto value = text_value(env, name);
    if (!value)
        return;
    const auto comma = value->find(',');
    if (comma == std::string::npos)
        throw EnvironmentDefaultError(name, "Duration variable " + std::string(name) +
                                                " expected to have 2 numbers separated by comma, but got " + *value);
    // "100,200,300" gives a warn part of "100" and a critical part of "200,300"; the message for a
    // bad part quotes that part alone.
    const auto warn = duration_part(name, value->substr(0, comma));
    const auto critical = duration_part(name, value->substr(comma + 1));
    // Its text names no variable, and the note goes with texts that do.
    if (warn > critical)
        throw EnvironmentDefaultError("", "Test execution warn time should be less or equal to the critical time");
    // Assigned only once both parts have passed; an unset variable returns earlier and leaves the
    // caller's built-in threshold. Equal times are accepted.
    threshold = {warn, critical};
}

} // namespace

Environment process_environment() { return [](std::string_view name) { return platform::env_var(name); }; }

std::optional<std::string> protocol_value(const Environment& env, const char* variable) {
    platform::EnvValue value = env(variable);
    // Here an empty value counts as absent, unlike in text_value.
    if (value.state != platform::EnvValue::State::set || value.value.empty())
        return std::nullopt;
    return std::move(value.value);
}

bool capture_off_default(const Environment& env) {
    const auto value = text_value(env, capture_off_variable);
    // Only the exact text "0" keeps capture on: "false", "00" and an empty value all turn it off.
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
    // refuse() never returns, so the std::get below can only meet a number. Zero is a valid seed,
    // distinct from nullopt.
    if (std::holds_alternative<ParseIntegerError>(parsed))
        refuse(shuffle_seed_variable, *value, "a number.");
    return std::get<std::uint64_t>(parsed);
}

TimeOptions time_options_default(const Environment& env, bool fail_on_excess) {
    TimeOptions options;
    options.fail_on_excess = fail_on_excess;
    // Read in a fixed order, so with several malformed variables the first one here is reported.
    read_threshold(env, unit_time_variable, options.unit);
    read_threshold(env, integration_time_variable, options.integration);
    read_threshold(env, doc_time_variable, options.doc_example);
    return options;
}

std::optional<std::size_t> thread_count_default(const Environment& env) {
    const auto value = text_value(env, threads_variable);
    if (!value)
        return std::nullopt;
    // The SIZE_MAX bound keeps the cast below from truncating where size_t is narrower than 64
    // bits.
    const auto parsed = parse_unsigned(*value, SIZE_MAX);
    // The error test must come first: std::get would throw std::bad_variant_access on a failed
    // parse.
    if (std::holds_alternative<ParseIntegerError>(parsed) || std::get<std::uint64_t>(parsed) == 0)
        refuse(threads_variable, *value, "a positive integer.");
    return static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
}

std::optional<unsigned> retries_default(const Environment& env) {
    const auto value = text_value(env, retries_variable);
    if (!value)
        return std::nullopt;
    // 100 is accepted and 101 refused. An explicit 0 is returned as a value, so callers can tell
    // it from unset.
    const auto parsed = parse_unsigned(*value, max_retries);
    if (std::holds_alternative<ParseIntegerError>(parsed))
        refuse(retries_variable, *value, "a number from 0 to " + std::to_string(max_retries) + ".");
    return static_cast<unsigned>(std::get<std::uint64_t>(parsed));
}

bool flaky_fails_default(const Environment& env) {
    const auto value = text_value(env, flaky_fails_variable);
    return value && *value != "0";
}

std::optional<std::chrono::seconds> tool_timeout_default(const Environment& env) {
    // Far beyond any run, and safely inside the clock's range.
    constexpr std::uint64_t longest_limit = 100ull * 365 * 24 * 3600;
    const auto value = text_value(env, tool_timeout_variable);
    if (!value)
        return std::nullopt;
    const auto parsed = parse_unsigned(*value);
    // Zero is refused rather than taken as "no limit"; leaving the variable unset says that.
    if (std::holds_alternative<ParseIntegerError>(parsed) || std::get<std::uint64_t>(parsed) == 0)
        refuse(tool_timeout_variable, *value, "a positive integer.");
    // Larger values are lowered to 3,153,600,000 seconds instead of being refused, which also
    // keeps the signed cast below in range.
    const std::uint64_t seconds = std::min(std::get<std::uint64_t>(parsed), longest_limit);
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

bool fail_on_no_match(const Environment& env) {
    const auto value = text_value(env, fail_on_no_match_variable);
    // Empty means off here, while for the capture, shuffle and flaky switches it means on.
    return value && !value->empty() && *value != "0";
}

// Presence alone decides, so "0" and an empty value enable it too.
bool experimental_build(const Environment& env) { return text_value(env, experimental_build_variable).has_value(); }

// The rows are static, so the returned span stays valid after the call. Raise the array's size
// with each row added, and lower it with each one removed: a count larger than the rows still
// compiles but leaves null entries at the end, which a caller would then call.
std::span<const DefaultVariable> default_variables() {
    // The three time variables are read together, whichever row asks.
    static constexpr std::array<DefaultVariable, 12> rows{{
        {capture_off_variable, [](const Environment& env) { (void)capture_off_default(env); }},
        {threads_variable, [](const Environment& env) { (void)thread_count_default(env); }},
        {shuffle_variable, [](const Environment& env) { (void)shuffle_default(env); }},
        {shuffle_seed_variable, [](const Environment& env) { (void)shuffle_seed_default(env); }},
        {unit_time_variable, [](const Environment& env) { (void)time_options_default(env, false); }},
        {integration_time_variable, [](const Environment& env) { (void)time_options_default(env, true); }},
        {doc_time_variable, [](const Environment& env) { (void)time_options_default(env, false); }},
        {experimental_build_variable, [](const Environment& env) { (void)experimental_build(env); }},
        {retries_variable, [](const Environment& env) { (void)retries_default(env); }},
        {flaky_fails_variable, [](const Environment& env) { (void)flaky_fails_default(env); }},
        {tool_timeout_variable, [](const Environment& env) { (void)tool_timeout_default(env); }},
        {fail_on_no_match_variable, [](const Environment& env) { (void)fail_on_no_match(env); }},
    }};
    return rows;
}

} // namespace runner
