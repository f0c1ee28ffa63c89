// The rules of a case file's texts that need no TOML: paths below the home,
// hexadecimal bytes, golden stems, reply paths and agent stamps.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace live {

// Relative, forward slashes, no empty, "." or ".." part, no ':' or '\'.
bool is_home_path(std::string_view path);

// Pairs of hexadecimal digits, blanks, tabs and line feeds between them
// ignored; nullopt for anything else or an odd digit.
std::optional<std::string> hex_bytes(std::string_view hex);

// Lower-case letters, digits and underscores, not empty.
bool is_stem(std::string_view stem);

// Member names and [index]es, such as options[0].label (empty: the whole reply).
bool is_reply_path(std::string_view path);

// Whether `text` reads as a stamp: "YYYY-MM-DDTHH:MM:SSZ", "now", or
// "N second(s)|minute(s)|hour(s)|day(s)|week(s) ago"; the seconds before the
// run's start for a relative one, -1 for an absolute one.
std::optional<long long> stamp_seconds_ago(std::string_view text);

} // namespace live
