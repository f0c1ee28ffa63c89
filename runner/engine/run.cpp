#include "runner/engine/run.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

#include "platform/platform.h"
#include "runner/engine/case_runner.h"
#include "runner/engine/channel.h"
#include "runner/engine/retries.h"
#include "runner/fatal_error.h"
#include "runner/reports/log_file.h"
#include "runner/engine/selection.h"
#include "runner/engine/tool_time_limit.h"
#include "runner/engine/empty_selection.h"

namespace runner {

std::size_t thread_count(const RunOptions& options, const Environment& env) {
    if (options.thread_count)
        return *options.thread_count;
    if (const auto from_env = thread_count_default(env))
        return *from_env;
    const unsigned processors = platform::available_processors();
    return processors == 0 ? 1 : processors;
}

namespace {

using Clock = std::chrono::steady_clock;

// A failed try of a case that is run again; its completed case follows.
struct FailedTry {
    CaseDescriptor descriptor;
    std::size_t try_number = 0;
    CaseTry failed;
};
// What a case thread sends: any failed tries, then its one completed case.
using CaseMessage = std::variant<FailedTry, CompletedCase>;
using ResultChannel = Channel<CaseMessage>;

// Case bodies get a stack of their own size, whatever the system default.
constexpr std::size_t case_stack_size = 2 * 1024 * 1024;

// How long fail-fast waits for the running cases to unwind.
constexpr auto abandon_wait = std::chrono::milliseconds(500);

class Scheduler {
public:
    Scheduler(const RunOptions& options, CaseEpilogue epilogue, Report& report, Tally& tally, LogFile* log)
        : options_(options), epilogue_(epilogue), report_(report), tally_(tally), log_(log),
          channel_(std::make_shared<ResultChannel>()) {}

    // Runs the cases; answers whether the run was stopped early (fail-fast).
    bool run(const std::vector<SelectedCase>& cases, std::size_t threads, Clock::duration warn_after) {
        return threads <= 1 ? run_one_at_a_time(cases) : run_in_parallel(cases, threads, warn_after);
    }

    // The one ending of every run, however it left the scheduling loop. A run
    // cut short (fail-fast, an error, an exception) ends every tool its cases
    // still run and removes every registered home, in use or not, closing the
    // registry so that a case starting one late loses it at once. Ended tools
    // let their cases unwind at once; a case busy elsewhere is not waited for
    // long, and its home goes all the same. A whole run only retries what its
    // cases could not remove.
    void end(bool cut_short) noexcept {
        if (!cut_short && running_.empty()) {
            // Every worker has stopped: nothing holds what is left any more.
            platform::warn_unremoved(platform::remove_left_directories());
            return;
        }
        platform::stop_all_processes();
        try {
            const auto until = Clock::now() + abandon_wait;
            while (!running_.empty()) {
                const auto message = channel_->receive_until(until);
                if (!message)
                    break;
                if (const auto* done = std::get_if<CompletedCase>(&*message))
                    forget(done->run_id);
            }
        } catch (...) {
            // Out of memory: the threads are let go below all the same.
        }
        for (auto& [id, thread] : running_)
            if (thread)
                thread->detach();
        running_.clear();
        platform::warn_unremoved(platform::remove_registered_directories());
    }

private:
    // Starts one case; it counts as running until its result arrives.
    void start(const SelectedCase& selected) {
        if (selected.descriptor.ignore || !options_.run_cases) {
            channel_->send(completed_case(selected.run_id, selected.descriptor,
                                          {ResultKind::ignored, {}}, std::nullopt, {}));
            return;
        }
        const bool capture = !options_.capture_off;
        const auto time = options_.time;
        const CaseEpilogue epilogue = epilogue_;
        const RetryPolicy retries{options_.retries, options_.flaky_fails};
        auto channel = channel_; // abandoned threads may outlive the scheduler
        auto work = [selected, capture, time, epilogue, retries, channel](bool own_thread) {
            if (own_thread)
                platform::set_current_thread_name(selected.descriptor.name);
            CompletedCase done = run_case(selected, capture, time, epilogue);
            if (retries.retries > 0)
                done = run_retries(std::move(done), selected, capture, time, epilogue, retries, *channel);
            // The case has let go of its files and processes now: what it
            // could not remove a moment ago may go now.
            platform::retry_left_directories();
            channel->send(std::move(done));
        };
        std::optional<platform::Thread> thread;
        try {
            thread = platform::Thread::start(case_stack_size, [work] { work(true); });
        } catch (const platform::OsError& error) {
            throw FatalError("failed to spawn thread to run test: " + error.error().debug());
        }
        if (!thread) {
            work(false); // at the system's thread limit: run it here
            return;
        }
        running_.emplace(selected.run_id, std::move(thread));
    }

    // The tries after a failed first one; every failed try but the last goes
    // to the main thread as it happens.
    static CompletedCase run_retries(CompletedCase first, const SelectedCase& selected, bool capture,
                                     const std::optional<TimeOptions>& time, CaseEpilogue epilogue,
                                     const RetryPolicy& retries, ResultChannel& channel) noexcept {
        try {
            return run_tries(
                std::move(first), [&] { return run_case(selected, capture, time, epilogue); }, retries,
                [&](const CaseDescriptor& descriptor, std::size_t number, const CaseTry& failed) {
                    channel.send(FailedTry{descriptor, number, failed});
                });
        } catch (const std::exception& error) {
            // Out of memory between tries: the case still ends with one result.
            return runner_could_not_finish(selected, error);
        }
    }

    // Takes one message from a case thread: a failed try goes to the report
    // at once; a completed case is the answer.
    std::optional<CompletedCase> take(std::optional<CaseMessage> message) {
        if (!message)
            return std::nullopt;
        if (auto* done = std::get_if<CompletedCase>(&*message))
            return std::move(*done);
        const auto& failed = std::get<FailedTry>(*message);
        wait_out_interrupt();
        report_.case_try_failed({failed.descriptor, failed.try_number, failed.failed});
        return std::nullopt;
    }

    // An interrupt ended the tools under the cases: no report, the process
    // is about to end as the interrupt would.
    static void wait_out_interrupt() {
        if (platform::interrupted())
            platform::wait_for_interrupt_end();
    }

    // Joins the case's thread, if it had one of its own.
    void forget(std::size_t run_id) {
        auto entry = running_.find(run_id);
        if (entry == running_.end())
            return;
        if (entry->second)
            entry->second->join();
        running_.erase(entry);
    }

    void deliver(const CompletedCase& done) {
        wait_out_interrupt();
        tally_.record(done);
        if (log_)
            log_->write_result(done);
        report_.case_result({done, tally_});
    }

    bool stop_after(const CompletedCase& done) const {
        return options_.fail_fast && done.result.is_failure();
    }

    bool run_one_at_a_time(const std::vector<SelectedCase>& cases) {
        for (const auto& selected : cases) {
            report_.case_start({selected.descriptor});
            start(selected);
            std::optional<CompletedCase> answer;
            while (!answer)
                answer = take(channel_->receive());
            CompletedCase& done = *answer;
            forget(done.run_id);
            deliver(done);
            if (stop_after(done))
                return true;
        }
        return false;
    }

    bool run_in_parallel(const std::vector<SelectedCase>& cases, std::size_t threads,
                         Clock::duration warn_after) {
        struct Watch {
            std::size_t run_id;
            const CaseDescriptor* descriptor;
            Clock::time_point deadline;
        };
        std::deque<Watch> watches;
        std::set<std::size_t> pending; // started, result not yet received
        std::size_t next = 0;

        while (next < cases.size() || !pending.empty()) {
            while (pending.size() < threads && next < cases.size()) {
                const SelectedCase& selected = cases[next++];
                const auto deadline = Clock::now() + warn_after;
                report_.case_start({selected.descriptor});
                pending.insert(selected.run_id);
                start(selected);
                watches.push_back({selected.run_id, &selected.descriptor, deadline});
            }

            std::optional<CompletedCase> done;
            while (!done) {
                if (watches.empty())
                    done = take(channel_->receive());
                else
                    done = take(channel_->receive_until(watches.front().deadline));
                const auto now = Clock::now();
                while (!watches.empty() && watches.front().deadline <= now) {
                    if (pending.count(watches.front().run_id)) {
                        report_.case_timeout({*watches.front().descriptor, warn_after});
                        if (!slow_case_noted_) {
                            slow_case_noted_ = true;
                            (void)platform::write_stderr(slow_case_note(tool_time_limit()));
                        }
                    }
                    watches.pop_front();
                }
            }

            forget(done->run_id);
            pending.erase(done->run_id);
            deliver(*done);
            if (stop_after(*done))
                return true;
        }
        return false;
    }

    const RunOptions& options_;
    CaseEpilogue epilogue_;
    Report& report_;
    Tally& tally_;
    // The note after the first slow-case warning is given once a run.
    bool slow_case_noted_ = false;
    LogFile* log_;
    std::shared_ptr<ResultChannel> channel_;
    // Cases on threads of their own whose results have not arrived.
    std::map<std::size_t, std::optional<platform::Thread>> running_;
};

} // namespace

bool run_cases(const RunOptions& options, Registry registry, Report& report,
               const RunSettings& settings) {
    const auto started = Clock::now();
    const std::size_t threads = thread_count(options, settings.environment);
    std::vector<SelectedCase> cases = select_cases(options, registry);

    Tally tally;
    tally.total = cases.size();
    tally.filtered_out = registry.size() - cases.size();
    tally.show_output = options.show_output;
    tally.flaky_fails = options.flaky_fails;

    std::unique_ptr<LogFile> log;
    if (options.log_file)
        log = std::make_unique<LogFile>(*options.log_file);

    const auto seed = shuffle_seed(options);
    report.set_filtered_out({tally.filtered_out});
    if (seed)
        shuffle_cases(cases, *seed);
    {
        std::vector<CaseDescriptor> order;
        order.reserve(cases.size());
        for (const SelectedCase& selected : cases)
            order.push_back(selected.descriptor);
        report.run_selection({order});
    }
    const bool fails_unmatched = fail_on_no_match(settings.environment);
    const auto unmatched = no_match_warning(options, registry, fails_unmatched);
    if (unmatched)
        (void)platform::write_stderr(*unmatched);
    report.run_start({cases.size(), seed});

    Scheduler scheduler(options, settings.case_epilogue, report, tally, log.get());
    bool stopped_early = false;
    try {
        stopped_early = scheduler.run(cases, threads, settings.warn_after);
    } catch (...) {
        // An output or report error, a thread that cannot start, anything
        // else: the same clean-up as fail-fast before the error is told.
        scheduler.end(true);
        throw;
    }
    scheduler.end(stopped_early);

    tally.elapsed = Clock::now() - started;
    const bool passed = report.run_finish({tally});
    return passed && !(unmatched && fails_unmatched);
}

} // namespace runner
