// A runner error that ends the process with status 101 (an invalid
// environment default, a case thread the system refuses).
#pragma once

#include <stdexcept>

namespace runner {

class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace runner
