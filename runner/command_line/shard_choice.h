// The shard of a run, from --shard INDEX/TOTAL or, when that is absent, from
// the variables TEST_SHARD_INDEX and TEST_TOTAL_SHARDS, with an error text
// that names where a bad value came from.
#pragma once

#include <optional>
#include <string>

#include "runner/environment_defaults.h"
#include "runner/run_options.h"

namespace runner {

struct ShardChoice {
    std::optional<Shard> shard; // none: the whole selection
    std::optional<std::string> error;
    const char* variable = nullptr; // the variable the error is about, if any
};

// `option`: the value of --shard, nullptr when it was not given (the
// variables are read then).
ShardChoice choose_shard(const std::string* option, const Environment& env);

} // namespace runner
