// The junit report: the XML declaration when the run starts, the rest of the
// document, on the same line, when the run finishes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "runner/reports/report.h"
#include "runner/terminals/terminal.h"

namespace runner {

// Class and test name a case gets in the document, before escaping:
// integration and unknown cases use their kind word as class and the case name
// as name; unit cases split at the last "::" (class "unit" when there is
// none); documentation examples split at the first " - " into two trimmed
// parts (class "doc_example" and the trimmed name when there is none).
struct JunitNames {
    std::string classname;
    std::string name;
};
JunitNames junit_names(const CaseDescriptor& descriptor);

class JunitReport final : public Report {
public:
    explicit JunitReport(Terminal& terminal);

    void run_start(const RunStart& event) override;
    void case_start(const CaseStart& event) override;
    void case_timeout(const CaseTimeout& event) override;
    // Keeps the result for run_finish; writes nothing.
    void case_result(const CaseDone& event) override;
    // Passing cases show their output only when the tally says so.
    bool run_finish(const RunFinish& event) override;

private:
    struct Collected {
        CaseDescriptor descriptor;
        std::chrono::nanoseconds duration{0}; // of the last try
        std::vector<CaseTry> tries;            // every try, the last one last
        bool flaky = false;
    };

    Terminal& terminal_;
    std::vector<Collected> collected_;
};

} // namespace runner
