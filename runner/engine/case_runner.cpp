/*
 * Runs one case on the calling thread and turns its ending into a single CompletedCase. The body's
 * exceptions are caught and reduced to a plain ending, the epilogue gets its turn, the captured
 * output is collected, and only then is the ending judged against what the case expected and
 * against the time limit. Failure reports are written while capture is still on, so they belong to
 * the case's output even when the failure was expected. A standard exception from the runner's own
 * steps becomes a failed result.
 */
#include "runner/engine/case_runner.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "runner/engine/capture.h"
#include "runner/case_failure.h"

namespace runner {
namespace {

// Set by keep_from_retries on the thread that runs the case's body; a plain
// flag, so no thread-exit destructor is registered.
thread_local bool kept_from_retries = false;

// How a case body ended.
struct BodyEnding {
    // May be true without a message: an exception of unknown type has no text to offer, and
    // settle() treats that case separately.
    bool failed = false;
    // The failure's message when it had one; for a status body, the status text.
    std::optional<std::string> message;
};

// Written through std::cerr, so it lands in the case's capture buffer (or on
// the console when capture is off).
void write_failure_report(std::string_view case_name, const std::string& where,
                          const std::string& message, const std::string& notes,
                          const std::vector<std::string>& frames) {
    // The report is put together first and written as one string, so it reaches the capture buffer
    // in one piece.
    std::string report = "thread '" + std::string(case_name) + "' failed";
    // Only a CaseFailure brings a location; the other handlers pass an empty one and the "at" part
    // is left out.
    if (!where.empty())
        report += " at " + where;
    report += ":\n" + message + "\n" + notes;
    if (frames.empty()) {
        report += "note: run with `" + std::string(backtrace_variable) +
                  "=1` environment variable to display a backtrace\n";
    } else {
        report += "stack backtrace:\n";
        for (std::size_t i = 0; i < frames.size(); ++i)
            report += "  " + std::to_string(i) + ": " + frames[i] + "\n";
    }
    std::cerr << report << std::flush;
}

BodyEnding call_body(const CaseDescriptor& descriptor) {
    try {
        // The three kinds of body are tried in the order status, data, plain, so `body` has to be
        // set when the other two are not.
        if (descriptor.status_body) {
            const int status = descriptor.status_body();
            // No report is written for a bad status: the text travels only in the ending, where
            // settle() can also match it against a required substring.
            if (status != 0)
                return {true, "the test returned a termination value with a non-zero status code (" +
                                  std::to_string(status) + ") which indicates a failure"};
            return {};
        }
        if (descriptor.data_body)
            descriptor.data_body(descriptor.data);
        else
            descriptor.body();
        return {};
    } catch (const CaseFailure& failure) {
        write_failure_report(descriptor.name, failure.location(), failure.message(),
                             failure.notes(), failure.backtrace());
        return {true, failure.message()};
    } catch (const std::exception& error) {
        write_failure_report(descriptor.name, "", error.what(), {}, {});
        return {true, error.what()};
    } catch (...) {
        write_failure_report(descriptor.name, "", "a failure of unknown type", {}, {});
        return {true, std::nullopt};
    }
}

// Maps the ending to a result by what the case expected. Without an expectation the ending stands
// as it is; otherwise a body that did not fail is itself the failure, and a failed one passes if
// its message, where one is required, fits.
CaseResult settle(const CaseDescriptor& descriptor, const BodyEnding& ending) {
    switch (descriptor.expected_failure.mode) {
    case ExpectedFailure::Mode::none:
        return {ending.failed ? ResultKind::failed : ResultKind::passed, {}};
    case ExpectedFailure::Mode::expected:
    case ExpectedFailure::Mode::expected_with_message:
        break;
    }
    if (!ending.failed) {
        std::string message = "case did not fail as expected";
        // A start line of 0 leaves the position out of the message.
        if (descriptor.start_line != 0)
            message += " at " + std::string(descriptor.source_path) + ":" +
                       std::to_string(descriptor.start_line) + ":" +
                       std::to_string(descriptor.start_column);
        return {ResultKind::failed_with_message, message};
    }
    if (descriptor.expected_failure.mode == ExpectedFailure::Mode::expected)
        return {ResultKind::passed, {}};
    const auto& wanted = descriptor.expected_failure.required_substring;
    if (!ending.message)
        return {ResultKind::failed_with_message,
                "expected a failure with a text message, but the failure carried none\n"
                "expected substring: \"" + std::string(wanted) + "\""};
    // A plain, case-sensitive search: "out of range" is found in "index 7 out of range", and an
    // empty required text fits any message.
    if (ending.message->find(wanted) != std::string::npos)
        return {ResultKind::passed, {}};
    return {ResultKind::failed_with_message,
            "failure message did not contain the expected text\n"
            "   failure message: \"" + *ending.message + "\"\n"
            "expected substring: \"" + std::string(wanted) + "\""};
}

// Ends the calling thread's capture however the case ends.
class CaptureScope {
public:
    explicit CaptureScope(bool capture) {
        if (capture)
            buffer_ = begin_capture();
    }
    // Covers the way out by exception. After a normal finish() buffer_ is already null, so this
    // second call does nothing.
    ~CaptureScope() { finish(); }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

    std::string finish() {
        if (!buffer_)
            return {};
        end_capture();
        // Takes a copy, because a thread the case started may still hold the buffer; what it
        // appends later is not part of the result.
        std::string bytes = buffer_->contents();
        buffer_.reset();
        return bytes;
    }

private:
    std::shared_ptr<CaptureBuffer> buffer_;
};

CompletedCase run_case_unguarded(const SelectedCase& selected, bool capture,
                                 const std::optional<TimeOptions>& time, CaseEpilogue epilogue) {
    const CaseDescriptor& descriptor = selected.descriptor;
    CaptureScope scope(capture);

    const auto started = std::chrono::steady_clock::now();
    // The same thread may run several cases, so a flag left by an earlier one must be cleared
    // before the body starts.
    kept_from_retries = false;
    const BodyEnding ending = call_body(descriptor);
    // Read before the epilogue runs, so only a call made by the body on this thread counts.
    const bool may_retry = !kept_from_retries;
    std::optional<std::chrono::nanoseconds> exec_time;
    // Taken before the epilogue, whose time is not charged to the case; writing a failure report
    // inside call_body is.
    if (time)
        exec_time = std::chrono::steady_clock::now() - started;
    // Receives the raw ending: for a case that failed as expected it is told true, although the
    // result will be a pass.
    if (epilogue)
        epilogue(ending.failed);
    std::string output = scope.finish();

    CaseResult result = settle(descriptor, ending);
    // Only a pass can turn into a time excess; a failure keeps its own kind. Reaching the limit is
    // enough: with a critical limit of 100 ms, exactly 100 ms exceeds it.
    if (time && time->fail_on_excess && result.kind == ResultKind::passed &&
        *exec_time >= time->for_kind(descriptor.kind).critical)
        result = {ResultKind::time_limit_exceeded, {}};

    CompletedCase done = completed_case(selected.run_id, descriptor, std::move(result), exec_time, std::move(output));
    // The body's own message, kept even when an expected failure made the case pass; empty when
    // there was none.
    done.failure_message = ending.message.value_or("");
    done.may_retry = may_retry;
    return done;
}

} // namespace

// Carries no execution time and no output.
CompletedCase runner_could_not_finish(const SelectedCase& selected, const std::exception& error) {
    return completed_case(selected.run_id, selected.descriptor,
                          {ResultKind::failed_with_message,
                           std::string("the runner could not finish the case: ") + error.what()},
                          std::nullopt, {});
}

void keep_from_retries() noexcept { kept_from_retries = true; }

CompletedCase run_case(const SelectedCase& selected, bool capture,
                       const std::optional<TimeOptions>& time, CaseEpilogue epilogue) noexcept {
    // The main thread waits for exactly one result per case, so even the
    // runner's own trouble (out of memory) has to come back as one.
    try {
        // If this throws, CaptureScope has already ended the capture by the time the handler runs,
        // and the output collected so far is lost.
        return run_case_unguarded(selected, capture, time, epilogue);
    } catch (const std::exception& error) {
        return runner_could_not_finish(selected, error);
    }
}

} // namespace runner
