// Building a Windows command line from an argument list, and splitting one
// back. Portable (no OS calls), so the rules are unit-tested on every
// platform; the Windows platform code uses them to start children and to read
// its own arguments.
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

// The arguments of a command line, split as the system's own splitter does
// (no library needed): the program first, up to the closing double quote when
// it starts with one, else up to a blank or tab, with no escapes; then
// arguments separated by blanks and tabs, where double quotes group, a run of
// backslashes before a double quote gives half as many backslashes (and, when
// odd, a literal double quote), other backslashes are literal, and two double
// quotes inside a quoted part give one literal double quote and end the part.
std::vector<std::wstring> split_command_line(std::wstring_view line);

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
