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

    void run_start(std::size_t selected, std::optional<std::uint64_t> seed) override;
    void case_start(const CaseDescriptor& descriptor) override;
    void case_timeout(const CaseDescriptor& descriptor) override;
    void case_result(const CompletedCase& done, const Tally& tally) override;
    bool run_finish(const Tally& tally) override;

private:
    void write_progress();

    Terminal& terminal_;
    bool colour_on_;
    std::size_t completed_ = 0; // results written so far
    std::size_t column_ = 0;    // result characters on the current line
    std::size_t total_ = 0;     // selected cases
};

} // namespace runner
