// The JUnit document: the CDATA transformation, attribute escaping, class and
// test names per kind, and whole documents compared with hand-written text.
#include "runner/reports/junit_report.h"
#include "runner/text/xml_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "selftest/runner/recording_terminal.h"

// A namespace of its own: the runner tests share unity batches, and the
// helpers here have the names of the human report tests' own.
namespace junit_report_tests {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using runner::CaseKind;
using runner::JunitReport;
using runner::ResultKind;
using selftest::completed;
using selftest::descriptor;
using selftest::PlayedRun;
using selftest::RecordingTerminal;

// UTF-8 for U+FFFD, which the expected texts show where the input has invalid UTF-8 or a
// noncharacter.
const std::string fffd = "\xEF\xBF\xBD";
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The final \n is the one raw line break in an expected document, since breaks in names, messages
// and output are written as references.
const std::string closing = "<system-out/><system-err/></testsuite></testsuites>\n";

// Documents are compared byte for byte, so the attribute order and the space before the closing
// bracket matter. The parameters follow the attributes: suite(4, 6, 1) means 4 failures, 6 tests,
// 1 skipped.
std::string suite(int failures, int tests, int skipped) {
    return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
           std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
           std::to_string(skipped) + "\" >";
}

// The texts are std::string because inputs may hold a NUL byte. Such a row needs the s suffix: a
// plain literal converted to std::string stops at its first NUL.
struct TextCase {
    const char* what;
    std::string bytes;
    std::string written;
};

// CR and LF leave the section as references, because an XML reader turns a raw CR LF or lone CR
// into LF, and references are not expanded inside CDATA. A section is opened even when nothing is
// left for it, as the trailing line break shows. The section end is cut between ]] and > so that
// it never stands whole in the content, and <? is cut between its two characters.
TEST(CdataSections, WorkedExamplesAndMore) {
    const TextCase cases[] = {
        {"ab", "ab", "<![CDATA[ab]]>"},
        {"trailing line break", "ab\n", "<![CDATA[ab]]>&#xA;<![CDATA[]]>"},
        {"empty line between", "a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"section end inside", "x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        {"empty output", "", "<![CDATA[]]>"},
        {"lone line break", "\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"processing instruction start", "a<?xml", "<![CDATA[a<]]><![CDATA[?xml]]>"},
        {"CR LF as two references", "a\r\nb", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b]]>"},
        {"lone carriage return", "10%\r99%", "<![CDATA[10%]]>&#xD;<![CDATA[99%]]>"},
        {"section start of the tool's before a line break", "<![CDATA[\nx",
         "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[x]]>"},
        {"section start and end of the tool's", "<![CDATA[]]>\n",
         "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"},
        {"two section ends", "]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"markup stays literal", "<b>&amp;</b>", "<![CDATA[<b>&amp;</b>]]>"},
        {"tab passes", "a\tb", "<![CDATA[a\tb]]>"},
        {"escape byte made visible", "\x1B[31mred\x1B[0m", "<![CDATA[\\x1b[31mred\\x1b[0m]]>"},
        {"NUL and other forbidden controls", "a\0b\x01\x0B\x0C\x1F"s,
         "<![CDATA[a\\x00b\\x01\\x0b\\x0c\\x1f]]>"},
        {"delete is allowed", "\x7F", "<![CDATA[\x7F]]>"},
        {"invalid UTF-8", "caf\xC3 \xFF\xFE", "<![CDATA[caf" + fffd + " " + fffd + fffd + "]]>"},
        {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", "<![CDATA[" + fffd + fffd + "]]>"},
        {"valid non-ASCII", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "<![CDATA[gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80]]>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner::cdata_sections(c.bytes), c.written) << c.what;
}

// Readers replace a raw tab, CR or LF in an attribute value by a space, so here the tab becomes a
// reference too, while in CDATA it passes. The apostrophe can stay because the report puts values
// in double quotes.
TEST(XmlAttribute, SpecialCharactersAndLineBreaks) {
    const TextCase cases[] = {
        {"plain", "golden_list_empty", "golden_list_empty"},
        {"markup", "a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"apostrophe stays", "it's", "it's"},
        {"line breaks", "assertion failed\n  left: 1\r\n right: 0",
         "assertion failed&#xA;  left: 1&#xD;&#xA; right: 0"},
        {"tab", "a\tb", "a&#x9;b"},
        {"escape byte", "\x1B!", "\\x1b!"},
        {"invalid UTF-8", "x\xFFy", "x" + fffd + "y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner::xml_attribute(c.bytes), c.written) << c.what;
}

// A unit name splits at its last ::, so parser::tests::reads_empty gives class parser::tests and
// test reads_empty. A doc_example name splits at the first " - " and both halves are trimmed,
// which leaves the second dash of "b - c" in the test name. Without a separator the class is the
// name of the kind. An integration name stays whole even with :: in it.
TEST(JunitNames, ByKind) {
    struct NameCase {
        const char* name;
        CaseKind kind;
        const char* classname;
        const char* test;
    };
    const NameCase cases[] = {
        {"golden_list_empty", CaseKind::integration, "integration", "golden_list_empty"},
        {"a::b", CaseKind::integration, "integration", "a::b"},
        {"golden_list_empty", CaseKind::unknown, "unknown", "golden_list_empty"},
        {"parser::tests::reads_empty", CaseKind::unit, "parser::tests", "reads_empty"},
        {"reads_empty", CaseKind::unit, "unit", "reads_empty"},
        {"src/lib.cpp - Widget::new (line 12)", CaseKind::doc_example, "src/lib.cpp",
         "Widget::new (line 12)"},
        {"  a.cpp  -  b - c ", CaseKind::doc_example, "a.cpp", "b - c"},
        {" lonely ", CaseKind::doc_example, "doc_example", "lonely"},
    };
    for (const auto& c : cases) {
        const auto names = runner::junit_names(descriptor(c.name, c.kind));
        EXPECT_EQ(names.classname, c.classname) << c.name;
        EXPECT_EQ(names.name, c.test) << c.name;
    }
}

// ---------------------------------------------------------------- documents

TEST(JunitReport, DeclarationAtStartRestAtFinish) {
    RecordingTerminal terminal;
    JunitReport report(terminal);
    const auto a = descriptor("golden_list_empty");
    const auto b = descriptor("golden_unknown_cmd");
    // The test plays the engine's part: it records each result before sending the event, so the
    // counts that travel with a result include it.
    runner::Tally tally;
    tally.total = 2;

    report.run_start({2, 7});
    EXPECT_EQ(terminal.text(), declaration);
    report.case_start({a});
    report.case_start({b});
    // The timeout notice leaves no trace in the document: the case passes afterwards and is
    // written like any passed case.
    report.case_timeout({a});
    // b finishes first though a started first, and the expected document lists b first: elements
    // follow the order of results, not of starts.
    auto done_b = completed(b, ResultKind::passed, "quiet please\n");
    tally.record(done_b);
    report.case_result({done_b, tally});
    auto done_a = completed(a, ResultKind::passed);
    tally.record(done_a);
    report.case_result({done_a, tally});
    EXPECT_EQ(terminal.text(), declaration); // nothing while cases run
    EXPECT_TRUE(terminal.pending.empty());

    EXPECT_TRUE(report.run_finish({tally}));
    EXPECT_EQ(terminal.chunks.size(), 2u);
    // EXPECT_EQ on the number of chunks does not stop the test, so this line does, before
    // chunks[1] is read where there may be no such element.
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(terminal.chunks[1],
              suite(0, 2, 0) +
                  "<testcase classname=\"integration\" name=\"golden_unknown_cmd\" time=\"0\"/>"
                  "<testcase classname=\"integration\" name=\"golden_list_empty\" time=\"0\"/>" +
                  closing);
    EXPECT_EQ(terminal.colour_changes, 0);
}

// The suite counts six tests, four failures and one skipped: the case over its time limit counts
// as a failure beside the three failed ones. The ignored case appears in the counts alone, so six
// results give five testcase elements.
TEST(JunitReport, EveryResultKind) {
    RecordingTerminal terminal;
    JunitReport report(terminal);
    auto skipped = descriptor("skipped_why");
    skipped.ignore = true;
    skipped.ignore_message = "offline";
    PlayedRun run;
    run.registry_size = 14;
    // Times are written in seconds without trailing zeros: 531027000 ns gives 0.531027 and 2 s
    // gives 2. A result built without a duration gives 0.
    run.results = {
        completed(descriptor("pass_loud"), ResultKind::passed, "hello\n", {}, 531027000ns),
        completed(descriptor("fail_two_lines"), ResultKind::failed, "line one\nline two\n", {}, 3ms),
        completed(descriptor("fail_quiet"), ResultKind::failed),
        completed(descriptor("fail_noted"), ResultKind::failed_with_message, "out\n",
                  "assertion `left == right` failed\n  left: \"a<b\"\n right: \"&\"", 2s),
        completed(skipped, ResultKind::ignored),
        completed(descriptor("slow_pass"), ResultKind::time_limit_exceeded, "tick\n", {}, 1001ms),
    };

    EXPECT_FALSE(selftest::play(report, run));
    EXPECT_EQ(terminal.text(),
              declaration + suite(4, 6, 1) +
                  // show-output is off: a passing case shows no output.
                  "<testcase classname=\"integration\" name=\"pass_loud\" time=\"0.531027\"/>"
                  "<testcase classname=\"integration\" name=\"fail_two_lines\" time=\"0.003\">"
                  "<failure type=\"assert\"/><system-out><![CDATA[line one]]>&#xA;"
                  "<![CDATA[line two]]>&#xA;<![CDATA[]]></system-out></testcase>"
                  "<testcase classname=\"integration\" name=\"fail_quiet\" time=\"0\">"
                  "<failure type=\"assert\"/></testcase>"
                  "<testcase classname=\"integration\" name=\"fail_noted\" time=\"2\">"
                  "<failure message=\"assertion `left == right` failed&#xA;  left: "
                  "&quot;a&lt;b&quot;&#xA; right: &quot;&amp;&quot;\" type=\"assert\"/>"
                  "<system-out><![CDATA[out]]>&#xA;<![CDATA[]]></system-out></testcase>"
                  "<testcase classname=\"integration\" name=\"slow_pass\" time=\"1.001\">"
                  "<failure type=\"timeout\"/></testcase>" +
                  closing);
}

// The switch adds the element only where there is output to show: the silent case stays a
// self-closed testcase.
TEST(JunitReport, ShowOutputAddsSystemOutToPassingCases) {
    RecordingTerminal terminal;
    JunitReport report(terminal);
    PlayedRun run;
    run.registry_size = 3;
    run.show_output = true;
    run.results = {completed(descriptor("loud"), ResultKind::passed, "hi"),
                   completed(descriptor("silent"), ResultKind::passed)};
    EXPECT_TRUE(selftest::play(report, run));
    EXPECT_EQ(terminal.text(),
              declaration + suite(0, 2, 0) +
                  "<testcase classname=\"integration\" name=\"loud\" time=\"0\"><system-out>"
                  "<![CDATA[hi]]></system-out></testcase>"
                  "<testcase classname=\"integration\" name=\"silent\" time=\"0\"/>" +
                  closing);
}

TEST(JunitReport, ZeroCasesAndTheCollectionEmptiesAtFinish) {
    RecordingTerminal terminal;
    JunitReport report(terminal);
    PlayedRun run;
    run.registry_size = 14;
    EXPECT_TRUE(selftest::play(report, run));
    EXPECT_EQ(terminal.text(), declaration + suite(0, 0, 0) + closing);

    // A second finish must not repeat the case of the first. The tally passed to it is zero
    // anyway, so the missing testcase element is what shows that the collection was emptied. No
    // declaration is expected, because run_start writes it and is not called again.
    RecordingTerminal again;
    JunitReport twice(again);
    PlayedRun one;
    one.registry_size = 1;
    one.results = {completed(descriptor("only"), ResultKind::passed)};
    selftest::play(twice, one);
    again.chunks.clear();
    runner::Tally empty;
    EXPECT_TRUE(twice.run_finish({empty}));
    EXPECT_EQ(again.text(), suite(0, 0, 0) + closing);
}

TEST(JunitReport, NastyNamesAndOutputStayWellFormed) {
    RecordingTerminal terminal;
    JunitReport report(terminal);
    PlayedRun run;
    run.registry_size = 1;
    // Both cuts fall close together here: the sections hold the text up to ]], then "> <", then
    // "?pi " with the replaced byte.
    run.results = {completed(descriptor("a<b>&\"c\"\nd", CaseKind::unit), ResultKind::failed,
                             "\x1B[31mE\x1B[0m ]]> <?pi \xFF\n")};
    EXPECT_FALSE(selftest::play(report, run));
    EXPECT_EQ(terminal.text(),
              declaration + suite(1, 1, 0) +
                  "<testcase classname=\"unit\" name=\"a&lt;b&gt;&amp;&quot;c&quot;&#xA;d\" "
                  "time=\"0\"><failure type=\"assert\"/><system-out><![CDATA[\\x1b[31mE\\x1b[0m "
                  "]]]]><![CDATA[> <]]><![CDATA[?pi " + fffd + "]]>&#xA;<![CDATA[]]>"
                  "</system-out></testcase>" + closing);
}

TEST(JunitReport, WriteErrorsReachTheCaller) {
    RecordingTerminal terminal;
    terminal.fail_writes = true;
    JunitReport report(terminal);
    // run_start writes the declaration and run_finish the rest, so each meets the failing terminal
    // by itself. An earlier error does not make the later call silent.
    EXPECT_THROW(report.run_start({0, std::nullopt}), runner::OutputError);
    EXPECT_THROW(report.run_finish({runner::Tally{}}), runner::OutputError);
}

} // namespace
} // namespace junit_report_tests
