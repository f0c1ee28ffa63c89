// The command lines printed for LIVE_SUITE_KEEP_SANDBOX: hostile texts come
// back unchanged through sh, and PowerShell quoting as written by hand.

#include <gtest/gtest.h>

#include "selftest/child_run.h"
#include "selftest/temp_dir.h"
#include "tests/fixture/reproduce.h"

namespace reproduce_test {
namespace {

using live::ToolCommand;

// Without quoting, sh would split, expand, redirect or run many of these, and the empty one would
// vanish. The list goes in as separate arguments, so each text must come back as exactly one.
const std::vector<std::string> hostile = {
    "plain", "", "two words", "it's", "'", "''", "$HOME", "`id`", "$(id)", "a\"b", "back\\slash",
    "line\nbreak", "tab\there", "*", "-n", ";exit 3", "&&", "|", "<in", "~", "#not a comment",
    "\xE2\x80\x98" "typographic" "\xE2\x80\x99", "\xC3\xA9t\xC3\xA9"};

#ifndef _WIN32
TEST(PosixCommandLine, ShGivesBackEveryArgumentVariableAndDirectory) {
    const selftest::TempDir tmp;
    // The directory name itself holds a quote, a blank and a dollar sign, so the step that changes
    // directory needs quoting too.
    const auto dir = tmp.path() / "it's a $dir";
    std::filesystem::create_directory(dir);

    ToolCommand command;
    command.program = "/bin/sh";
    // The script prints its directory, then the variable and each argument in brackets on a line
    // of its own, as printf repeats its format. The last "sh" becomes $0, so the hostile texts
    // start at $1.
    command.arguments = {"-c", R"(pwd; printf '[%s]\n' "$ODD" "$@")", "sh"};
    command.arguments.insert(command.arguments.end(), hostile.begin(), hostile.end());
    command.environment = {{"ODD", "x'y \"z\" $HOME"}};
    command.working_directory = dir;

    const std::string line = live::posix_command_line(command);
    // An outer shell runs the line and then prints the status. If ";exit 3" escaped its quotes,
    // the final "after: 0" would not appear.
    const auto out = selftest::run_request(platform::ProcessSpec{
        "/bin/sh", {"-c", line + "; echo \"after: $?\""}, {}, std::nullopt});
    std::string expected = dir.string() + "\n[x'y \"z\" $HOME]\n";
    for (const std::string& argument : hostile)
        expected += "[" + argument + "]\n";
    expected += "after: 0\n"; // the subshell keeps the caller's directory and variables
    EXPECT_EQ(out.out, expected) << line;
    EXPECT_EQ(out.err, "");
}

TEST(PosixCommandLine, StandardInputIsEmptyAndTheExitCodeComesThrough) {
    ToolCommand command;
    command.program = "/bin/sh";
    // With empty standard input cat ends at once instead of waiting, and the 7 must pass through
    // the command line to the outer shell.
    command.arguments = {"-c", "cat; exit 7"};
    const auto out = selftest::run_request(platform::ProcessSpec{
        "/bin/sh", {"-c", live::posix_command_line(command)}, {}, std::nullopt});
    EXPECT_EQ(out.exit_code, 7);
    EXPECT_EQ(out.out, "");
}
#endif

TEST(PowershellCommandLine, SingleQuotesDoubledAndEverythingElseLiteral) {
    ToolCommand command;
    command.program = "C:\\Program Files\\brix's\\brix.exe";
    command.arguments = {"live", "it's", "$env:HOME", "`n", "\xE2\x80\x98x\xE2\x80\x99"};
    command.environment = {{"HOME", "C:\\Temp\\.tmpA'b"}, {"PLIM_HOME", "C:\\Temp\\.tmpA'b\\.plim"}};
    command.working_directory = std::filesystem::path("C:\\Temp\\.tmpA'b\\repo");
    // PowerShell also accepts typographic quotes as single quotes, so they are doubled like the
    // plain one. The & operator is needed to run a program given as a quoted string.
    EXPECT_EQ(live::powershell_command_line(command),
              "Set-Location -LiteralPath 'C:\\Temp\\.tmpA''b\\repo'; "
              "$env:HOME = 'C:\\Temp\\.tmpA''b'; $env:PLIM_HOME = 'C:\\Temp\\.tmpA''b\\.plim'; "
              "& 'C:\\Program Files\\brix''s\\brix.exe' 'live' 'it''s' '$env:HOME' '`n' "
              "'\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x99\xE2\x80\x99'");
}

TEST(ReproductionNote, NamesEveryKeptSandboxThenTheRerun) {
    ToolCommand command;
    command.program = "tool";
    command.arguments = {"live", "list"};
    // With no sandbox kept and no command there is nothing to say, so the note is empty.
    EXPECT_EQ(live::reproduction_note({}, nullptr), "");
    const std::string note = live::reproduction_note({"first", "second"}, &command);
#ifdef _WIN32
    EXPECT_EQ(note, "note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): first\n"
                    "note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): second\n"
                    "note: rerun the tool as the case did, in a new PowerShell window:\n"
                    "& 'tool' 'live' 'list'\n");
#else
    EXPECT_EQ(note, "note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): first\n"
                    "note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): second\n"
                    "note: rerun the tool as the case did, in sh:\n"
                    "('tool' 'live' 'list' </dev/null)\n");
#endif
    // A sandbox without a command gives only its own line, with no rerun part.
    EXPECT_EQ(live::reproduction_note({"only"}, nullptr),
              "note: sandbox kept (LIVE_SUITE_KEEP_SANDBOX): only\n");
}

} // namespace

}  // namespace reproduce_test
