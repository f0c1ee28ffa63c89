// The help text: usage line, one row per option, then the notes on filters,
// threads, order, capture and how cases are declared.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// `program` is the executable path, or "..." when there was none.
std::string help_text(std::string_view program);

} // namespace runner
