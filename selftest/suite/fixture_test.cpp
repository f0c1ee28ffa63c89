// The suite fixture: settings text, expectation messages, sandbox homes, the
// agent registry texts and the case registry's descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/case_failure.h"
#include "runner/engine/selection.h"
#include "tests/fixture/agent_registry.h"
#include "tests/fixture/expect.h"
#include "tests/fixture/sandbox.h"
#include "selftest/specified_cases.h"
#include "selftest/suite/registry_with_extra_case.h"
#include "tests/live_registry.h"

namespace fixture_test {
namespace {

using namespace std::chrono;

// Pins the whole settings text for each tool path. The text is compared byte for byte, so a change
// in key order or spacing fails here too.
TEST(SettingsText, ToolPathForms) {
    struct Row {
        std::string tool;
        std::string expected;
    };
    // An empty path still gives both keys, and LIVE is then just " live" with its leading blank.
    // In the last row the quotes go in raw, so the expected text there is compared as plain text
    // and is not valid JSON.
    const std::vector<Row> rows = {
        {"", R"({"env":{"BRIX":"","LIVE":" live"},"hooks":{}})"},
        {"/opt/brix/bin/brix", R"({"env":{"BRIX":"/opt/brix/bin/brix","LIVE":"/opt/brix/bin/brix live"},"hooks":{}})"},
        {R"(C:\work\proj\target\debug\brix.exe)",
         R"({"env":{"BRIX":"C:/work/proj/target/debug/brix.exe","LIVE":"C:/work/proj/target/debug/brix.exe live"},"hooks":{}})"},
        // Nothing but backslashes is changed: no escaping of quotes or blanks.
        {R"(D:\a b\"q"\x.exe)", R"({"env":{"BRIX":"D:/a b/"q"/x.exe","LIVE":"D:/a b/"q"/x.exe live"},"hooks":{}})"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(live::settings_text(row.tool), row.expected) << row.tool;
    }
}

// Runs `check` and answers the message of the failure it raised.
template <typename Check>
std::string failure_message(Check check, unsigned* line = nullptr) {
    // Only runner::CaseFailure is caught. Any other exception leaves this function and is reported
    // by GoogleTest against the running test.
    try {
        check();
    } catch (const runner::CaseFailure& failure) {
        // `line` is optional and is written only when a failure was caught, so a caller's initial
        // value survives a check that passes.
        if (line)
            *line = failure.where().line();
        return failure.message();
    }
    // Reached when the check returned normally. ADD_FAILURE records the failure and goes on, which
    // a function returning a string needs, since the fatal macros return no value. The empty
    // result then also fails the caller's comparison.
    ADD_FAILURE() << "no failure raised";
    return {};
}

TEST(ExpectationMessages, Layouts) {
    struct Row {
        const char* what;
        std::string actual;
        std::string expected;
    };
    // Every message is produced while this array is being built, before the loop compares
    // anything. A check that raises nothing is therefore reported from failure_message first, and
    // then again under its row's `what`. Bytes are expected as decimal values: "hi" is [104, 105]
    // and "A\n" is [65, 10].
    const Row rows[] = {
        {"integer without message",
         failure_message([] { live::expect_eq(1, 0); }),
         "assertion `left == right` failed\n  left: 1\n right: 0"},
        {"negative integer with message",
         failure_message([] { live::expect_eq(-1, 2, "exit code mismatch"); }),
         "assertion `left == right` failed: exit code mismatch\n  left: -1\n right: 2"},
        {"bytes",
         failure_message([] { live::expect_eq_bytes("hi", "A\n"); }),
         "assertion `left == right` failed\n  left: [104, 105]\n right: [65, 10]"},
        {"empty bytes",
         failure_message([] { live::expect_eq_bytes("", "x", "stdout mismatch"); }),
         "assertion `left == right` failed: stdout mismatch\n  left: []\n right: [120]"},
        {"json number against text",
         failure_message([] { live::expect_eq_json_text(live::Json(3), "pick"); }),
         "assertion `left == right` failed\n  left: Number(3)\n right: \"pick\""},
        {"json text against text",
         failure_message([] { live::expect_eq_json_text(live::Json("auto"), "pick"); }),
         "assertion `left == right` failed\n  left: String(\"auto\")\n right: \"pick\""},
        {"substring with placeholder",
         failure_message([] { live::expect_contains("abc", "x", "expected x in: {} (again {})"); }),
         "expected x in: abc (again abc)"},
        {"substring without placeholder",
         failure_message([] { live::expect_contains("abc", "x", "no x"); }),
         "no x"},
        {"bare message",
         failure_message([] { live::expect_true(false, "reply must have kind"); }),
         "reply must have kind"},
        {"existence",
         failure_message([] { live::expect_exists("/nonexistent/live-suite/x", "file missing"); }),
         "file missing"},
        {"absent value", failure_message([] { live::fail_absent(); }),
         "required value was absent"},
        {"unexpected error",
         failure_message([] { live::fail_unexpected("ParseIntError { kind: Empty }"); }),
         "unexpected error: ParseIntError { kind: Empty }"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.what;
}

// The counterpart of Layouts: the same helpers with arguments that satisfy them. Without it, a
// helper that raised on every call would still pass the layout rows.
TEST(ExpectationMessages, PassingChecksRaiseNothing) {
    EXPECT_NO_THROW(live::expect_eq(7, 7));
    EXPECT_NO_THROW(live::expect_eq_bytes("a\n", "a\n"));
    EXPECT_NO_THROW(live::expect_eq_json_text(live::Json("pick"), "pick"));
    EXPECT_NO_THROW(live::expect_contains("Usage: brix", "Usage", "x"));
    EXPECT_NO_THROW(live::expect_true(true, "x"));
}

TEST(ExpectationMessages, CarryTheLineOfTheCheck) {
    unsigned line = 0;
    // The check must stay on the line directly below this one, because __LINE__ + 1 names that
    // line. Anything put between the two, even a comment, breaks the test.
    const unsigned expected = __LINE__ + 1;
    failure_message([] { live::expect_eq(1, 2); }, &line);
    EXPECT_EQ(line, expected);
}

TEST(SandboxHome, HoldsSettingsAndIsRemovedWhenReleased) {
    // Declared outside the block so that the path outlives `home` and can be looked up after the
    // home is gone.
    std::filesystem::path where;
    {
        live::SandboxHome home = live::sandbox_home();
        where = home.path();
        EXPECT_EQ(where.parent_path(), platform::temp_directory());
        const std::string name = where.filename().string();
        // Ten characters: the prefix ".tmp" and six more that are left unchecked. A mismatch ends
        // the test here, and `home` is still released on the way out.
        GTEST_ASSERT_EQ(name.size(), 10u);
        EXPECT_EQ(name.substr(0, 4), ".tmp");
        EXPECT_EQ(platform::read_file(where / ".claude" / "settings.json"),
                  live::settings_text(live::tool_path()));
        // Gives the home nested content, so the final check shows that a filled directory tree is
        // removed and not just an empty one.
        live::create_dir(where / "repo" / "deep");
        live::write_seed_file(where / "repo" / "deep" / "f.md", "x");
    }
    EXPECT_FALSE(platform::path_exists(where));
}

TEST(SandboxHome, ReadTextFileRejectsInvalidUtf8) {
    live::SandboxHome home = live::sandbox_home();
    // The byte 0xff occurs nowhere in valid UTF-8, so the two good letters before it cannot make
    // the file acceptable.
    live::write_seed_file(home.path() / "bad.md", "ok\xff");
    const std::string message =
        failure_message([&] { live::read_text_file(home.path() / "bad.md"); });
    // rfind with position 0 matches only at the very start, which makes this a prefix test. The
    // wording after the prefix is left open.
    EXPECT_EQ(message.rfind("unexpected error: ", 0), 0u) << message;
    EXPECT_EQ(live::read_text_file(home.path() / ".claude" / "settings.json"),
              live::settings_text(live::tool_path()));
}

// Builds a UTC time point in whole seconds. Callers add milliseconds to the result when they want
// a fraction that the stamp must drop.
sys_seconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

// The stamps lie five days, three hours and one day before `now`, in the order of the ids. From
// 2026-03-01 02:30:15, three hours back is 2026-02-28 23:30:15 and five days back is 2026-02-24,
// so the first row crosses a month and the second a year. The 750 milliseconds must leave no
// trace.
TEST(AgentRegistry, StampsRollBackAcrossBoundaries) {
    struct Row {
        system_clock::time_point now;
        std::string expected;
    };
    const Row rows[] = {
        {at(2026, 3, 1, 2, 30, 15) + milliseconds(750),
         R"({"version":2,"ids":[{"id":"deployah","last_active":"2026-02-24T02:30:15Z"},)"
         R"({"id":"doyle","last_active":"2026-02-28T23:30:15Z"},)"
         R"({"id":"todlando","last_active":"2026-02-28T02:30:15Z"}],"last_used":"doyle"})"},
        {at(2027, 1, 1, 1, 0, 0),
         R"({"version":2,"ids":[{"id":"deployah","last_active":"2026-12-27T01:00:00Z"},)"
         R"({"id":"doyle","last_active":"2026-12-31T22:00:00Z"},)"
         R"({"id":"todlando","last_active":"2026-12-31T01:00:00Z"}],"last_used":"doyle"})"},
    };
    for (const auto& row : rows) {
        const std::string text = live::three_agent_registry(row.now);
        EXPECT_EQ(text, row.expected);
        // The stamps have a fixed width, so the length is the same for both values of `now`.
        EXPECT_EQ(text.size(), 203u);
    }
    EXPECT_EQ(live::single_agent_registry.size(), 93u);
}

TEST(AgentRegistry, StampFormat) {
    // The fraction is cut and not rounded: 999 milliseconds past 14:00:00 still gives 14:00:00.
    EXPECT_EQ(live::utc_stamp(at(2026, 5, 10, 14, 0, 0) + milliseconds(999)), "2026-05-10T14:00:00Z");
    EXPECT_EQ(live::utc_stamp(at(1999, 12, 31, 23, 59, 59)), "1999-12-31T23:59:59Z");
}

// The line ends are stripped, and a last line without one is kept. A file that cannot be opened
// gives an empty list and no error, so callers must check the size before they index.
std::vector<std::string> source_lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The specified rows, whatever else the registry holds: the whole registry in
// strictly ascending byte order of name, and each specified row present, at
// its place in that order, made as every case is.
::testing::AssertionResult specified_rows_hold(runner::Registry registry) {
    // Starts at 1 so that each row has one before it; a registry of one row or none passes this
    // part. Equal names fail as well, which rules out duplicates.
    for (std::size_t row = 1; row < registry.size(); ++row)
        if (!(registry[row - 1].name < registry[row].name))
            return ::testing::AssertionFailure() << "row " << row << " \"" << registry[row].name
                                                 << "\" does not sort after \"" << registry[row - 1].name << "\"";
    // `next` is the specified name awaited, and also the number already found. The walk moves both
    // lists forward together, so it relies on the name order checked above.
    std::size_t next = 0;
    std::size_t others_before = 0;
    for (std::size_t row = 0; row < registry.size(); ++row) {
        const auto& d = registry[row];
        // The size test must come first: once all specified names are found, `next` is one past
        // the end and may not be used as an index. Rows after that count as others.
        if (next == specified::case_names.size() || d.name != specified::case_names[next]) {
            ++others_before;
            continue;
        }
        // The last comparison is true when both bodies are set or neither is, so a specified row
        // must have exactly one of `body` and `status_body`.
        if (row != next + others_before || d.ignore || d.kind != runner::CaseKind::integration ||
            d.expected_failure.mode != runner::ExpectedFailure::Mode::none ||
            (d.body != nullptr) == (d.status_body != nullptr))
            return ::testing::AssertionFailure() << "row " << row << " \"" << d.name << "\" is not made as specified";
        ++next;
    }
    // A missing name stops `next` at its place while the later rows pass as others, so the message
    // names the first specified case that was not found.
    if (next != specified::case_names.size())
        return ::testing::AssertionFailure() << "the specified case \"" << specified::case_names[next]
                                             << "\" is missing from its place";
    return ::testing::AssertionSuccess();
}

// The views borrow the characters of the descriptors' names, so the registry's data must outlive
// the result.
std::vector<std::string_view> names_of(runner::Registry registry) {
    std::vector<std::string_view> names;
    for (const auto& d : registry)
        names.push_back(d.name);
    return names;
}

TEST(CaseRegistry, SpecifiedRowsInNameOrder) {
    EXPECT_TRUE(specified_rows_hold(live::live_registry()));
    // The suite holds the specified cases, and more only by choice.
    const auto names = names_of(live::live_registry());
    // std::includes needs both ranges sorted, which the check above establishes for the registry.
    // It allows additional suite cases but no missing specified one.
    EXPECT_TRUE(std::includes(names.begin(), names.end(), specified::case_names.begin(),
                              specified::case_names.end()));
}

TEST(CaseRegistry, AnExtraCaseTakesItsPlaceInNameOrder) {
    const runner::Registry registry = selftest::registry_with_an_extra_case();
    EXPECT_TRUE(specified_rows_hold(registry));
    // Fatal on purpose: the lines below index up to row 6 and must not run on a shorter registry.
    GTEST_ASSERT_EQ(registry.size(), specified::case_names.size() + 1);
    EXPECT_EQ(registry[5].name, selftest::extra_case_name);
    EXPECT_EQ(registry[4].name, "golden_list_empty");
    EXPECT_EQ(registry[6].name, "golden_list_psyches_empty");
}

// Runs the real selection with nothing but the shard set, and copies the names so that the result
// stands on its own. They keep the order in which the selection returned them.
std::vector<std::string> shard_names(runner::Registry registry, runner::Shard shard) {
    runner::RunOptions options;
    options.shard = shard;
    std::vector<std::string> names;
    for (const auto& selected : runner::select_cases(options, registry))
        names.emplace_back(selected.descriptor.name);
    return names;
}

// A case's shard depends on its name alone: the added case joins one shard,
// and every other case stays in the shard it had.
TEST(CaseRegistry, AnAddedCaseMovesNoOtherCaseToAnotherShard) {
    const std::string added(selftest::extra_case_name);
    for (std::uint64_t total = 1; total <= 8; ++total) {
        std::size_t shards_with_the_added_case = 0;
        for (std::uint64_t index = 0; index < total; ++index) {
            SCOPED_TRACE("shard " + std::to_string(index) + "/" + std::to_string(total));
            std::vector<std::string> with_extra = shard_names(selftest::registry_with_an_extra_case(), {index, total});
            // std::erase both removes the extra name and returns how many it removed. What remains
            // can be compared with the suite's shard, and the sum over all shards must come to
            // one.
            shards_with_the_added_case += static_cast<std::size_t>(std::erase(with_extra, added));
            // The suite's cases that the test-only registry holds too (the suite may grow).
            std::vector<std::string> suite = shard_names(live::live_registry(), {index, total});
            std::erase_if(suite, [](const std::string& name) {
                const auto extra = names_of(selftest::registry_with_an_extra_case());
                return std::find(extra.begin(), extra.end(), name) == extra.end();
            });
            EXPECT_EQ(with_extra, suite);
        }
        EXPECT_EQ(shards_with_the_added_case, 1u) << total << " shards";
    }
}

TEST(CaseRegistry, AMissingOrMisplacedSpecifiedRowFails) {
    const runner::Registry registry = live::live_registry();
    for (const std::string_view name : specified::case_names) {
        std::vector<runner::CaseDescriptor> rows(registry.begin(), registry.end());
        std::erase_if(rows, [&](const runner::CaseDescriptor& row) { return row.name == name; });
        // Makes sure that exactly one row went. If the name had not been in the suite, the check
        // below would be testing an unchanged registry.
        GTEST_ASSERT_EQ(rows.size() + 1, registry.size()) << name;
        EXPECT_FALSE(specified_rows_hold(rows)) << name;
    }
    std::vector<runner::CaseDescriptor> swapped(registry.begin(), registry.end());
    // The swap leaves every row present and breaks only the order, so the ascending check is what
    // must refuse it.
    std::swap(swapped[2], swapped[3]);
    EXPECT_FALSE(specified_rows_hold(swapped));
    std::vector<runner::CaseDescriptor> ignored(registry.begin(), registry.end());
    // `ignore` is looked at on specified rows only, so this step needs the suite's first row to be
    // a specified case.
    ignored[0].ignore = true;
    EXPECT_FALSE(specified_rows_hold(ignored));
}

// Each descriptor's location must point at its name in its source file.
void expect_locations_point_at_names(runner::Registry registry, std::string_view file) {
    for (const auto& d : registry) {
        std::string relative(d.source_path);
        // The recorded path may hold backslashes, depending on the platform's separators, while
        // `file` is written with forward slashes.
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        EXPECT_EQ(relative, file);
        const auto lines = source_lines(platform::text_path(LIVE_PROJECT_ROOT) / relative);
        // Lines and columns count from 1, so these two checks guard the subtractions below. They
        // are fatal to this helper only: it returns at the first bad descriptor, and the calling
        // test goes on.
        ASSERT_GE(lines.size(), d.start_line) << d.name;
        ASSERT_GT(d.start_column, 0u);
        const std::string& line = lines[d.start_line - 1];
        EXPECT_EQ(line.substr(d.start_column - 1, d.name.size()), d.name) << line;
        EXPECT_EQ(d.end_line, d.start_line) << d.name;
        // The end column is one past the name's last character. For LIVE_CASE(golden_list_empty)
        // at the start of a line, the name begins at column 11, is 17 characters long and ends at
        // column 28.
        EXPECT_EQ(d.end_column, d.start_column + d.name.size()) << d.name;
    }
}

TEST(CaseRegistry, LocationsPointAtTheNameInTheSource) {
    // Every suite case is expected in this one source file. A case declared in another file fails
    // the path comparison.
    expect_locations_point_at_names(live::live_registry(), "tests/live_cases.cpp");
    expect_locations_point_at_names(selftest::registry_with_an_extra_case(),
                                    "selftest/suite/registry_with_extra_case.cpp");
}

} // namespace

}  // namespace fixture_test
