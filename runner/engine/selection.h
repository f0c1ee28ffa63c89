// Which cases run, and in which order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runner/outcome.h"
#include "runner/run_options.h"

namespace runner {

// Filters (the command line's and the calling system's), skip filters, the
// expected-failure exclusion, the ignored-case policy and then the shard, in
// registry order; run identifiers count from 0.
std::vector<SelectedCase> select_cases(const RunOptions& options, Registry registry);

// The seed of this run: the given one, else the clock when shuffling, else none.
std::optional<std::uint64_t> shuffle_seed(const RunOptions& options);

// Permutes the selection; depends only on the seed and the names in order.
void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed);

} // namespace runner
