// A test-only registry: the fourteen specified cases and `golden_list_one_agent`.
#pragma once

#include "runner/case.h"

namespace selftest {

runner::Registry registry_with_an_extra_case();

} // namespace selftest
