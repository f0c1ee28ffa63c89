// Whether a process has ended: used by tests that check a tool's leftovers
// were ended with it (POSIX).
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <signal.h>

#include "platform/platform.h"

namespace selftest {

// True when `pid` is gone, or only a zombie waiting for its new parent to
// reap it; looks for up to two seconds.
inline bool process_ends_soon(long pid) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 2s;
    do {
        if (::kill(static_cast<pid_t>(pid), 0) != 0)
            return true;
        std::string stat;
        try {
            stat = platform::read_file("/proc/" + std::to_string(pid) + "/stat");
        } catch (const platform::OsError&) {
            return true;
        }
        const auto close = stat.rfind(')');
        if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

} // namespace selftest
