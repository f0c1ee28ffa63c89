/*
 * Decides whether texts from a case file have a usable form, by looking at their characters alone.
 * hex_bytes and stamp_seconds_ago also return the value they read. The code that runs a case leans
 * on these rules: with_part walks a reply path without checking its brackets again, and
 * agent_registry_text turns the seconds into a stamp. The functions share no state and do not call
 * each other.
 */
#include "tests/case_files/case_file_rules.h"

#include <algorithm>
#include <charconv>

namespace live {

bool is_home_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find(':') != std::string_view::npos)
        return false;
    std::size_t from = 0;
    // The bound is <= so that a trailing slash is noticed: for `a/`, from becomes 2, equal to the
    // size, and the last part is empty and refused. For `a`, from becomes 2, past the size of 1,
    // and the loop ends.
    while (from <= path.size()) {
        const std::size_t end = std::min(path.find('/', from), path.size());
        const std::string_view part = path.substr(from, end - from);
        if (part.empty() || part == "." || part == "..")
            return false;
        from = end + 1;
    }
    return true;
}

std::optional<std::string> hex_bytes(std::string_view hex) {
    std::string bytes;
    // The first digit of a pair while it waits for the second, else -1. White space does not reset
    // it, so `4 1` gives the single byte 4 * 16 + 1 = 65. Empty text gives an empty string, not
    // nullopt.
    int high = -1;
    for (const char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t')
            continue;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

bool is_stem(std::string_view stem) {
    if (stem.empty())
        return false;
    for (const char c : stem)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// options[0].label: names and indexes; the check's own form is checked when
// it runs against a reply, so this only refuses what can never match.
bool is_reply_path(std::string_view path) {
    // Set after a closing bracket, where only another index, a dot or the end may follow: a[0][1]
    // and a[0].b pass, a[0]b does not.
    bool after_index = false;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '[') {
            const std::size_t close = path.find(']', i);
            if (close == std::string_view::npos || close == i + 1)
                return false;
            for (std::size_t d = i + 1; d < close; ++d)
                if (path[d] < '0' || path[d] > '9')
                    return false;
            i = close + 1;
            after_index = true;
            continue;
        }
        if (path[i] == '.') {
            // A dot has to stand between two parts, the second a member name, which refuses .a,
            // a., a..b and a.[0].
            if (i == 0 || i + 1 >= path.size() || path[i + 1] == '.' || path[i + 1] == '[')
                return false;
            ++i;
            after_index = false;
            continue;
        }
        if (after_index)
            return false;
        ++i;
    }
    // The first part has to be a member name, so [0].a is refused here although the loop lets it
    // through.
    return path.empty() || path.front() != '[';
}

std::optional<long long> stamp_seconds_ago(std::string_view text) {
    if (text == "now")
        return 0;
    // YYYY-MM-DDTHH:MM:SSZ, taken as written.
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == 'Z') {
        for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
        return -1;
    }
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || !text.ends_with(" ago"))
        return std::nullopt;
    long long count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + blank, count);
    // The number must reach right up to the blank, which refuses `2x days ago`. The upper bound
    // keeps the largest product below at 100000000 * 604800 = 60480000000000, well within long
    // long.
    if (error != std::errc() || end != text.data() + blank || count < 0 || count > 100000000)
        return std::nullopt;
    // The 5 stands for the blank after the number and the four characters of ` ago`: `3 days ago`
    // gives a length of 10 - 1 - 5 = 4, so `days`, and 3 * 86400 = 259200. In `5 ago` both blanks
    // are the same one; the length wraps round to a huge value, substr cuts it to `ago`, and no
    // unit matches.
    const std::string_view unit = text.substr(blank + 1, text.size() - blank - 5);
    const auto unit_is = [&](std::string_view one) {
        return unit == one || (unit.size() == one.size() + 1 && unit.starts_with(one) && unit.back() == 's');
    };
    if (unit_is("second"))
        return count;
    if (unit_is("minute"))
        return count * 60;
    if (unit_is("hour"))
        return count * 3600;
    if (unit_is("day"))
        return count * 86400;
    if (unit_is("week"))
        return count * 604800;
    return std::nullopt;
}

} // namespace live
