// Writes sample outputs of the json and junit reports into a directory, for
// scripts/check-machine-reports.sh to check with independent readers:
// NAME.jsonl for the event stream, NAME.xml for the document.
// Usage: machine_report_samples DIR
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "runner/case_failure.h"
#include "runner/reports/json_report.h"
#include "runner/text/json_text.h"
#include "runner/reports/junit_report.h"
#include "runner/engine/run.h"
#include "selftest/runner/recording_terminal.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using runner::CaseKind;
using runner::ResultKind;
using selftest::completed;
using selftest::descriptor;
using selftest::PlayedRun;

// Neither colour call writes anything, so the files hold only what the reports write. The stream
// is closed when the object is destroyed, so the end of a FileTerminal's scope is the moment its
// file is complete.
class FileTerminal final : public runner::Terminal {
public:
    // Binary mode keeps \n from becoming \r\n on Windows, which would change the bytes to be
    // checked. The stream creates the file but not its directory, which must exist beforehand.
    explicit FileTerminal(const std::filesystem::path& path) : out_(path, std::ios::binary) {
        if (!out_)
            throw runner::OutputError("cannot create " + path.string());
    }
    void write(std::string_view bytes) override {
        // The stream reports failure through its state, and nothing here clears that state: once a
        // write has failed, each later one throws too.
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_)
            throw runner::OutputError("write failed");
    }
    void flush() override { out_.flush(); }
    bool set_foreground(int) override { return false; }
    bool reset() override { return false; }

private:
    std::ofstream out_;
};

// Names outlive the descriptors that point at them (a deque never moves them).
std::deque<std::string>& names() {
    // No name is ever removed, since a descriptor may still point at it. A vector would move its
    // strings when it grows, and short strings usually keep their characters inside the object.
    static std::deque<std::string> all;
    return all;
}

// The descriptor is built from the stored string, not from the parameter, which is gone once the
// function returns.
runner::CaseDescriptor named(std::string name, CaseKind kind = CaseKind::integration) {
    names().push_back(std::move(name));
    return descriptor(names().back(), kind);
}

// Order and number both matter: filtered_run picks from this list by position, and the
// registry_size of 14 in full_run, filtered_run and failing_run is its length.
const char* const registered[] = {
    "fork_invalid_src_id_rejected", "fork_no_context_exits_1", "golden_clear_psyche_none",
    "golden_context_save", "golden_list_empty", "golden_list_psyches_empty",
    "golden_psyche_download_exists", "golden_psyche_download_none", "golden_pulse_wait_too_short",
    "golden_unknown_cmd", "pick_spec_one_offline_agent_emits_auto",
    "pick_spec_resolve_invalid_id_returns_error",
    "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
    "pick_spec_zero_agents_emits_prompt_new"};

// Plays one run into both reports, so the two files describe the same results. The inner block
// closes the event stream before the document is opened. The result of play is dropped, because a
// run with failures is a valid sample too.
void write_both(const std::filesystem::path& dir, const std::string& stem, const PlayedRun& run) {
    {
        FileTerminal terminal(dir / (stem + ".jsonl"));
        runner::JsonReport report(terminal);
        selftest::play(report, run);
    }
    FileTerminal terminal(dir / (stem + ".xml"));
    runner::JunitReport report(terminal);
    selftest::play(report, run);
}

PlayedRun full_run() {
    PlayedRun run;
    run.registry_size = 14;
    // Above 9223372036854775807, the greatest signed 64-bit value, so a reader needs an unsigned
    // type to hold the seed exactly.
    run.seed = 12345678901234567890ull;
    run.elapsed = 3210987654ns;
    // Each case gets the value before it is advanced: 1 ns, then 1 * 37 + 531027 = 531064 ns, then
    // 20180395 ns.
    long long nanos = 1;
    for (const char* name : registered) {
        run.results.push_back(completed(named(name), ResultKind::passed, "quiet\n", {},
                                        std::chrono::nanoseconds(nanos)));
        // From 1 ns up to several seconds; the remainder keeps the product in range.
        nanos = (nanos * 37 + 531027) % 9'876'543'211;
    }
    return run;
}

PlayedRun filtered_run() {
    PlayedRun run;
    run.registry_size = 14;
    run.elapsed = 12500ms;
    // Counted from zero, these are golden_list_empty, golden_list_psyches_empty and
    // golden_unknown_cmd; the other 11 get no result.
    for (int i : {4, 5, 9})
        run.results.push_back(completed(named(registered[i]), ResultKind::passed));
    return run;
}

PlayedRun failing_run() {
    PlayedRun run;
    run.registry_size = 14;
    run.show_output = true;
    run.elapsed = 61s;
    auto skipped = named("golden_context_save");
    skipped.ignore = true;
    skipped.ignore_message = "needs \"network\"";
    auto bare_skip = named("golden_list_empty");
    bare_skip.ignore = true;
    run.results = {
        completed(named("fork_no_context_exits_1"), ResultKind::passed, "printed\nlines\n"),
        completed(named("fork_invalid_src_id_rejected"), ResultKind::failed,
                  "thread 'fork_invalid_src_id_rejected' failed at tests/live_cases.cpp:300:5:\n"
                  "assertion `left == right` failed: exit code\n  left: 2\n right: 1\n"),
        completed(named("golden_clear_psyche_none"), ResultKind::failed_with_message, "",
                  "assertion failed\n  left: \"<a & b>\"\n right: 'c'"),
        completed(skipped, ResultKind::ignored),
        completed(bare_skip, ResultKind::ignored),
        completed(named("golden_unknown_cmd"), ResultKind::time_limit_exceeded, "slow\n", {},
                  1000ms),
        completed(named("golden_list_psyches_empty"), ResultKind::failed),
    };
    // The zero-based position in results of golden_unknown_cmd, the case that exceeds its limit. A
    // row inserted before it calls for a new number here.
    run.warned = {5};
    return run;
}

PlayedRun nasty_run() {
    PlayedRun run;
    run.registry_size = 6;
    run.show_output = true;
    // The s suffix applies to the whole group of adjacent literals and keeps the text past the
    // NUL. The space after \x1B in the message ends the escape, because the e of esc is a hex
    // digit.
    run.results = {
        completed(named("ansi\x1B[31m<red>&\"quoted\"\nname", CaseKind::unit), ResultKind::failed,
                  "\x1B[31merror\x1B[0m\r\n\x01\x02\x0B\x0C\x7F nul:\0: bad:\xFF\xC3: "s
                  "]]> <?xml version=\"1.0\"?> <![CDATA[]]> \xEF\xBF\xBE \xF0\x9F\x98\x80 /\\ \t\n\n"),
        completed(named("mod::inner::case", CaseKind::unit), ResultKind::passed, "]]>"),
        completed(named("src/lib.cpp - Thing::make (line 7)", CaseKind::doc_example),
                  ResultKind::failed_with_message, "\n",
                  "message with\nline break, <tags>, & \"quotes\", \x1B esc and \xFF"),
        completed(named("plain", CaseKind::unknown), ResultKind::passed, "\0"s, {}, 1ns),
        completed(named("bytes\xFF\xFE"), ResultKind::time_limit_exceeded, "\x1B", {}, 100s),
    };
    return run;
}

void write_list(const std::filesystem::path& dir) {
    FileTerminal terminal(dir / "list_run.jsonl");
    runner::JsonReport report(terminal);
    report.discovery_start({});
    std::size_t ignored = 0;
    for (const char* name : registered) {
        auto d = named(name);
        // The single backslash here, and the quotes and the tab in the reason below, are
        // characters that a JSON string can hold only in escaped form.
        d.source_path = "tests\\live_cases.cpp";
        // Making one side a std::string compares characters; two const char* would compare
        // addresses.
        if (name == std::string("golden_context_save")) {
            d.ignore = true;
            d.ignore_message = "slow \"network\"\tcase";
            ++ignored;
        }
        report.case_discovered({d, "test"});
    }
    report.discovery_finish({std::size(registered), 0, ignored});

    FileTerminal empty(dir / "list_empty.jsonl");
    runner::JsonReport none(empty);
    none.discovery_start({});
    none.discovery_finish({0, 0, 0});
}

// A run through the real scheduler: two threads, captured output, times.
void loud_pass() { std::cout << "hello from a case\n" << std::flush; }
void quiet_pass() {}
void failing() {
    // The text is written and flushed before the throw, so this case has both output and a failure
    // message.
    std::cout << "about to fail \x1B[1mbold\x1B[0m\n" << std::flush;
    throw runner::CaseFailure("assertion `left == right` failed\n  left: 1\n right: 0",
                              std::source_location::current());
}

// Rows are filled by position, so they depend on the field order of CaseDescriptor. The names
// start with real_, which the filter in write_real_run relies on to select them.
const runner::CaseDescriptor real_registry[] = {
    {"real_fails", false, std::nullopt, "selftest/runner/machine_report_samples.cpp", 1, 4, 1, 14, {},
     CaseKind::integration, failing, nullptr},
    {"real_ignored", true, "on purpose", "selftest/runner/machine_report_samples.cpp", 2, 4, 2, 16, {},
     CaseKind::integration, quiet_pass, nullptr},
    {"real_loud", false, std::nullopt, "selftest/runner/machine_report_samples.cpp", 3, 4, 3, 13, {},
     CaseKind::integration, loud_pass, nullptr},
    {"real_quiet", false, std::nullopt, "selftest/runner/machine_report_samples.cpp", 4, 4, 4, 14, {},
     CaseKind::integration, quiet_pass, nullptr},
};

// Unlike write_both, this runs the cases anew for each report. Times, and with two threads the
// order of results, may differ between the two files, so they cannot be compared value by value.
void write_real_run(const std::filesystem::path& dir) {
    runner::RunOptions options;
    options.thread_count = 2;
    options.time = runner::TimeOptions{};
    options.filters = {"real_"};
    {
        FileTerminal terminal(dir / "real_run.jsonl");
        runner::JsonReport report(terminal);
        runner::run_cases(options, real_registry, report);
    }
    FileTerminal terminal(dir / "real_run.xml");
    runner::JunitReport report(terminal);
    runner::run_cases(options, real_registry, report);
}

// The JUnit round trip: what the tool wrote, and the text a reader must get
// back from the document (the same, but for the visible forms of bytes XML
// cannot carry: "\xNN" for forbidden controls, U+FFFD for invalid UTF-8 and
// the noncharacters U+FFFE and U+FFFF).
struct RoundTrip {
    // Becomes part of two case names and two JSON keys. It enters the keys without escaping, so it
    // must hold no quote, backslash or control character, and must be unique among the rows.
    const char* name;
    std::string written;
    std::string read_back;
};

const std::string fffd = "\xEF\xBF\xBD";

// Built on the first call, which comes from within main, when fffd above is already initialised.
// In invalid_utf8 the cut-off sequence E2 82 gives one U+FFFD for its two bytes, while FF FE gives
// two, since neither byte can begin a sequence.
const std::vector<RoundTrip>& round_trips() {
    static const std::vector<RoundTrip> rows = {
        {"crlf", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"lone_cr", "progress 10%\rprogress 100%\r", "progress 10%\rprogress 100%\r"},
        {"cr_at_start", "\r\rx", "\r\rx"},
        {"cdata_start_before_line_break", "<![CDATA[\nafter", "<![CDATA[\nafter"},
        {"cdata_start_before_cr", "<![CDATA[\r\n", "<![CDATA[\r\n"},
        {"cdata_end", "a]]>b]]>]]>", "a]]>b]]>]]>"},
        {"whole_section_of_the_tool", "<![CDATA[x]]>\n<![CDATA[]]>", "<![CDATA[x]]>\n<![CDATA[]]>"},
        {"brackets_before_break", "]]\n>]\r]>", "]]\n>]\r]>"},
        {"processing_instruction", "<?xml version=\"1.0\"?><?", "<?xml version=\"1.0\"?><?"},
        {"markup", "<a href=\"x\">&amp;</a> &#xD;", "<a href=\"x\">&amp;</a> &#xD;"},
        {"blank_lines", "\n\n\n", "\n\n\n"},
        {"tab_and_delete", "\tx\x7F\t", "\tx\x7F\t"},
        {"controls", "bell\x07 esc\x1B[0m \x01\x0B\x0C\x1F", "bell\\x07 esc\\x1b[0m \\x01\\x0b\\x0c\\x1f"},
        {"nul", "AB\0CD\0"s, "AB\\x00CD\\x00"},
        {"invalid_utf8", "caf\xC3 \xFF\xFE ok\xE2\x82", "caf" + fffd + " " + fffd + fffd + " ok" + fffd},
        {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd},
        {"non_ascii", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
    };
    return rows;
}

// Every row twice: as captured output of a failed case and as the message
// attribute of a case that failed with a message. NAME.xml.expected maps each
// case name to the text a reader must get back, as JSON.
void write_round_trip(const std::filesystem::path& dir) {
    PlayedRun run;
    run.registry_size = 2 * round_trips().size();
    std::string expected = "{";
    for (const RoundTrip& row : round_trips()) {
        const std::string output_name = std::string("output_") + row.name;
        const std::string message_name = std::string("message_") + row.name;
        // A failed case shows its output even with show_output off, so this text lands in CDATA
        // sections. The second case carries the same text in an attribute, where other escaping
        // rules apply.
        run.results.push_back(completed(named(output_name), ResultKind::failed, row.written));
        run.results.push_back(
            completed(named(message_name), ResultKind::failed_with_message, "", row.written));
        // A size of 1 means that only the opening brace is there, so the first key, output_crlf,
        // goes in without a comma.
        expected += (expected.size() > 1 ? ", \"" : "\"") + output_name + "\": \"" +
                    runner::json_escape(row.read_back) + "\", \"" + message_name + "\": \"" +
                    runner::json_escape(row.read_back) + "\"";
    }
    expected += "}\n";
    FileTerminal terminal(dir / "junit_round_trip.xml");
    runner::JunitReport report(terminal);
    selftest::play(report, run);
    // A temporary, destroyed at the end of the statement, which closes the file.
    FileTerminal(dir / "junit_round_trip.xml.expected").write(expected);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: machine_report_samples DIR\n";
        return 2;
    }
    // The first std::exception ends the program with status 1, and files finished before it stay
    // in the directory. Status 2 means a wrong number of arguments.
    try {
        const std::filesystem::path dir = argv[1];
        write_both(dir, "full_run", full_run());
        write_both(dir, "filtered_run", filtered_run());
        write_both(dir, "failing_run", failing_run());
        write_both(dir, "nasty_output", nasty_run());
        write_both(dir, "empty_run", PlayedRun{14, {}, false, 0ns, {}, {}});
        write_list(dir);
        write_real_run(dir);
        write_round_trip(dir);
    } catch (const std::exception& error) {
        std::cerr << "machine_report_samples: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
