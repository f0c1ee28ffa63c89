/*
 * Narrows the registry to the cases of one run and permutes them reproducibly. Each case passes a
 * chain of tests that can only drop it, and a survivor is copied with the next free identifier. A
 * shuffle then moves whole entries, so identifiers still tell registry order afterwards. The clock
 * is read only when choosing a seed, never while shuffling.
 */
#include "runner/engine/selection.h"

#include <chrono>

#include "runner/engine/shard.h"
#include "runner/fatal_error.h"

namespace runner {
namespace {

bool matches(std::string_view name, const std::string& filter, bool exact) {
    // With filter "net", "subnet" matches by substring but not when exact is set.
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool any_matches(std::string_view name, const std::vector<std::string>& filters, bool exact) {
    for (const auto& filter : filters)
        if (matches(name, filter, exact))
            return true;
    return false;
}

// splitmix64: small, well-mixed and the same on every platform.
std::uint64_t mix(std::uint64_t& state) {
    // The state advances through the reference, so each call yields the next number of the
    // sequence; unsigned overflow simply wraps.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

std::vector<SelectedCase> select_cases(const RunOptions& options, Registry registry) {
    std::vector<SelectedCase> selected;
    for (const CaseDescriptor& descriptor : registry) {
        if (!options.filters.empty() && !any_matches(descriptor.name, options.filters, options.exact))
            continue;
        // A list that is present but empty drops every case, whereas an empty command-line list
        // drops none. Given both, a case must match each.
        if (options.harness_filters &&
            !any_matches(descriptor.name, *options.harness_filters, options.exact))
            continue;
        if (!options.skip_filters.empty() &&
            any_matches(descriptor.name, options.skip_filters, options.exact))
            continue;
        if (options.exclude_expected_failures &&
            descriptor.expected_failure.mode != ExpectedFailure::Mode::none)
            continue;
        // A copy, because the policy below may clear the ignore flag for this run only.
        CaseDescriptor kept = descriptor;
        switch (options.ignored) {
        case IgnoredPolicy::skip_ignored:
            break;
        case IgnoredPolicy::include_ignored:
            kept.ignore = false;
            break;
        case IgnoredPolicy::only_ignored:
            if (!kept.ignore)
                continue;
            kept.ignore = false;
            break;
        }
        // Last: a shard is a part of the selection, whatever chose it.
        if (options.shard && shard_of(descriptor.name, options.shard->total) != options.shard->index)
            continue;
        // The size before the push is the identifier: when the second of three cases is dropped,
        // the third gets 1.
        selected.push_back({selected.size(), kept});
    }
    return selected;
}

std::optional<std::uint64_t> shuffle_seed(const RunOptions& options) {
    if (options.shuffle_seed)
        return options.shuffle_seed;
    if (!options.shuffle)
        return std::nullopt;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A negative count would wrap to a huge seed in the cast below.
    if (since_epoch.count() < 0)
        throw FatalError("Failed to get system time: the clock is set before 1970-01-01");
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed) {
    // Fold the names into the state so the order depends on the selection too.
    std::uint64_t state = seed;
    for (const auto& selected : cases)
        for (unsigned char byte : selected.descriptor.name)
            state = (state ^ byte) * 0x100000001b3ULL;
    // Fisher-Yates from the end: for three cases, i = 3 draws j from 0 to 2, then i = 2 from 0 to
    // 1. Empty and single-case lists skip the loop.
    for (std::size_t i = cases.size(); i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(mix(state) % i);
        std::swap(cases[i - 1], cases[j]);
    }
}

} // namespace runner
