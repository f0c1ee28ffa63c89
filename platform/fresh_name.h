// Fresh random names for the temporary files and directories the platform
// layer creates with an exclusive create, retried on a name that is taken.
#pragma once

#include <string>

namespace platform {

// Six characters from [A-Za-z0-9], from a generator of the calling thread's
// own, seeded from the system's random source, the clock and the thread.
std::string fresh_name_part();

} // namespace platform
