// Decimal parsing of unsigned integers for option values and environment
// defaults, with the error texts the command line quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace runner {

struct ParseIntegerError {
    std::string text; // e.g. "invalid digit found in string"
};

// Digits only, an optional leading "+"; read left to right, so the first
// problem met decides the error.
std::variant<std::uint64_t, ParseIntegerError> parse_unsigned(std::string_view text,
                                                              std::uint64_t max = UINT64_MAX);

} // namespace runner
