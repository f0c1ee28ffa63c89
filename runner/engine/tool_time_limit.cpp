/*
 * Holds the run's tool time limit in one process-wide atomic, so that case threads can read what
 * was set before they started, and words the slow-case note according to whether a limit is given.
 */
#include "runner/engine/tool_time_limit.h"

#include <atomic>

namespace runner {
namespace {

// Seconds; 0 for no limit. Set once before the cases start, read by them.
std::atomic<std::int64_t> limit_seconds{0};

} // namespace

std::optional<std::chrono::seconds> tool_time_limit() {
    const std::int64_t seconds = limit_seconds.load();
    if (seconds <= 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

void set_tool_time_limit(std::optional<std::chrono::seconds> limit) {
    // No limit is stored as 0, which tool_time_limit() turns back into nullopt, so zero seconds
    // cannot be kept as a limit.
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
