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

void JunitReport::run_start(std::size_t, std::optional<std::uint64_t>) {
    write_plain(terminal_, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

void JunitReport::case_start(const CaseDescriptor&) {}

void JunitReport::case_timeout(const CaseDescriptor&) {}

void JunitReport::case_result(const CompletedCase& done, const Tally&) {
    collected_.push_back({done.descriptor, done.result,
                          done.exec_time.value_or(std::chrono::nanoseconds{0}), done.output});
}

bool JunitReport::run_finish(const Tally& tally) {
    const std::vector<Collected> results = std::exchange(collected_, {});

    std::string doc = "<testsuites>";
    doc += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
           std::to_string(tally.failed) + "\" tests=\"" + std::to_string(tally.total) +
           "\" skipped=\"" + std::to_string(tally.ignored) + "\" >";

    for (const Collected& entry : results) {
        if (entry.result.kind == ResultKind::ignored)
            continue; // counted in skipped only
        const JunitNames names = junit_names(entry.descriptor);
        const std::string open = "<testcase classname=\"" + xml_attribute(names.classname) +
                                 "\" name=\"" + xml_attribute(names.name) + "\" time=\"" +
                                 shortest_seconds(entry.duration) + "\"";
        const bool printed = !entry.output.empty();
        switch (entry.result.kind) {
        case ResultKind::passed:
            if (printed && tally.show_output)
                doc += open + ">" + system_out(entry.output) + "</testcase>";
            else
                doc += open + "/>";
            break;
        case ResultKind::failed:
            doc += open + "><failure type=\"assert\"/>";
            if (printed)
                doc += system_out(entry.output);
            doc += "</testcase>";
            break;
        case ResultKind::failed_with_message:
            doc += open + "><failure message=\"" + xml_attribute(entry.result.message) +
                   "\" type=\"assert\"/>";
            if (printed)
                doc += system_out(entry.output);
            doc += "</testcase>";
            break;
        case ResultKind::time_limit_exceeded:
            // The output of a case that only ran too long is left out.
            doc += open + "><failure type=\"timeout\"/></testcase>";
            break;
        case ResultKind::ignored:
            break;
        }
    }

    doc += "<system-out/><system-err/></testsuite></testsuites>\n";
    write_plain(terminal_, doc);
    return tally.failed == 0;
}

} // namespace runner
