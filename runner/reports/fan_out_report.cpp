#include "runner/reports/fan_out_report.h"

#include <string>
#include <utility>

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

// The message of a case cut short by an interrupt.
std::string interrupted_message(std::string_view what) {
    return "interrupted: the run was ended by " + std::string(what) + " before this case finished";
}

} // namespace

FanOutReport::FanOutReport(Report& primary, std::vector<std::unique_ptr<ReportFile>> files,
                           bool timed)
    : primary_(primary), files_(std::move(files)), timed_(timed) {}

// List mode has no files.
void FanOutReport::discovery_start() { primary_.discovery_start(); }
void FanOutReport::case_discovered(const CaseDescriptor& descriptor, std::string_view item_kind) {
    primary_.case_discovered(descriptor, item_kind);
}
void FanOutReport::discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) {
    primary_.discovery_finish(tests, benchmarks, ignored);
}

void FanOutReport::set_filtered_out(std::size_t count) {
    primary_.set_filtered_out(count);
    std::lock_guard guard(lock_);
    counts_.filtered_out = count;
    for (auto& file : files_)
        file->report().set_filtered_out(count);
}

void FanOutReport::run_start(std::size_t selected, std::optional<std::uint64_t> seed) {
    primary_.run_start(selected, seed);
    std::lock_guard guard(lock_);
    if (closed_)
        return;
    run_started_ = std::chrono::steady_clock::now();
    counts_.total = selected;
    for (auto& file : files_)
        file->report().run_start(selected, seed);
}

void FanOutReport::case_start(const CaseDescriptor& descriptor) {
    primary_.case_start(descriptor);
    std::lock_guard guard(lock_);
    if (closed_)
        return;
    running_.push_back({descriptor, std::chrono::steady_clock::now()});
    for (auto& file : files_)
        file->report().case_start(descriptor);
}

void FanOutReport::case_timeout(const CaseDescriptor& descriptor) {
    primary_.case_timeout(descriptor);
    std::lock_guard guard(lock_);
    if (closed_)
        return;
    for (auto& file : files_)
        file->report().case_timeout(descriptor);
}

void FanOutReport::case_result(const CompletedCase& done, const Tally& tally) {
    primary_.case_result(done, tally);
    std::lock_guard guard(lock_);
    if (closed_)
        return;
    // Names are unique in a registry; an ignored case was never running.
    std::erase_if(running_, [&done](const Running& entry) {
        return entry.descriptor.name == done.descriptor.name;
    });
    counts_ = counters_of(tally);
    for (auto& file : files_)
        file->report().case_result(done, tally);
}

bool FanOutReport::run_finish(const Tally& tally) {
    const bool success = primary_.run_finish(tally);
    std::lock_guard guard(lock_);
    if (!closed_)
        finish_files(tally);
    return success;
}

void FanOutReport::finish_files(const Tally& tally) {
    closed_ = true;
    for (auto& file : files_) {
        file->report().run_finish(tally);
        file->commit();
    }
}

void FanOutReport::finish_interrupted(std::string_view what) noexcept {
    std::lock_guard guard(lock_);
    if (closed_)
        return;
    closed_ = true;
    const auto now = std::chrono::steady_clock::now();
    std::vector<CompletedCase> cut_short;
    for (const Running& entry : running_) {
        CompletedCase done;
        done.descriptor = entry.descriptor;
        done.result = {ResultKind::failed_with_message, interrupted_message(what)};
        if (timed_)
            done.exec_time = std::chrono::duration_cast<std::chrono::nanoseconds>(now - entry.started);
        ++counts_.failed;
        cut_short.push_back(std::move(done));
    }
    counts_.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - run_started_);
    // Each file on its own: one that cannot be written must not cost the others theirs.
    for (auto& file : files_) {
        try {
            for (const CompletedCase& done : cut_short)
                file->report().case_result(done, counts_);
            file->report().run_finish(counts_);
            file->commit();
        } catch (...) {
        }
    }
}

} // namespace runner
