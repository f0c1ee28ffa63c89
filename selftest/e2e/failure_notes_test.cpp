// What a failing case says beyond its message, end to end through the built
// suite: where a golden standard output differs from the tool's, and which
// program could not be started and why. The specified message lines stay as
// they were; the notes follow them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "selftest/e2e/suite_run.h"

namespace e2e::failure_notes_test {
namespace {

// The note lines after a failed case's message, empty when it has none.
std::string notes_of(const Report& report, const std::string& name) {
    // A case without notes gives an empty string here instead of an exception, so an exact
    // comparison against expected notes fails and shows both texts.
    const auto found = report.notes.find(name);
    return found == report.notes.end() ? std::string() : found->second;
}

// The stand-in's `list` prints `actual`; the golden directory expects
// `expected` with exit code 0. Only golden_list_empty runs.
struct GoldenRun {
    SuiteRun run;
    Report report;
    std::string golden_note; // the note that names the golden file compared
};

// What the stand-in's `list` writes on stderr, as the notes show it after a
// golden standard output mismatch (which shows stdout itself).
const std::string list_stderr_note =
    "note: the tool's stderr (1 line, 16 bytes):\n"
    "  | No live agents.\\n\n";

// Builds a private golden directory, runs the one case against it and returns text only. The
// temporary directory is gone once this returns, so the path inside `golden_note` may be compared
// as text but no longer opened.
GoldenRun run_golden_list(const std::string& expected, const std::string& actual) {
    const TempDir tmp;
    const fs::path golden = tmp.path() / "golden";
    const fs::path sandboxes = tmp.path() / "sandboxes";
    platform::create_directories(golden);
    platform::create_directories(sandboxes);
    // The expected exit code has to match the tool's, so that standard output is the part left to
    // differ.
    platform::write_file(golden / "list_empty.exitcode", "0\n");
    platform::write_file(golden / "list_empty.stdout", expected);
    // The bytes travel through a file because an environment value ends at its first NUL and is
    // limited in length. The rows include a NUL byte, and another test sends 1 MiB.
    platform::write_file(tmp.path() / "actual", actual);
    // The suite's temporary files go to a directory beside the golden one, so they never mix with
    // the files it compares.
    auto environment = temp_dir_environment(sandboxes);
    environment.insert(environment.end(),
                       {{"BRIX_BINARY", stand_in_exe()},
                        {"BRIX_STAND_IN_FAULT", "list-stdout-from-file"},
                        {"BRIX_STAND_IN_STDOUT_FILE", platform::path_text(tmp.path() / "actual")},
                        {"LIVE_SUITE_GOLDEN_DIR", platform::path_text(golden)},
                        {"LIVE_SUITE_BACKTRACE", "0"}});
    GoldenRun outcome;
    outcome.run = run_suite(live_suite_seams_exe(), {"--exact", "golden_list_empty"}, environment);
    outcome.report = parse_report(outcome.run.out);
    // The directory name changes from run to run, so this line cannot stand in the row table. It
    // is built here from the real path and the size of the expected bytes, and callers put it in
    // front of a row's notes.
    outcome.golden_note = "note: golden file: " + platform::path_text(golden / "list_empty.stdout") + " (" +
                          std::to_string(expected.size()) + " bytes)\n";
    return outcome;
}

// Spells bytes as the failure message does, in decimal: "AG" gives "[65, 71]" and an empty string
// gives "[]". The cast to unsigned char matters where char is signed, since the byte 0xff would
// otherwise come out as -1 and not 255.
std::string byte_list(const std::string& bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text += (i ? ", " : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
    return text + "]";
}

// One pair of outputs with the notes it must give. `notes` leaves out the golden file line before
// and the stderr lines after, which the test adds. The two sides are std::string and not const
// char* because one of them holds a NUL byte.
struct DifferenceRow {
    const char* name;
    std::string expected;
    std::string actual;
    std::string notes;
};

// Builds `count` lines numbered from 1, with `changed_status` on line `changed_line`; 0 matches no
// line and so changes nothing. A line such as "agent-001", tab, "online", line feed is 17 bytes,
// so 200 lines make 3400 bytes, and "offline" on one of them makes 3401. The sizes and offsets in
// the table depend on this layout.
std::string numbered_lines(int count, int changed_line, const std::string& changed_status) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "agent-%03d", i);
        text += std::string(name) + "\t" + (i == changed_line ? changed_status : "online") + "\n";
    }
    return text;
}

const std::vector<DifferenceRow>& difference_rows() {
    // The doubled backslashes are the escapes the notes print; the single \n after them ends the
    // note line itself. The text with the NUL byte is built with its length, 14, because a plain
    // literal would stop at the NUL.
    static const std::vector<DifferenceRow> rows = {
        {"extra final line feed", "AGENT\tSTATUS\n", "AGENT\tSTATUS\n\n",
         "note: expected 13 bytes, actual 14 bytes\n"
         "note: first difference at byte 13, line 2, column 1\n"
         "note: expected: \"AGENT\\tSTATUS\\n\" (end)\n"
         "note:   actual: \"AGENT\\tSTATUS\\n\\n\" (end)\n"
         "note: the actual side has 1 extra line break at the end\n"
         "note: line diff (- expected, + actual):\n"
         "    AGENT\\tSTATUS\\n\n"
         "  + \\n\n"},
        {"missing final line feed", "AGENT\tSTATUS\n", "AGENT\tSTATUS",
         "note: expected 13 bytes, actual 12 bytes\n"
         "note: first difference at byte 12, line 1, column 13\n"
         "note: expected: \"AGENT\\tSTATUS\\n\" (end)\n"
         "note:   actual: \"AGENT\\tSTATUS\" (end)\n"
         "note: the expected side ends with a line break, the actual side does not\n"
         "note: line diff (- expected, + actual):\n"
         "  - AGENT\\tSTATUS\\n\n"
         "  + AGENT\\tSTATUS\n"},
        {"CR LF against LF", "AGENT\tSTATUS\nalpha\tonline\n", "AGENT\tSTATUS\r\nalpha\tonline\r\n",
         "note: expected 26 bytes, actual 28 bytes\n"
         "note: first difference at byte 12, line 1, column 13\n"
         "note: expected: \"AGENT\\tSTATUS\\nalpha\\tonline\\n\" (end)\n"
         "note:   actual: \"AGENT\\tSTATUS\\r\\nalpha\\tonline\\r\\n\" (end)\n"
         "note: line endings differ: expected LF, actual CR LF\n"
         "note: line diff (- expected, + actual):\n"
         "  - AGENT\\tSTATUS\\n\n"
         "  - alpha\\tonline\\n\n"
         "  + AGENT\\tSTATUS\\r\\n\n"
         "  + alpha\\tonline\\r\\n\n"},
        {"one changed line among 200", numbered_lines(200, 0, ""), numbered_lines(200, 120, "offline"),
         "note: expected 3400 bytes, actual 3401 bytes\n"
         "note: first difference at byte 2034, line 120, column 12\n"
         "note: expected: ...\"t-119\\tonline\\nagent-120\\tonline\\nagent-121\\tonline\\nagent-122\\tonline\\n\"...\n"
         "note:   actual: ...\"t-119\\tonline\\nagent-120\\toffline\\nagent-121\\tonline\\nagent-122\\tonline\"...\n"
         "note: line diff (- expected, + actual):\n"
         "  ... 116 unchanged lines\n"
         "    agent-117\\tonline\\n\n"
         "    agent-118\\tonline\\n\n"
         "    agent-119\\tonline\\n\n"
         "  - agent-120\\tonline\\n\n"
         "  + agent-120\\toffline\\n\n"
         "    agent-121\\tonline\\n\n"
         "    agent-122\\tonline\\n\n"
         "    agent-123\\tonline\\n\n"
         "  ... 77 unchanged lines\n"},
        {"a NUL byte and a byte that is not UTF-8", "AGENT\tSTATUS\n",
         std::string("AGENT\0STATUS\xff\n", 14),
         "note: expected 13 bytes, actual 14 bytes\n"
         "note: first difference at byte 5, line 1, column 6\n"
         "note: expected: \"AGENT\\tSTATUS\\n\" (end)\n"
         "note:   actual: \"AGENT\\0STATUS\\xff\\n\" (end)\n"
         "note: line diff (- expected, + actual):\n"
         "  - AGENT\\tSTATUS\\n\n"
         "  + AGENT\\0STATUS\\xff\\n\n"},
        {"an empty expected file", "", "AGENT\tSTATUS\n",
         "note: expected 0 bytes (empty), actual 13 bytes\n"
         "note: first difference at byte 0, line 1, column 1\n"
         "note: expected: \"\" (end)\n"
         "note:   actual: \"AGENT\\tSTATUS\\n\" (end)\n"
         "note: line diff (- expected, + actual):\n"
         "  + AGENT\\tSTATUS\\n\n"},
    };
    return rows;
}

TEST(FailureNotes, AGoldenStandardOutputMismatchShowsWhereAndHowItDiffers) {
    for (const auto& row : difference_rows()) {
        SCOPED_TRACE(row.name);
        // Every row gets its own directories and its own run of the suite, so no row sees files
        // from the one before.
        const GoldenRun outcome = run_golden_list(row.expected, row.actual);
        SCOPED_TRACE(outcome.run.out);
        EXPECT_EQ(outcome.run.status, 101);
        // The message lists the actual bytes first and the expected ones second, the other way
        // round from the parameters of run_golden_list. If the case did not fail at all, at()
        // throws and the test ends at this row.
        EXPECT_EQ(outcome.report.messages.at("golden_list_empty"),
                  eq("", byte_list(row.actual), byte_list(row.expected)));
        // The whole text is compared, so an additional note, a lost one or a changed order fails
        // too.
        EXPECT_EQ(notes_of(outcome.report, "golden_list_empty"),
                  outcome.golden_note + row.notes + list_stderr_note);
    }
}

// 1 MiB on each side, three lines changed far apart: the notes stay short.
TEST(FailureNotes, AMebibyteOnEachSideGivesShortNotes) {
    const auto lines = [](bool changed) {
        std::string text;
        for (int i = 1; i <= 16384; ++i) {
            char head[24];
            std::snprintf(head, sizeof head, "%s %05d ",
                          changed && (i == 1000 || i == 8000 || i == 16000) ? "LINE" : "line", i);
            text += head + std::string(52, '.') + "\n";
        }
        return text;
    };
    const std::string dots(52, '.');
    // Renders one line as the diff prints it: two spaces, the marker, a space, the text, an
    // escaped \n and the real line break. The marker is a space for an unchanged line, "-" for
    // expected and "+" for actual.
    const auto line = [&](const char* marker, const char* word, int number) {
        char head[16];
        std::snprintf(head, sizeof head, "%s %05d ", word, number);
        return std::string("  ") + marker + " " + head + dots + "\\n\n";
    };
    // The expected diff, put together in the order it is printed: for each change three lines
    // before, the old line, the new line, three lines after, then the count of lines passed over.
    std::string hunks;
    for (const int changed : {1000, 8000, 16000}) {
        for (int i = changed - 3; i < changed; ++i) hunks += line(" ", "line", i);
        hunks += line("-", "line", changed);
        hunks += line("+", "LINE", changed);
        for (int i = changed + 1; i <= changed + 3; ++i) hunks += line(" ", "line", i);
        hunks += changed == 1000 ? "  ... 6993 unchanged lines\n"
                 : changed == 8000 ? "  ... 7993 unchanged lines\n"
                                   : "  ... 381 unchanged lines\n";
    }
    const std::string expected_notes =
        "note: expected 1048576 bytes, actual 1048576 bytes\n"
        "note: first difference at byte 63936, line 1000, column 1\n"
        "note: expected: ...\"" + std::string(23, '.') + "\\nline 01000 " + std::string(29, '.') + "\"...\n"
        "note:   actual: ...\"" + std::string(23, '.') + "\\nLINE 01000 " + std::string(29, '.') + "\"...\n"
        "note: line diff (- expected, + actual):\n"
        "  ... 996 unchanged lines\n" + hunks;

    // The unchanged text is the golden side and the changed one the tool's, which is why "LINE"
    // stands on the "+" lines.
    const GoldenRun outcome = run_golden_list(lines(false), lines(true));
    EXPECT_EQ(outcome.run.status, 101);
    EXPECT_EQ(notes_of(outcome.report, "golden_list_empty"),
              outcome.golden_note + expected_notes + list_stderr_note);
}

// ---- reply checks ------------------------------------------------------------------

TEST(FailureNotes, AReplyCheckNamesThePartItCompared) {
    struct Row {
        const char* fault;
        const char* failing_case;
        const char* notes;
    };
    // Each case appears with two faults that must give different notes, so a note that named the
    // case's check in general and not the exact part would fail one of the two.
    const Row rows[] = {
        {"auto-kind-pick", "pick_spec_one_offline_agent_emits_auto", "note: compared the reply's kind\n"},
        {"auto-no-id", "pick_spec_one_offline_agent_emits_auto", "note: compared the reply's id\n"},
        {"pick-swap-last-two", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
         "note: compared the reply's options[1].label\n"},
        {"pick-third-label-missing", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
         "note: compared the reply's options[2].label\n"},
        {"prompt-new-two-options", "pick_spec_zero_agents_emits_prompt_new",
         "note: compared the length of the reply's options\n"},
        {"prompt-new-wrong-first", "pick_spec_zero_agents_emits_prompt_new",
         "note: compared the reply's options[0].label\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        const TempDir tmp;
        auto environment = temp_dir_environment(tmp.path());
        environment.insert(environment.end(), {{"BRIX_BINARY", stand_in_exe()},
                                               {"BRIX_STAND_IN_FAULT", row.fault},
                                               {"LIVE_SUITE_BACKTRACE", "0"}});
        const SuiteRun run = run_suite(live_suite_exe(), {"--exact", row.failing_case}, environment);
        const Report report = parse_report(run.out);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.status, 101);
        // Then the tool's streams: nothing on stderr, the reply on stdout.
        const std::string stream_notes = std::string(row.notes) +
                                         "note: the tool's stderr was empty\n"
                                         "note: the tool's stdout (1 line, ";
        // Only the beginning is compared: the prefix stops just before the byte count of stdout,
        // so the size and text of the reply are left open.
        EXPECT_TRUE(notes_of(report, row.failing_case).starts_with(stream_notes))
            << notes_of(report, row.failing_case);
    }
}

// ---- the tool that cannot be started ------------------------------------------

struct StartRun {
    SuiteRun run;
    Report report;
};

// Runs golden_list_empty with the given tool variables; `unset_tool` starts
// the suite through env(1) with BRIX_BINARY taken out of its environment.
StartRun run_with_tool(const std::vector<std::pair<std::string, std::string>>& tool_variables,
                       bool unset_tool = false) {
    const TempDir tmp;
    auto environment = temp_dir_environment(tmp.path());
    // The caller's variables may include more than BRIX_BINARY; the bare name test also passes its
    // own PATH.
    environment.insert(environment.end(), tool_variables.begin(), tool_variables.end());
    environment.push_back({"LIVE_SUITE_BACKTRACE", "0"});
    const std::vector<std::string> arguments = {"--exact", "golden_list_empty"};
    StartRun outcome;
    // A list of names and values can set a variable to an empty string but cannot say that it is
    // absent, and the suite tells the two apart: an empty BRIX_BINARY still counts as the source
    // of the path, an unset one selects the default.
    if (unset_tool) {
        // The order matters to env(1): its own option first, then the program, then that program's
        // arguments.
        std::vector<std::string> through_env = {"-u", "BRIX_BINARY", live_suite_exe()};
        through_env.insert(through_env.end(), arguments.begin(), arguments.end());
        outcome.run = run_suite("/usr/bin/env", through_env, environment);
    } else {
        outcome.run = run_suite(live_suite_exe(), arguments, environment);
    }
    outcome.report = parse_report(outcome.run.out);
    return outcome;
}

// Quotes a path as the notes do, with each backslash doubled: C:\brix becomes "C:\\brix". No other
// character is escaped, so it suits paths without quotes or control characters.
std::string quoted_path(const std::string& path) {
    std::string text = "\"";
    for (const char c : path) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return text + "\"";
}

// What a failed start must report. expect_start_failure does not read `tool`; only the loop over
// the row table does, so tests that call run_with_tool with their own variables may leave it
// empty.
struct StartRow {
    const char* name;
    std::string tool;         // BRIX_BINARY
    std::string message_head; // the specified message, up to the error's debug description
    std::string notes;
};

void expect_start_failure(const StartRow& row, const StartRun& outcome) {
    SCOPED_TRACE(row.name);
    SCOPED_TRACE(outcome.run.out);
    EXPECT_EQ(outcome.run.status, 101);
    // Fatal on purpose of the lines below, whose at() would throw without a message. It leaves
    // only this function, so a caller's loop goes on to the next row.
    GTEST_ASSERT_EQ(outcome.report.messages.count("golden_list_empty"), 1u);
    // Only the head is compared; whatever the error's description says after it is left open. The
    // notes, in contrast, must match in full.
    EXPECT_TRUE(outcome.report.messages.at("golden_list_empty").starts_with(row.message_head))
        << outcome.report.messages.at("golden_list_empty");
    EXPECT_EQ(notes_of(outcome.report, "golden_list_empty"), row.notes);
}

TEST(FailureNotes, AToolThatCannotStartIsNamedWithWhereItsPathCameFromAndWhy) {
    const TempDir tmp;
    const fs::path plain_file = tmp.path() / "brix-not-executable";
    // Written without the permission change that the files further down get, so it has no execute
    // bit. Linux refuses such a file even to root, which makes the expected code 13 independent of
    // the user running the test.
    platform::write_file(plain_file, "#!/bin/sh\n");
#ifdef _WIN32
    const std::string missing = platform::path_text(tmp.path() / "no-such-brix.exe");
    const std::string extension_missing = stand_in_exe().substr(0, stand_in_exe().size() - 4);
#else
    const std::string missing = platform::path_text(tmp.path() / "no-such-brix");
#endif
    const std::string directory = platform::path_text(tmp.path());
    const std::string from_variable = "note: the path comes from BRIX_BINARY\n";
    // Rows used on both systems leave the error number out of the message head, as the systems
    // number their errors differently; rows inside a platform block give it. The list is not const
    // because more rows are appended below.
    std::vector<StartRow> rows = {
        {"a missing program", missing, "failed to run live.sh list: SystemError { code: ",
         "note: the tool could not be started: " + quoted_path(missing) + "\n" + from_variable +
             "note: nothing is at that path\n"},
        {"a directory", directory, "failed to run live.sh list: SystemError { code: ",
         "note: the tool could not be started: " + quoted_path(directory) + "\n" + from_variable +
             "note: it is a directory\n"},
#ifdef _WIN32
        {"a program named without its extension", extension_missing,
         "failed to run live.sh list: SystemError { code: ",
         "note: the tool could not be started: " + quoted_path(extension_missing) + "\n" + from_variable +
             "note: nothing is at that path, but the same path with .exe is: name the tool with its "
             "extension\n"},
#else
        {"a file without the execute bit", platform::path_text(plain_file),
         "failed to run live.sh list: SystemError { code: 13, kind: PermissionDenied, ",
         "note: the tool could not be started: " + quoted_path(platform::path_text(plain_file)) + "\n" +
             from_variable + "note: it is a file but not executable by this user (no execute permission)\n"},
#endif
        {"an empty path", "", "failed to run live.sh list: SystemError { code: ",
         "note: the tool could not be started: \"\"\n" + from_variable + "note: the path is empty\n"},
    };
#ifndef _WIN32
    // Files the system refuses to start for what they hold: the notes say what that is.
    const auto executable = [&](const char* name, const std::string& bytes) {
        // The row's name is also the file name, so row names must differ from one another and must
        // not contain a slash.
        const fs::path path = tmp.path() / name;
        platform::write_file(path, bytes);
        // With the execute bit set, a refusal can only come from what the file holds and not from
        // its permissions.
        fs::permissions(path, fs::perms::owner_all);
        return platform::path_text(path);
    };
    // The smallest header that can be recognized: "MZ" and 0x3A zero bytes reach offset 0x3C,
    // where four little-endian bytes give 0x40 as the position of the "PE" mark. That mark follows
    // directly, at 60 + 4 = 64, and then the two bytes for the processor.
    std::string pe_header = "MZ" + std::string(0x3A, '\0') + std::string("\x40\0\0\0", 4) + std::string("PE\0\0", 4) +
                            "\x64\x86";
    // Seven bytes and eleven zeros put the processor number at offset 18, and 45 more zeros fill
    // the header up to 64 bytes. The literal is split after \x7f because the E of "ELF" is a
    // hexadecimal digit and would be taken into the escape.
    std::string arm_elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(11, '\0') + "\xb7" + std::string(45, '\0');
    // Files that exist and are executable but still do not start. Code 8 means the format is not
    // recognized. Code 2 appears for scripts although the script is there, because it is the
    // interpreter that is not found.
    const struct {
        const char* name;
        std::string bytes;
        std::string message_head;
        std::string note;
    } refused[] = {
        {"a script without a #! line", "echo AGENT\n", "failed to run live.sh list: SystemError { code: 8, ",
         "note: it is a text file without a #! line, so the system cannot tell which program runs it; begin it "
         "with one such as #!/bin/sh\n"},
        {"a script whose interpreter is missing", "#!/no/such/python3 -u\nprint(1)\n",
         "failed to run live.sh list: SystemError { code: 2, ",
         "note: it is a script whose first line names the interpreter \"/no/such/python3\", and nothing is at "
         "that path\n"},
        {"a script with CR LF line ends", "#!/bin/sh\r\necho hi\r\n", "failed to run live.sh list: SystemError { code: 2, ",
         "note: it is a script whose first line names the interpreter \"/bin/sh\", but the line ends with CR LF: "
         "the system looks for that name with a carriage return at its end\n"},
        {"a Windows program", pe_header, "failed to run live.sh list: SystemError { code: 8, ",
         "note: it is a Windows program (MZ/PE) for x86-64, which this system does not start: name a build of "
         "the tool for this system\n"},
        {"a program for another processor", arm_elf, "failed to run live.sh list: SystemError { code: 8, ",
         "note: it is an ELF program (Linux and other Unix systems) for ARM64, not for this processor "
         "(x86-64)\n"},
        {"random bytes", std::string("\x01\x02\x03\xff\0\0\0\0\0\0", 10), "failed to run live.sh list: SystemError { code: 8, ",
         "note: its first bytes, \"\\x01\\x02\\x03\\xff\\0\\0\\0\\0\", are not those of a program this system "
         "starts\n"},
    };
    for (const auto& row : refused) {
        const std::string path = executable(row.name, row.bytes);
        // The path is known only once the file is written, so the lines that contain it are added
        // here and the table holds just the last note.
        rows.push_back({row.name, path, row.message_head,
                        "note: the tool could not be started: " + quoted_path(path) + "\n" + from_variable + row.note});
    }
#else
    // A Linux program named as the tool: Windows refuses it as a bad image.
    const std::string elf = platform::path_text(tmp.path() / "linux-brix.exe");
    // The name ends in .exe, so the content and not a missing extension is the reason for the
    // refusal. The processor number again sits at offset 18.
    platform::write_file(elf, std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(11, '\0') + "\x3e" +
                                  std::string(45, '\0'));
    rows.push_back({"a Linux program", elf, "failed to run live.sh list: SystemError { code: 193, ",
                    "note: the tool could not be started: " + quoted_path(elf) + "\n" + from_variable +
                        "note: it is an ELF program (Linux and other Unix systems) for x86-64, which Windows does "
                        "not start: name a Windows build of the tool (.exe)\n"});
#endif

    // All files made above have to exist until this loop is done, which is why `tmp` belongs to
    // the whole test.
    for (const auto& row : rows)
        expect_start_failure(row, run_with_tool({{"BRIX_BINARY", row.tool}}));
}

#ifndef _WIN32
// A bare name: not looked up in PATH, and the note names what PATH holds.
TEST(FailureNotes, ABareToolNameSaysThatPathIsNotSearched) {
    const TempDir tmp;
    const fs::path bin = tmp.path() / "bin";
    platform::create_directories(bin);
    platform::write_file(bin / "brix-on-path", "#!/bin/sh\n");
    // Executable, so that it counts as a program that PATH could offer; the first half of the test
    // expects the note to name it.
    fs::permissions(bin / "brix-on-path", fs::perms::owner_all);
    // Left without an end: the first check continues it with the program found on PATH, the second
    // closes it with a line break.
    const std::string not_searched =
        "note: the suite does not search PATH: a name without a directory is looked up in the working "
        "directory only";
    const std::string head = "note: the tool could not be started: ";
    expect_start_failure(
        {"on PATH", "brix-on-path", "failed to run live.sh list: SystemError { code: 2, ",
         head + "\"brix-on-path\"\nnote: the path comes from BRIX_BINARY\nnote: nothing is at that path\n" +
             not_searched + "; PATH has " + platform::path_text(bin / "brix-on-path") +
             ": set BRIX_BINARY to that path\n"},
        run_with_tool({{"BRIX_BINARY", "brix-on-path"}, {"PATH", platform::path_text(bin)}}));
    // Same PATH as before, holding only `bin`, so the outcome does not depend on what the machine
    // has installed. With no program of that name there, the note must stop after the sentence
    // about PATH.
    expect_start_failure(
        {"nowhere", "brix-nowhere", "failed to run live.sh list: SystemError { code: 2, ",
         head + "\"brix-nowhere\"\nnote: the path comes from BRIX_BINARY\nnote: nothing is at that path\n" +
             not_searched + "\n"},
        run_with_tool({{"BRIX_BINARY", "brix-nowhere"}, {"PATH", platform::path_text(bin)}}));
}
#endif

// A tool whose path is longer than the classic Windows limit of 260
// characters starts like any other where the system allows it (the suite is
// long-path aware).
TEST(FailureNotes, AToolPathLongerThanTheClassicLimitStarts) {
    const TempDir tmp;
    fs::path directory = tmp.path();
    // Each pass adds a separator and 40 characters, so a start of 20 characters reaches 307 after
    // seven passes. The length comes from many short names because a single name may not be longer
    // than 255.
    while (platform::path_text(directory).size() < 300)
        directory /= "a-directory-name-of-forty-characters-xyz";
#ifdef _WIN32
    // The test program itself reaches the place by the long form.
    const auto long_form = [](const fs::path& path) {
        return platform::text_path("\\\\?\\" + platform::path_text(path));
    };
    const fs::path tool = directory / "brix-stand-in.exe";
#else
    // Returns the path unchanged, so that the steps below read the same on both systems.
    const auto long_form = [](const fs::path& path) { return path; };
    const fs::path tool = directory / "brix-stand-in";
#endif
    platform::create_directories(long_form(directory));
    platform::write_file(long_form(tool), platform::read_file(stand_in_exe()));
#ifndef _WIN32
    // Only the bytes were copied, not the mode, so the copy needs its execute bit set before it
    // can start.
    fs::permissions(tool, fs::perms::owner_all);
#endif
    const StartRun outcome = run_with_tool({{"BRIX_BINARY", platform::path_text(tool)}});
    SCOPED_TRACE(outcome.run.out);
#ifdef _WIN32
    // Where the system still refuses such a path (Wine does), the note says
    // that the file is there and the path is too long.
    if (outcome.run.status == 101) {
        // The note is searched in two pieces around the number, because the length of the path
        // depends on where the temporary directory lies.
        EXPECT_NE(notes_of(outcome.report, "golden_list_empty")
                      .find("note: it exists, but its full form is "),
                  std::string::npos);
        EXPECT_NE(notes_of(outcome.report, "golden_list_empty")
                      .find(" characters long, beyond the classic limit of 259 characters"),
                  std::string::npos);
        // A refusal explained this way is accepted, and the checks for a successful run do not
        // apply to it. Any status other than 101 goes on to them.
        return;
    }
#endif
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.report.results.at("golden_list_empty"), "ok");
}

#ifndef _WIN32
// BRIX_BINARY unset (or not valid text): the default path in the project,
// which does not exist in this checkout.
TEST(FailureNotes, TheDefaultToolPathSaysThatBrixBinaryChoosesTheTool) {
    const std::string default_path = std::string(LIVE_SUITE_PROJECT_ROOT) + "/target/debug/brix";
    // A tool present at the default path could start, and then there would be no failure to look
    // at.
    if (platform::path_exists(default_path))
        GTEST_SKIP() << "a tool is built at the default path " << default_path;
    const std::string head = "note: the tool could not be started: " + quoted_path(default_path) + "\n";
    // The second argument takes BRIX_BINARY out of the environment altogether; the empty tool in
    // the row is not used.
    expect_start_failure(
        {"unset", "", "failed to run live.sh list: SystemError { code: 2, kind: NotFound, ",
         head + "note: the path is the default, because BRIX_BINARY is unset; set BRIX_BINARY to the "
                "tool's path\nnote: nothing is at that path\n"},
        run_with_tool({}, true));
    // The byte 0xff alone is not valid UTF-8. The suite is expected to fall back to the same
    // default path as when the variable is unset, but to give a different reason for it.
    expect_start_failure(
        {"not valid text", "", "failed to run live.sh list: SystemError { code: 2, kind: NotFound, ",
         head + "note: the path is the default, because the value of BRIX_BINARY is not valid text; "
                "set BRIX_BINARY to the tool's path\nnote: nothing is at that path\n"},
        run_with_tool({{"BRIX_BINARY", "\xff"}}));
}
#endif

} // namespace
}  // namespace e2e::failure_notes_test
