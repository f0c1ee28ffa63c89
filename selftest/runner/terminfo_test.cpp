// The terminal capability database: the parameterized-string expander
// against hand-worked expansions, the compiled-file reader against files
// built byte by byte, and the search for a terminal's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/terminals/terminfo_database.h"
#include "runner/terminals/terminfo_expand.h"
#include "selftest/runner/terminfo_support.h"

namespace terminfo_test {
namespace {

using runner::expand_terminfo;
using runner::TerminfoValue;
using selftest::TempDir;

// ---- expander: hand-worked expansions ------------------------------------

struct Expansion {
    // The literal ends at its first NUL byte, so a row cannot hold a capability with an embedded
    // NUL.
    const char* capability;
    // Element 0 is what %p1 pushes. Each value is a 32-bit integer or a string, and the kind
    // matters: %d takes the one and %s the other.
    std::vector<TerminfoValue> parameters;
    const char* expected;
};

// Wraps each int as a std::int32_t so that the value holds its integer kind. Characters work too:
// 'A' and 'z' arrive as 65 and 122, which %c turns back into "Az".
std::vector<TerminfoValue> numbers(std::initializer_list<int> values) {
    std::vector<TerminfoValue> parameters;
    for (int value : values)
        parameters.emplace_back(std::int32_t{value});
    return parameters;
}

// Each row is expanded without a statics object, so rows are independent of one another and may be
// added or reordered freely.
TEST(TerminfoExpand, WorkedExamples) {
    // A chain is worked through like this: for 12, the test 12 < 8 fails, so the first %e part
    // runs; 12 < 16 holds, so it prints 9 and then 12 - 8 = 4, giving "94". In a format the
    // precision applies before the width: -5 under %5.3d becomes "-005" and is then padded to "
    // -005". Division truncates toward zero, and dividing by 0 gives 0 instead of an error.
    const std::vector<Expansion> table = {
        // plain text, %% and %c / %s
        {"\x1b[m", {}, "\x1b[m"},
        {"100%%", {}, "100%"},
        {"%p1%c%p2%c", numbers({'A', 'z'}), "Az"},
        {"<%p1%s>", {std::string("word")}, "<word>"},
        // parameters: missing ones are 0; %i adds one to the first two only
        {"\x1b[3%p1%dm", numbers({5}), "\x1b[35m"},
        {"%p2%d", numbers({7}), "0"},
        {"\x1b[%i%p1%d;%p2%dH", numbers({4, 9}), "\x1b[5;10H"},
        {"%i%p3%d", numbers({1, 2, 3}), "3"},
        // constants
        {"%{42}%d", {}, "42"},
        {"%'A'%d", {}, "65"},
        {"%'%'%c", {}, "%"},
        // arithmetic; the second operand is the one on top of the stack
        {"%p1%p2%+%d", numbers({7, 3}), "10"},
        {"%p1%p2%-%d", numbers({7, 3}), "4"},
        {"%p1%p2%*%d", numbers({7, 3}), "21"},
        {"%p1%p2%/%d", numbers({7, 3}), "2"},
        {"%p1%p2%m%d", numbers({7, 3}), "1"},
        {"%p1%p2%/%d", numbers({-7, 2}), "-3"},
        {"%p1%{0}%/%d", numbers({7}), "0"},
        {"%p1%{0}%m%d", numbers({7}), "0"},
        // bit and logical operators, comparisons
        {"%p1%p2%&%d", numbers({12, 10}), "8"},
        {"%p1%p2%|%d", numbers({12, 10}), "14"},
        {"%p1%p2%^%d", numbers({12, 10}), "6"},
        {"%p1%~%d", numbers({0}), "-1"},
        {"%p1%!%d%p2%!%d", numbers({0, 5}), "10"},
        {"%p1%p2%A%d%p1%p3%A%d", numbers({1, 2, 0}), "10"},
        {"%p1%p2%O%d%p3%p3%O%d", numbers({0, 2, 0}), "10"},
        {"%p1%p2%=%d%p1%p1%=%d", numbers({1, 2}), "01"},
        {"%p1%p2%<%d%p1%p2%>%d", numbers({1, 2}), "10"},
        {"%p1%l%d", {std::string("hello")}, "5"},
        // printf formats: width, precision, flags (':' lets '-' and '+' be flags)
        {"%p1%3d|", numbers({5}), "  5|"},
        {"%p1%:-3d|", numbers({5}), "5  |"},
        {"%p1%03d", numbers({5}), "005"},
        {"%p1%.3d", numbers({5}), "005"},
        {"%p1%5.3d", numbers({-5}), " -005"},
        {"%p1%:+d", numbers({5}), "+5"},
        {"%p1%:+d", numbers({-5}), "-5"},
        {"%p1% d", numbers({5}), " 5"},
        {"%p1%o", numbers({8}), "10"},
        {"%p1%#o", numbers({8}), "010"},
        {"%p1%#o", numbers({0}), "0"},
        {"%p1%x%p2%X", numbers({255, 255}), "ffFF"},
        {"%p1%#x %p2%#X", numbers({255, 255}), "0xff 0XFF"},
        {"%p1%#x", numbers({0}), "0"},
        {"%p1%x", numbers({-1}), "ffffffff"},
        {"%p1%.0d|", numbers({0}), "|"},
        {"%p1%:-6s|", {std::string("ab")}, "ab    |"},
        {"%p1%6s|", {std::string("ab")}, "    ab|"},
        {"%p1%.2s", {std::string("abcdef")}, "ab"},
        {"%p1%:-8.3x|", numbers({10}), "00a     |"},
        // conditionals, nested, with else-if chains
        {"%?%p1%t yes%e no%;", numbers({1}), " yes"},
        {"%?%p1%t yes%e no%;", numbers({0}), " no"},
        {"%?%p1%t yes%;.", numbers({0}), "."},
        {"%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;", numbers({3}), "33"},
        {"%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;", numbers({12}), "94"},
        {"%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;", numbers({200}), "38;5;200"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", numbers({1, 0}), "B"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", numbers({0, 1}), "C"},
        {"%?%p1%t%'%'%c%e%{37}%c%;!", numbers({0}), "%!"},
        // dynamic variables start at 0 and live for one expansion
        {"%p1%Pa%p2%Pb%gb%ga%-%d", numbers({3, 10}), "7"},
        {"%gz%d", {}, "0"},
        {"%p1%Pa%ga%s", {std::string("txt")}, "txt"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.capability);
        std::string actual;
        // An exception ends the whole test at this row, while a wrong result below is recorded and
        // the loop goes on. The trace names the failing capability in both cases.
        ASSERT_NO_THROW(actual = expand_terminfo(row.capability, row.parameters));
        EXPECT_EQ(actual, row.expected);
    }
}

// The calls build on each other through the shared statics object, so their order matters: A reads
// 0 while unset, is then stored as 41, and 41 + 1 gives the 42 of the third call.
TEST(TerminfoExpand, StaticVariablesPersistForOneTerminal) {
    runner::TerminfoStaticVariables statics;
    EXPECT_EQ(expand_terminfo("%gA%d", {}, statics), "0");
    // Storing pops the value and prints nothing, hence the empty result.
    EXPECT_EQ(expand_terminfo("%p1%PA", numbers({41}), statics), "");
    EXPECT_EQ(expand_terminfo("%gA%{1}%+%d", {}, statics), "42");
    // A dynamic variable set in one expansion is gone in the next.
    EXPECT_EQ(expand_terminfo("%{9}%Pq", {}, statics), "");
    // The same statics object is passed, yet q reads 0: the case of the letter decides, with
    // capitals kept in the statics and small letters dropped after the expansion.
    EXPECT_EQ(expand_terminfo("%gq%d", {}, statics), "0");
    // Fresh statics for another terminal.
    EXPECT_EQ(expand_terminfo("%gA%d", {}), "0");
}

// Every row must throw the expander's own error type; returning a partial expansion or throwing
// another type fails the row.
TEST(TerminfoExpand, MalformedStringsAndBadStacksAreErrors) {
    const std::vector<std::pair<const char*, std::vector<TerminfoValue>>> table = {
        {"%d", {}},                          // nothing pushed: underflow
        {"%p1%+%d", numbers({1})},           // one operand short
        {"%t", {}},                          // %t with an empty stack
        {"%c", {}},
        {"%l", {}},
        {"%p1%d", {std::string("text")}},    // a string where a number is needed
        {"%p1%s", numbers({3})},             // a number where a string is needed
        {"%p1%l", numbers({3})},
        {"%p1%p2%+", {std::string("a"), std::int32_t{1}}},
        {"%p0", {}},                          // parameters are 1 to 9
        {"%pa", {}},
        {"%P1", numbers({1})},                // variable names are letters
        {"%g!", {}},
        {"%{12", {}},                         // unterminated constant
        {"%{}", {}},
        {"%{1a}", {}},
        {"%'a", {}},                          // unterminated character constant
        {"%'ab'", {}},
        {"%z", {}},                           // no such operation
        {"%-5d", numbers({1})},               // '-' is an operator without ':'
        {"%3c", numbers({65})},               // formats apply to d o x X s only
        {"%5", numbers({1})},
        {"abc%", {}},                          // ends inside a % sequence
        {"%p", {}},
        {"%99999d", numbers({1})},             // absurd width
    };
    for (const auto& [capability, parameters] : table) {
        SCOPED_TRACE(capability);
        EXPECT_THROW(expand_terminfo(capability, parameters), runner::TerminfoExpandError);
    }
    // The string "x" uses no parameter, so it is the count alone that is refused: ten values are
    // one more than %p1 to %p9 can name.
    std::vector<TerminfoValue> ten(10, TerminfoValue(std::int32_t{0}));
    EXPECT_THROW(expand_terminfo("x", ten), runner::TerminfoExpandError);
}

TEST(TerminfoExpand, ErrorMessagesSayWhatWentWrong) {
    try {
        // %p1 pushes one value and %+ needs two, so taking the second operand finds the stack
        // empty.
        expand_terminfo("%p1%+", numbers({1}));
        FAIL() << "no error";
    } catch (const runner::TerminfoExpandError& error) {
        // Looks for a part of the message, so the wording around "stack underflow" can change
        // without breaking the test.
        EXPECT_NE(std::string(error.what()).find("stack underflow"), std::string::npos) << error.what();
    }
}

TEST(TerminfoExpand, DelayMarkersAreDropped) {
    EXPECT_EQ(runner::remove_delays("\x1b[m\x0f$<2>"), "\x1b[m\x0f");
    // Covers the forms a marker can take: a fraction, the suffixes * and /, and both together. The
    // text on either side is joined with no gap.
    EXPECT_EQ(runner::remove_delays("a$<1.5*/>b$<20/>c$<3*>d"), "abcd");
    // Not delay markers: kept as they are.
    EXPECT_EQ(runner::remove_delays("$<>$<x>$5$<2"), "$<>$<x>$5$<2");
}

// ---- the compiled-file reader ---------------------------------------------

// Builds a compiled description byte by byte, as the file format lays it out.
class FileBuilder {
public:
    // The magic number also sets the width of the numbers section: 0x021E gives 32-bit numbers,
    // and any other value gives 16-bit ones.
    explicit FileBuilder(int magic) : magic_(magic) {}

    // The names are separated by '|'. The closing NUL is not stored here, because bytes() adds it
    // and counts it.
    std::string names = "tiny|tiny test terminal";
    // One byte per capability, placed by its index; 1 means present.
    std::vector<std::uint8_t> booleans;
    // Placed by index, with -1 for an absent capability. Values are kept in 32 bits here and cut
    // to their low 16 when the magic asks for the narrow format.
    std::vector<std::int32_t> numbers;
    // Byte positions in `table`, placed by index; -1 marks an absent string and -2 a cancelled
    // one.
    std::vector<std::int16_t> offsets;
    std::string table;
    std::string extended; // raw bytes after the standard part

    // Sets string `index` to `value`, filling earlier slots as absent.
    void string_at(std::size_t index, const std::string& value) {
        // Grows but does not shrink, so strings can be set in any order. Setting index 39 after
        // index 1 makes 40 slots, with 2 to 38 holding -1.
        if (offsets.size() <= index)
            offsets.resize(index + 1, -1);
        // The offset has to be taken before the value is appended, since it is the table's present
        // end. In colour_file, bel lands at 0 and takes 2 bytes with its NUL, so sgr0 starts at 2
        // and setaf at 6.
        offsets[index] = static_cast<std::int16_t>(table.size());
        table += value;
        table += '\0';
    }

    // Lays out a 12-byte header of six 16-bit fields, then names, booleans, numbers, offsets and
    // string table. The header counts come from the fields as they stand, so a test that damages a
    // field still gets matching counts, and one that wants a wrong count must patch the bytes
    // afterwards.
    std::string bytes() const {
        std::string out;
        put16(out, magic_);
        put16(out, static_cast<int>(names.size() + 1));
        put16(out, static_cast<int>(booleans.size()));
        put16(out, static_cast<int>(numbers.size()));
        put16(out, static_cast<int>(offsets.size()));
        put16(out, static_cast<int>(table.size()));
        out += names;
        out += '\0';
        for (auto value : booleans)
            out += static_cast<char>(value);
        // Numbers start at an even offset. With the default names, 12 header bytes and 24 name
        // bytes make 36; five booleans bring it to 41, so one padding byte follows.
        if (out.size() % 2 != 0)
            out += '\0';
        for (auto value : numbers) {
            if (magic_ == 0x021E)
                put32(out, value);
            else
                put16(out, value);
        }
        for (auto value : offsets)
            put16(out, value);
        out += table;
        // The padding belongs to the extended part, so a file without one ends right after its
        // string table. The header's table size counts neither the padding nor the extended bytes.
        if (!extended.empty()) {
            if (out.size() % 2 != 0)
                out += '\0';
            out += extended;
        }
        return out;
    }

    // Writes the low 16 bits, low byte first: -1 becomes FF FF and -2 becomes FE FF. Static and
    // public so that tests can assemble extended sections with it.
    static void put16(std::string& out, int value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    }
    // Low byte first as well: 0x10000 becomes 00 00 01 00.
    static void put32(std::string& out, std::int32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>((value >> shift) & 0xFF);
    }

private:
    int magic_;
};

// Indexes of the standard capabilities used below (term(5) order).
constexpr std::size_t index_am = 1;
constexpr std::size_t index_xenl = 4;
constexpr std::size_t index_cols = 0;
// Indexes are zero-based within their own section, so a number and a string may share one.
constexpr std::size_t index_colors = 13;
constexpr std::size_t index_pairs = 14;
constexpr std::size_t index_bel = 1;
constexpr std::size_t index_sgr0 = 39;
constexpr std::size_t index_setaf = 359;
constexpr std::size_t index_setab = 360;

// The shared well-formed sample. Tests of bad input start from it and change one thing, so its
// contents are relied on well beyond the reader's first test.
FileBuilder colour_file(int magic) {
    FileBuilder file(magic);
    // Slots 1 and 4 are set, which are am and xenl; slot 0, bw, is written as 0 and must read as
    // absent.
    file.booleans = {0, 1, 0, 0, 1};
    file.numbers = {80, -1, 24};
    // Must come before the two assignments below, which write slots 13 and 14 of a list that held
    // three entries.
    file.numbers.resize(index_pairs + 1, -1);
    file.numbers[index_colors] = 8;
    // 0x10000 does not fit in 16 bits, so reading it back proves that the wide format is read at
    // full width. The narrow format gets 64 instead.
    file.numbers[index_pairs] = magic == 0x021E ? 0x10000 : 64;
    file.string_at(index_bel, "\x07");
    file.string_at(index_sgr0, "\x1b[m");
    file.string_at(index_setaf, "\x1b[3%p1%dm");
    file.string_at(index_setab, "\x1b[4%p1%dm");
    return file;
}

TEST(TerminfoReader, ReadsBothFormatsBuiltByHand) {
    for (int magic : {0x011A, 0x021E}) {
        SCOPED_TRACE(magic);
        const auto description = runner::parse_compiled_description(colour_file(magic).bytes());
        EXPECT_EQ(description.names, (std::vector<std::string>{"tiny", "tiny test terminal"}));
        EXPECT_EQ(description.booleans.count("am"), 1u);
        EXPECT_EQ(description.booleans.count("xenl"), 1u);
        EXPECT_EQ(description.booleans.count("bw"), 0u);
        EXPECT_EQ(description.numbers.at("cols"), 80);
        EXPECT_EQ(description.numbers.at("lines"), 24);
        EXPECT_EQ(description.numbers.count("it"), 0u); // -1: absent
        EXPECT_EQ(description.numbers.at("pairs"), magic == 0x021E ? 0x10000 : 64);
        EXPECT_EQ(description.colour_count(), 8);
        EXPECT_EQ(description.strings.at("bel"), "\x07");
        EXPECT_EQ(description.strings.at("sgr0"), "\x1b[m");
        EXPECT_EQ(description.strings.at("setaf"), "\x1b[3%p1%dm");
        // cr lies in a slot that string_at filled with -1 on the way to sgr0.
        EXPECT_EQ(description.strings.count("cr"), 0u);
    }
    (void)index_am;
    (void)index_xenl;
    (void)index_cols;
}

TEST(TerminfoReader, ColourCountNeedsBothColourStrings) {
    FileBuilder file = colour_file(0x011A);
    // The colors number stays 8 in the description, but colour_count() gives 0 because setab is
    // gone.
    file.offsets[index_setab] = -2; // cancelled
    const auto description = runner::parse_compiled_description(file.bytes());
    EXPECT_EQ(description.numbers.at("colors"), 8);
    EXPECT_EQ(description.colour_count(), 0);
}

TEST(TerminfoReader, ReadsTheExtendedCapabilitySection) {
    for (int magic : {0x011A, 0x021E}) {
        SCOPED_TRACE(magic);
        FileBuilder file = colour_file(magic);
        // One boolean XT, one number RGB, strings Ms (cancelled) and Se,
        // then the table: values first, the names after them.
        std::string ext;
        // Five 16-bit fields open the section: three counts, the number of table items and the
        // table's size in bytes.
        FileBuilder::put16(ext, 1);  // booleans
        FileBuilder::put16(ext, 1);  // numbers
        FileBuilder::put16(ext, 2);  // strings
        FileBuilder::put16(ext, 5);  // table items: one value and four names
        // The NUL is appended as a character because one inside the literal would end the string
        // early. The value takes 6 bytes with it.
        const std::string values = std::string("\x1b[2 q") + '\0';
        const std::string names = std::string("XT") + '\0' + "RGB" + '\0' + "Ms" + '\0' + "Se" + '\0';
        // 6 bytes of values and 13 of names make 19.
        FileBuilder::put16(ext, static_cast<int>(values.size() + names.size()));
        ext += '\x01';
        ext += '\0'; // to an even offset (the header was even)
        if (magic == 0x021E)
            FileBuilder::put32(ext, 8);
        else
            FileBuilder::put16(ext, 8);
        // The first two are the string values: Ms cancelled, Se at 0. The other four locate the
        // names in the order booleans, numbers, strings, counted from the start of the names and
        // not of the table: XT at 0, RGB at 3, Ms at 7, Se at 10. A cancelled string keeps its
        // name but has no value, so the table holds five items.
        for (int offset : {-2, 0, 0, 3, 7, 10})
            FileBuilder::put16(ext, offset);
        ext += values + names;
        file.extended = ext;
        const auto description = runner::parse_compiled_description(file.bytes());
        EXPECT_EQ(description.booleans.count("XT"), 1u);
        EXPECT_EQ(description.numbers.at("RGB"), 8);
        EXPECT_EQ(description.strings.count("Ms"), 0u);
        EXPECT_EQ(description.strings.at("Se"), "\x1b[2 q");
        // A standard string must still read correctly with the extended section behind it.
        EXPECT_EQ(description.strings.at("setaf"), "\x1b[3%p1%dm");
    }
}

TEST(TerminfoReader, RejectsMalformedFiles) {
    const std::string good = colour_file(0x011A).bytes();
    std::vector<std::pair<std::string, std::string>> table = {
        {"empty", ""},
        {"bad magic", "\x1b\x02" + good.substr(2)},
        {"truncated header", good.substr(0, 7)},
        {"truncated string table", good.substr(0, good.size() - 3)},
    };
    {
        FileBuilder file = colour_file(0x011A);
        // The sample's table is 26 bytes long, so 500 points well past its end.
        file.offsets[index_bel] = 500; // beyond the table
        table.emplace_back("offset outside the table", file.bytes());
    }
    {
        FileBuilder file = colour_file(0x011A);
        // The header's table size is computed after this, so it shrinks too and the missing NUL is
        // the one thing wrong.
        file.table.pop_back(); // last string without its NUL
        table.emplace_back("unterminated string", file.bytes());
    }
    {
        std::string bytes = good;
        // Bytes 4 and 5 hold the boolean count, after the magic and the size of the names. FF FF
        // is -1 as a signed 16-bit number.
        bytes[4] = '\xFF';
        bytes[5] = '\xFF'; // negative boolean count
        table.emplace_back("negative count", bytes);
    }
    {
        FileBuilder file = colour_file(0x011A);
        // The length is given because the literal contains NULs. Three bytes fall short of the ten
        // that an extended header takes.
        file.extended = std::string("\x01\x00\x00", 3); // cut-off extended header
        table.emplace_back("cut extended header", file.bytes());
    }
    for (const auto& [what, bytes] : table) {
        SCOPED_TRACE(what);
        EXPECT_THROW(runner::parse_compiled_description(bytes), runner::TerminfoFormatError);
    }
}

// ---- finding a terminal's file ---------------------------------------------

TEST(TerminfoSearch, DirectoriesInOrder) {
    runner::TerminfoEnvironment env;
    // The environment is a plain struct filled in here, so the result does not depend on the
    // variables of the process running the test.
    env.home = "/home/me";
    EXPECT_EQ(runner::terminfo_search_directories(env),
              (std::vector<std::filesystem::path>{"/home/me/.terminfo", "/etc/terminfo", "/lib/terminfo",
                                                  "/usr/share/terminfo", "/boot/system/data/terminfo"}));
    env.home.reset();
    env.terminfo = "/opt/ti";
    EXPECT_EQ(runner::terminfo_search_directories(env),
              (std::vector<std::filesystem::path>{"/opt/ti", "/etc/terminfo", "/lib/terminfo",
                                                  "/usr/share/terminfo", "/boot/system/data/terminfo"}));
    // TERMINFO_DIRS replaces the fixed list; an empty part is the usual directory.
    env.home = "/home/me";
    // Splits into "/a", "", "/b" and "", and both empty parts become /usr/share/terminfo, with the
    // repeat kept. The home directory is set again, yet its .terminfo is not expected, as
    // `terminfo` still holds /opt/ti.
    env.terminfo_dirs = "/a::/b:";
    EXPECT_EQ(runner::terminfo_search_directories(env),
              (std::vector<std::filesystem::path>{"/opt/ti", "/a", "/usr/share/terminfo", "/b",
                                                  "/usr/share/terminfo"}));
}

TEST(TerminfoSearch, FirstCharacterThenHexDirectoryThenNextDirectory) {
    TempDir dir;
    const auto one = dir.path() / "one";
    const auto two = dir.path() / "two";
    // 78 is the hexadecimal code of 'x', the first letter of the name looked up.
    platform::create_directories(one / "78");
    platform::create_directories(two / "x");
    platform::write_file(one / "78" / "xyz", "hex");
    platform::write_file(two / "x" / "xyz", "letter");
    // A directory that does not exist comes first, to show that the search passes over it.
    const std::vector<std::filesystem::path> dirs = {dir.path() / "missing", one, two};
    // Directory order counts before the naming form: the hex form in `one` wins over the letter
    // form in `two`.
    EXPECT_EQ(runner::find_description_file("xyz", dirs), one / "78" / "xyz");
    platform::create_directories(one / "x");
    platform::write_file(one / "x" / "xyz", "letter");
    // Within one directory the letter form wins over the hex form, which is still there.
    EXPECT_EQ(runner::find_description_file("xyz", dirs), one / "x" / "xyz");
    // A name must match in full; xyz is no answer for its prefix xy.
    EXPECT_EQ(runner::find_description_file("xy", dirs), std::nullopt);
    // Names that would leave the database are never looked up.
    platform::write_file(dir.path() / "secret", "x");
    EXPECT_EQ(runner::find_description_file("../secret", {one / "x"}), std::nullopt);
    EXPECT_EQ(runner::find_description_file("", dirs), std::nullopt);
}

TEST(TerminfoSearch, LoadingAndTheMinttyFallback) {
    TempDir dir;
    platform::create_directories(dir.path() / "t");
    platform::write_file(dir.path() / "t" / "tiny", colour_file(0x021E).bytes());
    // Thirty bytes cover the 12-byte header and 18 of the 24 name bytes, so the file is found but
    // cannot be parsed.
    platform::write_file(dir.path() / "t" / "torn", colour_file(0x011A).bytes().substr(0, 30));

    // One environment is changed step by step through the test, so each check depends on the
    // settings left by those before it.
    runner::TerminfoEnvironment env;
    // TERMINFO names one directory, so a Windows drive letter is no separator here.
    env.terminfo = platform::path_text(dir.path());
    env.term = "tiny";
    auto loaded = runner::load_terminal_description(env);
    // Asserted rather than expected, since the next line dereferences the result.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->names.front(), "tiny");

    env.term = "nosuch";
    EXPECT_FALSE(runner::load_terminal_description(env));
    // With this value a terminal that has no file gets a description named cygwin with 8 colours.
    // The check just above shows that the same lookup gives nothing without it.
    env.msyscon = "mintty.exe";
    loaded = runner::load_terminal_description(env);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->names, std::vector<std::string>{"cygwin"});
    EXPECT_EQ(loaded->colour_count(), 8);

    // A malformed file falls back the same way.
    env.term = "torn";
    loaded = runner::load_terminal_description(env);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->names, std::vector<std::string>{"cygwin"});
    env.msyscon = "other.exe";
    // The value of `msyscon` decides, not its presence. The torn file then gives an empty result,
    // and the format error does not reach the caller.
    EXPECT_FALSE(runner::load_terminal_description(env));

    // Without TERM nothing is loaded, mintty or not.
    env.term.reset();
    env.msyscon = "mintty.exe";
    EXPECT_FALSE(runner::load_terminal_description(env));
}

} // namespace

}  // namespace terminfo_test
