// Text pieces of the HTML page. Names, messages and captured output may hold
// any bytes; everything returned here is inert HTML text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace runner {

// Bytes as HTML text: invalid UTF-8 becomes U+FFFD, & < > " ' become
// references, control characters other than tab and line feed become a
// visible "\xNN" (lower-case hex), and invisible format characters (the
// bidirectional controls among them) a visible "\u{HHHH}" (lower-case hex,
// no leading zeros), both marked with the class "ctl".
std::string html_text(std::string_view bytes);

// A duration for people: whole milliseconds below one second ("667 ms"),
// seconds with two decimals from there on ("5.47 s").
std::string readable_duration(std::chrono::nanoseconds duration);

} // namespace runner
