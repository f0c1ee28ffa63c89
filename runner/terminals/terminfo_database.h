// Terminal descriptions from the system's compiled terminal capability
// database: finding the file for a terminal name, reading it, and the
// built-in description used for mintty when the database has nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

struct TerminalDescription {
    std::vector<std::string> names; // aliases, the long description last
    std::map<std::string, bool, std::less<>> booleans;
    std::map<std::string, std::int32_t, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> strings;

    const std::string* string_capability(std::string_view name) const;
    // "colors" when both setaf and setab exist, else 0.
    std::int32_t colour_count() const;
};

// A compiled description that cannot be read.
class TerminfoFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a compiled description: the legacy format (16-bit numbers) or the
// extended-number format (32-bit numbers), each with or without the section
// of user-defined capabilities. Throws TerminfoFormatError.
TerminalDescription parse_compiled_description(std::string_view bytes);

// The environment that decides which description is loaded. A variable that
// is unset or whose value is not valid text is nullopt.
struct TerminfoEnvironment {
    std::optional<std::string> term;          // TERM
    std::optional<std::string> terminfo;      // TERMINFO
    std::optional<std::string> terminfo_dirs; // TERMINFO_DIRS
    std::optional<std::string> home;          // the user's home directory
    std::optional<std::string> msyscon;       // MSYSCON
};

// This process's environment, read through the platform layer.
TerminfoEnvironment current_terminfo_environment();

// The directories to search, in order.
std::vector<std::filesystem::path> terminfo_search_directories(const TerminfoEnvironment& env);

// The first existing file for `term` below the directories: the
// first-character directory, then the hexadecimal one, for each directory.
std::optional<std::filesystem::path>
find_description_file(std::string_view term, const std::vector<std::filesystem::path>& directories);

// The description for the environment's terminal, or nullopt when there is
// none: no TERM, no readable well-formed file (and no mintty fallback).
std::optional<TerminalDescription> load_terminal_description(const TerminfoEnvironment& env);

// The description used under mintty when the database has no entry.
TerminalDescription builtin_mintty_description();

} // namespace runner
