// A runner error that ends the process with status 101 (an invalid
// environment default, a case thread the system refuses).
#pragma once

#include <stdexcept>
#include <string>

namespace runner {

class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A malformed environment default, wherever it is read: `variable` names it
// for the note on how to fix or unset it; empty when the message names none.
class EnvironmentDefaultError : public FatalError {
public:
    EnvironmentDefaultError(std::string variable, const std::string& message)
        : FatalError(message), variable(std::move(variable)) {}
    std::string variable;
};

} // namespace runner
