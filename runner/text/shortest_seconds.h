// Durations as decimal seconds in their shortest round-trip form, written out
// without an exponent: 0.531027, 12.5, 2, 0.0000001. The machine-readable
// reports use it for every time they print.
#pragma once

#include <chrono>
#include <string>

namespace runner {

// The shortest decimal that reads back as the same double, in plain
// positional notation (no exponent, no trailing zeros, no point for whole
// numbers). Negative, infinite and NaN values print as "0".
std::string shortest_decimal(double value);

std::string shortest_seconds(std::chrono::nanoseconds duration);

} // namespace runner
