#include "runner/engine/retries.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/process.h"
#include "runner/environment_defaults.h"

namespace runner {
namespace {

// The pause before a further try. A fault of the moment (a process start
// refused, a file still held by a scanner or a dying child, a loaded machine)
// is often gone a moment later, and trying again at once would meet it again.
// Kept short: the run waits for it, and a stopped run waits at most this long
// for the case to notice.
constexpr auto pause_before_retry = std::chrono::milliseconds(200);

bool worth_another_try(const CompletedCase& done, std::size_t tries, const RetryPolicy& policy) {
    return done.result.is_failure() && tries <= policy.retries && done.may_retry &&
           done.result.kind != ResultKind::time_limit_exceeded && !platform::processes_stopped();
}

std::string flaky_message(const CompletedCase& done) {
    return "flaky: failed " + std::to_string(done.earlier_tries.size()) +
           (done.earlier_tries.size() == 1 ? " try" : " tries") + ", then passed on try " +
           std::to_string(done.try_number()) + "; " + flaky_fails_variable +
           " counts a flaky case as failed";
}

} // namespace

CompletedCase run_tries(CompletedCase first, const CaseAttempt& again, const RetryPolicy& policy,
                        const FailedTryNotice& notice) {
    std::vector<CaseTry> earlier;
    CompletedCase done = std::move(first);
    while (worth_another_try(done, earlier.size() + 1, policy)) {
        std::this_thread::sleep_for(pause_before_retry);
        // A stop during the pause: the failed try is the case's last word.
        if (platform::processes_stopped())
            break;
        earlier.push_back(done.as_try());
        notice(done.descriptor, earlier.size(), earlier.back());
        done = again();
    }
    done.flaky = !earlier.empty() && done.result.kind == ResultKind::passed;
    done.earlier_tries = std::move(earlier);
    if (done.flaky && policy.flaky_fails)
        done.result = {ResultKind::failed_with_message, flaky_message(done)};
    return done;
}

} // namespace runner
