// The two terminal objects: colours from a terminal description, and the
// console's text attributes (with its colour map as plain functions).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/terminals/capability_terminal.h"
#include "runner/terminals/console_terminal.h"
#include "runner/reports/report.h"
#include "runner/terminals/terminfo_database.h"

namespace terminal_test {
namespace {

// Records written bytes and, in one log, flushes and attribute changes in
// the order they happen.
struct Recording {
    std::string written;   // everything written
    std::string delivered; // what had been flushed
    std::vector<std::string> log;
};

// The terminal under test owns this object, but the Recording stays with the test. The Recording
// must be declared before the terminal so that it outlives the reference held here.
class RecordingOutput final : public runner::ByteOutput {
public:
    explicit RecordingOutput(Recording& recording) : recording_(recording) {}
    void write(std::string_view bytes) override { recording_.written += bytes; }
    void flush() override {
        // A snapshot of everything written so far, not just the part since the last flush.
        recording_.delivered = recording_.written;
        recording_.log.push_back("flush");
    }

private:
    Recording& recording_;
};

// An eight-colour style description whose colour count can be varied. Leaving out setab gives a
// terminal that can set only the foreground.
runner::TerminalDescription description_with(std::int32_t colours, bool with_setab = true) {
    runner::TerminalDescription description;
    description.names = {"test"};
    description.numbers["colors"] = colours;
    // Three ranges: below 8 gives 3n, 8 to 15 gives 9 followed by n - 8, and the rest 38;5;n.
    // Colour 12 fails the first test, passes the second and becomes ESC[94m.
    description.strings["setaf"] =
        "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    if (with_setab)
        description.strings["setab"] = "\x1b[4%p1%dm";
    description.strings["sgr0"] = "\x1b(B\x1b[m";
    return description;
}

TEST(CapabilityTerminal, BuiltInMinttyColours) {
    Recording recording;
    runner::CapabilityTerminal terminal(runner::builtin_mintty_description(),
                                        std::make_unique<RecordingOutput>(recording));
    EXPECT_TRUE(terminal.set_foreground(runner::red));
    EXPECT_TRUE(terminal.set_foreground(runner::green));
    EXPECT_TRUE(terminal.set_foreground(runner::yellow));
    EXPECT_TRUE(terminal.reset());
    // The sequences are compared as one string, so an extra or missing byte between the calls
    // would show as well.
    EXPECT_EQ(recording.written, "\x1b[31m\x1b[32m\x1b[33m\x1b[0m");
}

// A colour from 8 to 15 that the terminal lacks is lowered by 8 and then checked against the count
// again. A colour that is still not below the count is refused. With 2 colours, 9 becomes 1 and is
// applied, while 3 has nothing to fall back to.
TEST(CapabilityTerminal, ColourNumbersAgainstTheColourCount) {
    struct Row {
        std::int32_t colours;
        int colour;
        bool applied;
        const char* written;
    };
    const std::vector<Row> table = {
        {8, 1, true, "\x1b[31m"},
        {8, 7, true, "\x1b[37m"},
        {8, 9, true, "\x1b[31m"},   // bright red falls back to red
        {8, 15, true, "\x1b[37m"},
        {16, 9, true, "\x1b[91m"},  // the terminal has bright colours
        {256, 12, true, "\x1b[94m"},
        {0, 1, false, ""},
        {2, 3, false, ""},          // colour beyond the count
        {2, 9, true, "\x1b[31m"},   // 9 - 8 = 1 is below 2
        {8, 16, false, ""},
        {8, -1, false, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.colours) + " colours, colour " + std::to_string(row.colour));
        Recording recording;
        runner::CapabilityTerminal terminal(description_with(row.colours),
                                            std::make_unique<RecordingOutput>(recording));
        EXPECT_EQ(terminal.set_foreground(row.colour), row.applied);
        // A refused colour must leave the output untouched as well as return false.
        EXPECT_EQ(recording.written, row.written);
    }
    // Without setab the colour count is 0, so nothing is coloured.
    Recording recording;
    runner::CapabilityTerminal terminal(description_with(8, false),
                                        std::make_unique<RecordingOutput>(recording));
    EXPECT_FALSE(terminal.set_foreground(runner::red));
    EXPECT_EQ(recording.written, "");
}

// Each capability has a different string in the rows where several are present, so the written
// bytes show which one was chosen.
TEST(CapabilityTerminal, ResetUsesTheFirstOfSgr0SgrAndOp) {
    struct Row {
        std::vector<std::pair<std::string, std::string>> strings;
        bool wrote;
        const char* written;
    };
    // In the second row sgr is expanded with its first parameter zero, so the conditional drops
    // ";7" and ESC[0m remains. With no usable string at all, reset() returns false and writes
    // nothing.
    const std::vector<Row> table = {
        {{{"sgr0", "\x1b[m"}, {"sgr", "S"}, {"op", "O"}}, true, "\x1b[m"},
        {{{"sgr", "\x1b[0%?%p1%t;7%;m"}, {"op", "O"}}, true, "\x1b[0m"},
        {{{"op", "\x1b[39;49m"}}, true, "\x1b[39;49m"},
        {{{"sgr0", "\x1b[m\x0f$<2>"}}, true, "\x1b[m\x0f"}, // delay dropped
        {{}, false, ""},
    };
    for (const auto& row : table) {
        // Only strings are filled in, with no colour count, so reset() has to work on a terminal
        // without colours too.
        runner::TerminalDescription description;
        for (const auto& [name, value] : row.strings)
            description.strings[name] = value;
        Recording recording;
        runner::CapabilityTerminal terminal(description, std::make_unique<RecordingOutput>(recording));
        EXPECT_EQ(terminal.reset(), row.wrote);
        EXPECT_EQ(recording.written, row.written);
    }
}

TEST(CapabilityTerminal, ExpansionErrorsBecomeOutputErrors) {
    runner::TerminalDescription description = description_with(8);
    // %+ takes two values from the stack, but nothing has been pushed, so the expansion must fail.
    description.strings["setaf"] = "\x1b[3%+m";
    Recording recording;
    runner::CapabilityTerminal terminal(description, std::make_unique<RecordingOutput>(recording));
    try {
        terminal.set_foreground(runner::red);
        FAIL() << "no error";
    } catch (const runner::OutputError& error) {
        EXPECT_NE(std::string(error.what()).find("stack underflow"), std::string::npos) << error.what();
    }
}

// The console keeps red in bit 4 and blue in bit 1, the reverse of the colour numbers, so the
// mapping swaps those two bits and leaves green (2) and bright (8) alone. Colour 11 is 8+2+1 and
// becomes 8+2+4 = 14. The swap undoes itself, which is why one table serves both directions.
TEST(ConsoleColourMap, ColourNumbersToAttributeBitsAndBack) {
    const std::vector<std::pair<int, std::uint16_t>> table = {
        {0, 0},  {1, 4},  {2, 2},  {3, 6},  {4, 1},  {5, 5},  {6, 3},  {7, 7},
        {8, 8},  {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15},
    };
    for (const auto& [colour, bits] : table) {
        SCOPED_TRACE(colour);
        EXPECT_EQ(runner::console_colour_bits(colour), bits);
        EXPECT_EQ(runner::console_colour_number(bits), colour);
    }
    // The foreground takes the low four bits and the background the next four. Yellow on blue is 6
    // and 1, giving 0x16; colour 15 on colour 9 is 0xF and 0xC, giving 0xCF.
    EXPECT_EQ(runner::console_attributes(runner::red, runner::black), 0x04);
    EXPECT_EQ(runner::console_attributes(runner::yellow, runner::blue), 0x16);
    EXPECT_EQ(runner::console_attributes(15, 9), 0xCF);
}

TEST(ConsoleColourMap, DefaultsFromTheAttributesReadAtCreation) {
    // The low digit 0xE maps back to colour 11, and the high digit 1 maps back to blue.
    auto colours = runner::console_colours_of(std::uint16_t{0x1E}); // bright yellow on blue
    EXPECT_EQ(colours.foreground, 11);
    EXPECT_EQ(colours.background, runner::blue);
    colours = runner::console_colours_of(std::uint16_t{0x0807}); // high bits ignored
    EXPECT_EQ(colours.foreground, runner::white);
    EXPECT_EQ(colours.background, runner::black);
    colours = runner::console_colours_of(std::nullopt);
    EXPECT_EQ(colours.foreground, runner::white);
    EXPECT_EQ(colours.background, runner::black);
}

// Console attributes apply to text as it reaches the console, so text still buffered at a change
// would come out in the new colour. Each change must therefore be preceded by a flush.
TEST(ConsoleTerminal, FlushesBeforeEveryAttributeChange) {
    Recording recording;
    runner::ConsoleAttributeAccess access{
        [] { return std::optional<std::uint16_t>(0x17); }, // white on blue
        [&](std::uint16_t attributes) { recording.log.push_back("set " + std::to_string(attributes)); }};
    runner::ConsoleTerminal terminal(std::make_unique<RecordingOutput>(recording), access);
    terminal.write("before ");
    EXPECT_TRUE(terminal.set_foreground(runner::red));
    EXPECT_EQ(recording.delivered, "before ");
    terminal.write("ok");
    EXPECT_TRUE(terminal.reset());
    EXPECT_EQ(recording.delivered, "before ok");
    // Red is bit 4 and the blue background from creation is kept, so the first change is 0x14 =
    // 20. The reset goes back to the 0x17 read at creation, which is 23.
    EXPECT_EQ(recording.log, (std::vector<std::string>{"flush", "set 20", "flush", "set 23"}));
    // The colour numbers end at 15.
    EXPECT_FALSE(terminal.set_foreground(16));
}

// With nothing to read, the defaults are white on black: green gives 2 and the reset gives 7.
TEST(ConsoleTerminal, UnreadableConsoleMeansWhiteOnBlack) {
    Recording recording;
    runner::ConsoleAttributeAccess access{
        [] { return std::optional<std::uint16_t>(); },
        [&](std::uint16_t attributes) { recording.log.push_back("set " + std::to_string(attributes)); }};
    runner::ConsoleTerminal terminal(std::make_unique<RecordingOutput>(recording), access);
    terminal.set_foreground(runner::green);
    terminal.reset();
    EXPECT_EQ(recording.log, (std::vector<std::string>{"flush", "set 2", "flush", "set 7"}));
    // Colours travel through the attribute calls alone, so no escape bytes may appear in the
    // output.
    EXPECT_EQ(recording.written, "");
}

} // namespace

}  // namespace terminal_test
