// The HTML page's text pieces: durations people read, and bytes made inert.
#include "runner/text/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace html_text_test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(ReadableDuration, MillisecondsBelowOneSecondThenSecondsWithTwoDecimals) {
    const struct {
        std::chrono::nanoseconds duration;
        const char* text;
    } rows[] = {
        {0ns, "0 ms"},           {499'999ns, "0 ms"},       {500'000ns, "1 ms"},
        {667ms, "667 ms"},       {999'499'999ns, "999 ms"}, {999'500'000ns, "1.00 s"},
        {1s, "1.00 s"},          {5470ms, "5.47 s"},        {5'474'999'999ns, "5.47 s"},
        {5'475'000'000ns, "5.48 s"}, {61s, "61.00 s"},      {-5ms, "0 ms"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runner::readable_duration(row.duration), row.text) << row.duration.count();
}

TEST(HtmlText, MarkupAndControlsBecomeVisibleText) {
    EXPECT_EQ(runner::html_text("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(runner::html_text("a\0b\r\n\tc\x1b\x7f"s),
              "a<span class=\"ctl\">\\x00</span>b<span class=\"ctl\">\\x0d</span>\n\tc"
              "<span class=\"ctl\">\\x1b</span><span class=\"ctl\">\\x7f</span>");
    EXPECT_EQ(runner::html_text("bad \xff\xfe, ok \xc3\xa9"), "bad \xef\xbf\xbd\xef\xbf\xbd, ok \xc3\xa9");
}

// A hostile tool must not reorder or hide the page's text: each bidirectional
// control and invisible format character shows as its code point.
TEST(HtmlText, BidirectionalAndInvisibleFormatCharactersBecomeVisible) {
    const struct {
        std::string bytes;
        std::string shown;
    } rows[] = {
        {"\u202a", "\\u{202a}"}, {"\u202e", "\\u{202e}"}, {"\u2066", "\\u{2066}"},
        {"\u2069", "\\u{2069}"}, {"\u200e", "\\u{200e}"}, {"\u200f", "\\u{200f}"},
        {"\u061c", "\\u{61c}"},  {"\u200b", "\\u{200b}"}, {"\u2060", "\\u{2060}"},
        {"\ufeff", "\\u{feff}"}, {"\u00ad", "\\u{ad}"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runner::html_text("ok " + row.bytes + "cba"),
                  "ok <span class=\"ctl\">" + row.shown + "</span>cba")
            << row.shown;
    // Joiners, other scripts and the characters just beside the ranges stay as they are.
    for (const std::string kept : {"\u200c", "\u200d", "\u2065", "\u2070", "\U0001F600", "\u05d0"})
        EXPECT_EQ(runner::html_text(kept), kept);
}

} // namespace

}  // namespace html_text_test
