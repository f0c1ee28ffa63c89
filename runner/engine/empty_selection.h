// A run whose filters and skips select no case: it checks nothing, and a CI
// job with a typo in a filter would go green. The run says so on standard
// error (the report itself stays as it is); with fail_on_no_match
// (runner/environment_defaults.h) on, such a run fails.
#pragma once

#include <optional>
#include <string>

#include "runner/environment_defaults.h"
#include "runner/outcome.h"
#include "runner/run_options.h"

namespace runner {

// Lines for standard error when the filters, skips and ignored-case policy
// leave no case of a non-empty registry (a shard that is empty while the
// selection is not gives none):
//   warning: no case matched the filter `golden_lst_empty` (exact): nothing was checked
//   note: `--list` shows the case names; LIVE_SUITE_FAIL_ON_NO_MATCH=1 makes such a run fail
// nullopt when some case was selected.
std::optional<std::string> no_match_warning(const RunOptions& options, Registry registry, bool failing);

} // namespace runner
