// A variable set with double quotes around its value, as cmd's
// `set NAME="C:\Program Files\x"` does: the quotes become part of the value,
// which then names no file. Told plainly instead of failing obscurely later.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

// The sentence saying to set `variable` without the quotes, when `value`
// begins and ends with a double quote; nullopt otherwise.
std::optional<std::string> quoted_value_refusal(std::string_view variable, std::string_view value);

} // namespace runner
