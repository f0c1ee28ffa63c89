// The difference notes' own rules beyond the end-to-end table: the line diff
// is a true edit script, and its bounds keep the notes short for any output.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/fixture/difference_notes.h"

namespace difference_notes_test {
namespace {

using live::difference_notes;
using live::DifferenceLimits;

// The line-diff block of some notes, one entry per line.
std::vector<std::string> diff_block(const std::string& notes) {
    const std::string head = "note: line diff (- expected, + actual):\n";
    const std::size_t at = notes.find(head);
    std::vector<std::string> lines;
    if (at == std::string::npos) return lines;
    std::size_t from = at + head.size();
    while (from < notes.size()) {
        const std::size_t end = notes.find('\n', from);
        lines.push_back(notes.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// The visible form of each line of `bytes`, line breaks included.
std::vector<std::string> visible_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', from), bytes.size() - 1) + 1;
        lines.push_back(live::visible_bytes(bytes.substr(from, end - from)));
        from = end;
    }
    return lines;
}

TEST(DifferenceNotes, EqualSidesGiveNoNotes) {
    EXPECT_EQ(difference_notes("", ""), "");
    EXPECT_EQ(difference_notes("a\nb\n", "a\nb\n"), "");
}

// With no bound, the unchanged and removed lines are the expected side and
// the unchanged and added lines the actual side, in order: a true edit script.
TEST(DifferenceNotes, TheLineDiffRebuildsBothSides) {
    DifferenceLimits unbounded;
    unbounded.context_lines = 1u << 30;
    unbounded.shown_lines = 1u << 30;
    std::mt19937 random(20261216);
    const std::vector<std::string> pieces = {"a\n", "b\n", "c\r\n", "\n", "d", "\xff\n", std::string("\0\n", 2)};
    for (int round = 0; round < 300; ++round) {
        std::string expected, actual;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const std::string& piece = pieces[random() % pieces.size()];
            if (random() % 4 != 0) expected += piece;
            if (random() % 4 != 0) actual += piece;
        }
        const std::string notes = difference_notes(expected, actual, unbounded);
        if (expected == actual) continue;
        SCOPED_TRACE(notes);
        std::vector<std::string> old_side, new_side;
        for (const std::string& line : diff_block(notes)) {
            ASSERT_GE(line.size(), 4u);
            const std::string text = line.substr(4);
            if (line[2] != '+') old_side.push_back(text);
            if (line[2] != '-') new_side.push_back(text);
        }
        EXPECT_EQ(old_side, visible_lines(expected));
        EXPECT_EQ(new_side, visible_lines(actual));
    }
}

TEST(DifferenceNotes, ManyChangesAreCutAfterTheShownLinesAndCounted) {
    std::string expected, actual;
    for (int i = 0; i < 100; ++i) {
        expected += "same " + std::to_string(i) + "\n";
        actual += "else " + std::to_string(i) + "\n";
    }
    DifferenceLimits limits;
    limits.shown_lines = 4;
    const auto block = diff_block(difference_notes(expected, actual, limits));
    EXPECT_EQ(block, (std::vector<std::string>{"  - same 0\\n", "  - same 1\\n", "  - same 2\\n",
                                                "  - same 3\\n", "  ... 196 more differing lines left out"}));
}

TEST(DifferenceNotes, ALongLineIsClippedWithItsRestCounted) {
    DifferenceLimits limits;
    limits.line_bytes = 8;
    // The cut does not split the two-byte character at bytes 7 and 8.
    const std::string notes = difference_notes("short\n", "0123456\xc3\xa9" "abcdef\n", limits);
    const auto block = diff_block(notes);
    GTEST_ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block[0], "  - short\\n");
    EXPECT_EQ(block[1], "  + 0123456\xc3\xa9... (7 more bytes)");
}

// Beyond the limit on changed lines no pairing is tried: the changed middle
// shows as removed, then added, and is still bounded.
TEST(DifferenceNotes, TooManyChangesFallBackToRemovedThenAdded) {
    DifferenceLimits limits;
    limits.max_edit_lines = 2;
    limits.shown_lines = 100;
    const auto block = diff_block(difference_notes("k\na\nb\nc\nk\n", "k\nx\nb\ny\nk\n", limits));
    EXPECT_EQ(block, (std::vector<std::string>{"    k\\n", "  - a\\n", "  - b\\n", "  - c\\n", "  + x\\n",
                                                "  + b\\n", "  + y\\n", "    k\\n"}));
}

TEST(DifferenceNotes, LineBreaksMissingAtTheEndAreCounted) {
    const std::string notes = difference_notes("a\n\r\n\n", "a\n");
    EXPECT_NE(notes.find("note: the actual side lacks 2 line breaks at the end\n"), std::string::npos);
}

TEST(DifferenceNotes, MixedLineEndingsAreCounted) {
    const std::string notes = difference_notes("a\nb\n", "a\r\nb\n");
    EXPECT_NE(notes.find("note: line endings differ: expected LF, actual mixed (1 LF, 1 CR LF)\n"),
              std::string::npos);
}

TEST(DifferenceNotes, VisibleBytesHideNothing) {
    EXPECT_EQ(live::visible_bytes(std::string("a\"\\\x01\x7f\0\xe2\x82\xac\xe2\x82", 11)),
              "a\\\"\\\\\\x01\\x7f\\0\xe2\x82\xac\\xe2\\x82");
}

} // namespace

}  // namespace difference_notes_test
