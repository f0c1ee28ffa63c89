// Building a Windows command line from an argument list. Portable (no OS
// calls), so the rules are unit-tested on every platform; process_win32.cpp
// uses it to start children.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument quoted so that the C runtime's splitting of a command line
// (blanks and tabs separate; double quotes group; backslashes are literal
// except in a run that ends at a double quote) gives it back byte for byte.
// Arguments without blank, tab, line break or double quote, and not empty,
// stay as they are.
std::string quote_argument(std::string_view argument);

// The whole command line: the program in double quotes (argv[0] is split by
// simpler rules that know no escapes), then each quoted argument, separated
// by one blank. Answers nullopt when the line cannot carry the list: a NUL
// in any text, or a double quote in the program.
std::optional<std::string> build_command_line(std::string_view program,
                                              const std::vector<std::string>& arguments);

// Whether the program is a batch file, which the system runs through the
// command interpreter: its name ends in .bat or .cmd in any letter case,
// ignoring trailing dots and blanks (which the file system drops).
bool is_batch_file(std::string_view program);

// Whether an argument reaches a batch file unchanged and cannot make the
// command interpreter do anything: not empty, and only ASCII letters, digits
// and - _ . : / \ + @ #. Everything else (blanks, quotes, % ! ^ & | < > ( ),
// the separators , ; =, line breaks, non-ASCII text) is refused.
bool is_safe_batch_argument(std::string_view argument);

} // namespace platform
