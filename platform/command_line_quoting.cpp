/*
 * Turns an argument list into one Windows command line and splits such a line back, working on
 * text alone. The splitter's backslash and quote rules undo what the quoting adds, so a change to
 * one side needs the matching change to the other. Two further tests tell whether a program name
 * ends like a batch file's and whether an argument stays within a short list of ASCII characters.
 * No state is kept between calls.
 */
#include "platform/command_line_quoting.h"

#include <algorithm>

namespace platform {

std::string quote_argument(std::string_view argument) {
    const bool plain = !argument.empty() &&
                       argument.find_first_of(" \t\n\v\"") == std::string_view::npos;
    if (plain) return std::string(argument);

    // Backslashes are counted rather than written at once, since how many to write depends on the
    // character after the run. An argument of x, blank, y and one final backslash ends in two
    // backslashes and the closing quote.
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each backslash before a quote is doubled, and the quote itself
            // is escaped by one more.
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // A trailing run would escape the closing quote: double it.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::optional<std::string> build_command_line(std::string_view program,
                                              const std::vector<std::string>& arguments) {
    // The length 2 is given because the NUL would otherwise end the literal and drop out of the
    // search.
    if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos)
        return std::nullopt;
    std::string line = "\"";
    line += program;
    line += '"';
    for (const auto& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return std::nullopt;
        line += ' ';
        line += quote_argument(argument);
    }
    return line;
}

std::vector<std::wstring> split_command_line(std::wstring_view line) {
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    // The program's entry exists from the start, so even an empty line gives one empty argument.
    std::vector<std::wstring> arguments(1);
    std::size_t at = 0;
    if (at < line.size() && line[at] == L'"') {
        // Without a closing quote, find gives npos and the program takes the rest of the line.
        const std::size_t end = std::min(line.find(L'"', 1), line.size());
        arguments[0] = line.substr(1, end - 1);
        at = std::min(end + 1, line.size());
    } else {
        while (at < line.size() && !blank(line[at])) arguments[0] += line[at++];
    }
    for (;;) {
        while (at < line.size() && blank(line[at])) ++at;
        if (at == line.size()) break;
        // Added before its text is read, so a bare pair of quotes still yields an empty argument.
        std::wstring& argument = arguments.emplace_back();
        bool quoted = false;
        while (at < line.size() && (quoted || !blank(line[at]))) {
            const wchar_t c = line[at];
            if (c == L'\\') {
                std::size_t run = 0;
                while (at < line.size() && line[at] == L'\\') ++run, ++at;
                const bool before_quote = at < line.size() && line[at] == L'"';
                // Three backslashes and a quote give one backslash and a literal quote; with two,
                // the quote is left for the next turn, where it groups.
                argument.append(before_quote ? run / 2 : run, L'\\');
                if (before_quote && run % 2 == 1) {
                    argument += L'"';
                    ++at;
                }
            } else if (c == L'"') {
                if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument += L'"';
                    ++at;
                }
                quoted = !quoted;
                ++at;
            } else {
                argument += c;
                ++at;
            }
        }
    }
    return arguments;
}

bool is_batch_file(std::string_view program) {
    while (!program.empty() && (program.back() == '.' || program.back() == ' '))
        program.remove_suffix(1);
    if (program.size() < 4) return false;
    std::string ending(program.substr(program.size() - 4));
    std::transform(ending.begin(), ending.end(), ending.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return ending == ".bat" || ending == ".cmd";
}

bool is_safe_batch_argument(std::string_view argument) {
    // all_of is true for an empty range, so emptiness needs its own test.
    if (argument.empty()) return false;
    return std::all_of(argument.begin(), argument.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_.:/\\+@#").find(c) != std::string_view::npos;
    });
}

} // namespace platform
