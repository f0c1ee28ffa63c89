// Test doubles for the report writers: a terminal that keeps every delivered
// piece as its own chunk (so tests can tell one write from two) and can refuse,
// and a player that feeds a writer the events of a run in the scheduler's
// order, tallying on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/outcome.h"
#include "runner/reports/report.h"
#include "runner/terminals/terminal.h"

namespace selftest {

class RecordingTerminal final : public runner::Terminal {
public:
    // Like standard output's terminal: bytes wait for flush, which delivers
    // them in one piece (one chunk) or throws OutputError.
    void write(std::string_view bytes) override { pending += bytes; }
    void flush() override {
        if (fail_writes)
            throw runner::OutputError("stdout is closed");
        if (!pending.empty())
            chunks.push_back(std::exchange(pending, {}));
    }
    bool set_foreground(int) override {
        ++colour_changes;
        return false;
    }
    bool reset() override {
        ++colour_changes;
        return false;
    }

    // Everything delivered so far.
    std::string text() const {
        std::string all;
        for (const auto& chunk : chunks)
            all += chunk;
        return all;
    }

    std::vector<std::string> chunks;
    std::string pending;
    int colour_changes = 0;
    bool fail_writes = false;
};

struct PlayedRun {
    std::size_t registry_size = 0;
    std::optional<std::uint64_t> seed;
    bool show_output = false;
    std::chrono::nanoseconds elapsed{0};
    std::vector<runner::CompletedCase> results; // in completion order
    std::vector<std::size_t> warned;            // indexes into results
};

// Start events for every case, the warnings, then the results in order; the
// tally is kept the way the scheduler keeps it. Answers run_finish's answer.
inline bool play(runner::Report& report, const PlayedRun& run) {
    runner::Tally tally;
    tally.total = run.results.size();
    tally.filtered_out = run.registry_size - run.results.size();
    tally.show_output = run.show_output;
    report.set_filtered_out({tally.filtered_out});
    report.run_start({run.results.size(), run.seed});
    for (const auto& done : run.results)
        report.case_start({done.descriptor});
    for (std::size_t index : run.warned)
        report.case_timeout({run.results[index].descriptor});
    for (const auto& done : run.results) {
        tally.record(done);
        report.case_result({done, tally});
    }
    tally.elapsed = run.elapsed;
    return report.run_finish({tally});
}

inline runner::CaseDescriptor descriptor(std::string_view name,
                                         runner::CaseKind kind = runner::CaseKind::integration) {
    runner::CaseDescriptor d;
    d.name = name;
    d.source_path = "tests/live_cases.cpp";
    d.start_line = 75;
    d.start_column = 4;
    d.end_line = 75;
    d.end_column = static_cast<unsigned>(4 + name.size());
    d.kind = kind;
    return d;
}

inline runner::CompletedCase completed(const runner::CaseDescriptor& d, runner::ResultKind kind,
                                       std::string output = {}, std::string message = {},
                                       std::optional<std::chrono::nanoseconds> time = {}) {
    runner::CompletedCase done;
    done.descriptor = d;
    done.result = {kind, std::move(message)};
    done.output = std::move(output);
    done.exec_time = time;
    return done;
}

} // namespace selftest
