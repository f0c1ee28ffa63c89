// A registry made for the tests alone, by the same declarations as the suite's:
// the fourteen specified cases, declared out of name order, and one case more
// whose name sorts among them. Compiled on its own, outside unity batches, as
// every file that declares cases must be.
#include "selftest/suite/registry_with_extra_case.h"

#include "tests/case_table.h"

namespace live {
namespace {

LIVE_CASE(pick_spec_zero_agents_emits_prompt_new) {}
LIVE_CASE(golden_list_empty) {}
LIVE_CASE(golden_list_extra_of_the_registry_selftest) {}
LIVE_CASE(fork_no_context_exits_1) {}
LIVE_CASE(pick_spec_three_offline_agents_emits_pick_sorted_by_recency) {}
LIVE_CASE(golden_unknown_cmd) {}
LIVE_CASE(fork_invalid_src_id_rejected) {}
LIVE_CASE(golden_pulse_wait_too_short) {}
LIVE_CASE(golden_psyche_download_none) {}
LIVE_CASE(pick_spec_resolve_invalid_id_returns_error) {}
LIVE_CASE(golden_clear_psyche_none) {}
LIVE_CASE(golden_context_save) {}
LIVE_CASE(pick_spec_one_offline_agent_emits_auto) {}
LIVE_CASE(golden_psyche_download_exists) {}
LIVE_CASE(golden_list_psyches_empty) {}

LIVE_CASE_TABLE(registry, "selftest/suite/registry_with_extra_case.cpp");

} // namespace
} // namespace live

namespace selftest {

runner::Registry registry_with_an_extra_case() { return live::registry; }

} // namespace selftest
