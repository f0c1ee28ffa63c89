// One run, several reports: the writer of standard output and the report
// files get the same events. An interrupt completes the files from another
// thread, so their part is guarded by a lock.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runner/reports/report.h"
#include "runner/reports/report_files.h"

namespace runner {

class FanOutReport final : public Report {
public:
    // `timed`: cases carry execution times (time options given).
    FanOutReport(Report& primary, std::vector<std::unique_ptr<ReportFile>> files, bool timed);

    void discovery_start(const DiscoveryStart&) override;
    void case_discovered(const CaseDiscovered& event) override;
    void discovery_finish(const DiscoveryFinish& event) override;

    void set_filtered_out(const FilteredOut& event) override;
    void run_selection(const RunSelection& event) override;
    void run_start(const RunStart& event) override;
    void case_start(const CaseStart& event) override;
    void case_timeout(const CaseTimeout& event) override;
    void case_try_failed(const CaseTryFailed& event) override;
    void case_result(const CaseDone& event) override;
    // Standard output first, then each file is completed and renamed into place.
    bool run_finish(const RunFinish& event) override;

    // The run is being ended by an interrupt (named by `what`): the cases
    // still running, and those selected but never started, are reported
    // failed with a message saying so, and every file is completed and
    // renamed into place; no file of a run cut short reads as a success.
    // Safe from any thread; later events leave the files alone.
    void finish_interrupted(std::string_view what) noexcept;
    // The same for a run ended by an error (`cause`, its own message): the
    // cases not finished are failed with a message naming it.
    void finish_cut_short(std::string_view cause) noexcept;

    // A file that cannot be written is dropped, its temporary removed, and
    // the others go on. The event that met it then throws OutputError naming
    // it (after standard output had the event); the further ones found by
    // the same event, and every one found while completing the files after
    // an interrupt or an error, are told on standard error instead.

private:
    struct Running {
        CaseDescriptor descriptor;
        std::chrono::steady_clock::time_point started;
        // Its failed tries so far (with retries): a run cut short keeps them.
        std::vector<CaseTry> earlier_tries;
    };

    // Applies `event` to every file still written, under the lock; answers
    // the errors of the files it had to drop.
    template <class Event>
    std::vector<std::string> each_file(Event event) noexcept;
    // `ending` completes "... before this case " + "finished" or "started".
    void complete_with_unfinished_failed(const std::string& ending, const std::string& cause) noexcept;

    Report& primary_;
    std::vector<std::unique_ptr<ReportFile>> files_;
    bool timed_;
    std::mutex lock_;
    bool closed_ = false;
    std::chrono::steady_clock::time_point run_started_ = std::chrono::steady_clock::now();
    std::vector<Running> running_; // in start order
    std::deque<CaseDescriptor> unstarted_; // selected, not started yet, in start order
    Tally counts_;                 // the run's counters, without the case lists
};

} // namespace runner
