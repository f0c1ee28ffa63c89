// Self-tests of the text helpers: lossy UTF-8 decoding, Unicode White_Space
// trimming, the strict i32 parse of golden exit-code files and debug forms.
#include "tests/fixture/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace text_test {
namespace {

using namespace std::string_literals;
using live::IntErrorKind;

// Checks the text helpers in `live` by comparing their results with fixed tables of bytes and
// expected values. The UTF-8 tests run each table row through the copying decoder, the
// view-returning decoder and the validity check, so the three must agree. The trimming and parsing
// tests first cover each helper alone and then chain them, as exit-code content is handled.
// Failure messages pass input through `debug_text`, so control characters stay readable in the
// log. The tests share nothing but the constant below, the three bytes of U+FFFD, and can run in
// any order.
const std::string fffd = "\xEF\xBF\xBD";

// Builds the expected output for n separate replacements, so a table row states how many U+FFFD it
// wants: `r(3)` is nine bytes. Zero or a negative n gives an empty string.
std::string r(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += fffd;
    }
    return out;
}

// ---------------------------------------------------------------- lossy_text

struct LossyCase {
    // Streamed into each assertion, since the raw bytes of an ill-formed row would not print
    // usefully.
    const char* name;
    std::string bytes;
    // Equal to `bytes` exactly when the row is well-formed; the validity checks below derive their
    // expected answer from that, so a new row must keep to it.
    std::string text;
};

TEST(LossyText, MaximalSubpartTable) {
    // One replacement stands for the longest prefix that could still have begun a valid sequence,
    // not for each byte. E2 82 before "z" is such a prefix and gives one U+FFFD. In E0 80 AF the
    // 80 may not follow E0, so E0 is replaced alone, and the two stray continuation bytes add one
    // each: three in total.
    const LossyCase cases[] = {
        {"empty", "", ""},
        {"ascii", "hello", "hello"},
        {"valid 2/3/4-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"U+FFFD kept", fffd, fffd},
        {"boundaries", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        // Unicode Standard, chapter 3, Table 3-8 example.
        {"table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"},
        {"C0 AF overlong", "\xC0\xAF", r(2)},
        {"C1 BF overlong", "\xC1\xBF", r(2)},
        {"E0 80 AF overlong", "\xE0\x80\xAF", r(3)},
        {"F0 80 80 AF overlong", "\xF0\x80\x80\xAF", r(4)},
        {"F8 88 80 80 80 five-byte", "\xF8\x88\x80\x80\x80", r(5)},
        {"FC 84 80 80 80 80 six-byte", "\xFC\x84\x80\x80\x80\x80", r(6)},
        {"ED A0 80 surrogate", "\xED\xA0\x80", r(3)},
        {"ED BF BF surrogate", "\xED\xBF\xBF", r(3)},
        {"ED 9F BF last before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"F4 90 80 80 above U+10FFFF", "\xF4\x90\x80\x80", r(4)},
        {"F5..FF", "\xF5\xFE\xFF", r(3)},
        {"lone 80", "\x80", r(1)},
        {"lone 80 between text", "a\x80z", "a" + r(1) + "z"},
        {"continuations", "\x80\xBF\x80", r(3)},
        {"truncated 3-byte at end", "ab\xE2\x82", "ab" + r(1)},
        {"truncated 4-byte at end", "\xF0\x9F\x98", r(1)},
        {"truncated 2-byte at end", "x\xC3", "x" + r(1)},
        {"truncated then ascii", "\xE2\x82z", r(1) + "z"},
        {"truncated then lead", "\xF0\x9F\xC3\xA9", r(1) + "\xC3\xA9"},
        {"E0 A0 then bad", "\xE0\xA0\x41", r(1) + "A"},
        {"E0 9F first continuation out of range", "\xE0\x9F\x80", r(3)},
        {"F4 8F then end", "\xF4\x8F", r(1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(live::lossy_text(c.bytes), c.text) << c.name;
        // The temporary returned by `lossy_view` lives until the full expression ends, so its view
        // is still valid while the macro compares it.
        EXPECT_EQ(live::lossy_view(c.bytes).view(), c.text) << c.name;
        // No separate flag is needed: decoding leaves valid input untouched and changes ill-formed
        // input. A genuine U+FFFD in the input is valid and compares equal.
        EXPECT_EQ(live::is_valid_utf8(c.bytes), c.bytes == c.text) << c.name;
        // ASCII runs of every length around the case, so that each sequence
        // lands at every offset of the word-at-a-time ASCII scan.
        for (std::size_t before = 0; before <= 17; ++before) {
            // The trailing run also turns the "at end" rows into sequences cut short by ASCII. E2
            // 82 followed by "y" must still give one replacement and then keep the "y".
            for (std::size_t after = 0; after <= 9; ++after) {
                const std::string bytes = std::string(before, 'x') + c.bytes + std::string(after, 'y');
                const std::string text = std::string(before, 'x') + c.text + std::string(after, 'y');
                // The fatal form of the assertion leaves the test at the first mismatch. Each row
                // makes 18 * 10 = 180 combinations, so one broken row would otherwise flood the
                // log.
                GTEST_ASSERT_EQ(live::lossy_text(bytes), text) << c.name << " " << before << "/" << after;
                GTEST_ASSERT_EQ(live::is_valid_utf8(bytes), c.bytes == c.text) << c.name << " " << before;
            }
        }
    }
}

TEST(LossyText, ViewsValidBytesAndRepairsOnlyIllFormedOnes) {
    // The long ASCII run puts the only multi-byte character at offset 100, so the scan has to get
    // through the run before it meets anything else.
    const std::string valid = std::string(100, 'a') + "\xC3\xA9";
    // The result points into `valid`, so that string has to outlive it. Passing a temporary here
    // would leave the view dangling.
    const live::LossyText text = live::lossy_view(valid);
    EXPECT_EQ(text.view().data(), valid.data()); // no copy
    EXPECT_EQ(text.view(), valid);

    // The same run, but ending in a lead byte with no continuation. The repaired text is three
    // bytes longer than the run, where the input was one byte longer, so it cannot be a view of
    // `broken`.
    const std::string broken = std::string(100, 'a') + "\xC3";
    const live::LossyText repaired = live::lossy_view(broken);
    EXPECT_EQ(repaired.view(), std::string(100, 'a') + fffd);
}

TEST(LossyText, ValidInputCopiedUnchanged) {
    std::string all;
    // Starts at 0, so NUL is covered too. Pushing the bytes one by one keeps it, where a plain
    // literal converted to a string would end there.
    for (int c = 0; c < 0x80; ++c) {
        all.push_back(static_cast<char>(c));
    }
    all += "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\x89";
    EXPECT_TRUE(live::is_valid_utf8(all));
    EXPECT_EQ(live::lossy_text(all), all);
}

// ---------------------------------------------------------- trim_white_space

TEST(TrimWhiteSpace, EveryWhiteSpaceCharacter) {
    // The 25 characters with the Unicode White_Space property, written as UTF-8 because trimming
    // has to recognise whole sequences of one, two or three bytes.
    const char* spaces[] = {
        "\t", "\n", "\v", "\f", "\r", " ",
        "\xC2\x85",                          // U+0085
        "\xC2\xA0",                          // U+00A0
        "\xE1\x9A\x80",                      // U+1680
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", // U+2000..U+200A
        "\xE2\x80\xA8",                      // U+2028
        "\xE2\x80\xA9",                      // U+2029
        "\xE2\x80\xAF",                      // U+202F
        "\xE2\x81\x9F",                      // U+205F
        "\xE3\x80\x80",                      // U+3000
    };
    for (const char* s : spaces) {
        // The space stands at both ends and in the middle; the middle one must survive, which
        // shows that only the ends are trimmed.
        const std::string text = std::string(s) + "x" + s + "y" + s;
        EXPECT_EQ(live::trim_white_space(text), std::string("x") + s + "y") << live::debug_text(s);
        EXPECT_EQ(live::trim_white_space(s), "") << live::debug_text(s);
    }
}

TEST(TrimWhiteSpace, NotWhiteSpace) {
    // Characters that are invisible or encoded close to a real space, yet lack the White_Space
    // property. E3 80 81, for instance, differs from U+3000 in its last byte alone.
    const char* others[] = {
        "\xEF\xBB\xBF",  // U+FEFF byte-order mark
        "\xE2\x80\x8B",  // U+200B zero width space
        "\xE1\xA0\x8E",  // U+180E Mongolian vowel separator
        "\xE2\x80\x8C",  // U+200C
        "\xC2\xAD",      // U+00AD soft hyphen
        "\x1C", "\x1F",
        "\xE3\x80\x81",  // U+3001 (neighbour of U+3000)
        "\xE2\x80\x8B",
    };
    for (const char* s : others) {
        const std::string text = std::string(s) + "x" + s;
        EXPECT_EQ(live::trim_white_space(text), text) << live::debug_text(s);
    }
    // The `s` suffix keeps all three bytes; as a plain C string this would be empty and the check
    // would prove nothing.
    const std::string nul = "\0x\0"s;
    EXPECT_EQ(live::trim_white_space(nul), nul);
}

TEST(TrimWhiteSpace, Basics) {
    EXPECT_EQ(live::trim_white_space(""), "");
    EXPECT_EQ(live::trim_white_space(" \r\n\t "), "");
    EXPECT_EQ(live::trim_white_space("abc"), "abc");
    EXPECT_EQ(live::trim_white_space("  a b  "), "a b");
    EXPECT_EQ(live::trim_white_space("\xC3\xA9\n"), "\xC3\xA9");
    EXPECT_EQ(live::trim_white_space("\n\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    // A multi-byte character that ends in a byte like a space's tail stays.
    EXPECT_EQ(live::trim_white_space("\xE3\x81\x80"), "\xE3\x81\x80"); // U+3040
}

// ------------------------------------------------------------------ parse_i32

void expect_value(std::string_view text, std::int32_t value) {
    const auto result = live::parse_i32(text);
    // The streamed `std::get` runs only when the assertion fails, that is, when the variant does
    // hold the error. Evaluated on success it would throw. A failure returns from this helper, not
    // from the calling test, so the remaining values are still tried.
    ASSERT_TRUE(std::holds_alternative<std::int32_t>(result))
        << live::debug_text(text) << " -> " << std::get<live::ParseIntError>(result).debug();
    EXPECT_EQ(std::get<std::int32_t>(result), value) << live::debug_text(text);
}

// Mirror of `expect_value`: the result must hold an error, and of this kind. The success value is
// read only for the failure message.
void expect_error(std::string_view text, IntErrorKind kind) {
    const auto result = live::parse_i32(text);
    ASSERT_TRUE(std::holds_alternative<live::ParseIntError>(result))
        << live::debug_text(text) << " -> " << std::get<std::int32_t>(result);
    EXPECT_EQ(std::get<live::ParseIntError>(result).kind, kind) << live::debug_text(text);
}

TEST(ParseI32, Values) {
    expect_value("0", 0);
    expect_value("+0", 0);
    expect_value("-0", 0);
    expect_value("7", 7);
    expect_value("007", 7);
    expect_value("-007", -7);
    expect_value("+2", 2);
    expect_value("-1", -1);
    expect_value("101", 101);
    expect_value("2147483647", 2147483647);
    expect_value("+2147483647", 2147483647);
    expect_value("-2147483648", INT32_MIN);
    // Leading zeros must not count towards overflow: the text has far more than ten digits, but
    // its value still fits.
    expect_value("0000000000000000000002147483647", 2147483647);
    // The magnitude 2147483648 is one more than INT32_MAX, so a parser that builds the positive
    // number in 32 bits and then negates it would fail here.
    expect_value("-0000000000000000000002147483648", INT32_MIN);
}

TEST(ParseI32, Errors) {
    // Only text without any character is `empty`; a sign with no digit after it is
    // `invalid_digit`.
    expect_error("", IntErrorKind::empty);
    expect_error("+", IntErrorKind::invalid_digit);
    expect_error("-", IntErrorKind::invalid_digit);
    expect_error("+-1", IntErrorKind::invalid_digit);
    expect_error("--1", IntErrorKind::invalid_digit);
    expect_error("++1", IntErrorKind::invalid_digit);
    expect_error("1-", IntErrorKind::invalid_digit);
    expect_error(" 1", IntErrorKind::invalid_digit);
    expect_error("1 ", IntErrorKind::invalid_digit);
    expect_error("1_000", IntErrorKind::invalid_digit);
    expect_error("1,000", IntErrorKind::invalid_digit);
    expect_error("0x10", IntErrorKind::invalid_digit);
    expect_error("1e3", IntErrorKind::invalid_digit);
    expect_error("1.0", IntErrorKind::invalid_digit);
    expect_error("abc", IntErrorKind::invalid_digit);
    expect_error("\xD9\xA3", IntErrorKind::invalid_digit); // ARABIC-INDIC DIGIT THREE
    expect_error("\xEF\xBC\x91", IntErrorKind::invalid_digit); // FULLWIDTH DIGIT ONE
    // The suffix keeps the trailing NUL in the view. Without it the text would be "12", which
    // parses.
    expect_error("12\0"s, IntErrorKind::invalid_digit);
    expect_error("2147483648", IntErrorKind::pos_overflow);
    expect_error("+2147483648", IntErrorKind::pos_overflow);
    // 2^32 would wrap to 0 in 32-bit arithmetic, so this catches an overflow check made on the
    // wrapped result.
    expect_error("4294967296", IntErrorKind::pos_overflow);
    expect_error("99999999999999999999999999999999999999", IntErrorKind::pos_overflow);
    expect_error("-2147483649", IntErrorKind::neg_overflow);
    expect_error("-99999999999999999999999999999999999999", IntErrorKind::neg_overflow);
}

TEST(ParseI32, ErrorDebugForms) {
    EXPECT_EQ(live::ParseIntError{IntErrorKind::empty}.debug(), "ParseIntError { kind: Empty }");
    EXPECT_EQ(live::ParseIntError{IntErrorKind::invalid_digit}.debug(),
              "ParseIntError { kind: InvalidDigit }");
    EXPECT_EQ(live::ParseIntError{IntErrorKind::pos_overflow}.debug(),
              "ParseIntError { kind: PosOverflow }");
    EXPECT_EQ(live::ParseIntError{IntErrorKind::neg_overflow}.debug(),
              "ParseIntError { kind: NegOverflow }");
}

// Exit-code file contents as the fixture reads them: trim, then parse.
struct ExitCodeCase {
    std::string content;
    // The alternative held selects the check: an `std::int32_t` demands that exact value, an
    // `IntErrorKind` demands a failure of that kind.
    std::variant<std::int32_t, IntErrorKind> expected;
};

TEST(ExitCodeFile, TrimThenParse) {
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xBF0"
    // would be read as one oversized escape, while "\xBF" "0" is a byte and then a digit.
    const ExitCodeCase cases[] = {
        {"0\r\n", 0},
        {"0\n", 0},
        {"0", 0},
        {"+2", 2},
        {"-1", -1},
        {"  42  \n", 42},
        {"\t-3\r\n\r\n", -3},
        {"2147483647\n", 2147483647},
        {"-2147483648\n", INT32_MIN},
        {"2147483648", IntErrorKind::pos_overflow},
        {"2147483648\n", IntErrorKind::pos_overflow},
        {"-2147483649", IntErrorKind::neg_overflow},
        {"1 0", IntErrorKind::invalid_digit},
        {"1\n0\n", IntErrorKind::invalid_digit},
        {"\xEF\xBB\xBF" "0", IntErrorKind::invalid_digit},
        {"\xEF\xBB\xBF" "0\n", IntErrorKind::invalid_digit},
        {"one", IntErrorKind::invalid_digit},
        {"+-1", IntErrorKind::invalid_digit},
        {"-\n", IntErrorKind::invalid_digit},
        {"", IntErrorKind::empty},
        {" \n\t", IntErrorKind::empty},
        {"\r\n", IntErrorKind::empty},
        {"\xE3\x80\x80", IntErrorKind::empty},
        {"\xE3\x80\x80" "7" "\xE3\x80\x80", 7},
        {"\xC2\xA0" "5" "\xC2\xA0", 5},
        {"\xE2\x80\xA8" "-5" "\xE2\x80\xA8", -5},
        {"\xC2\x85" "12" "\xC2\x85", 12},
        {"\xE2\x80\x89" "8" "\xE2\x81\x9F\n", 8},
        {"\xE2\x80\x8B" "1", IntErrorKind::invalid_digit}, // U+200B is no white space
    };
    for (const auto& c : cases) {
        // Trimming comes first because the parser rejects spaces itself. "  42  \n" becomes "42",
        // while "1\n0\n" keeps its inner newline and fails. Content of nothing but white space
        // becomes empty text, hence the `empty` kind.
        const auto result = live::parse_i32(live::trim_white_space(c.content));
        // A null pointer means that the row expects an error, which sends it to the other branch.
        if (const auto* value = std::get_if<std::int32_t>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<std::int32_t>(result))
                << live::debug_text(c.content) << " -> "
                << std::get<live::ParseIntError>(result).debug();
            EXPECT_EQ(std::get<std::int32_t>(result), *value) << live::debug_text(c.content);
        } else {
            ASSERT_TRUE(std::holds_alternative<live::ParseIntError>(result))
                << live::debug_text(c.content) << " -> " << std::get<std::int32_t>(result);
            EXPECT_EQ(std::get<live::ParseIntError>(result).kind, std::get<IntErrorKind>(c.expected))
                << live::debug_text(c.content);
        }
    }
}

// ---------------------------------------------------------------- debug forms

TEST(DebugText, Escapes) {
    EXPECT_EQ(live::debug_text(""), "\"\"");
    EXPECT_EQ(live::debug_text("pick"), "\"pick\"");
    EXPECT_EQ(live::debug_text("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(live::debug_text("a\\b"), "\"a\\\\b\"");
    EXPECT_EQ(live::debug_text("l1\nl2\r\n\tx"), "\"l1\\nl2\\r\\n\\tx\"");
    EXPECT_EQ(live::debug_text("a\0b"s), "\"a\\0b\"");
    EXPECT_EQ(live::debug_text("\x1b[0m"), "\"\\u{1b}[0m\"");
    EXPECT_EQ(live::debug_text("\x01"), "\"\\u{1}\"");
    EXPECT_EQ(live::debug_text("\x0b\x0c"), "\"\\u{b}\\u{c}\"");
    EXPECT_EQ(live::debug_text("\x1f"), "\"\\u{1f}\"");
    EXPECT_EQ(live::debug_text("\x7f"), "\"\\u{7f}\"");
    EXPECT_EQ(live::debug_text("it's ~ {}"), "\"it's ~ {}\"");
    // Non-ASCII, U+0085 and U+FFFD stay unchanged.
    EXPECT_EQ(live::debug_text("caf\xC3\xA9 \xE2\x80\x94 " + fffd), "\"caf\xC3\xA9 \xE2\x80\x94 " + fffd + "\"");
    EXPECT_EQ(live::debug_text("\xC2\x85"), "\"\xC2\x85\"");
}

TEST(DebugBytes, Forms) {
    EXPECT_EQ(live::debug_bytes(""), "[]");
    EXPECT_EQ(live::debug_bytes("hi"), "[104, 105]");
    EXPECT_EQ(live::debug_bytes("\0"s), "[0]");
    // Bytes print as unsigned decimals: FF must give 255 even where `char` is signed and holds -1.
    EXPECT_EQ(live::debug_bytes("\r\n\xFF\x80"), "[13, 10, 255, 128]");
}

} // namespace

}  // namespace text_test
