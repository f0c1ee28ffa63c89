// The fourteen cases the suite is specified to hold, in ascending byte order
// of name: what our tests require of the registry whatever else it holds. A
// case added to the suite joins these in the registry; it does not belong
// here, and the tests of these rows must keep passing beside it.
#pragma once

#include <array>
#include <string_view>

namespace specified {

inline constexpr std::array<std::string_view, 14> case_names = {
    "fork_invalid_src_id_rejected",
    "fork_no_context_exits_1",
    "golden_clear_psyche_none",
    "golden_context_save",
    "golden_list_empty",
    "golden_list_psyches_empty",
    "golden_psyche_download_exists",
    "golden_psyche_download_none",
    "golden_pulse_wait_too_short",
    "golden_unknown_cmd",
    "pick_spec_one_offline_agent_emits_auto",
    "pick_spec_resolve_invalid_id_returns_error",
    "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
    "pick_spec_zero_agents_emits_prompt_new",
};

} // namespace specified
