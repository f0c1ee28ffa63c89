// The Windows command-line quoting rules, checked on every platform against
// command lines written out by hand.
#include "platform/command_line_quoting.h"

#include <gtest/gtest.h>

using platform::build_command_line;
using platform::quote_argument;

TEST(CommandLineQuoting, EachArgumentKind) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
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

TEST(CommandLineQuoting, WholeLine) {
    EXPECT_EQ(build_command_line(R"(C:\Program Files\brix.exe)", {"live", "list"}),
              R"("C:\Program Files\brix.exe" live list)");
    EXPECT_EQ(build_command_line("brix.exe", {}), R"("brix.exe")");
    EXPECT_EQ(build_command_line(R"(C:\tool\)", {"", "a b", R"(\")"}),
              R"("C:\tool\" "" "a b" "\\\"")");
}

TEST(CommandLineQuoting, RefusesWhatNoCommandLineCarries) {
    EXPECT_EQ(build_command_line("a\"b.exe", {"x"}), std::nullopt);
    EXPECT_EQ(build_command_line(std::string("a\0b", 3), {}), std::nullopt);
    EXPECT_EQ(build_command_line("a.exe", {"ok", std::string("n\0ul", 4)}), std::nullopt);
}

TEST(CommandLineQuoting, BatchFiles) {
    for (const char* program : {"run.bat", "RUN.CMD", "C:\\x\\run.Bat", "run.cmd.", "run.bat . "})
        EXPECT_TRUE(platform::is_batch_file(program)) << program;
    for (const char* program : {"run.exe", "bat", ".bat.exe", "run.batx", "run_bat", ""})
        EXPECT_FALSE(platform::is_batch_file(program)) << program;

    for (const char* argument : {"live", "list-psyches", "C:\\dir/file.txt", "a+b@c#1", "x_y:z"})
        EXPECT_TRUE(platform::is_safe_batch_argument(argument)) << argument;
    for (const char* argument : {"", "a b", "\"", "%PATH%", "!x!", "a&b", "a|b", "<", ">", "^",
                                 "(x)", "a,b", "a;b", "a=b", "a\nb", "a\tb", "gr\xC3\xBC"})
        EXPECT_FALSE(platform::is_safe_batch_argument(argument)) << argument;
}
