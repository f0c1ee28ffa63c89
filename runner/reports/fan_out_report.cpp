#include "runner/reports/fan_out_report.h"

#include <string>
#include <utility>

#include "platform/platform.h"
#include "runner/output_error.h"

namespace runner {
namespace {

// The tally's counters and settings; the files keep no case lists.
Tally counters_of(const Tally& tally) {
    Tally counts;
    counts.total = tally.total;
    counts.passed = tally.passed;
    counts.failed = tally.failed;
    counts.ignored = tally.ignored;
    counts.measured = tally.measured;
    counts.filtered_out = tally.filtered_out;
    counts.show_output = tally.show_output;
    counts.elapsed = tally.elapsed;
    return counts;
}

// The message of a case cut short by an interrupt; `ending` is "finished",
// or "started" for a case that never began.
std::string interrupted_message(std::string_view what, std::string_view ending) {
    return "interrupted: the run was ended by " + std::string(what) + " before this case " + std::string(ending);
}

// The message of a case cut short by an error that ended the run.
std::string cut_short_message(std::string_view cause, std::string_view ending) {
    return "cut short: the run was ended by an error before this case " + std::string(ending) + ": " +
           std::string(cause);
}

void tell(const std::string& error) noexcept {
    try {
        (void)platform::write_stderr("error: " + error + "\n");
    } catch (...) {
        // Out of memory: nothing more can be told.
    }
}

// The first error is the event's to throw; the others are told here.
void raise_first(const std::vector<std::string>& errors) {
    if (errors.empty())
        return;
    for (std::size_t i = 1; i < errors.size(); ++i)
        tell(errors[i]);
    throw OutputError(errors.front());
}

} // namespace

FanOutReport::FanOutReport(Report& primary, std::vector<std::unique_ptr<ReportFile>> files,
                           bool timed)
    : primary_(primary), files_(std::move(files)), timed_(timed) {}

template <class Event>
std::vector<std::string> FanOutReport::each_file(Event event) noexcept {
    std::vector<std::string> errors;
    for (auto& file : files_) {
        if (!file)
            continue;
        try {
            event(*file);
        } catch (const std::exception& error) {
            file->abandon();
            try {
                errors.emplace_back(error.what());
            } catch (...) {
            }
            file.reset();
        }
    }
    return errors;
}

// List mode has no files.
void FanOutReport::discovery_start(const DiscoveryStart& event) { primary_.discovery_start(event); }
void FanOutReport::case_discovered(const CaseDiscovered& event) { primary_.case_discovered(event); }
void FanOutReport::discovery_finish(const DiscoveryFinish& event) { primary_.discovery_finish(event); }

void FanOutReport::set_filtered_out(const FilteredOut& event) {
    primary_.set_filtered_out(event);
    std::lock_guard guard(lock_);
    counts_.filtered_out = event.count;
    for (auto& file : files_)
        if (file)
            file->report().set_filtered_out(event);
}

void FanOutReport::run_selection(const RunSelection& event) {
    const auto& cases = event.cases;
    primary_.run_selection(event);
    std::lock_guard guard(lock_);
    unstarted_.assign(cases.begin(), cases.end());
}

// The files first: if standard output fails here, they still hold a whole run.
void FanOutReport::run_start(const RunStart& event) {
    std::vector<std::string> errors;
    {
        std::lock_guard guard(lock_);
        if (!closed_) {
            run_started_ = std::chrono::steady_clock::now();
            counts_.total = event.selected;
            errors = each_file([&](ReportFile& file) { file.report().run_start(event); });
        }
    }
    primary_.run_start(event);
    raise_first(errors);
}

void FanOutReport::case_start(const CaseStart& event) {
    const auto& descriptor = event.descriptor;
    primary_.case_start(event);
    std::vector<std::string> errors;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        running_.push_back({descriptor, std::chrono::steady_clock::now(), {}});
        // Cases start in the selection's order; names are unique in a registry.
        if (!unstarted_.empty() && unstarted_.front().name == descriptor.name)
            unstarted_.pop_front();
        else
            std::erase_if(unstarted_, [&descriptor](const CaseDescriptor& c) { return c.name == descriptor.name; });
        errors = each_file([&](ReportFile& file) { file.report().case_start(event); });
    }
    raise_first(errors);
}

void FanOutReport::case_timeout(const CaseTimeout& event) {
    primary_.case_timeout(event);
    std::vector<std::string> errors;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        errors = each_file([&](ReportFile& file) { file.report().case_timeout(event); });
    }
    raise_first(errors);
}

void FanOutReport::case_try_failed(const CaseTryFailed& event) {
    primary_.case_try_failed(event);
    std::vector<std::string> errors;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        for (Running& entry : running_)
            if (entry.descriptor.name == event.descriptor.name)
                entry.earlier_tries.push_back(event.failed);
        errors = each_file([&](ReportFile& file) { file.report().case_try_failed(event); });
    }
    raise_first(errors);
}

// The files first: a finished case keeps its result there even when
// standard output fails on it.
void FanOutReport::case_result(const CaseDone& event) {
    const auto& done = event.done;
    std::vector<std::string> errors;
    {
        std::lock_guard guard(lock_);
        if (!closed_) {
            // Names are unique in a registry; an ignored case was never running.
            std::erase_if(running_, [&done](const Running& entry) {
                return entry.descriptor.name == done.descriptor.name;
            });
            counts_ = counters_of(event.tally);
            errors = each_file([&](ReportFile& file) { file.report().case_result(event); });
        }
    }
    primary_.case_result(event);
    raise_first(errors);
}

bool FanOutReport::run_finish(const RunFinish& event) {
    const bool success = primary_.run_finish(event);
    std::vector<std::string> errors;
    {
        std::lock_guard guard(lock_);
        if (!closed_) {
            closed_ = true;
            // Each file on its own: one that cannot be written must not cost the others theirs.
            errors = each_file([&](ReportFile& file) {
                file.report().run_finish(event);
                file.commit();
            });
        }
    }
    raise_first(errors);
    return success;
}

void FanOutReport::finish_interrupted(std::string_view what) noexcept {
    try {
        complete_with_unfinished_failed(interrupted_message(what, "finished"), interrupted_message(what, "started"));
    } catch (...) {
        complete_with_unfinished_failed("interrupted", "interrupted");
    }
}

void FanOutReport::finish_cut_short(std::string_view cause) noexcept {
    try {
        complete_with_unfinished_failed(cut_short_message(cause, "finished"), cut_short_message(cause, "started"));
    } catch (...) {
        complete_with_unfinished_failed("cut short", "cut short");
    }
}

void FanOutReport::complete_with_unfinished_failed(const std::string& running_message,
                                                   const std::string& unstarted_message) noexcept {
    std::vector<std::string> errors;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        closed_ = true;
        const auto now = std::chrono::steady_clock::now();
        std::vector<CompletedCase> cut_short;
        std::vector<CompletedCase> never_started;
        try {
            for (const Running& entry : running_) {
                CompletedCase done;
                done.descriptor = entry.descriptor;
                done.earlier_tries = entry.earlier_tries;
                done.result = {ResultKind::failed_with_message, running_message};
                if (timed_)
                    done.exec_time =
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now - entry.started);
                ++counts_.failed;
                cut_short.push_back(std::move(done));
            }
            // Not run is not passed: a file of a run cut short before its end
            // must not read as a success.
            for (const CaseDescriptor& descriptor : unstarted_) {
                CompletedCase done;
                done.descriptor = descriptor;
                done.result = {ResultKind::failed_with_message, unstarted_message};
                if (timed_)
                    done.exec_time = std::chrono::nanoseconds(0);
                ++counts_.failed;
                never_started.push_back(std::move(done));
            }
        } catch (...) {
            // Out of memory: the files are completed with what there is.
        }
        counts_.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - run_started_);
        errors = each_file([&](ReportFile& file) {
            for (const CompletedCase& done : cut_short)
                file.report().case_result({done, counts_});
            for (const CompletedCase& done : never_started) {
                file.report().case_start({done.descriptor});
                file.report().case_result({done, counts_});
            }
            file.report().run_finish({counts_});
            file.commit();
        });
    }
    for (const std::string& error : errors)
        tell(error);
}

} // namespace runner
