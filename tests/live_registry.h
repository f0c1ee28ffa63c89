// The suite's case registry, handed to the runner by the process entry.
#pragma once

#include "runner/case.h"

namespace live {

runner::Registry live_registry();

} // namespace live
