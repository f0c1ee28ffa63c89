// The error every writer of the run's output throws when standard output, a
// terminal or the log file cannot be written; the entry point turns it into
// the run's exit status.
#pragma once

#include <stdexcept>

namespace runner {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace runner
