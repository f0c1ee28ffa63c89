// Small case bodies and descriptors for testing the runner apart from the
// suite's own cases: bodies that pass, fail, print, sleep, start threads.
#pragma once

#include <atomic>
#include <chrono>
#include <iostream>
#include <source_location>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "runner/case.h"
#include "runner/case_failure.h"

namespace synthetic {

// How many case bodies ran, and the most that ran at the same time.
inline std::atomic<int> bodies_started{0};
// Goes up and down with the live Running objects, while most_running only rises until the next
// reset.
inline std::atomic<int> running_now{0};
inline std::atomic<int> most_running{0};

// Call it only while no body is running. A Running still alive across the reset would later take
// running_now to -1, and the peaks recorded after that would be one too low.
inline void reset_counters() {
    bodies_started = 0;
    running_now = 0;
    most_running = 0;
}

class Running {
public:
    Running() {
        ++bodies_started;
        const int now = ++running_now;
        int seen = most_running.load();
        // A failed exchange reloads seen with the current peak, so the loop ends either by storing
        // now or by finding that another thread already recorded a peak at least as high. A
        // spurious failure just tries again.
        while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
        }
    }
    // Also runs when a body throws and the exception unwinds through it, so failing bodies leave
    // the count balanced.
    ~Running() { --running_now; }
};

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline void pass_quietly() { Running r; }
// Alternates between the two streams, so a test can tell whether both are captured and in what
// order.
inline void pass_printing() {
    Running r;
    std::cout << "out line\n";
    std::cerr << "err line\n";
    std::cout << "out again" << std::endl;
}
inline void fail_with_message() {
    Running r;
    std::cout << "before the failure\n";
    // current() is evaluated here, so the failure carries this line of this header as its
    // location.
    throw runner::CaseFailure("deliberate failure", std::source_location::current());
}
inline void fail_with_exception() {
    Running r;
    throw std::runtime_error("a plain exception");
}
inline void print_from_thread() {
    Running r;
    std::thread helper([] { std::cout << "printed by a thread the case started\n"; });
    // Joining makes sure the line is printed before the body returns; destroying a thread that is
    // still joinable would end the process.
    helper.join();
}
inline void sleep_100ms() { Running r; sleep_ms(100); }
inline void sleep_300ms() { Running r; sleep_ms(300); }
inline void sleep_1500ms() { Running r; sleep_ms(1500); }
inline int status_zero() { Running r; return 0; }
inline int status_three() { Running r; return 3; }

constexpr runner::CaseDescriptor describe(std::string_view name, void (*body)()) {
    runner::CaseDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = "selftest/runner/synthetic_cases.h";
    descriptor.start_line = 1;
    descriptor.start_column = 4;
    descriptor.end_line = 1;
    // The span is as wide as the name: "abc" runs from column 4 to column 7.
    descriptor.end_column = 4 + static_cast<unsigned>(name.size());
    descriptor.body = body;
    return descriptor;
}

constexpr runner::CaseDescriptor describe_status(std::string_view name, int (*body)()) {
    // Leaves body null, so status_body is the only body set.
    runner::CaseDescriptor descriptor = describe(name, nullptr);
    descriptor.status_body = body;
    return descriptor;
}

// Like the two helpers below, takes and returns the descriptor by value, so calls can be nested
// around describe().
constexpr runner::CaseDescriptor ignored(runner::CaseDescriptor descriptor,
                                         std::optional<std::string_view> message = std::nullopt) {
    descriptor.ignore = true;
    descriptor.ignore_message = message;
    return descriptor;
}

constexpr runner::CaseDescriptor expecting_failure(runner::CaseDescriptor descriptor,
                                                   std::string_view substring = {}) {
    // An empty substring means that any failure message will do; otherwise the mode asks for the
    // text as well.
    descriptor.expected_failure.mode = substring.empty()
                                           ? runner::ExpectedFailure::Mode::expected
                                           : runner::ExpectedFailure::Mode::expected_with_message;
    descriptor.expected_failure.required_substring = substring;
    return descriptor;
}

constexpr runner::CaseDescriptor of_kind(runner::CaseDescriptor descriptor, runner::CaseKind kind) {
    descriptor.kind = kind;
    return descriptor;
}

} // namespace synthetic
