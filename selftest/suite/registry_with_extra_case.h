// A test-only registry: the fourteen specified cases and one more, whose name
// no one would give a case of the suite, so that the suite may grow by any
// case (the README's example included) beside it.
#pragma once

#include <string_view>

#include "runner/case.h"

namespace selftest {

// Sorts between golden_list_empty and golden_list_psyches_empty.
inline constexpr std::string_view extra_case_name = "golden_list_extra_of_the_registry_selftest";

runner::Registry registry_with_an_extra_case();

} // namespace selftest
