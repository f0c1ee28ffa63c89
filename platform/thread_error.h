// Internal to the platform layer: a pthread error number as the system's
// error, supplied by each OS file (Windows speaks its own error codes).
#pragma once

#include "platform/platform.h"

namespace platform {

SystemError thread_error(int code);

} // namespace platform
