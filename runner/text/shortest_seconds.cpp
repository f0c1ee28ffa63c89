#include "runner/text/shortest_seconds.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace runner {

std::string shortest_decimal(double value) {
    if (!std::isfinite(value) || value <= 0.0)
        return "0";

    // The shortest round-trip digits come from the scientific form
    // ("d.ddde±xx"); placing the point ourselves keeps an exponent out of the
    // text for very small and very large values alike.
    char buffer[64];
    const auto converted =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(converted.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    // The first digit stands for 10^exponent.
    const long point = static_cast<long>(exponent) + 1; // digits before the point
    const long count = static_cast<long>(digits.size());
    if (point <= 0)
        return "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    if (point >= count)
        return digits + std::string(static_cast<std::size_t>(point - count), '0');
    return digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
}

std::string shortest_seconds(std::chrono::nanoseconds duration) {
    // One correctly rounded division, so 531027000 ns reads 0.531027.
    return shortest_decimal(static_cast<double>(duration.count()) / 1e9);
}

} // namespace runner
