// The default report: one line per case, then the results sections and the
// summary line.
#pragma once

#include <memory>
#include <optional>

#include "runner/reports/report.h"
#include "runner/run_options.h"
#include "runner/terminals/terminal.h"

namespace runner {

class PrettyReport final : public Report {
public:
    PrettyReport(Terminal& terminal, bool colour_on, bool parallel, std::optional<TimeOptions> time);

    void run_start(const RunStart& event) override;
    void case_start(const CaseStart& event) override;
    void case_timeout(const CaseTimeout& event) override;
    void case_result(const CaseDone& event) override;
    bool run_finish(const RunFinish& event) override;

private:
    void write_time_annotation(const CompletedCase& done);

    // Held by reference, so the terminal must outlive the report.
    Terminal& terminal_;
    bool colour_on_;
    // Decides whether case_start or case_result writes the name.
    bool parallel_;
    // Empty means that no times are shown; otherwise it also supplies the colour limits for each
    // kind of case.
    std::optional<TimeOptions> time_;
};

} // namespace runner
