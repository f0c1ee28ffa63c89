// Expansion of parameterized capability strings (setaf, sgr, cup, ...):
// the %-language of compiled terminal descriptions, with its stack,
// conditionals, arithmetic and printf-style formats.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner {

// A parameter or stack value: a number or a string.
using TerminfoValue = std::variant<std::int32_t, std::string>;

// %PA..%PZ keep their values across expansions for one terminal; %Pa..%Pz
// start empty on every expansion.
struct TerminfoStaticVariables {
    std::array<TerminfoValue, 26> values{};
};

class TerminfoExpandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Expands `capability` with up to nine parameters (missing ones are 0).
// Throws TerminfoExpandError for malformed strings, stack underflow and
// values of the wrong type.
std::string expand_terminfo(std::string_view capability, const std::vector<TerminfoValue>& parameters,
                            TerminfoStaticVariables& statics);

// The same with fresh static variables.
std::string expand_terminfo(std::string_view capability,
                            const std::vector<TerminfoValue>& parameters = {});

// Drops the delay markers ($<5>, $<2.5*/>) from an expanded string: they
// ask for a pause, not for output. Anything else that starts with "$<" stays.
std::string remove_delays(std::string_view expanded);

} // namespace runner
