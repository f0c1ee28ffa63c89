// Short names of the standard terminal capabilities, indexed as the
// compiled terminal description stores them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace runner::terminfo {

inline constexpr std::size_t boolean_count = 44;
inline constexpr std::size_t number_count = 39;
inline constexpr std::size_t string_count = 414;

extern const std::array<std::string_view, boolean_count> boolean_names;
extern const std::array<std::string_view, number_count> number_names;
extern const std::array<std::string_view, string_count> string_names;

} // namespace runner::terminfo
