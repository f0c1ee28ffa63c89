// The html report: one self-contained page (no script, nothing loaded from
// elsewhere) written when the run finishes: a summary bar, every case with
// its status and time, and each failure's message and captured output, the
// line diffs of difference notes coloured.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runner/reports/report.h"
#include "runner/terminals/terminal.h"

namespace runner {

class HtmlReport final : public Report {
public:
    explicit HtmlReport(Terminal& terminal);

    void run_start(const RunStart& event) override;
    void case_start(const CaseStart& event) override;
    void case_timeout(const CaseTimeout& event) override;
    void case_result(const CaseDone& event) override;
    bool run_finish(const RunFinish& event) override;


private:
    struct Entry {
        std::string name;
        std::optional<CaseResult> result; // none while running
        std::string ignore_message;
        bool warned = false;
        std::optional<std::chrono::nanoseconds> time;
        std::string output; // shown as the json report would show it
        std::vector<CaseTry> earlier_tries; // with retries, in order
        bool flaky = false;
    };

    Entry& entry(std::string_view name);
    void write_page(const Tally& tally);

    Terminal& terminal_;
    std::vector<Entry> entries_; // in order of first appearance
    std::map<std::string, std::size_t, std::less<>> index_;
    std::optional<std::size_t> selected_;
    std::optional<std::uint64_t> seed_;
};

} // namespace runner
