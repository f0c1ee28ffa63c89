// The report interface: one writer per format renders the run's events, each
// event one value, so a new datum is a new field that only its producer and
// the writers that use it meet. Writers throw OutputError when standard
// output (or the log file) cannot be written.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case.h"
#include "runner/outcome.h"
#include "runner/output_error.h"
#include "runner/run_options.h"

namespace runner {

// List mode.
struct DiscoveryStart {};
struct CaseDiscovered {
    const CaseDescriptor& descriptor;
    std::string_view item_kind;
};
struct DiscoveryFinish {
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

// Run mode.
struct FilteredOut {
    std::size_t count = 0;
};
struct RunSelection {
    const std::vector<CaseDescriptor>& cases;
};
struct RunStart {
    std::size_t selected = 0;
    std::optional<std::uint64_t> seed;
};
struct CaseStart {
    const CaseDescriptor& descriptor;
};
// The case is still running after `after` (the slow period, unless a test
// shortened it).
struct CaseTimeout {
    const CaseDescriptor& descriptor;
    std::chrono::steady_clock::duration after = slow_case_period;
};
struct CaseTryFailed {
    const CaseDescriptor& descriptor;
    std::size_t try_number = 0;
    const CaseTry& failed;
};
struct CaseDone {
    const CompletedCase& done;
    const Tally& tally;
};
struct RunFinish {
    const Tally& tally;
};

class Report {
public:
    virtual ~Report() = default;

    // List mode.
    virtual void discovery_start(const DiscoveryStart&) {}
    virtual void case_discovered(const CaseDiscovered&) {}
    virtual void discovery_finish(const DiscoveryFinish&) {}

    // Run mode, in event order.
    virtual void set_filtered_out(const FilteredOut&) {}
    // The selected cases in the order they will start, before run_start: a
    // report that completes a cut-short run names those never started.
    virtual void run_selection(const RunSelection&) {}
    virtual void run_start(const RunStart& event) = 0;
    virtual void case_start(const CaseStart& event) = 0;
    virtual void case_timeout(const CaseTimeout& event) = 0;
    // With retries: a try of the case failed and the case runs again; the
    // case's result follows, carrying this try among its earlier tries.
    virtual void case_try_failed(const CaseTryFailed&) {}
    virtual void case_result(const CaseDone& event) = 0;
    // Writes the closing text; answers whether the run succeeded.
    virtual bool run_finish(const RunFinish& event) = 0;
};

} // namespace runner
