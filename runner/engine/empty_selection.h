// A run whose filters and skips select no case: it checks nothing, and a CI
// job with a typo in a filter would go green. The run says so on standard
// error (the report itself stays as it is); with the setting below on, such
// a run fails.
#pragma once

#include <optional>
#include <string>

#include "runner/environment_defaults.h"
#include "runner/outcome.h"
#include "runner/run_options.h"

namespace runner {

// Any value but "0" (or empty): a run that selects no case fails (status 101).
inline constexpr const char* fail_on_no_match_variable = "LIVE_SUITE_FAIL_ON_NO_MATCH";

bool fail_on_no_match(const Environment& env);

// Lines for standard error when the filters, skips and ignored-case policy
// leave no case of a non-empty registry (a shard that is empty while the
// selection is not gives none):
//   warning: no case matched the filter `golden_lst_empty` (exact): nothing was checked
//   note: `--list` shows the case names; LIVE_SUITE_FAIL_ON_NO_MATCH=1 makes such a run fail
// nullopt when some case was selected.
std::optional<std::string> no_match_warning(const RunOptions& options, Registry registry, bool failing);

} // namespace runner
