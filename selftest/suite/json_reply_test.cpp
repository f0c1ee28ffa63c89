// Self-tests of the JSON reader the picker cases use: strict one-document
// parsing, error messages with line and column, debug forms, member lookup.
#include "tests/fixture/json_reply.h"
#include "tests/fixture/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

namespace json_reply_test {
namespace {

using live::Json;
using live::JsonError;

// Parses a text that must be valid. On an error it records a failure that does not stop the test
// and returns a null value, so the caller's own comparison usually fails next to it and shows
// more.
Json parse_ok(std::string_view text) {
    auto result = live::parse_json(text);
    if (auto* error = std::get_if<JsonError>(&result)) {
        ADD_FAILURE() << "parse of " << live::debug_text(text) << " failed: " << error->debug();
        return Json();
    }
    return std::get<Json>(std::move(result));
}

// The mirror of `parse_ok` for texts that must be rejected. If the parse succeeds, the value is
// shown in the failure and an error with an empty description and no position is returned.
JsonError parse_err(std::string_view text) {
    auto result = live::parse_json(text);
    if (auto* value = std::get_if<Json>(&result)) {
        ADD_FAILURE() << "parse of " << live::debug_text(text)
                      << " succeeded: " << live::debug_json(*value);
        return JsonError{"", std::nullopt, std::nullopt};
    }
    return std::get<JsonError>(std::move(result));
}

// ---------------------------------------------------------------- parse_json

TEST(ParseJson, ReplyWithSurroundingWhiteSpace) {
    // One reply in six wrappings must give the same value. The debug form keeps `kind` before
    // `id`, as they were read.
    const std::string reply = R"({"kind":"auto","id":"doyle"})";
    for (const std::string& text : {reply, reply + "\n", reply + "\r\n", "\n\n" + reply,
                                    "\r\n\r\n" + reply + "\n", " \t" + reply + " \t\n"}) {
        const Json value = parse_ok(text);
        EXPECT_EQ(live::debug_json(value), R"(Object {"kind": String("auto"), "id": String("doyle")})")
            << live::debug_text(text);
    }
}

// A document need not be an object or an array; a lone scalar is a complete reply too.
TEST(ParseJson, Scalars) {
    EXPECT_EQ(live::debug_json(parse_ok("null")), "Null");
    EXPECT_EQ(live::debug_json(parse_ok("true")), "Bool(true)");
    EXPECT_EQ(live::debug_json(parse_ok("false")), "Bool(false)");
    EXPECT_EQ(live::debug_json(parse_ok(" 3 ")), "Number(3)");
    EXPECT_EQ(live::debug_json(parse_ok("\"x\"")), "String(\"x\")");
}

TEST(ParseJson, RejectsTrailingContent) {
    // Each text starts with a complete JSON value, so a reader that stopped after the first value
    // would accept them all. Comments count as trailing content as well.
    const char* texts[] = {
        R"({"kind":"auto"}{"kind":"pick"})",
        "{\"kind\":\"auto\"}\n{\"kind\":\"pick\"}\n",
        R"({"kind":"auto"} trailing)",
        "{\"kind\":\"auto\"}\nDone.\n",
        "[1] [2]",
        "1 2",
        "\"a\" \"b\"",
        "{} ,",
        "null x",
        "[1] // comment",
        "[1] /* comment */",
    };
    for (const char* text : texts) {
        const JsonError error = parse_err(text);
        EXPECT_FALSE(error.description.empty()) << text;
        // Line and column are optional in JsonError, but an error found at a place in the text
        // must carry both.
        EXPECT_TRUE(error.line.has_value()) << text;
        EXPECT_TRUE(error.column.has_value()) << text;
    }
}

TEST(ParseJson, RejectsMalformed) {
    const char* texts[] = {
        "", " \n ", "{", "[1,]", "{\"a\":1,}", "{'a':1}", "{a:1}", "tru", "nul",
        "01", "+1", ".5", "1.", "NaN", "Infinity", "\"unterminated", "\"tab\there\"",
        "\"\\x\"", "[1 2]", "{\"a\" 1}", "Done.",
    };
    for (const char* text : texts) {
        const JsonError error = parse_err(text);
        EXPECT_FALSE(error.description.empty()) << text;
        // nlohmann's exception texts begin with a tag such as [json.exception.parse_error.101] and
        // a "parse error at" part. Neither may reach the description, since the position is kept
        // in fields of its own.
        EXPECT_EQ(error.description.find("[json.exception"), std::string::npos) << error.description;
        EXPECT_EQ(error.description.find("parse error at"), std::string::npos) << error.description;
    }
}

TEST(ParseJson, RejectsByteOrderMark) {
    // The two characters after the mark are a valid document, so the mark alone can cause the
    // error. nlohmann's parser skips a leading UTF-8 mark by itself, which is why this needs its
    // own test.
    const JsonError error = parse_err("\xEF\xBB\xBF{}");
    EXPECT_EQ(error.line, 1u);
    EXPECT_EQ(error.column, 1u);
}

TEST(ParseJson, ErrorPositions) {
    struct Case {
        const char* text;
        std::size_t line;
        std::size_t column;
    };
    // Positions count from 1 and name the character at which parsing failed. In "[1,]" the bracket
    // is the fourth character. In the third-line case, three blanks come before the bracket, which
    // gives column 4. When the input ends after a line feed, the position is the first column of
    // the next line.
    const Case cases[] = {
        {"", 1, 1},
        {"[1,]", 1, 4},
        {"{\"a\":1}\n{}", 2, 1},
        {"{\n  \"k\": [1, 2,\n   ]\n}", 3, 4},
        {"[1,\n", 2, 1},
        // The error lies on the line feed inside the string: line 1, column 5.
        {"\"abc\n\"", 1, 5},
    };
    for (const auto& c : cases) {
        const JsonError error = parse_err(c.text);
        EXPECT_EQ(error.line, c.line) << live::debug_text(c.text) << " " << error.debug();
        EXPECT_EQ(error.column, c.column) << live::debug_text(c.text) << " " << error.debug();
    }
}

TEST(ParseJson, ErrorMessageAndDebugForm) {
    const JsonError error = parse_err("[1,]");
    EXPECT_EQ(error.description, "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal");
    // The message is the description followed by the position in words, while the debug form shows
    // the same three parts as separate fields.
    EXPECT_EQ(error.message(),
              "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 column 4");
    EXPECT_EQ(error.debug(),
              "JsonError { message: \"syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
              "literal\", line: 1, column: 4 }");

    const JsonError second = parse_err("{}\n{}");
    EXPECT_EQ(second.message(), "syntax error while parsing value - unexpected '{'; expected end of input at line 2 column 1");
}

TEST(JsonError, FormsByHand) {
    // These errors are built directly, without the parser, so the two text forms are tested apart
    // from nlohmann's wording.
    const JsonError known{"expected value", 1, 1};
    EXPECT_EQ(known.message(), "expected value at line 1 column 1");
    EXPECT_EQ(known.debug(), "JsonError { message: \"expected value\", line: 1, column: 1 }");

    // The message gives quotes and line feeds as they are; the debug form escapes both, so it
    // stays on one line.
    const JsonError escaped{"bad \"x\"\n", 12, 30};
    EXPECT_EQ(escaped.message(), "bad \"x\"\n at line 12 column 30");
    EXPECT_EQ(escaped.debug(), "JsonError { message: \"bad \\\"x\\\"\\n\", line: 12, column: 30 }");

    // Without a position the message gets no "at line" part, and the debug form leaves out the two
    // fields instead of showing them as empty.
    const JsonError unknown{"number overflow", std::nullopt, std::nullopt};
    EXPECT_EQ(unknown.message(), "number overflow");
    EXPECT_EQ(unknown.debug(), "JsonError { message: \"number overflow\" }");
}

TEST(ParseJson, NumberOverflowIsAnErrorNotAnException) {
    // The text is well-formed JSON, but 1e400 is beyond the largest double, about 1.8e308.
    // nlohmann reports this with a different exception type than a syntax error, and it must still
    // come back as a JsonError.
    const JsonError error = parse_err("[1e400]");
    EXPECT_NE(error.description.find("1e400"), std::string::npos) << error.debug();
    EXPECT_EQ(error.description.find("[json.exception"), std::string::npos) << error.debug();
}

TEST(ParseJson, ReplacementCharacterAndNonAsciiInStrings) {
    const std::string stdout_bytes = "{\"kind\":\"pick\",\"note\":\"bad \xFF byte\"}\n";
    // The order matters: the stray byte 0xFF is first replaced by U+FFFD, which is EF BF BD in
    // UTF-8, and only then is the text trimmed and parsed. Parsing the raw bytes would fail,
    // because JSON strings must be valid UTF-8.
    const std::string text = live::lossy_text(stdout_bytes);
    const Json value = parse_ok(live::trim_white_space(text));
    EXPECT_EQ(live::json_member(value, "note").get<std::string>(), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(live::debug_json(live::json_member(value, "note")), "String(\"bad \xEF\xBF\xBD byte\")");

    EXPECT_EQ(live::debug_json(parse_ok("\"\\u00e9 \\ud83d\\ude00\"")), "String(\"\xC3\xA9 \xF0\x9F\x98\x80\")");
}

TEST(ParseJson, ErrorDescriptionStaysValidUtf8) {
    // nlohmann quotes the bytes it read; a multi-byte character cut in the
    // middle must not leave a broken sequence in the description.
    const JsonError error = parse_err("\xC3\xA9");
    EXPECT_TRUE(live::is_valid_utf8(error.description)) << error.debug();
    EXPECT_TRUE(live::is_valid_utf8(error.message()));
}

// ---------------------------------------------------------------- debug_json

TEST(DebugJson, Numbers) {
    EXPECT_EQ(live::debug_json(parse_ok("3")), "Number(3)");
    EXPECT_EQ(live::debug_json(parse_ok("-7")), "Number(-7)");
    EXPECT_EQ(live::debug_json(parse_ok("0")), "Number(0)");
    EXPECT_EQ(live::debug_json(parse_ok("1.5")), "Number(1.5)");
    EXPECT_EQ(live::debug_json(parse_ok("-1.5")), "Number(-1.5)");
    EXPECT_EQ(live::debug_json(parse_ok("0.1")), "Number(0.1)");
    // These are the largest unsigned and the smallest signed 64-bit integers. They have to be kept
    // as integers, since a double could not hold the first one exactly.
    EXPECT_EQ(live::debug_json(parse_ok("18446744073709551615")), "Number(18446744073709551615)");
    EXPECT_EQ(live::debug_json(parse_ok("-9223372036854775808")), "Number(-9223372036854775808)");
    EXPECT_EQ(live::debug_json(Json(3u)), "Number(3)");
    // The sum is not exactly 0.3 in binary, and the output must show enough digits to read the
    // same double back. The plain 0.1 above must not grow extra digits.
    EXPECT_EQ(live::debug_json(Json(0.1 + 0.2)), "Number(0.30000000000000004)");
}

TEST(DebugJson, Strings) {
    EXPECT_EQ(live::debug_json(parse_ok(R"("text")")), R"(String("text"))");
    EXPECT_EQ(live::debug_json(parse_ok(R"("")")), R"(String(""))");
    EXPECT_EQ(live::debug_json(parse_ok(R"("a\"b\\c\nd\te\u0000f\u001b")")),
              R"(String("a\"b\\c\nd\te\0f\u{1b}"))");
}

TEST(DebugJson, ArraysAndObjects) {
    EXPECT_EQ(live::debug_json(parse_ok("[]")), "Array []");
    EXPECT_EQ(live::debug_json(parse_ok("{}")), "Object {}");
    EXPECT_EQ(live::debug_json(parse_ok("[1, null]")), "Array [Number(1), Null]");
    EXPECT_EQ(live::debug_json(parse_ok(R"({"a": 1, "b": "x"})")), R"(Object {"a": Number(1), "b": String("x")})");
    // Keys go through the same escaping as string values.
    EXPECT_EQ(live::debug_json(parse_ok(R"({"a\"q": true, "new\nline": false})")),
              R"(Object {"a\"q": Bool(true), "new\nline": Bool(false)})");
}

TEST(DebugJson, NestedReply) {
    // Covers arrays within objects and the reverse, with empty containers inside. The line breaks
    // and indentation of the input leave no trace in the debug form, which is one line.
    const Json reply = parse_ok(R"({
  "kind": "pick",
  "options": [
    {"label": "doyle", "description": "3 hours ago"},
    {"label": "todlando", "description": "1 day ago", "extra": [[], {}]}
  ],
  "meta": {"count": 2, "ok": true, "none": null, "ratio": 0.5}
})");
    EXPECT_EQ(live::debug_json(reply),
              R"(Object {"kind": String("pick"), "options": Array [Object {"label": String("doyle"), )"
              R"("description": String("3 hours ago")}, Object {"label": String("todlando"), )"
              R"("description": String("1 day ago"), "extra": Array [Array [], Object {}]}], )"
              R"("meta": Object {"count": Number(2), "ok": Bool(true), "none": Null, "ratio": Number(0.5)}})");
}

TEST(DebugJson, KeyOrderKept) {
    // Members appear in the order read. nlohmann's default object type sorts its keys and would
    // give a, m, z here, so `live::Json` has to be a type that keeps the order.
    EXPECT_EQ(live::debug_json(parse_ok(R"({"z": 1, "a": 2, "m": 3})")),
              R"(Object {"z": Number(1), "a": Number(2), "m": Number(3)})");
    EXPECT_EQ(live::debug_json(parse_ok(R"({"error": "bad id", "kind": "resolve"})")),
              R"(Object {"error": String("bad id"), "kind": String("resolve")})");
}

// ---------------------------------------------------------------- depth

std::string nested(std::size_t levels, std::string_view inner = "") {
    // Even levels open an array and odd levels an object with the key "k". For example, nested(3)
    // gives [{"k":[0]}], with 0 as the innermost value when none is passed.
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += (i % 2 == 0) ? "[" : "{\"k\":";
    text += inner.empty() ? "0" : std::string(inner);
    // Closes the levels from the inside out. The test with the decrement inside it lets the
    // unsigned index run down to 0 without wrapping round.
    for (std::size_t i = levels; i-- > 0;)
        text += (i % 2 == 0) ? "]" : "}";
    return text;
}

// The limit is inclusive: 512 levels are accepted, and the next test shows that 513 are not.
TEST(JsonDepth, FiveHundredTwelveLevelsParseAndShow) {
    const Json value = parse_ok(nested(512));
    const std::string shown = live::debug_json(value);
    EXPECT_TRUE(shown.starts_with("Array [Object {\"k\": Array [")) << shown.substr(0, 80);
    EXPECT_NE(shown.find("Number(0)"), std::string::npos);
}

TEST(JsonDepth, DeeperRepliesFailWithTheirOwnMessage) {
    struct Case {
        std::string text;
        std::size_t line;
        std::size_t column;
    };
    // This text never closes its brackets. The depth error must be reported at bracket 513, before
    // the parser could complain about the missing end.
    const std::string deep(100000, '[');
    const Case cases[] = {
        {nested(513), 1, 257 * 1 + 256 * 5}, // the 513th bracket: 257 '[' and 256 '{"k":'
        {deep, 1, 513},                      // a reply that is nothing but brackets
        {deep + std::string(100000, ']'), 1, 513},
        {"\n  " + std::string(600, '['), 2, 1 + 2 + 512 - 1 + 1},
    };
    for (const auto& c : cases) {
        const JsonError error = parse_err(c.text);
        EXPECT_EQ(error.description, "nesting deeper than 512 levels");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
    }
    EXPECT_EQ(parse_err(deep).message(), "nesting deeper than 512 levels at line 1 column 513");
}

TEST(JsonDepth, BracketsInsideStringsDoNotCount) {
    const std::string brackets(2000, '[');
    // The second string puts an escaped quote before its brackets. A depth count that took this
    // quote for the end of the string would count 2000 levels here.
    const Json value = parse_ok("[\"" + brackets + "\", \"\\\"" + brackets + "\"]");
    EXPECT_EQ(value.size(), 2u);
    // The level beyond the limit is found after a string full of brackets.
    const JsonError error = parse_err("[\"" + brackets + "\"," + std::string(600, '['));
    // The outer bracket is level 1, so the 512th of the later brackets opens level 513. The text
    // before them is 2004 characters long, which makes the expected column 2516.
    EXPECT_EQ(error.column, 2 + brackets.size() + 2 + 511 + 1);
}

TEST(JsonDepth, AnEarlierSyntaxErrorIsReportedFirst) {
    // The syntax error lies at column 4, well before the depth limit is passed, so the error that
    // comes first in the text wins.
    const JsonError error = parse_err("[1,]" + std::string(1000, '['));
    EXPECT_EQ(error.description,
              "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal");
}

TEST(DebugJson, DeepValuesBuiltInMemoryShowWithoutRecursion) {
    Json value = Json::array();
    // Each round wraps the value in one more array, which gives 100001 arrays with the innermost
    // empty. Moving, not copying, keeps a round from duplicating everything built so far.
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    const std::string shown = live::debug_json(value);
    // Every array adds "Array [" and "]", eight characters in all, so the text is 800008
    // characters long. A printer that called itself once per level could run out of stack at this
    // depth.
    EXPECT_EQ(shown.size(), 100001 * std::string_view("Array []").size());
    EXPECT_TRUE(shown.starts_with("Array [Array [Array ["));
    EXPECT_TRUE(shown.ends_with("Array []" + std::string(100000, ']')));
}

// ---------------------------------------------------------------- json_member

TEST(JsonMember, Lookup) {
    const Json reply = parse_ok(R"({"kind": "auto", "id": "doyle", "n": null, "options": [{"label": "x"}]})");
    EXPECT_EQ(live::json_member(reply, "kind"), "auto");
    EXPECT_EQ(live::json_member(reply, "id"), Json("doyle"));
    // A member that holds null and a member that is missing give the same answer, so callers
    // cannot tell them apart through this lookup.
    EXPECT_TRUE(live::json_member(reply, "n").is_null());
    EXPECT_TRUE(live::json_member(reply, "missing").is_null());
    EXPECT_EQ(live::debug_json(live::json_member(reply, "missing")), "Null");
    EXPECT_TRUE(live::json_member(reply, "Kind").is_null()); // case-sensitive
    const Json& options = live::json_member(reply, "options");
    // Fatal, because `at(0)` below would throw if this were not an array with an element.
    ASSERT_TRUE(options.is_array());
    EXPECT_EQ(live::json_member(options.at(0), "label"), "x");
    // Not an object: always null.
    EXPECT_TRUE(live::json_member(options, "label").is_null());
    EXPECT_TRUE(live::json_member(Json("kind"), "kind").is_null());
    EXPECT_TRUE(live::json_member(Json(), "kind").is_null());
    EXPECT_TRUE(live::json_member(Json(3), "kind").is_null());
    // Chained lookups through missing members stay null.
    EXPECT_TRUE(live::json_member(live::json_member(reply, "missing"), "deeper").is_null());
}

TEST(JsonMember, TextComparisonOnlyForStrings) {
    // The string "3" equals the text "3", but the number 3 does not: no value is converted for the
    // comparison. A missing member is null and so differs even from the empty text.
    const Json reply = parse_ok(R"({"s": "3", "n": 3, "b": true})");
    EXPECT_TRUE(live::json_member(reply, "s") == "3");
    EXPECT_FALSE(live::json_member(reply, "n") == "3");
    EXPECT_FALSE(live::json_member(reply, "b") == "true");
    EXPECT_FALSE(live::json_member(reply, "missing") == "");
}

} // namespace

}  // namespace json_reply_test
