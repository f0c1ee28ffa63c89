#include "runner/text/quoted_value.h"

namespace runner {

std::optional<std::string> quoted_value_refusal(std::string_view variable, std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    const std::string name(variable);
    const std::string unquoted(value.substr(1, value.size() - 2));
    // cmd keeps blanks in a value without any quoting.
    return "the variable " + name + " holds its value in double quotes, " + std::string(value) +
           "; set it without them (in cmd: set " + name + "=" + unquoted + ")";
}

} // namespace runner
