// Fresh random names for the temporary files and directories the platform
// layer creates with an exclusive create, retried on a name that is taken.
#pragma once

#include <string>

namespace platform {

// Six characters from [A-Za-z0-9], from one generator shared by the
// process's threads, seeded from the system's random source, the clock and
// the first thread to ask.
std::string fresh_name_part();

} // namespace platform
