// The report interface: one writer per format (pretty, terse, json, junit)
// renders the run's events. Writers throw OutputError when standard output
// (or the log file) cannot be written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case.h"
#include "runner/outcome.h"
#include "runner/output_error.h"

namespace runner {

class Report {
public:
    virtual ~Report() = default;

    // List mode.
    virtual void discovery_start() {}
    virtual void case_discovered(const CaseDescriptor&, std::string_view /*item_kind*/) {}
    virtual void discovery_finish(std::size_t /*tests*/, std::size_t /*benchmarks*/, std::size_t /*ignored*/) {}

    // Run mode, in event order.
    virtual void set_filtered_out(std::size_t /*count*/) {}
    // The selected cases in the order they will start, before run_start: a
    // report that completes a cut-short run names those never started.
    virtual void run_selection(const std::vector<CaseDescriptor>& /*cases*/) {}
    virtual void run_start(std::size_t selected, std::optional<std::uint64_t> seed) = 0;
    virtual void case_start(const CaseDescriptor& descriptor) = 0;
    virtual void case_timeout(const CaseDescriptor& descriptor) = 0;
    // With retries: a try of the case failed and the case runs again; the
    // case's result follows, carrying this try among its earlier tries.
    virtual void case_try_failed(const CaseDescriptor& /*descriptor*/, std::size_t /*try_number*/,
                                 const CaseTry& /*failed*/) {}
    virtual void case_result(const CompletedCase& done, const Tally& tally) = 0;
    // Writes the closing text; answers whether the run succeeded.
    virtual bool run_finish(const Tally& tally) = 0;
};

} // namespace runner
