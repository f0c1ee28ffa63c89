// Runs a case again after a failed try (--retries): each try whole, in a
// fresh home of its own, until one passes or the tries are spent.
#pragma once

#include <cstddef>
#include <functional>

#include "runner/outcome.h"

namespace runner {

struct RetryPolicy {
    unsigned retries = 0;     // further tries after the first
    bool flaky_fails = false; // a flaky case ends failed
};

// One more try of the case: runs its body once, never throws.
using CaseAttempt = std::function<CompletedCase()>;
// Told of each failed try that is followed by another: the case's descriptor,
// the try's number (from 1) and the try.
using FailedTryNotice = std::function<void(const CaseDescriptor&, std::size_t, const CaseTry&)>;

// The case's final try, carrying the failed tries before it, given its
// first try (`first`) and a way to run it again (`again`). A try that
// failed is run again unless the retries are spent, the case asked not to be
// (keep_from_retries: its tool ran past the time limit), it exceeded the
// execution-time limit, or the run is being stopped (fail-fast, an
// interrupt, an error). A case that passes on a later try is flaky; with
// flaky_fails its result becomes a failure whose message says so.
CompletedCase run_tries(CompletedCase first, const CaseAttempt& again, const RetryPolicy& policy,
                        const FailedTryNotice& notice);

} // namespace runner
