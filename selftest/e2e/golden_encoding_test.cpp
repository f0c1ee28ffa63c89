// Golden files written by Windows tools (a UTF-8 byte-order mark, UTF-16
// with or without one), end to end through the built suite: the specified
// message stays, and a note names the file and its encoding.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "selftest/e2e/suite_run.h"

namespace e2e::golden_encoding_test {
namespace {

// Each row plants one wrongly encoded golden file and holds what the suite must then report. The
// first test walks the table, runs the suite once per row in a fresh directory, and compares the
// parsed report with the row's message and encoding note. The second test is the counterpart: a
// golden file that is wrong in content but plain in encoding must fail without such a note.
struct EncodingRow {
    const char* name;
    const char* file; // in the golden directory, beside a correct list_empty pair
    std::string bytes;
    // "{}" stands for the file's path, known only at run time; an empty string means only the
    // start of the assertion message is checked.
    std::string message; // the specified failure message
    std::string encoding; // as the note words it
};

// Correct for ASCII input only: "0\r\n" becomes 30 00 0D 00 0A 00. The one-character string
// matters, since c + '\0' would be integer addition.
std::string utf16le(const std::string& ascii) {
    std::string bytes;
    for (const char c : ascii)
        bytes += std::string(1, c) + '\0';
    return bytes;
}

std::string utf16be(const std::string& ascii) {
    std::string bytes;
    for (const char c : ascii)
        bytes += std::string(1, '\0') + c;
    return bytes;
}

const std::vector<EncodingRow>& rows() {
    // The mark is a literal apart from the text because a hex escape takes every hex digit after
    // it, so "\xBF0" or "\xBFA" would be one escape. The message depends on the bytes: FF and FE
    // are never valid UTF-8, so reading fails, while UTF-16 of ASCII without a mark is valid UTF-8
    // with zero bytes in it and fails only when parsed as a number.
    static const std::vector<EncodingRow> table = {
        {"exit code with a UTF-8 byte-order mark", "list_empty.exitcode", "\xEF\xBB\xBF" "0\r\n",
         "unexpected error: ParseIntError { kind: InvalidDigit }",
         "UTF-8 with a byte-order mark (it begins with the bytes EF BB BF)"},
        {"exit code in UTF-16 as PowerShell 5.1 writes it", "list_empty.exitcode",
         "\xFF\xFE" + utf16le("0\r\n"), "Failed to read {}: stream did not contain valid UTF-8",
         "UTF-16 little-endian (it begins with the byte-order mark FF FE, as Windows PowerShell 5.1's > and "
         "Out-File write)"},
        {"exit code in UTF-16 big-endian", "list_empty.exitcode", "\xFE\xFF" + utf16be("0\n"),
         "Failed to read {}: stream did not contain valid UTF-8",
         "UTF-16 big-endian (it begins with the byte-order mark FE FF)"},
        {"exit code in UTF-16 without a mark", "list_empty.exitcode", utf16le("0\r\n"),
         "unexpected error: ParseIntError { kind: InvalidDigit }",
         "UTF-16 little-endian without a byte-order mark (every second byte is 0)"},
        {"standard output with a UTF-8 byte-order mark", "list_empty.stdout", "\xEF\xBB\xBF" "AGENT\tSTATUS\n",
         "", "UTF-8 with a byte-order mark (it begins with the bytes EF BB BF)"},
        {"standard output in UTF-16", "list_empty.stdout", "\xFF\xFE" + utf16le("AGENT\tSTATUS\r\n"), "",
         "UTF-16 little-endian (it begins with the byte-order mark FF FE, as Windows PowerShell 5.1's > and "
         "Out-File write)"},
    };
    return table;
}

// golden_list_empty alone, against the stand-in, with the golden files given
// (name, bytes) in a directory of their own; `golden` is set to its path.
SuiteRun run_golden_list(const TempDir& tmp, const std::vector<std::pair<std::string, std::string>>& files,
                         fs::path& golden) {
    golden = tmp.path() / "golden";
    const fs::path sandboxes = tmp.path() / "sandboxes";
    platform::create_directories(golden);
    platform::create_directories(sandboxes);
    // Written in the order given, so a later entry for the same name wins; the first test relies
    // on this to put the row's bytes over the correct file.
    for (const auto& [name, bytes] : files)
        platform::write_file(golden / name, bytes);
    auto environment = temp_dir_environment(sandboxes);
    environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                           {"LIVE_SUITE_GOLDEN_DIR", platform::path_text(golden)},
                                           {"LIVE_SUITE_BACKTRACE", "0"}});
    return run_suite(live_suite_seams_exe(), {"--exact", "golden_list_empty"}, environment);
}

// The path as the note writes it: backslashes alone on Windows.
std::string note_path(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '/')
            c = '\\';
#endif
    return path;
}

TEST(GoldenEncodingTest, AFileWrittenByAWindowsToolKeepsItsMessageAndNamesItsEncoding) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        const TempDir tmp;
        fs::path golden;
        const SuiteRun run = run_golden_list(
            tmp, {{"list_empty.exitcode", "0\n"}, {"list_empty.stdout", "AGENT\tSTATUS\n"}, {row.file, row.bytes}},
            golden);
        const Report report = parse_report(run.out);
        EXPECT_EQ(run.status, 101) << run.out;
        // Checked before at(), which would throw on a missing key; a failure here ends the whole
        // test, not just this row.
        GTEST_ASSERT_EQ(report.messages.count("golden_list_empty"), 1u) << run.out;
        const std::string path = platform::path_text(golden / row.file);
        const std::string& message = report.messages.at("golden_list_empty");
        if (!row.message.empty()) {
            std::string want = row.message;
            // The ParseIntError messages contain "{ kind", not "{}", so they stay as they are.
            if (const auto at = want.find("{}"); at != std::string::npos)
                want.replace(at, 2, path);
            EXPECT_EQ(message, want);
        } else {
            // rfind from position 0 can match only at the start, so this is a prefix test; the
            // compared values after it are left open.
            EXPECT_EQ(message.rfind("assertion `left == right` failed", 0), 0u) << message;
        }
        const std::string note = "note: the golden file " + note_path(path) + " is " + row.encoding +
                                 "; save it as UTF-8 without a byte-order mark\n";
        const auto notes = report.notes.find("golden_list_empty");
        ASSERT_NE(notes, report.notes.end()) << run.out;
        EXPECT_NE(notes->second.find(note), std::string::npos) << notes->second;
    }
}

// "1 0" is no valid exit code, yet all its bytes are ASCII. Status 101 shows that the case did
// fail; without it, the missing note would prove nothing.
TEST(GoldenEncodingTest, AFileOfPlainBytesGetsNoEncodingNote) {
    const TempDir tmp;
    fs::path golden;
    const SuiteRun run =
        run_golden_list(tmp, {{"list_empty.exitcode", "1 0\n"}, {"list_empty.stdout", "AGENT\tSTATUS\n"}}, golden);
    EXPECT_EQ(run.status, 101) << run.out;
    // Only the opening words are searched for, so a note about either file or any encoding is
    // caught.
    EXPECT_EQ(run.out.find("note: the golden file"), std::string::npos) << run.out;
}

} // namespace
} // namespace e2e::golden_encoding_test
