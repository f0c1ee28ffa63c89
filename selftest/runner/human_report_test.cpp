// The pretty and terse reports, driven event by event through a terminal
// that records text, colour changes and flushes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "runner/reports/make_report.h"
#include "runner/reports/pretty_report.h"
#include "runner/reports/terse_report.h"

namespace human_report_test {
namespace {

using namespace std::chrono_literals;
using runner::CaseKind;
using runner::ResultKind;

// Colour changes show as <fgN> and <reset>.
class RecordingTerminal final : public runner::Terminal {
public:
    // Bytes and colour markers share one string, so comparing it checks their order too, such as a
    // colour set before its word and not after it.
    std::string text;
    // Length of text at the last flush. Bytes or colour markers added later leave it smaller than
    // text.size(), which is how EventFeed notices a missing flush.
    std::size_t flushed = 0;

    void write(std::string_view bytes) override { text += bytes; }
    void flush() override { flushed = text.size(); }
    bool set_foreground(int colour) override {
        text += "<fg" + std::to_string(colour) + ">";
        return true;
    }
    bool reset() override {
        text += "<reset>";
        return true;
    }
};

// The ignore flag follows from the presence of a message. With nullopt it stays false, and a test
// that wants such a case reported as ignored says so through the ResultKind it passes to
// EventFeed::result.
runner::CaseDescriptor descriptor(std::string_view name, CaseKind kind = CaseKind::integration,
                                  std::optional<std::string_view> ignore_message = std::nullopt) {
    runner::CaseDescriptor d;
    d.name = name;
    d.kind = kind;
    d.ignore_message = ignore_message;
    d.ignore = ignore_message.has_value();
    return d;
}

// Feeds a report the events of a run, keeping the tally as the run does, and
// checks after every event that all text was flushed.
class EventFeed {
public:
    // Keeps references, so terminal and report must outlive the feed; the tests declare the feed
    // last, which destroys it first. With the default registry of 14, a run of 2 cases has 12
    // filtered out.
    EventFeed(runner::Report& report, RecordingTerminal& terminal, std::size_t registry_size = 14)
        : report_(report), terminal_(terminal), registry_size_(registry_size) {}

    void start(std::size_t selected, std::optional<std::uint64_t> seed = std::nullopt, bool show_output = false) {
        tally_.total = selected;
        // selected must not exceed the registry size: the subtraction is unsigned and would wrap
        // round to a huge count.
        tally_.filtered_out = registry_size_ - selected;
        tally_.show_output = show_output;
        report_.set_filtered_out({tally_.filtered_out});
        report_.run_start({selected, seed});
        check_flushed();
    }
    void case_start(const runner::CaseDescriptor& d) {
        report_.case_start({d});
        check_flushed();
    }
    // A warning and not a result: the tally is untouched, so the case is counted when result() is
    // called for it.
    void timeout(const runner::CaseDescriptor& d) {
        report_.case_timeout({d});
        check_flushed();
    }
    void result(const runner::CaseDescriptor& d, ResultKind kind, std::string output = {},
                std::optional<std::chrono::nanoseconds> time = std::nullopt, std::string message = {}) {
        runner::CompletedCase done;
        done.run_id = next_id_++;
        done.descriptor = d;
        done.result = {kind, std::move(message)};
        done.exec_time = time;
        done.output = std::move(output);
        // Counted before the report hears of it, so the tally in the event already includes this
        // case. The other order would hand over a tally one case behind.
        tally_.record(done);
        report_.case_result({done, tally_});
        check_flushed();
    }
    // Returns the report's own verdict, so a test can check it besides the text: false after a
    // failure or an exceeded time limit, true for passes and ignored cases. The default 1234 ms
    // shows as 1.23s.
    bool finish(std::chrono::nanoseconds elapsed = 1234ms) {
        tally_.elapsed = elapsed;
        const bool success = report_.run_finish({tally_});
        check_flushed();
        return success;
    }

private:
    // EXPECT and not ASSERT, so a missing flush is recorded and the test still goes on to compare
    // the text. Comparing lengths is enough because the text just grows.
    void check_flushed() { EXPECT_EQ(terminal_.flushed, terminal_.text.size()) << "text left unflushed"; }

    runner::Report& report_;
    RecordingTerminal& terminal_;
    std::size_t registry_size_;
    // Adds up across calls and is not cleared by start(), so a feed serves a single run.
    runner::Tally tally_;
    std::size_t next_id_ = 0;
};

// Sorted by name these are fork, golden, pick, so a test that completes them in another order can
// tell sorted lists from completion order.
const runner::CaseDescriptor list_empty = descriptor("golden_list_empty");
const runner::CaseDescriptor fork_src = descriptor("fork_invalid_src_id_rejected");
const runner::CaseDescriptor pick_one = descriptor("pick_spec_one");

std::string repeat(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// ---- pretty ------------------------------------------------------------------

TEST(PrettyReport, CleanParallelRun) {
    RecordingTerminal terminal;
    // After the terminal come colour, parallel running and the time settings. With parallel on,
    // case_start writes nothing and the name waits for the result.
    runner::PrettyReport report(terminal, false, true, std::nullopt);
    EventFeed run(report, terminal);
    run.start(2);
    run.case_start(list_empty);
    run.case_start(fork_src);
    // The cases finish in the opposite order to their starts. The expected lines follow the
    // results, so two running cases cannot mix their names and outcomes on one line.
    run.result(fork_src, ResultKind::passed);
    run.result(list_empty, ResultKind::passed, "printed, not shown\n");
    EXPECT_TRUE(run.finish());
    EXPECT_EQ(terminal.text,
              "\nrunning 2 tests\n"
              "test fork_invalid_src_id_rejected ... ok\n"
              "test golden_list_empty ... ok\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; "
              "finished in 1.23s\n\n");
}

TEST(PrettyReport, OneThreadWritesTheNameWhenTheCaseStarts) {
    RecordingTerminal terminal;
    runner::PrettyReport report(terminal, false, false, std::nullopt);
    EventFeed run(report, terminal);
    run.start(1, 42);
    run.case_start(list_empty);
    // Checked between start and result: with parallel off the name is written and flushed while
    // the case runs. It has no newline yet, so the later ok lands on the same line.
    EXPECT_EQ(terminal.text, "\nrunning 1 test (shuffle seed: 42)\ntest golden_list_empty ... ");
    run.result(list_empty, ResultKind::passed);
    EXPECT_EQ(terminal.text, "\nrunning 1 test (shuffle seed: 42)\ntest golden_list_empty ... ok\n");
}

TEST(PrettyReport, ZeroCases) {
    RecordingTerminal terminal;
    runner::PrettyReport report(terminal, true, true, std::nullopt);
    EventFeed run(report, terminal);
    // An empty selection still gets a heading and a summary, and it succeeds because no case
    // failed. The whole registry of 14 shows as filtered out.
    run.start(0);
    EXPECT_TRUE(run.finish(0ms));
    EXPECT_EQ(terminal.text,
              "\nrunning 0 tests\n"
              "\ntest result: <fg2>ok<reset>. 0 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out; "
              "finished in 0.00s\n\n");
}

TEST(PrettyReport, ResultWordsAndTheirColours) {
    const auto ignored_plain = descriptor("ignored_plain", CaseKind::integration, std::nullopt);
    auto ignored_why = descriptor("ignored_why", CaseKind::integration, "needs a network");
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        RecordingTerminal terminal;
        runner::PrettyReport report(terminal, colour, true, std::nullopt);
        EventFeed run(report, terminal);
        run.start(6);
        run.result(list_empty, ResultKind::passed);
        run.result(fork_src, ResultKind::failed);
        // This message is absent from the expected line, which reads FAILED as for a plain
        // failure. The pretty report brings it later, as a note in the failure section.
        run.result(pick_one, ResultKind::failed_with_message, {}, std::nullopt, "did not fail");
        run.result(ignored_plain, ResultKind::ignored);
        run.result(ignored_why, ResultKind::ignored);
        run.result(descriptor("slow_one"), ResultKind::time_limit_exceeded);
        run.timeout(descriptor("still_going"));
        const std::string red = colour ? "<fg1>" : "";
        const std::string green = colour ? "<fg2>" : "";
        const std::string yellow = colour ? "<fg3>" : "";
        const std::string reset = colour ? "<reset>" : "";
        EXPECT_EQ(terminal.text, "\nrunning 6 tests\n"
                                 "test golden_list_empty ... " + green + "ok" + reset + "\n"
                                 "test fork_invalid_src_id_rejected ... " + red + "FAILED" + reset + "\n"
                                 "test pick_spec_one ... " + red + "FAILED" + reset + "\n"
                                 "test ignored_plain ... " + yellow + "ignored" + reset + "\n"
                                 "test ignored_why ... " + yellow + "ignored, needs a network" + reset + "\n"
                                 "test slow_one ... " + red + "FAILED (time limit exceeded)" + reset + "\n"
                                 "test still_going has been running for over 60 seconds\n");
    }
}

// Output blocks keep completion order, golden before fork, while the name list is sorted to fork,
// golden, pick. Cases over the time limit are kept apart in a section of the same shape, yet the
// summary counts them: 3 + 1 = 4 failed.
TEST(PrettyReport, FailureSectionsSortNamesAndKeepOutputInCompletionOrder) {
    RecordingTerminal terminal;
    runner::PrettyReport report(terminal, false, true, std::nullopt);
    EventFeed run(report, terminal);
    run.start(4);
    run.result(list_empty, ResultKind::failed, "golden mismatch\n");
    run.result(pick_one, ResultKind::failed); // printed nothing
    // The two invalid bytes become two replacement characters, EF BF BD each. The message follows
    // as a note line, in the place of the blank line that ends the other blocks.
    run.result(fork_src, ResultKind::failed_with_message, "bad \xff\xfe bytes\n", std::nullopt, "expected");
    run.result(descriptor("fork_slow"), ResultKind::time_limit_exceeded, "took long\n");
    EXPECT_FALSE(run.finish(61500ms));
    EXPECT_EQ(terminal.text,
              "\nrunning 4 tests\n"
              "test golden_list_empty ... FAILED\n"
              "test pick_spec_one ... FAILED\n"
              "test fork_invalid_src_id_rejected ... FAILED\n"
              "test fork_slow ... FAILED (time limit exceeded)\n"
              "\nfailures:\n"
              "\n---- golden_list_empty stdout ----\ngolden mismatch\n\n"
              "---- fork_invalid_src_id_rejected stdout ----\nbad \xEF\xBF\xBD\xEF\xBF\xBD bytes\nnote: expected\n"
              "\nfailures:\n"
              "    fork_invalid_src_id_rejected\n"
              "    golden_list_empty\n"
              "    pick_spec_one\n"
              "\nfailures (time limit exceeded):\n"
              "\n---- fork_slow stdout ----\ntook long\n\n"
              "\nfailures (time limit exceeded):\n"
              "    fork_slow\n"
              "\ntest result: FAILED. 0 passed; 4 failed; 0 ignored; 0 measured; 10 filtered out; "
              "finished in 61.50s\n\n");
}

TEST(PrettyReport, FailuresThatPrintedNothingAndShownSuccesses) {
    RecordingTerminal terminal;
    runner::PrettyReport report(terminal, false, true, std::nullopt);
    EventFeed run(report, terminal);
    run.start(3, std::nullopt, true);
    run.result(pick_one, ResultKind::passed, "hello\n");
    run.result(list_empty, ResultKind::passed);
    // A failure without output has no block, so the first failures heading stands empty and the
    // second still lists the name. In the same way golden_list_empty is listed among the successes
    // without a block.
    run.result(fork_src, ResultKind::failed);
    run.finish();
    EXPECT_EQ(terminal.text,
              "\nrunning 3 tests\n"
              "test pick_spec_one ... ok\n"
              "test golden_list_empty ... ok\n"
              "test fork_invalid_src_id_rejected ... FAILED\n"
              "\nsuccesses:\n"
              "\n---- pick_spec_one stdout ----\nhello\n\n"
              "\nsuccesses:\n"
              "    golden_list_empty\n"
              "    pick_spec_one\n"
              "\nfailures:\n"
              "\nfailures:\n"
              "    fork_invalid_src_id_rejected\n"
              "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 11 filtered out; "
              "finished in 1.23s\n\n");
}

TEST(PrettyReport, TimeAnnotations) {
    runner::TimeOptions time; // integration: warn 500 ms, critical 1000 ms
    struct Row {
        CaseKind kind;
        std::chrono::nanoseconds elapsed;
        bool colour;
        const char* annotation;
    };
    // The integration rows sit on both sides of the limits to show that these are inclusive: 499
    // ms has no colour, 500 and 999 ms are yellow, 1000 ms is red. The limits depend on the kind:
    // 50 and 100 ms for unit, 60 and 120 s for unknown. With colour off, 2500 ms is bare text.
    const std::vector<Row> table = {
        {CaseKind::integration, 532ms, false, " <0.532s>"},
        {CaseKind::integration, 499ms, true, " <0.499s>"},
        {CaseKind::integration, 500ms, true, "<fg3> <0.500s><reset>"},
        {CaseKind::integration, 999ms, true, "<fg3> <0.999s><reset>"},
        {CaseKind::integration, 1000ms, true, "<fg1> <1.000s><reset>"},
        {CaseKind::integration, 2500ms, false, " <2.500s>"},
        {CaseKind::unit, 50ms, true, "<fg3> <0.050s><reset>"},
        {CaseKind::unit, 100ms, true, "<fg1> <0.100s><reset>"},
        {CaseKind::unknown, 59999ms, true, " <59.999s>"},
        {CaseKind::unknown, 60s, true, "<fg3> <60.000s><reset>"},
        {CaseKind::unknown, 120s, true, "<fg1> <120.000s><reset>"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.annotation);
        RecordingTerminal terminal;
        runner::PrettyReport report(terminal, row.colour, true, time);
        EventFeed run(report, terminal);
        run.start(1);
        run.result(descriptor("timed", row.kind), ResultKind::passed, {}, row.elapsed);
        const std::string ok = row.colour ? "<fg2>ok<reset>" : "ok";
        EXPECT_EQ(terminal.text, "\nrunning 1 test\ntest timed ... " + ok + row.annotation + "\n");
    }
    // Without time settings, or without a measured time, no annotation.
    RecordingTerminal terminal;
    runner::PrettyReport report(terminal, false, true, std::nullopt);
    EventFeed run(report, terminal);
    run.start(1);
    // 700 ms is past the integration warning limit of 500 ms, so it is the missing time settings
    // that keep the annotation away.
    run.result(list_empty, ResultKind::passed, {}, 700ms);
    EXPECT_EQ(terminal.text, "\nrunning 1 test\ntest golden_list_empty ... ok\n");
}

TEST(PrettyReport, NoIgnoreMessageLineAfterTheSummary) {
    RecordingTerminal terminal;
    runner::PrettyReport report(terminal, false, true, std::nullopt);
    EventFeed run(report, terminal);
    run.start(1);
    // A single ignored case with a message is the input for which the terse report adds a line
    // after its summary. The pretty report has already shown the message on the case's own line.
    const auto skipped = descriptor("skipped", CaseKind::integration, "later");
    run.result(skipped, ResultKind::ignored);
    run.finish();
    // Both checks are needed: the terse report's extra line ends in two newlines as well, so the
    // ending alone would not show that the line is absent.
    EXPECT_EQ(terminal.text.substr(terminal.text.size() - 2), "\n\n");
    EXPECT_EQ(terminal.text.find("ignore_message"), std::string::npos);
}

// ---- terse -------------------------------------------------------------------

TEST(TerseReport, FourteenPassesMakeOneLine) {
    RecordingTerminal terminal;
    runner::TerseReport report(terminal, false);
    EventFeed run(report, terminal);
    run.start(14);
    for (int i = 0; i < 14; ++i) {
        run.case_start(list_empty); // writes nothing
        run.result(list_empty, ResultKind::passed);
    }
    EXPECT_TRUE(run.finish());
    EXPECT_EQ(terminal.text,
              "\nrunning 14 tests\n" + repeat(".", 14) +
                  "\ntest result: ok. 14 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                  "finished in 1.23s\n\n");
}

TEST(TerseReport, FivePassesThenAFailure) {
    RecordingTerminal terminal;
    runner::TerseReport report(terminal, true);
    EventFeed run(report, terminal);
    run.start(14);
    for (int i = 0; i < 5; ++i)
        run.result(pick_one, ResultKind::passed);
    // A failure gets a line of its own, so the open row of dots is closed first with the number of
    // results before it, 5/14. Later characters start a new row.
    run.result(fork_src, ResultKind::failed);
    run.result(pick_one, ResultKind::passed);
    run.result(list_empty, ResultKind::ignored);
    const std::string dot = "<fg2>.<reset>";
    EXPECT_EQ(terminal.text, "\nrunning 14 tests\n" + repeat(dot, 5) + " 5/14\n" +
                                 "fork_invalid_src_id_rejected --- <fg1>FAILED<reset>\n" + dot +
                                 "<fg3>i<reset>");
}

TEST(TerseReport, AFailureFirstAndFailuresInARow) {
    RecordingTerminal terminal;
    runner::TerseReport report(terminal, false);
    EventFeed run(report, terminal);
    run.start(4);
    // With no open row of dots there is nothing to close, so no progress count comes before this
    // failure or the two after it. An exceeded time limit reads as plain FAILED here, and the
    // message is not written.
    run.result(fork_src, ResultKind::failed);
    run.result(list_empty, ResultKind::failed_with_message, {}, std::nullopt, "why");
    run.result(pick_one, ResultKind::time_limit_exceeded);
    run.result(pick_one, ResultKind::passed);
    EXPECT_EQ(terminal.text, "\nrunning 4 tests\n"
                             "fork_invalid_src_id_rejected --- FAILED\n"
                             "golden_list_empty --- FAILED\n"
                             "pick_spec_one --- FAILED\n"
                             ".");
}

TEST(TerseReport, FullLinesEndWithProgress) {
    RecordingTerminal terminal;
    runner::TerseReport report(terminal, false);
    EventFeed run(report, terminal, 300);
    run.start(200);
    // The ignored results fall on i = 49, 99, 149 and 199, which gives 4 ignored and 196 passed.
    for (int i = 0; i < 200; ++i)
        run.result(pick_one, i % 50 == 49 ? ResultKind::ignored : ResultKind::passed);
    run.finish();
    // 87 result characters per full line; ignored cases count like passes.
    std::string line1 = repeat(".", 49) + "i" + repeat(".", 37);
    // Covers i = 87 to 173: 12 dots, the ignored 99, 49 dots, the ignored 149 and 24 dots, 87
    // characters in all. The count after it is cumulative, 2 * 87 = 174.
    std::string line2 = repeat(".", 12) + "i" + repeat(".", 49) + "i" + repeat(".", 24);
    // The last 26 results do not fill a row, so no count follows, and the newline that opens the
    // summary closes the row.
    std::string line3 = repeat(".", 25) + "i";
    EXPECT_EQ(terminal.text,
              "\nrunning 200 tests\n" + line1 + " 87/200\n" + line2 + " 174/200\n" + line3 +
                  "\ntest result: ok. 196 passed; 0 failed; 4 ignored; 0 measured; 100 filtered out; "
                  "finished in 1.23s\n\n");
}

TEST(TerseReport, TimeoutWarningMidLineKeepsTheColumn) {
    RecordingTerminal terminal;
    runner::TerseReport report(terminal, false);
    EventFeed run(report, terminal, 100);
    run.start(100);
    for (int i = 0; i < 50; ++i)
        run.result(pick_one, ResultKind::passed);
    // The warning is written straight after the 50 dots and leaves the column count alone. The
    // next row is therefore full after 37 more, 50 + 37 = 87, and the last 3 of the 40 dots start
    // another.
    run.timeout(descriptor("fork_slow"));
    for (int i = 0; i < 40; ++i)
        run.result(pick_one, ResultKind::passed);
    EXPECT_EQ(terminal.text, "\nrunning 100 tests\n" + repeat(".", 50) +
                                 "test fork_slow has been running for over 60 seconds\n" + repeat(".", 37) +
                                 " 87/100\n" + repeat(".", 3));
}

TEST(TerseReport, SectionsUseFixedHeadersAndSkipTimeFailures) {
    RecordingTerminal terminal;
    runner::TerseReport report(terminal, false);
    EventFeed run(report, terminal);
    run.start(3, std::nullopt, true);
    run.result(list_empty, ResultKind::passed, "seen\n");
    // The terse report has no section for exceeded time limits: this output is not shown and both
    // failures headings stay empty. The case still counts as 1 failed and makes finish() return
    // false.
    run.result(fork_src, ResultKind::time_limit_exceeded, "slow output\n");
    run.result(pick_one, ResultKind::passed);
    EXPECT_FALSE(run.finish());
    EXPECT_EQ(terminal.text,
              "\nrunning 3 tests\n"
              ". 1/3\n"
              "fork_invalid_src_id_rejected --- FAILED\n"
              "."
              "\nsuccesses:\n"
              "\n---- golden_list_empty stdout ----\nseen\n\n"
              "\nsuccesses:\n"
              "    golden_list_empty\n"
              "    pick_spec_one\n"
              "\nfailures:\n"
              "\nfailures:\n"
              "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 11 filtered out; "
              "finished in 1.23s\n\n");
}

TEST(TerseReport, SingleIgnoredCaseWithAMessage) {
    RecordingTerminal terminal;
    runner::TerseReport report(terminal, true);
    EventFeed run(report, terminal);
    run.start(1);
    const auto skipped = descriptor("golden_list_empty", CaseKind::integration, "needs the tool");
    // The letter i gives no reason, so for a run of one case the message appears after the
    // summary.
    run.result(skipped, ResultKind::ignored);
    EXPECT_TRUE(run.finish(10ms));
    EXPECT_EQ(terminal.text,
              "\nrunning 1 test\n<fg3>i<reset>"
              "\ntest result: <fg2>ok<reset>. 0 passed; 0 failed; 1 ignored; 0 measured; 13 filtered out; "
              "finished in 0.01s\n\n"
              "test: golden_list_empty, ignore_message: needs the tool\n\n");

    // Without a message, or with more cases, no such line.
    for (std::size_t selected : {std::size_t{1}, std::size_t{2}}) {
        RecordingTerminal other;
        runner::TerseReport second(other, false);
        EventFeed again(second, other);
        again.start(selected);
        // Each pass drops one condition: with 1 case selected the descriptor has no message, and
        // with 2 the message is there but the run is not a single case.
        again.result(selected == 1 ? descriptor("plain", CaseKind::integration, std::nullopt) : skipped,
                     ResultKind::ignored);
        if (selected == 2)
            again.result(list_empty, ResultKind::passed);
        again.finish();
        EXPECT_EQ(other.text.find("ignore_message"), std::string::npos);
    }
}

// ---- choosing the writer and its colour --------------------------------------

TEST(MakeReport, ColourDecision) {
    using runner::ColourPolicy;
    struct Row {
        ColourPolicy policy;
        bool capture_off;
        bool terminal;
        bool colour;
    };
    // The policies never and always win against inputs that point the other way. Automatic needs
    // both a terminal and capturing left on; losing either one turns colour off.
    const std::vector<Row> table = {
        {ColourPolicy::never, false, true, false},  {ColourPolicy::always, true, false, true},
        {ColourPolicy::automatic, false, true, true}, {ColourPolicy::automatic, true, true, false},
        {ColourPolicy::automatic, false, false, false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(runner::colour_on(row.policy, row.capture_off, row.terminal), row.colour);

        // The chosen writer uses the decision: its summary word is coloured or not.
        runner::RunOptions options;
        options.colour = row.policy;
        options.capture_off = row.capture_off;
        RecordingTerminal terminal;
        auto report = runner::make_report(options, terminal, true, row.terminal);
        runner::Tally tally;
        // run_finish alone is enough here: a fresh tally has no failures, so the summary contains
        // the word ok, whose colour markers reveal the decision.
        report->run_finish({tally});
        EXPECT_EQ(terminal.text.find("<fg2>ok<reset>") != std::string::npos, row.colour);
    }
}

TEST(MakeReport, FormatChoosesTheWriter) {
    runner::RunOptions options;
    RecordingTerminal terminal;
    options.format = runner::ReportFormat::terse;
    // The cast asks for the concrete type behind the returned pointer. The temporary owner lives
    // to the end of the full expression, so the report still exists while the cast inspects it.
    EXPECT_NE(dynamic_cast<runner::TerseReport*>(runner::make_report(options, terminal, true, false).get()),
              nullptr);
    options.format = runner::ReportFormat::pretty;
    EXPECT_NE(dynamic_cast<runner::PrettyReport*>(runner::make_report(options, terminal, true, false).get()),
              nullptr);
}

} // namespace

}  // namespace human_report_test
