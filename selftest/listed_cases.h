// The cases a built live-suite lists (`--list`), in registry order: where our
// tests that run the suite take its case names and their count from, so a
// case added to the suite or taken from it needs no edit in them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "selftest/child_run.h"

namespace selftest {

// The names of a pretty or terse listing ("NAME: test" lines), in its order.
inline std::vector<std::string> names_in_listing(const std::string& listing) {
    std::vector<std::string> names;
    const std::string suffix = ": test";
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = listing.substr(start, end - start);
        if (line.ends_with(suffix))
            names.push_back(line.substr(0, line.size() - suffix.size()));
    }
    return names;
}

inline std::vector<std::string> listed_cases(const std::string& suite_exe) {
    const ChildOutput listing = run_request(platform::ProcessSpec{suite_exe, {"--list"}, {}, std::nullopt});
    if (listing.exit_code != 0)
        throw std::runtime_error(suite_exe + " --list ended with status " + std::to_string(listing.exit_code) +
                                 ": " + listing.err);
    const std::vector<std::string> names = names_in_listing(listing.out);
    if (names.empty())
        throw std::runtime_error(suite_exe + " --list names no case:\n" + listing.out);
    return names;
}

} // namespace selftest
