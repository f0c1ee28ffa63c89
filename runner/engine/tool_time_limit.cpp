#include "runner/engine/tool_time_limit.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "runner/fatal_error.h"
#include "runner/text/unsigned_parse.h"

namespace runner {
namespace {

// Seconds; 0 for no limit. Set once before the cases start, read by them.
std::atomic<std::int64_t> limit_seconds{0};

// Far beyond any run, and safely inside the clock's range.
constexpr std::uint64_t longest_limit = 100ull * 365 * 24 * 3600;

} // namespace

std::optional<std::chrono::seconds> tool_timeout_default(const Environment& env) {
    platform::EnvValue value = env(tool_timeout_variable);
    if (value.state != platform::EnvValue::State::set)
        return std::nullopt;
    const auto parsed = parse_unsigned(value.value);
    if (std::holds_alternative<ParseIntegerError>(parsed) || std::get<std::uint64_t>(parsed) == 0)
        throw FatalError(std::string(tool_timeout_variable) + " is `" + value.value +
                         "`, should be a positive integer.");
    const std::uint64_t seconds = std::min(std::get<std::uint64_t>(parsed), longest_limit);
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

std::optional<std::chrono::seconds> tool_time_limit() {
    const std::int64_t seconds = limit_seconds.load();
    if (seconds <= 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

void set_tool_time_limit(std::optional<std::chrono::seconds> limit) {
    limit_seconds.store(limit ? static_cast<std::int64_t>(limit->count()) : 0);
}

std::string slow_case_note(std::optional<std::chrono::seconds> limit) {
    if (limit)
        return "note: each run of the tool is ended after " + std::to_string(limit->count()) + " seconds (" +
               tool_timeout_variable + "), and its case fails\n";
    return std::string("note: a case waiting on a hung tool can be ended: ") + tool_timeout_variable +
           "=SECONDS ends each run of the tool that takes longer, and fails its case\n";
}

} // namespace runner
