// Pieces the pretty and terse writers share: the run header, the slow-case
// warning, the results sections and the summary line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case.h"
#include "runner/outcome.h"
#include "runner/reports/report.h"
#include "runner/terminals/terminal.h"

namespace runner {

// "\nrunning 14 tests\n", with " (shuffle seed: N)" before the line break
// when there is a seed.
void write_run_header(Terminal& terminal, std::size_t selected, std::optional<std::uint64_t> seed);

// "test NAME has been running for over 60 seconds\n"
void write_timeout_warning(Terminal& terminal, const CaseTimeout& event);

// "\n" + title + ":\n", the output blocks of entries that printed something,
// the header again, then the sorted names.
void write_results_section(Terminal& terminal, std::string_view title,
                           const std::vector<TalliedCase>& entries);

// After a case's result word: " (flaky, passed on try 2)" for a flaky case,
// " (failed all 3 tries)" for one that failed each of several tries, else
// nothing.
std::string tries_note(const CompletedCase& done);

// With flaky cases: the output of their failed tries, then one line naming
// them, "\nflaky: NAME (passed on try 2), ...\n"; nothing without.
void write_flaky_section(Terminal& terminal, const Tally& tally);

// "\ntest result: ok. 14 passed; 0 failed; ... finished in 1.23s\n\n"
void write_summary_line(Terminal& terminal, bool colour_on, const Tally& tally);

// Seconds with a fixed number of decimals, e.g. 0.532.
std::string format_seconds(std::chrono::nanoseconds duration, int decimals);

} // namespace runner
