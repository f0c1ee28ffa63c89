// Case files read at start-up: the problems of malformed files, each with
// the exact error line it must print, the merged registry's order, the bytes
// a file seeds and the agent registry with stamps relative to the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "selftest/temp_dir.h"
#include "tests/case_files/case_file_parse.h"
#include "tests/case_files/case_file_registry.h"
#include "tests/case_files/case_file_run.h"
#include "tests/live_registry.h"

namespace case_file_test {
namespace {

namespace fs = std::filesystem;

// Parent directories are made first because an output stream does not create them, so a name such
// as `a/golden_x.toml` works directly. Binary mode keeps every `\n` as one byte on each platform.
// The stream is a temporary, so the file is flushed and closed by the end of the statement, before
// a loader reads it.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A minimal good file that the rows below break one way each.
const std::string command = "[command]\nargs = [\"list\"]\n";

// One row of the table: the files to lay out and the complete list of error lines they must give.
// `what` doubles as the suffix of the test's name, so it has to be unique among the rows and made
// of letters, digits and underscores only.
struct Malformed {
    std::string what;
    // Each pair is a file name, which may hold a subdirectory, and the file's whole text. The
    // order here need not be the order of the errors: one row lists `golden_b.toml` before
    // `golden_a.toml` and expects the error of `golden_a.toml` first.
    std::vector<std::pair<std::string, std::string>> files; // below tests/cases
    // Compared as a whole list, so order counts. Files come in byte order of their path:
    // `golden_List` precedes `golden__x`, since `L` is 0x4c and `_` is 0x5f, and `list_empty`
    // follows both. Where a row expects two errors from one file, the one on the earlier line
    // comes first.
    std::vector<std::string> errors;
};

// The rows are built on the first call and then shared. They use `command`, which is defined above
// in the same file and is therefore initialized before any test is set up.
const std::vector<Malformed>& malformed_rows() {
    static const std::vector<Malformed> rows = {
        {"unknown_top_key",
         {{"golden_a.toml", command + "\n[stdot]\ngolden = \"list_empty\"\n"}},
         {"error: tests/cases/golden_a.toml:4:2: unknown key `stdot` in the file; write one of: description, "
          "sandbox, command, exit_code, stdout, stderr, files, reply"}},
        {"args_not_a_list",
         {{"golden_a.toml", "[command]\nargs = \"list\"\n"}},
         {"error: tests/cases/golden_a.toml:2:1: `args` must be a list of texts, such as args = [\"list\"]"}},
        {"no_command",
         {{"golden_a.toml", "description = \"lists\"\n"}},
         {"error: tests/cases/golden_a.toml:1:1: the file needs a [command] table with args = [...], the "
          "arguments after `live`"}},
        {"exit_code_both_forms",
         {{"golden_a.toml", command + "[exit_code]\nequals = 1\ngolden = \"list_empty\"\n"}},
         {"error: tests/cases/golden_a.toml:3:1: [exit_code] needs exactly one of `equals` (such as equals = 1) "
          "and `golden` (such as golden = \"list_empty\")"}},
        {"exit_code_stem_without_golden_file",
         {{"golden_a.toml", command + "[exit_code]\ngolden = \"no_such_stem\"\n"}},
         {"error: tests/cases/golden_a.toml:3:1: no golden file tests/golden/live/no_such_stem.exitcode for the "
          "stem `no_such_stem`; create it with LIVE_SUITE_UPDATE_GOLDEN=1 against the real tool, or name a stem "
          "that has one"}},
        {"stdout_stem_with_an_exit_code_only",
         {{"golden_a.toml", command + "[stdout]\n  golden = \"clear_psyche_none\"\n"}},
         {"error: tests/cases/golden_a.toml:4:3: no golden file tests/golden/live/clear_psyche_none.stdout for the "
          "stem `clear_psyche_none`; create it with LIVE_SUITE_UPDATE_GOLDEN=1 against the real tool, or name a "
          "stem that has one"}},
        {"name_of_a_compiled_case",
         {{"golden_list_empty.toml", command}},
         {}}, // the expected line names the compiled case's place: see the test
        {"same_name_in_two_directories",
         {{"a/golden_x.toml", command}, {"b/golden_x.toml", command}},
         {"error: tests/cases/b/golden_x.toml:1:1: the case name `golden_x` is already declared at "
          "tests/cases/a/golden_x.toml:1:1; rename this file"}},
        {"name_not_of_a_family",
         {{"list_empty.toml", command}, {"golden_List.toml", command}, {"golden__x.toml", command}},
         {"error: tests/cases/golden_List.toml:1:1: the case name `golden_List` (the file's name) must be "
          "lower-case words joined by underscores, starting with golden_, fork_ or pick_spec_; rename the file, "
          "such as golden_list_empty.toml",
          "error: tests/cases/golden__x.toml:1:1: the case name `golden__x` (the file's name) must be "
          "lower-case words joined by underscores, starting with golden_, fork_ or pick_spec_; rename the file, "
          "such as golden_list_empty.toml",
          "error: tests/cases/list_empty.toml:1:1: the case name `list_empty` (the file's name) must be "
          "lower-case words joined by underscores, starting with golden_, fork_ or pick_spec_; rename the file, "
          "such as golden_list_empty.toml"}},
        {"file_outside_the_home",
         {{"golden_a.toml", command + "[[files]]\npath = \"../outside\"\nexists = true\n"}},
         {"error: tests/cases/golden_a.toml:4:1: `path` must be a path below the home with forward slashes and "
          "no `..`, such as \".plim/psyches/tracked\""}},
        {"seed_absolute_path_and_both_forms",
         {{"golden_a.toml", "[[sandbox.files]]\npath = \"/etc/passwd\"\ntext = \"x\"\nhex = \"78\"\n" + command}},
         {"error: tests/cases/golden_a.toml:1:1: [[sandbox.files]] needs exactly one of `text` (such as text = "
          "\"a\\tb\\r\\n\") and `hex` (such as hex = \"ff 00 0a\")",
          "error: tests/cases/golden_a.toml:2:1: `path` must be a path below the home with forward slashes and "
          "no `..`, such as \".plim/psyches/tracked\""}},
        {"hex_odd_digits",
         {{"golden_a.toml", "[[sandbox.files]]\npath = \"a\"\nhex = \"ff 0\"\n" + command}},
         {"error: tests/cases/golden_a.toml:3:1: `hex` must be pairs of hexadecimal digits, such as hex = "
          "\"ff 00 0a\""}},
        {"stamp_not_understood",
         {{"pick_spec_a.toml",
           "[sandbox.agent_registry]\nids = [{ id = \"doyle\", last_active = \"yesterday\" }]\n" + command}},
         {"error: tests/cases/pick_spec_a.toml:2:24: `last_active` must be a stamp such as "
          "\"2026-05-10T14:00:00Z\" or a time before the run such as \"5 days ago\""}},
        {"cwd_elsewhere",
         {{"fork_a.toml", "[command]\nargs = []\ncwd = \"/tmp\"\n"}},
         {"error: tests/cases/fork_a.toml:3:1: `cwd` must be \"home\" or \"repo\""}},
        {"reply_check_without_a_form_and_a_misspelt_key",
         {{"pick_spec_a.toml", command + "[[reply.checks]]\npath = \"kind\"\nequal = \"auto\"\n"}},
         {"error: tests/cases/pick_spec_a.toml:3:1: [[reply.checks]] needs exactly one of `equals`, `ends_with`, "
          "`length`, `is_array = true` and `is_string = true`",
          "error: tests/cases/pick_spec_a.toml:5:1: unknown key `equal` in [reply.checks]; write one of: path, "
          "equals, ends_with, length, is_array, is_string, message"}},
        {"reply_path_not_a_path",
         {{"pick_spec_a.toml", command + "[[reply.checks]]\npath = \"options[x]\"\nlength = 1\n"}},
         {"error: tests/cases/pick_spec_a.toml:4:1: `path` must be member names and indexes, such as path = "
          "\"options[0].label\""}},
        {"stderr_as_a_table",
         {{"golden_a.toml", command + "[stderr]\ncontains = \"x\"\n"}},
         {"error: tests/cases/golden_a.toml:3:2: `stderr` must be tables, each written [[stderr]]"}},
        {"problems_of_two_files_file_by_file",
         {{"golden_b.toml", "[command]\nargs = [1]\n"}, {"golden_a.toml", command + "colour = true\n"}},
         {"error: tests/cases/golden_a.toml:3:1: unknown key `colour` in [command]; write one of: args, cwd, "
          "failure",
          "error: tests/cases/golden_b.toml:2:1: `args` must be a list of texts, such as args = [\"list\"]"}},
    };
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Malformed`. Without it a failing row would be shown as a dump of the object's bytes.
void PrintTo(const Malformed& row, std::ostream* os) { *os << row.what; }

// The fixture holds no state; it only carries the row, so each row runs as a test of its own and a
// failure in one does not stop the others.
class MalformedCaseFile : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedCaseFile, EndsTheRunWithItsErrorLines) {
    const Malformed& row = GetParam();
    const selftest::TempDir work;
    const fs::path dir = work.path() / "tests" / "cases";
    for (const auto& [name, bytes] : row.files)
        write_file(dir / name, bytes);
    // Present in every row and named in no expected error, so a loader that tried to read files
    // other than case files would fail all the rows.
    write_file(dir / "README.md", "not a case file: left alone\n");
    // The real compiled registry is passed in because a file's name may also clash with a compiled
    // case, which one row relies on.
    const live::LoadedCases loaded = live::load_case_files(live::live_registry(), dir);
    std::vector<std::string> expected = row.errors;
    // The compiled case's line and column move whenever its source is edited, so this row's
    // expected text is put together from the registry instead of being written in the table, where
    // its error list is left empty.
    if (row.what == "name_of_a_compiled_case") {
        const auto compiled = live::live_registry();
        const auto found = std::find_if(compiled.begin(), compiled.end(),
                                        [](const auto& d) { return d.name == "golden_list_empty"; });
        // Fatal, because the lines below dereference `found`.
        ASSERT_NE(found, compiled.end());
        expected = {"error: tests/cases/golden_list_empty.toml:1:1: the case name `golden_list_empty` is already "
                    "declared at " + std::string(found->source_path) + ":" + std::to_string(found->start_line) +
                    ":" + std::to_string(found->start_column) + "; rename this file"};
    }
    // Comparing the full lists catches a missing, an additional or a reordered line as well as a
    // changed word.
    EXPECT_EQ(loaded.errors, expected);
}

// The row's `what` replaces the default numeric suffix, giving names such as
// `Rows/MalformedCaseFile.EndsTheRunWithItsErrorLines/no_command`, which can be picked with a
// filter and do not change when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Rows, MalformedCaseFile, ::testing::ValuesIn(malformed_rows()),
                         [](const ::testing::TestParamInfo<Malformed>& info) { return info.param.what; });

// A plain test can share the suite's name with the parameterized one because those tests are
// registered under the `Rows/` prefix, which makes them a different suite. It stands apart from
// the table since part of its message cannot be compared exactly.
TEST(MalformedCaseFile, TextThatIsNoTomlIsReportedAtItsPlace) {
    const selftest::TempDir work;
    // There is no `tests` directory here, yet the error is expected to begin with `tests/cases/`:
    // the reported path is that fixed prefix plus the path below the given directory, not the
    // place on disk.
    const fs::path dir = work.path() / "cases";
    write_file(dir / "golden_a.toml", "[command]\nargs = [\"list\"\n");
    const auto loaded = live::load_case_files(live::live_registry(), dir);
    // Fatal, so that `errors[0]` exists in the checks below.
    GTEST_ASSERT_EQ(loaded.errors.size(), 1u);
    // The library words what is wrong and finds its place (the end of the
    // unclosed list's line); what to write is ours.
    EXPECT_TRUE(loaded.errors[0].starts_with("error: tests/cases/golden_a.toml:2:16: not TOML: ")) << loaded.errors[0];
    // Only the start and the end of the line are checked, which leaves the parser's own wording in
    // the middle free to change.
    EXPECT_TRUE(loaded.errors[0].ends_with("; write key = value lines and [table] headers, texts in double quotes"))
        << loaded.errors[0];
}

TEST(CaseFiles, MergeWithTheCompiledCasesInByteOrderOfName) {
    const selftest::TempDir work;
    const fs::path dir = work.path() / "cases";
    // Written out of order on purpose. `deep/golden_m` shows that subdirectories are searched and
    // that the case name is the file's stem alone, without its directory.
    for (const char* name : {"pick_spec_zz", "golden_list_empty_z", "fork_a", "golden_list_empty0", "deep/golden_m"})
        write_file(dir / (std::string(name) + ".toml"), command);
    // A compiled registry of its own, in byte order, so that a case added to
    // the suite changes nothing here.
    std::array<runner::CaseDescriptor, 3> compiled{};
    // The three names are in ascending byte order and interleave with the file names, so appending
    // the files after the compiled cases would not give the expected list.
    compiled[0].name = "fork_b";
    compiled[1].name = "golden_list_empty";
    compiled[2].name = "pick_spec_a";
    // Gives the compiled rows a body that does nothing, in contrast to the rows made from files,
    // whose `body` is checked to be null below.
    for (auto& row : compiled)
        row.body = [] {};
    const auto loaded = live::load_case_files(compiled, dir);
    // Fatal, since the order of the merged registry means little if a file was turned down.
    GTEST_ASSERT_EQ(loaded.errors, std::vector<std::string>{});
    std::vector<std::string> names;
    for (const auto& row : loaded.registry)
        names.emplace_back(row.name);
    // `golden_list_empty` comes before the names that extend it, and `0` (0x30) sorts before `_`
    // (0x5f). `golden_m` takes its place by name; sorted by path, `deep/golden_m` would come first
    // of all.
    const std::vector<std::string> expected = {
        "fork_a",
        "fork_b",
        "golden_list_empty",
        "golden_list_empty0",
        "golden_list_empty_z",
        "golden_m",
        "pick_spec_a",
        "pick_spec_zz",
    };
    EXPECT_EQ(names, expected);
    const auto deep = std::find_if(loaded.registry.begin(), loaded.registry.end(),
                                   [](const auto& d) { return d.name == "golden_m"; });
#ifdef _WIN32
    // The path is given with the platform's own separators, so Windows needs a different expected
    // text.
    EXPECT_EQ(deep->source_path, "tests\\cases\\deep\\golden_m.toml");
#else
    EXPECT_EQ(deep->source_path, "tests/cases/deep/golden_m.toml");
#endif
    // A case from a file is placed at the first line of that file, the same 1:1 that the
    // duplicate-name error quotes.
    EXPECT_EQ(deep->start_line, 1u);
    // A row from a file carries `data_body` and leaves `body` null, which is how the two kinds of
    // case can be told apart in the merged registry.
    EXPECT_NE(deep->data_body, nullptr);
    EXPECT_EQ(deep->body, nullptr);
}

// The directory `none` is not created. A missing directory is not an error: the result is the
// compiled registry with nothing added.
TEST(CaseFiles, NoDirectoryIsNoDataCases) {
    const selftest::TempDir work;
    const auto loaded = live::load_case_files(live::live_registry(), work.path() / "none");
    EXPECT_EQ(loaded.errors, std::vector<std::string>{});
    EXPECT_EQ(loaded.registry.size(), live::live_registry().size());
}

// Parses text directly, with no directory involved. The doubled backslashes reach the parser as
// TOML escapes, so decoding `\t` and `\r\n` is part of what is tested; the hex digits mix upper
// and lower case.
TEST(CaseFiles, SeededBytesAreExact) {
    const auto parsed = live::parse_case_file(
        "[[sandbox.files]]\npath = \"a/tab.txt\"\ntext = \"x\\ty\\r\\nz\"\n"
        "[[sandbox.files]]\npath = \"b\"\nhex = \"FF 00 0a\"\n"
        "[[sandbox.files]]\npath = \"c\"\ntext = '''\nline\n'''\n" + command);
    // Fatal, because `std::get` below throws if the result holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<live::CaseFile>(parsed));
    const auto& files = std::get<live::CaseFile>(parsed).sandbox.files;
    GTEST_ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, "a/tab.txt");
    EXPECT_EQ(files[0].bytes, "x\ty\r\nz");
    // The length is passed explicitly: built from the literal alone, the string would end at the
    // zero byte and hold one byte instead of three.
    EXPECT_EQ(files[1].bytes, std::string("\xff\0\n", 3));
    // TOML drops a newline that directly follows the opening `'''`, so the text starts at `line`
    // and keeps only the newline after it.
    EXPECT_EQ(files[2].bytes, "line\n");
}

TEST(CaseFiles, AgentStampsCountBackFromTheRunStart) {
    using namespace std::chrono;
    // A fixed start, 2026-05-10 14:30:15 UTC, is handed in instead of reading the clock, so each
    // expected stamp can be written out.
    const auto start = sys_days(2026y / 5 / 10) + 14h + 30min + 15s;
    live::SeedRegistry registry;
    // Covers singular and plural units, `now`, and an absolute stamp, which passes through
    // unchanged. Two weeks before 10 May is 26 April, so one stamp crosses a month, and 90 seconds
    // before 14:30:15 is 14:28:45, which borrows from the minutes.
    registry.ids = {{"deployah", "5 days ago"}, {"doyle", "3 hours ago"}, {"todlando", "1 day ago"},
                    {"fixed", "2020-01-02T03:04:05Z"}, {"nowish", "now"}, {"old", "2 weeks ago"},
                    {"soon", "90 seconds ago"}, {"min", "1 minute ago"}};
    registry.last_used = "doyle";
    // The text is compared byte for byte: no spaces, the ids in the order they were given rather
    // than sorted, and `last_used` after the list.
    EXPECT_EQ(live::agent_registry_text(registry, start),
              R"({"version":2,"ids":[{"id":"deployah","last_active":"2026-05-05T14:30:15Z"},)"
              R"({"id":"doyle","last_active":"2026-05-10T11:30:15Z"},)"
              R"({"id":"todlando","last_active":"2026-05-09T14:30:15Z"},)"
              R"({"id":"fixed","last_active":"2020-01-02T03:04:05Z"},)"
              R"({"id":"nowish","last_active":"2026-05-10T14:30:15Z"},)"
              R"({"id":"old","last_active":"2026-04-26T14:30:15Z"},)"
              R"({"id":"soon","last_active":"2026-05-10T14:28:45Z"},)"
              R"({"id":"min","last_active":"2026-05-10T14:29:15Z"}],"last_used":"doyle"})");
    // With one id there is no comma in the list, and its absolute stamp makes the text independent
    // of `start`.
    live::SeedRegistry single;
    single.ids = {{"doyle", "2026-05-10T14:00:00Z"}};
    single.last_used = "doyle";
    // Byte for byte the registry the compiled auto case seeds.
    EXPECT_EQ(live::agent_registry_text(single, start),
              R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}],"last_used":"doyle"})");
}

} // namespace
} // namespace case_file_test
