/*
 * Turns each run or discovery event into one JSON object on a line of its own. Every handler fills
 * a small line builder with key and value pairs in the order they are to appear, then sends the
 * finished text to the terminal in a single write. Nothing is remembered from one event to the
 * next, so totals come straight from the event or its tally. Optional values are mostly left out
 * rather than written as null.
 */
#include "runner/reports/json_report.h"

#include <string>

#include "runner/text/json_text.h"
#include "runner/text/shortest_seconds.h"

namespace runner {
namespace {

// One event line: "{ " + "key": value pairs joined by ", " + " }\n".
class Line {
public:
    Line& text(std::string_view key, std::string_view bytes) {
        // Only the value is quoted and escaped. Keys go in as they are, so they must be plain
        // literals that need no escaping.
        return raw(key, json_quoted(bytes));
    }
    Line& number(std::string_view key, std::uint64_t value) {
        return raw(key, std::to_string(value));
    }
    Line& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    Line& seconds(std::string_view key, std::chrono::nanoseconds value) {
        return raw(key, shortest_seconds(value));
    }

    // The whole line goes out in one piece, so other output never splits it.
    void write_to(Terminal& terminal) {
        body_ += " }\n";
        write_plain(terminal, body_);
    }

private:
    Line& raw(std::string_view key, std::string_view value) {
        // An empty body marks the first field, which opens the object; later ones are set off by a
        // comma. Two fields give { "type": "suite", "event": "discovery" }.
        body_ += body_.empty() ? "{ " : ", ";
        body_ += '"';
        body_ += key;
        body_ += "\": ";
        body_ += value;
        return *this;
    }

    std::string body_;
};

// The three failing kinds share one word; case_result adds a message or a reason that tells them
// apart.
std::string_view result_word(ResultKind kind) {
    switch (kind) {
    case ResultKind::passed:
        return "ok";
    case ResultKind::ignored:
        return "ignored";
    case ResultKind::failed:
    case ResultKind::failed_with_message:
    case ResultKind::time_limit_exceeded:
        break;
    }
    return "failed";
}

} // namespace

JsonReport::JsonReport(Terminal& terminal) : terminal_(terminal) {}

void JsonReport::discovery_start(const DiscoveryStart&) {
    Line().text("type", "suite").text("event", "discovery").write_to(terminal_);
}

void JsonReport::case_discovered(const CaseDiscovered& event) {
    const auto& descriptor = event.descriptor;
    Line()
        .text("type", event.item_kind)
        .text("event", "discovered")
        .text("name", descriptor.name)
        .boolean("ignore", descriptor.ignore)
        .text("ignore_message", descriptor.ignore_message.value_or(""))
        .text("source_path", descriptor.source_path)
        .number("start_line", descriptor.start_line)
        .number("start_col", descriptor.start_column)
        .number("end_line", descriptor.end_line)
        .number("end_col", descriptor.end_column)
        .write_to(terminal_);
}

void JsonReport::discovery_finish(const DiscoveryFinish& event) {
    const auto& tests = event.tests;
    const auto& benchmarks = event.benchmarks;
    const auto& ignored = event.ignored;
    Line()
        .text("type", "suite")
        .text("event", "completed")
        .number("tests", tests)
        .number("benchmarks", benchmarks)
        .number("total", tests + benchmarks)
        .number("ignored", ignored)
        .write_to(terminal_);
}

void JsonReport::run_start(const RunStart& event) {
    const auto& seed = event.seed;
    // A named line is used where a field depends on a condition, since a single chain could not
    // skip it.
    Line line;
    line.text("type", "suite").text("event", "started").number("test_count", event.selected);
    if (seed)
        line.number("shuffle_seed", *seed);
    line.write_to(terminal_);
}

void JsonReport::case_start(const CaseStart& event) {
    Line()
        .text("type", "test")
        .text("event", "started")
        .text("name", event.descriptor.name)
        .write_to(terminal_);
}

void JsonReport::case_timeout(const CaseTimeout& event) {
    Line()
        .text("type", "test")
        .text("event", "timeout")
        .text("name", event.descriptor.name)
        .write_to(terminal_);
}

void JsonReport::case_try_failed(const CaseTryFailed& event) {
    const auto& failed = event.failed;
    Line line;
    line.text("type", "test").text("name", event.descriptor.name).text("event", "try_failed");
    line.number("try", event.try_number);
    if (failed.exec_time)
        line.seconds("exec_time", *failed.exec_time);
    if (!failed.output.empty())
        line.text("stdout", failed.output);
    if (!failed.message.empty())
        line.text("message", failed.message);
    line.write_to(terminal_);
}

void JsonReport::case_result(const CaseDone& event) {
    const auto& done = event.done;
    const ResultKind kind = done.result.kind;
    Line line;
    line.text("type", "test").text("name", done.descriptor.name).text("event", result_word(kind));
    if (done.exec_time)
        line.seconds("exec_time", *done.exec_time);
    // The tally's setting matters only for passing cases: any other kind shows its output whenever
    // there is some.
    if (!done.output.empty() && (event.tally.show_output || kind != ResultKind::passed))
        line.text("stdout", done.output);
    // At most one of these fields is written. A plain failure, or an ignored case without a
    // message, gets none of them.
    if (kind == ResultKind::failed_with_message)
        line.text("message", done.result.message);
    else if (kind == ResultKind::ignored && done.descriptor.ignore_message)
        line.text("message", *done.descriptor.ignore_message);
    else if (kind == ResultKind::time_limit_exceeded)
        line.text("reason", "time limit exceeded");
    line.write_to(terminal_);
}

bool JsonReport::run_finish(const RunFinish& event) {
    const auto& tally = event.tally;
    Line()
        .text("type", "suite")
        .text("event", tally.failed == 0 ? "ok" : "failed")
        .number("passed", tally.passed)
        .number("failed", tally.failed)
        .number("ignored", tally.ignored)
        .number("measured", tally.measured)
        .number("filtered_out", tally.filtered_out)
        .seconds("exec_time", tally.elapsed)
        .write_to(terminal_);
    // The same test picks the event word above, so the last line and the returned value agree.
    return tally.failed == 0;
}

} // namespace runner
