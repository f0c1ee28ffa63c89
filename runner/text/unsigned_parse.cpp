/*
 * Reads a decimal number digit by digit and returns the value or an error text, testing the limit
 * before each step.
 */
#include "runner/text/unsigned_parse.h"

namespace runner {

std::variant<std::uint64_t, ParseIntegerError> parse_unsigned(std::string_view text,
                                                              std::uint64_t max) {
    if (text.empty())
        return ParseIntegerError{"cannot parse integer from empty string"};
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return ParseIntegerError{"invalid digit found in string"};
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return ParseIntegerError{"invalid digit found in string"};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so nothing wraps. With max 255 and value 25, digit 5 passes,
        // but 6 fails because (255 - 6) / 10 is 24.
        if (digit > max || value > (max - digit) / 10)
            return ParseIntegerError{"number too large to fit in target type"};
        value = value * 10 + digit;
    }
    return value;
}

} // namespace runner
