// A small test executable built on the runner with a synthetic registry, so
// the run flow can be checked end to end: statuses, listing, help, output
// errors, the slow-case warning and the last-resort hook.
#include <chrono>
#include <iostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "runner/case_failure.h"
#include "runner/main_flow.h"
#include "selftest/runner/synthetic_cases.h"

namespace {

using namespace synthetic;

// This suite warns after a short period (its main), so that the warning is
// checked end to end in seconds; the specified 60 seconds are the runner's
// default, checked where the runner is tested. The warning's text names the
// period the run waited.
constexpr auto warning_period = std::chrono::seconds(3);
void slow_1_second() { sleep_ms(1'000); }
void slow_4_seconds() { sleep_ms(4'000); }

// An exception escaping a thread the case started ends the whole process.
void thread_fails_hard() {
    std::cout << "printed before the process-ending failure\n";
    std::thread helper([] { throw std::runtime_error("escaped from a helper thread"); });
    helper.join();
}

// A check that fails on a thread the case started ends the whole process; its
// message, NUL and all, is the last thing the process reports.
void thread_fails_with_case_failure() {
    std::thread helper([] {
        throw runner::CaseFailure(std::string("got: AB\0CD\xFF end", 15), std::source_location::current());
    });
    helper.join();
}

// In name order, as a registry must be.
constexpr runner::CaseDescriptor registry[] = {
    describe("fail_with_message", fail_with_message),
    describe("pass_printing", pass_printing),
    describe("pass_quietly", pass_quietly),
    describe("sleep_300ms", sleep_300ms),
    ignored(describe("slow_1_second", slow_1_second), "takes 1 second"),
    ignored(describe("slow_4_seconds", slow_4_seconds), "takes 4 seconds"),
    ignored(describe("thread_fails_hard", thread_fails_hard), "ends the process"),
    ignored(describe("thread_fails_with_case_failure", thread_fails_with_case_failure), "ends the process"),
};

} // namespace

int main(int argc, char** argv) {
    const auto args = platform::process_arguments(argc, argv);
    if (!args)
        runner::fail_on_invalid_arguments();
    runner::RunSettings settings;
    settings.warn_after = warning_period;
    const int status = runner::run_main(*args, registry, settings);
    if (status != 0)
        runner::exit_process(status);
    return 0;
}
