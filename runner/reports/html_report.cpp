/*
 * Collects the events of a run into one entry per case name and writes them as a single HTML page
 * when the run finishes. Nothing reaches the terminal before run_finish, so a run that never gets
 * there leaves no page. Entries keep the order in which names were first seen, and the table and
 * the sections below it are built from them. The header's counts and verdict come from the tally
 * instead, as do the totals. Text from the cases goes through html_text, or through output_text
 * where line diffs are coloured.
 */
#include "runner/reports/html_report.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "runner/text/html_text.h"

namespace runner {
namespace {

// The class names must match the ones built in the code below: the header takes "ok" or "failed",
// a status cell takes "status-" and the shown word, and diff lines take what diff_class answers.
// Renaming one side alone loses the colour without any error.
constexpr std::string_view style = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 0; color: #1b1b1b; background: #fafafa; }
header { padding: 12px 20px; color: #fff; }
header.ok { background: #1f7a3a; } header.failed { background: #b3261e; }
header h1 { font-size: 18px; margin: 0 0 4px; }
.counts span { margin-right: 18px; white-space: nowrap; }
main { padding: 8px 20px 24px; }
table { border-collapse: collapse; margin: 8px 0 20px; }
th, td { text-align: left; padding: 3px 12px 3px 0; border-bottom: 1px solid #e2e2e2; vertical-align: top; }
td.time { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.status-ok { color: #1f7a3a; } .status-failed { color: #b3261e; font-weight: 600; }
.status-ignored, .status-running { color: #8a6d00; }
section.failure { border-left: 4px solid #b3261e; background: #fff; margin: 12px 0; padding: 6px 12px; }
section.failure h3 { margin: 4px 0; font-size: 15px; }
pre { white-space: pre-wrap; overflow-wrap: anywhere; background: #f1f1f1; padding: 8px; margin: 6px 0; }
.ctl { color: #6b3fa0; background: #ece4f6; }
.diff-expected { color: #a1150c; background: #fbe3e1; }
.diff-actual { color: #14632c; background: #dff3e4; }
.diff-skipped { color: #767676; }
)";

// Added to the page only when a case ran more than once.
constexpr std::string_view tries_style = R"(
.status-flaky { color: #8a6d00; font-weight: 600; }
section.flaky { border-left: 4px solid #8a6d00; background: #fff; margin: 12px 0; padding: 6px 12px; }
section.flaky h3 { margin: 4px 0; font-size: 15px; }
h4.try { margin: 10px 0 2px; font-size: 14px; }
)";

// Reduces a result to the word shown in the table, which also completes the cell's class name and
// is what write_page compares to sort out failures. No result yet means the case started and has
// not ended, and that is not a failure here.
std::string_view status_word(const std::optional<CaseResult>& result) {
    if (!result)
        return "running";
    // There is no default, so a compiler that checks switches over enumerations can point out a
    // new kind. The three failing kinds share one word; the page tells them apart by the message
    // or the note.
    switch (result->kind) {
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

// The class of one line of a difference note's line diff: the block follows
// a "note: line diff" line, and each of its lines starts with two blanks.
std::string_view diff_class(std::string_view line) {
    // The mark is the third character, after the two blanks, so "  -old" is an expected line and "
    // +new" an actual one. A shorter line has no mark and must not be indexed.
    if (line.size() < 3)
        return {};
    switch (line[2]) {
    case '-':
        return "diff-expected";
    case '+':
        return "diff-actual";
    case '.':
        return "diff-skipped";
    default:
        return {};
    }
}

// Captured output as page text, the line-diff blocks' lines coloured.
std::string output_text(std::string_view output) {
    std::string out;
    bool in_diff = false;
    while (!output.empty()) {
        // With no further line break, end is npos and substr takes all that is left, so a last
        // line without a break is still written.
        const std::size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        // A block ends at the first line without two leading blanks, an empty line included. This
        // is tested before colouring, so the line that ends the block stays plain.
        if (in_diff && !line.starts_with("  "))
            in_diff = false;
        const std::string_view colour = in_diff ? diff_class(line) : std::string_view{};
        if (colour.empty())
            out += html_text(line);
        else
            out += "<span class=\"" + std::string(colour) + "\">" + html_text(line) + "</span>";
        // Set after the heading line has been written, so colouring starts with the line that
        // follows it.
        if (line.starts_with("note: line diff"))
            in_diff = true;
        if (end == std::string_view::npos)
            break;
        out += '\n';
        // Output that ends in a line break leaves nothing here, and the loop stops without adding
        // an empty line.
        output.remove_prefix(end + 1);
    }
    return out;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// Each earlier try of a case: its number, message and captured output.
std::string earlier_tries_html(const std::vector<CaseTry>& tries) {
    std::string out;
    // Tries are numbered from 1. With two entries here they read "try 1" and "try 2", and the
    // case's final result is try 3, which the caller shows itself.
    for (std::size_t i = 0; i < tries.size(); ++i) {
        out += "<h4 class=\"try\">try " + number(i + 1) + ": failed</h4>";
        if (!tries[i].message.empty())
            out += "<p>message:</p><pre class=\"message\">" + html_text(tries[i].message) + "</pre>";
        if (!tries[i].output.empty())
            out += "<p>captured output:</p><pre class=\"output\">" + output_text(tries[i].output) + "</pre>";
        else
            out += "<p>(no captured output)</p>";
    }
    return out;
}

} // namespace

HtmlReport::HtmlReport(Terminal& terminal) : terminal_(terminal) {}

// Finds the entry of a case or adds an empty one, so events may arrive for a name not seen before.
// The index holds positions in entries_, so entries must not be removed or reordered; write_page
// sorts a separate list of pointers for that reason.
HtmlReport::Entry& HtmlReport::entry(std::string_view name) {
    if (const auto found = index_.find(name); found != index_.end())
        return entries_[found->second];
    // The size is read before the entry is appended, which makes it the new entry's position: the
    // third name gets 2.
    index_.emplace(std::string(name), entries_.size());
    entries_.push_back(Entry{std::string(name), std::nullopt, {}, false, std::nullopt, {}, {}, false});
    return entries_.back();
}

void HtmlReport::run_start(const RunStart& event) {
    selected_ = event.selected;
    seed_ = event.seed;
}

// The lookup is called for its effect alone: it adds the row, which reads "running" until a result
// arrives.
void HtmlReport::case_start(const CaseStart& event) { entry(event.descriptor.name); }

void HtmlReport::case_timeout(const CaseTimeout& event) { entry(event.descriptor.name).warned = true; }

void HtmlReport::case_result(const CaseDone& event) {
    const auto& done = event.done;
    // A case that never had a start event gets its row here.
    Entry& e = entry(done.descriptor.name);
    e.result = done.result;
    e.time = done.exec_time;
    e.ignore_message = done.descriptor.ignore_message.value_or("");
    // The output of a passed case is kept only when the tally asks for it. An empty output in an
    // entry can therefore mean that it was left out, not that the case wrote nothing.
    if (!done.output.empty() && (event.tally.show_output || done.result.kind != ResultKind::passed))
        e.output = done.output;
    e.earlier_tries = done.earlier_tries;
    e.flaky = done.flaky;
}

bool HtmlReport::run_finish(const RunFinish& event) {
    const auto& tally = event.tally;
    write_page(tally);
    // The verdict rests on the tally alone; a case still without a result does not change it.
    return tally.failed == 0;
}

void HtmlReport::write_page(const Tally& tally) {
    const std::string state = tally.failed == 0 ? "ok" : "failed";
    const std::string title = tally.failed == 0 ? "test result: ok" : "test result: FAILED";
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
    // The policy refuses everything except inline styles, which the style elements here need. A
    // script, image or outside style sheet added to the page would not load unless the policy
    // changes too.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'\">";
    page += "<title>live-suite: " + title + "</title>";
    page += "<style>" + std::string(style) + "</style>";
    const bool retried = std::ranges::any_of(entries_, [](const Entry& e) { return !e.earlier_tries.empty(); });
    if (retried)
        page += "<style>" + std::string(tries_style) + "</style>";
    page += "</head><body>";
    page += "<header class=\"" + state + "\" id=\"summary\"><h1>" + title + "</h1><div class=\"counts\">";
    page += "<span id=\"count-passed\">" + number(tally.passed) + " passed</span>";
    page += "<span id=\"count-failed\">" + number(tally.failed) + " failed</span>";
    page += "<span id=\"count-ignored\">" + number(tally.ignored) + " ignored</span>";
    page += "<span id=\"count-measured\">" + number(tally.measured) + " measured</span>";
    page += "<span id=\"count-filtered_out\">" + number(tally.filtered_out) + " filtered out</span>";
    // Tests whether a value is there, not whether it is zero, so a selection of 0 is still
    // printed.
    if (selected_)
        page += "<span>" + number(*selected_) + " selected</span>";
    page += "<span id=\"total-time\">finished in " + readable_duration(tally.elapsed) + "</span>";
    if (seed_)
        page += "<span>shuffle seed " + number(*seed_) + "</span>";
    page += "</div></header><main>";

    // With failures, they come first, above the fold, and the table lists
    // the failed cases first, each linked to its failure; a page without
    // failures keeps the plain layout.
    const std::size_t failed = static_cast<std::size_t>(std::ranges::count_if(
        entries_, [](const Entry& e) { return status_word(e.result) == "failed"; }));
    // Pointers let the table be reordered while entries_ keeps its order for the index and the
    // later sections. The partition is stable, so failed cases and the others each stay in
    // first-seen order: a, B, c, D with B and D failed becomes B, D, a, c.
    std::vector<const Entry*> rows;
    for (const Entry& e : entries_)
        rows.push_back(&e);
    if (failed > 0)
        std::ranges::stable_partition(rows, [](const Entry* e) { return status_word(e->result) == "failed"; });

    std::string cases = "<h2>Cases</h2><table id=\"cases\"><thead><tr><th>case</th><th>status</th>"
                        "<th>time</th><th>note</th></tr></thead><tbody>";
    for (const Entry* row : rows) {
        const Entry& e = *row;
        const std::string_view status = status_word(e.result);
        std::string notes;
        // Notes go into the page as they are, so a caller must escape any text that comes from a
        // case, as is done for the ignore message.
        const auto add_note = [&notes](const std::string& note) {
            notes += (notes.empty() ? "" : "; ") + note;
        };
        if (e.result && e.result->kind == ResultKind::time_limit_exceeded)
            add_note("time limit exceeded");
        if (status == "ignored" && !e.ignore_message.empty())
            add_note(html_text(e.ignore_message));
        if (e.warned)
            add_note("ran over 60 seconds");
        // Two earlier tries make this 3, giving "passed on try 3" for a flaky case and "failed all
        // 3 tries" otherwise. The flaky flag is asked first because a flaky case may also count as
        // failed.
        const std::size_t tries = e.earlier_tries.size() + 1;
        if (e.flaky)
            add_note("flaky: passed on try " + number(tries));
        else if (tries > 1)
            add_note("failed all " + number(tries) + " tries");
        // A flaky pass is marked as such, not as a plain "ok".
        const std::string shown = e.flaky && status == "ok" ? "flaky" : std::string(status);
        // The link target is made from the same escaped name as the id of the failure's section
        // below; the two must change together.
        const std::string name = status == "failed"
                                     ? "<a href=\"#failure-" + html_text(e.name) + "\">" + html_text(e.name) + "</a>"
                                     : html_text(e.name);
        cases += "<tr><td>" + name + "</td><td class=\"status-" + shown +
                 "\">" + shown + "</td><td class=\"time\">" +
                 (e.time ? readable_duration(*e.time) : "") + "</td><td>" + notes + "</td></tr>";
    }
    cases += "</tbody></table>";

    // Written even with no failures, as "Failures (0)" and an empty block.
    std::string failures = "<h2>Failures (" + number(failed) + ")</h2><div id=\"failures\">";
    for (const Entry& e : entries_) {
        if (status_word(e.result) != "failed")
            continue;
        failures += "<section class=\"failure\" id=\"failure-" + html_text(e.name) + "\"><h3>" +
                    html_text(e.name) + "</h3>";
        // The result can be read without a check, since status_word answers "failed" only when
        // there is one.
        if (e.result->kind == ResultKind::failed_with_message)
            failures += "<p>message:</p><pre class=\"message\">" + html_text(e.result->message) + "</pre>";
        if (e.result->kind == ResultKind::time_limit_exceeded)
            failures += "<p>reason: time limit exceeded</p>";
        if (!e.output.empty())
            failures += "<p>captured output:</p><pre class=\"output\">" + output_text(e.output) + "</pre>";
        else
            failures += "<p>(no captured output)</p>";
        if (!e.earlier_tries.empty())
            failures += "<h4 class=\"try\">earlier tries</h4>" + earlier_tries_html(e.earlier_tries);
        failures += "</section>";
    }
    failures += "</div>";
    page += failed > 0 ? failures + cases : cases + failures;

    // Flaky cases: every failed try, so a pass on a retry hides nothing.
    const auto flaky_count = std::ranges::count_if(entries_, [](const Entry& e) { return e.flaky; });
    // A flaky case whose result counts as a failure appears both here and among the failures, with
    // its earlier tries in both places.
    if (flaky_count > 0) {
        page += "<h2>Flaky (" + number(static_cast<std::uint64_t>(flaky_count)) + ")</h2><div id=\"flaky\">";
        for (const Entry& e : entries_) {
            if (!e.flaky)
                continue;
            page += "<section class=\"flaky\"><h3>" + html_text(e.name) + "</h3><p>passed on try " +
                    number(e.earlier_tries.size() + 1) + "</p>" + earlier_tries_html(e.earlier_tries) +
                    "</section>";
        }
        page += "</div>";
    }

    bool other_heading = false;
    for (const Entry& e : entries_) {
        // Failed cases have shown their output above. What remains is passed cases whose output
        // was kept, and ignored or unfinished ones that have any; the heading is written with the
        // first of them, so it never stands alone.
        if (status_word(e.result) == "failed" || e.output.empty())
            continue;
        if (!other_heading)
            page += "<h2>Output of other cases</h2>";
        other_heading = true;
        page += "<h3>" + html_text(e.name) + "</h3><pre class=\"output\">" + output_text(e.output) + "</pre>";
    }
    page += "</main></body></html>\n";
    write_plain(terminal_, page);
}

} // namespace runner
