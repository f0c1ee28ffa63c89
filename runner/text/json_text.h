// Text values of the JSON event stream.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Escapes byte by byte: quote, backslash and the short escapes \b \t \n \f \r,
// every other byte below 0x20 and 0x7F as \u00xx (lower-case hex); all other
// bytes, "/" and non-ASCII included, pass through unchanged.
std::string json_escape(std::string_view bytes);

// A quoted JSON string of arbitrary bytes: invalid UTF-8 becomes U+FFFD first,
// so the value is always valid JSON text.
std::string json_quoted(std::string_view bytes);

} // namespace runner
