// Lossy UTF-8 decoding shared by every report that shows captured bytes.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Valid UTF-8 is copied unchanged; each maximal subpart of an ill-formed
// sequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Length of the well-formed sequence at `pos`, or 0 when the bytes there are
// ill-formed; `maximal` then receives the length of the maximal subpart.
std::size_t utf8_sequence(std::string_view bytes, std::size_t pos, std::size_t& maximal);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

} // namespace runner
