// The interrupt state: the flag an interrupt raises, and the finisher the
// run installs to complete its report files before the process ends.
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {
std::atomic<bool> interrupt_flag{false};
} // namespace

void mark_interrupted() noexcept { interrupt_flag.store(true); }
bool interrupted() noexcept { return interrupt_flag.load(); }

namespace {
struct InterruptFinisher {
    std::mutex lock;
    std::function<void(std::string_view)> work;
};
InterruptFinisher& interrupt_finisher() {
    static InterruptFinisher* finisher = new InterruptFinisher; // used until the process ends
    return *finisher;
}
} // namespace

void set_interrupt_finisher(std::function<void(std::string_view)> finisher) {
    auto& holder = interrupt_finisher();
    std::lock_guard guard(holder.lock);
    holder.work = std::move(finisher);
}

// Called by the interrupt's thread (process_posix.cpp, process_win32.cpp).
void run_interrupt_finisher(std::string_view what) noexcept {
    auto& holder = interrupt_finisher();
    std::lock_guard guard(holder.lock);
    auto work = std::exchange(holder.work, nullptr);
    if (!work)
        return;
    try {
        work(what);
    } catch (...) {
        // The process ends as the interrupt would all the same.
    }
}

void wait_for_interrupt_end() noexcept {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace platform
