#include "runner/reports/junit_report.h"

#include <utility>

#include "runner/text/shortest_seconds.h"
#include "runner/text/xml_text.h"

namespace runner {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string system_out(std::string_view output) {
    return "<system-out>" + cdata_sections(output) + "</system-out>";
}

// What a case element holds for one try, as a case with that single result
// is written; empty for a pass whose output is not shown.
std::string result_elements(const CaseTry& one, bool show_output) {
    const bool printed = !one.output.empty();
    switch (one.result.kind) {
    case ResultKind::passed:
        return printed && show_output ? system_out(one.output) : std::string();
    case ResultKind::failed:
        return "<failure type=\"assert\"/>" + (printed ? system_out(one.output) : std::string());
    case ResultKind::failed_with_message:
        return "<failure message=\"" + xml_attribute(one.result.message) + "\" type=\"assert\"/>" +
               (printed ? system_out(one.output) : std::string());
    case ResultKind::time_limit_exceeded:
        // The output of a case that only ran too long is left out.
        return "<failure type=\"timeout\"/>";
    case ResultKind::ignored:
        break;
    }
    return {};
}

// A further failed try as a child of its case element: `element` is
// flakyFailure (the case passed later) or rerunFailure (it never did).
std::string try_element(std::string_view element, const CaseTry& one) {
    const bool timeout = one.result.kind == ResultKind::time_limit_exceeded;
    std::string text = "<" + std::string(element) + " message=\"" +
                       xml_attribute(timeout ? "time limit exceeded" : one.message) +
                       "\" type=\"" + (timeout ? "timeout" : "assert") + "\">";
    if (!one.output.empty() && !timeout)
        text += system_out(one.output);
    return text + "</" + std::string(element) + ">";
}

} // namespace

JunitNames junit_names(const CaseDescriptor& descriptor) {
    const std::string_view name = descriptor.name;
    switch (descriptor.kind) {
    case CaseKind::integration:
        return {"integration", std::string(name)};
    case CaseKind::unknown:
        return {"unknown", std::string(name)};
    case CaseKind::unit: {
        const std::size_t split = name.rfind("::");
        if (split == std::string_view::npos)
            return {"unit", std::string(name)};
        return {std::string(name.substr(0, split)), std::string(name.substr(split + 2))};
    }
    case CaseKind::doc_example: {
        const std::size_t split = name.find(" - ");
        if (split == std::string_view::npos)
            return {"doc_example", std::string(trimmed(name))};
        return {std::string(trimmed(name.substr(0, split))),
                std::string(trimmed(name.substr(split + 3)))};
    }
    }
    return {"unknown", std::string(name)};
}

JunitReport::JunitReport(Terminal& terminal) : terminal_(terminal) {}

void JunitReport::run_start(const RunStart&) {
    write_plain(terminal_, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

void JunitReport::case_start(const CaseStart&) {}

void JunitReport::case_timeout(const CaseTimeout&) {}

void JunitReport::case_result(const CaseDone& event) {
    const auto& done = event.done;
    std::vector<CaseTry> tries = done.earlier_tries;
    tries.push_back(done.as_try());
    collected_.push_back({done.descriptor, done.exec_time.value_or(std::chrono::nanoseconds{0}),
                          std::move(tries), done.flaky});
}

bool JunitReport::run_finish(const RunFinish& event) {
    const auto& tally = event.tally;
    const std::vector<Collected> results = std::exchange(collected_, {});

    std::string doc = "<testsuites>";
    doc += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
           std::to_string(tally.failed) + "\" tests=\"" + std::to_string(tally.total) +
           "\" skipped=\"" + std::to_string(tally.ignored) + "\" >";

    for (const Collected& entry : results) {
        const CaseTry& last = entry.tries.back();
        if (last.result.kind == ResultKind::ignored)
            continue; // counted in skipped only
        const JunitNames names = junit_names(entry.descriptor);
        const std::string open = "<testcase classname=\"" + xml_attribute(names.classname) +
                                 "\" name=\"" + xml_attribute(names.name) + "\" time=\"" +
                                 shortest_seconds(entry.duration) + "\"";
        // One element per case, however often it ran: a flaky case is its
        // last try with the failed ones as flakyFailure; a case that failed
        // every try is its first try with the others as rerunFailure.
        std::string inner;
        if (entry.flaky) {
            inner = result_elements(last, tally.show_output);
            for (std::size_t i = 0; i + 1 < entry.tries.size(); ++i)
                inner += try_element("flakyFailure", entry.tries[i]);
        } else {
            inner = result_elements(entry.tries.front(), tally.show_output);
            for (std::size_t i = 1; i < entry.tries.size(); ++i)
                inner += try_element("rerunFailure", entry.tries[i]);
        }
        doc += inner.empty() ? open + "/>" : open + ">" + inner + "</testcase>";
    }

    doc += "<system-out/><system-err/></testsuite></testsuites>\n";
    write_plain(terminal_, doc);
    return tally.failed == 0;
}

} // namespace runner
