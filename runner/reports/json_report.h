// The json report: one JSON object per line, one line per event, for both
// list mode (discovery events) and run mode.
#pragma once

#include "runner/reports/report.h"
#include "runner/terminals/terminal.h"

namespace runner {

class JsonReport final : public Report {
public:
    explicit JsonReport(Terminal& terminal);

    void discovery_start(const DiscoveryStart&) override;
    void case_discovered(const CaseDiscovered& event) override;
    void discovery_finish(const DiscoveryFinish& event) override;

    void run_start(const RunStart& event) override;
    void case_start(const CaseStart& event) override;
    void case_timeout(const CaseTimeout& event) override;
    // One "try_failed" event: the try's number, output and message.
    void case_try_failed(const CaseTryFailed& event) override;
    // Writes "stdout" when the case printed something and either it did not
    // pass or the tally says to show the output of passing cases.
    void case_result(const CaseDone& event) override;
    bool run_finish(const RunFinish& event) override;

private:
    Terminal& terminal_;
};

} // namespace runner
