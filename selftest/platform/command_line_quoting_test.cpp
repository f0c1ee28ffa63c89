// The Windows command-line quoting rules, checked on every platform against
// command lines written out by hand.
#include "platform/command_line_quoting.h"

#include <gtest/gtest.h>

namespace command_line_quoting_test {

using platform::build_command_line;
using platform::quote_argument;

// Quotes are added only when an argument is empty or holds a space, a tab, a newline or a double
// quote. Whatever needs none of this has to come out unchanged, backslashes included.
TEST(CommandLineQuoting, EachArgumentKind) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    // A run of backslashes is doubled only where a double quote follows it, and the quote then
    // gets one more. So x\"y has 2 + 1 = 3 backslashes before its quote, and x\\"y has 4 + 1 = 5.
    // The closing quote counts too: two trailing backslashes become four in a quoted argument but
    // stay two in an unquoted one.
    const Case cases[] = {
        {"plain", "plain"},
        {"", R"("")"},
        {"with space", R"("with space")"},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(")", R"("\"")"},
        // Backslashes are literal unless a run of them reaches a quote.
        {R"(C:\dir\file)", R"(C:\dir\file)"},
        {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
        {R"(a\\b c)", R"("a\\b c")"},
        {R"(x\"y)", R"("x\\\"y")"},
        {R"(x\\"y)", R"("x\\\\\"y")"},
        {R"(\)", R"(\)"},
        {R"(\ )", R"("\ ")"},
        {R"(end\\ )", R"("end\\ ")"},
        {"trailing\\\\", "trailing\\\\"},
        {"two words\\\\", "\"two words\\\\\\\\\""},
        // Characters the runtime does not treat specially pass unquoted.
        {"%PATH%&|<>^()!", "%PATH%&|<>^()!"},
        {"gr\xC3\xBC\xC3\x9F\xE2\x82\xAC", "gr\xC3\xBC\xC3\x9F\xE2\x82\xAC"},
        {"\xE6\x97\xA5 \xE6\x9C\xAC", "\"\xE6\x97\xA5 \xE6\x9C\xAC\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
}

// The program is put in quotes even when it has no space, while the arguments are quoted only
// where they need it.
TEST(CommandLineQuoting, WholeLine) {
    EXPECT_EQ(build_command_line(R"(C:\Program Files\brix.exe)", {"live", "list"}),
              R"("C:\Program Files\brix.exe" live list)");
    EXPECT_EQ(build_command_line("brix.exe", {}), R"("brix.exe")");
    // The program's final backslash is not doubled, because the program part of a line knows no
    // escapes. The last argument, a backslash and a quote, becomes three backslashes and a quote
    // within quotes.
    EXPECT_EQ(build_command_line(R"(C:\tool\)", {"", "a b", R"(\")"}),
              R"("C:\tool\" "" "a b" "\\\"")");
}

// A quote cannot be written in the program part, which has no escape for it, and a NUL would end
// the line early. Both give nullopt instead of a line that means something else.
TEST(CommandLineQuoting, RefusesWhatNoCommandLineCarries) {
    EXPECT_EQ(build_command_line("a\"b.exe", {"x"}), std::nullopt);
    // The length is given because a string made from the bare literal would stop at the NUL and
    // hold just "a".
    EXPECT_EQ(build_command_line(std::string("a\0b", 3), {}), std::nullopt);
    EXPECT_EQ(build_command_line("a.exe", {"ok", std::string("n\0ul", 4)}), std::nullopt);
}

TEST(CommandLineQuoting, BatchFiles) {
    // Letter case does not matter, and neither do dots and spaces after the extension, which
    // Windows drops from file names.
    for (const char* program : {"run.bat", "RUN.CMD", "C:\\x\\run.Bat", "run.cmd.", "run.bat . "})
        EXPECT_TRUE(platform::is_batch_file(program)) << program;
    // The extension has to be the last one and complete: .bat.exe is an .exe, and .batx is another
    // extension.
    for (const char* program : {"run.exe", "bat", ".bat.exe", "run.batx", "run_bat", ""})
        EXPECT_FALSE(platform::is_batch_file(program)) << program;

    for (const char* argument : {"live", "list-psyches", "C:\\dir/file.txt", "a+b@c#1", "x_y:z"})
        EXPECT_TRUE(platform::is_safe_batch_argument(argument)) << argument;
    // Refused are the empty argument, white space, quotes, the characters cmd.exe acts on, the
    // separators comma, semicolon and equals sign, and bytes outside ASCII.
    for (const char* argument : {"", "a b", "\"", "%PATH%", "!x!", "a&b", "a|b", "<", ">", "^",
                                 "(x)", "a,b", "a;b", "a=b", "a\nb", "a\tb", "gr\xC3\xBC"})
        EXPECT_FALSE(platform::is_safe_batch_argument(argument)) << argument;
}

TEST(CommandLineSplitting, WrittenOutLines) {
    struct Case {
        std::wstring line;
        std::vector<std::wstring> arguments;
    };
    // A quoted program ends at its next quote, even with no space after it. In the arguments,
    // three backslashes before a quote give one backslash and a literal quote, while four give two
    // backslashes and a quote that opens a quoted part, so "b c" stays together there.
    const Case cases[] = {
        {LR"("C:\Program Files\suite.exe" --list)", {LR"(C:\Program Files\suite.exe)", L"--list"}},
        // The program knows no escapes.
        {LR"(C:\dir\suite.exe  a	b )", {LR"(C:\dir\suite.exe)", L"a", L"b"}},
        {LR"("C:\dir\"x y)", {LR"(C:\dir\)", L"x", L"y"}},
        {LR"("unclosed program)", {L"unclosed program"}},
        {L"", {L""}},
        {LR"(p "abc" d e)", {L"p", L"abc", L"d", L"e"}},
        {LR"(p a\\\b d"e f"g h)", {L"p", LR"(a\\\b)", L"de fg", L"h"}},
        {LR"(p a\\\"b c d)", {L"p", LR"(a\"b)", L"c", L"d"}},
        {LR"(p a\\\\"b c" d e)", {L"p", LR"(a\\b c)", L"d", L"e"}},
        {LR"(p "" "a b" "")", {L"p", L"", L"a b", L""}},
        {LR"(p "unclosed arg)", {L"p", L"unclosed arg"}},
        {LR"(p trailing\)", {L"p", LR"(trailing\)"}},
        // Two double quotes inside a quoted part: one literal, and the part ends.
        {LR"(p a"b"" c d)", {L"p", LR"(ab")", L"c", L"d"}},
        {LR"(p "a""b")", {L"p", LR"(a"b)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::split_command_line(c.line), c.arguments)
            << std::string(c.line.begin(), c.line.end());
}

// Every argument the quoting can meet comes back whole through the splitting.
TEST(CommandLineSplitting, GivesBackWhatTheQuotingBuilt) {
    const std::vector<std::string> arguments = {
        "plain", "", "with space", "tab\there", "line\nbreak", R"(say "hi")", R"(")",
        R"(C:\dir with space\)", R"(a\\b c)", R"(x\"y)", R"(x\\"y)", R"(\)", R"(\ )",
        "two words\\\\", "%PATH%&|<>^()!", R"(a""b)", R"("")"};
    const auto line = build_command_line(R"(C:\Program Files\suite.exe)", arguments);
    // Fatal, because the lines below dereference the result.
    GTEST_ASSERT_NE(line, std::nullopt);
    // Only ASCII marks matter to the splitting: bytes widen one to one.
    const auto split = platform::split_command_line(std::wstring(line->begin(), line->end()));
    std::vector<std::string> back;
    for (const auto& argument : split) back.emplace_back(argument.begin(), argument.end());
    // The splitting returns the program as its first element, so it is expected ahead of the
    // arguments.
    std::vector<std::string> expected = {R"(C:\Program Files\suite.exe)"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(back, expected);
}

}  // namespace command_line_quoting_test
