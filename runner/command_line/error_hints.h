// Notes printed after a command-line error or a malformed environment
// default: the nearest known option for a misspelt one, the variable that
// unlocks -X, where to find every option, and which variable to fix. The
// error texts themselves stay as they are; these lines follow them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/environment_defaults.h"

namespace runner {

// Edit distance (insertions, deletions, substitutions, and swaps of two
// neighbours) between two names, counted up to `limit` + 1.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

// Lines, each "note: ..." with a line break, for the error `text` (as printed
// after "error: "); `long_options` are the known long option names without
// their dashes. Always ends with the pointer to --help.
std::string command_line_error_notes(std::string_view text, const std::vector<std::string_view>& long_options);

// For an error about an environment variable's value: names the variable
// and how to unset it. Empty when `variable` is.
std::string environment_error_notes(std::string_view variable);

} // namespace runner
