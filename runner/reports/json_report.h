// The json report: one JSON object per line, one line per event, for both
// list mode (discovery events) and run mode.
#pragma once

#include "runner/reports/report.h"
#include "runner/terminals/terminal.h"

namespace runner {

class JsonReport final : public Report {
public:
    explicit JsonReport(Terminal& terminal);

    void discovery_start() override;
    void case_discovered(const CaseDescriptor& descriptor, std::string_view item_kind) override;
    void discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override;

    void run_start(std::size_t selected, std::optional<std::uint64_t> seed) override;
    void case_start(const CaseDescriptor& descriptor) override;
    void case_timeout(const CaseDescriptor& descriptor) override;
    // One "try_failed" event: the try's number, output and message.
    void case_try_failed(const CaseDescriptor& descriptor, std::size_t try_number,
                         const CaseTry& failed) override;
    // Writes "stdout" when the case printed something and either it did not
    // pass or the tally says to show the output of passing cases.
    void case_result(const CompletedCase& done, const Tally& tally) override;
    bool run_finish(const Tally& tally) override;

private:
    Terminal& terminal_;
};

} // namespace runner
