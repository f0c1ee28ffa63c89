// The terse report: one character per passing or ignored case, a line per
// failure, then the results sections and the summary line.
#pragma once

#include <cstddef>

#include "runner/reports/report.h"
#include "runner/terminals/terminal.h"

namespace runner {

class TerseReport final : public Report {
public:
    TerseReport(Terminal& terminal, bool colour_on);

    void run_start(const RunStart& event) override;
    void case_start(const CaseStart& event) override;
    void case_timeout(const CaseTimeout& event) override;
    void case_result(const CaseDone& event) override;
    bool run_finish(const RunFinish& event) override;

private:
    void write_progress();

    Terminal& terminal_;
    bool colour_on_;
    std::size_t completed_ = 0; // results written so far
    std::size_t column_ = 0;    // result characters on the current line
    std::size_t total_ = 0;     // selected cases
};

} // namespace runner
