// The reader and the expander against the system's own terminal tools:
// files compiled by tic, and every entry of the installed database compared
// with what infocmp lists and tput prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/terminals/terminfo_database.h"
#include "runner/terminals/terminfo_expand.h"
#include "selftest/runner/terminfo_support.h"

namespace terminfo_system_test {
namespace {

using runner::expand_terminfo;
using runner::TerminfoValue;
using selftest::find_tool;
using selftest::run_shell;
using selftest::shell_quote;
using selftest::TempDir;

// Builds the parameter list for expand_terminfo in the given order, so the first value is what %p1
// refers to.
std::vector<TerminfoValue> number_params(std::initializer_list<int> values) {
    std::vector<TerminfoValue> parameters;
    for (int value : values)
        parameters.emplace_back(std::int32_t{value});
    return parameters;
}

// Files compiled by the system's own compiler, when there is one: the
// legacy format for small numbers, the extended-number one for large ones.
TEST(TerminfoReader, ReadsFilesCompiledByTic) {
    const auto tic = find_tool("tic");
    if (!tic)
        GTEST_SKIP() << "tic is not installed";
    TempDir dir;
    // The doubled backslash leaves \E for tic to turn into the escape byte, which is why the
    // checks below expect \x1b. XT, Tc and Ss are not standard names and are kept only because tic
    // is run with -x. The colour count of "big" does not fit in 16 bits, which forces the wider
    // number format.
    const std::string source =
        "small|small numbers,\n"
        "\tam, colors#8, pairs#64, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n"
        "\tXT, Tc#3, Ss=\\E[%p1%d q,\n"
        "big|large numbers,\n"
        "\tam, colors#0x1000000, pairs#0x10000, setaf=\\E[38;2;%p1%dm, setab=\\E[48m, sgr0=\\E[m,\n";
    platform::write_file(dir.path() / "src.ti", source);
    // run_shell gives nullopt when tic exits with an error, so the assertion below stops the test
    // before it reads files that were not made.
    const auto out = run_shell("'" + tic->string() + "' -x -o '" + dir.path().string() + "/db' '" +
                                   dir.path().string() + "/src.ti' 2>&1",
                               {});
    ASSERT_TRUE(out) << "tic failed";

    // Entries are stored in a subdirectory named after the first letter of the terminal's name.
    const auto small_bytes = platform::read_file(dir.path() / "db" / "s" / "small");
    // The file starts with a little-endian 16-bit magic number, here the bytes 1A 01. Checking it
    // proves that tic really chose the legacy format, so both formats are covered. The casts keep
    // a byte of 0x80 or more from being sign-extended.
    EXPECT_EQ(static_cast<unsigned char>(small_bytes[0]) | static_cast<unsigned char>(small_bytes[1]) << 8, 0x011A);
    const auto small = runner::parse_compiled_description(small_bytes);
    EXPECT_EQ(small.names.front(), "small");
    EXPECT_EQ(small.booleans.count("am"), 1u);
    EXPECT_EQ(small.colour_count(), 8);
    EXPECT_EQ(small.strings.at("setaf"), "\x1b[3%p1%dm");
    EXPECT_EQ(small.booleans.count("XT"), 1u);
    EXPECT_EQ(small.numbers.at("Tc"), 3);
    EXPECT_EQ(small.strings.at("Ss"), "\x1b[%p1%d q");

    const auto big_bytes = platform::read_file(dir.path() / "db" / "b" / "big");
    // 0x021E marks the format with 32-bit numbers.
    EXPECT_EQ(static_cast<unsigned char>(big_bytes[0]) | static_cast<unsigned char>(big_bytes[1]) << 8, 0x021E);
    const auto big = runner::parse_compiled_description(big_bytes);
    EXPECT_EQ(big.colour_count(), 0x1000000);
    EXPECT_EQ(big.numbers.at("pairs"), 0x10000);
    EXPECT_EQ(big.strings.at("sgr0"), "\x1b[m");
}

// ---- the system's database against tput ------------------------------------

struct Query {
    std::string line;     // for tput -S
    std::string expected; // what our reader and expander give
};

// Pairs each line for tput with the bytes it should print. The order matters, since the caller
// compares all the outputs as one joined string. Capabilities the entry lacks are left out,
// because expand() uses at(), which throws for a missing name.
std::vector<Query> queries_for(const runner::TerminalDescription& description) {
    std::vector<Query> queries;
    const auto expand = [&](const std::string& name, const std::vector<TerminfoValue>& parameters) {
        // Delay marks such as $<2> are instructions to tput and not text it prints, so they are
        // removed before comparing.
        return runner::remove_delays(expand_terminfo(description.strings.at(name), parameters));
    };
    // The long name is the last of the entry's names. It is expected without a newline, unlike the
    // numbers below.
    queries.push_back({"longname", description.names.back()});
    for (const char* name : {"colors", "cols", "lines"})
        if (description.numbers.count(name))
            queries.push_back({name, std::to_string(description.numbers.at(name)) + "\n"});
    for (const char* name : {"setaf", "setab"}) {
        if (!description.strings.count(name))
            continue;
        // Goes up to 15 whatever the entry's colour count, so strings that treat 8 and above
        // differently have both branches expanded.
        for (int colour = 0; colour < 16; ++colour)
            queries.push_back({std::string(name) + " " + std::to_string(colour),
                               expand(name, number_params({colour}))});
    }
    for (const char* name : {"sgr0", "op", "bold", "smso", "rev"})
        if (description.strings.count(name))
            queries.push_back({name, expand(name, {})});
    if (description.strings.count("cup"))
        queries.push_back({"cup 5 10", expand("cup", number_params({5, 10}))});
    if (description.strings.count("sgr")) {
        // Across the four sets each of the nine flags is seen both off and on, alone and in
        // mixtures.
        const std::vector<std::vector<int>> sets = {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                    {1, 0, 1, 0, 0, 1, 0, 0, 0},
                                                    {0, 1, 0, 1, 1, 0, 1, 0, 1},
                                                    {1, 1, 1, 1, 1, 1, 1, 1, 1}};
        // tput takes exactly as many parameters as the string uses.
        const std::string& sgr = description.strings.at("sgr");
        std::size_t used = 0;
        // Finds the highest parameter number mentioned, not how many mentions there are: a string
        // with %p1 and %p6 needs six parameters. The size check covers a string that ends in "%p".
        for (std::size_t at = sgr.find("%p"); at != std::string::npos; at = sgr.find("%p", at + 1))
            if (at + 2 < sgr.size() && sgr[at + 2] >= '1' && sgr[at + 2] <= '9')
                used = std::max<std::size_t>(used, static_cast<std::size_t>(sgr[at + 2] - '0'));
        for (const auto& set : sets) {
            std::string line = "sgr";
            std::vector<TerminfoValue> parameters;
            // used is at most 9, the length of each set, so the range stays inside it. With used =
            // 3 the second set gives the line "sgr 1 0 1"; with 0 the line is a bare "sgr".
            for (int value : std::vector<int>(set.begin(), set.begin() + static_cast<long>(used))) {
                line += " " + std::to_string(value);
                parameters.emplace_back(std::int32_t{value});
            }
            queries.push_back({line, expand("sgr", parameters)});
        }
    }
    return queries;
}

// Every capability name, with the numbers' values, as infocmp lists them:
// a table out of step with the file format shows up here.
void expect_same_capabilities(const std::filesystem::path& infocmp, const std::string& root,
                              const std::string& name, const runner::TerminalDescription& description) {
    // -1 puts each capability on its own line, which the parsing below relies on. -x includes the
    // non-standard names, and -A makes infocmp read from this root and not from its default place.
    const auto listing = selftest::run_tool(infocmp.string(), {"-1", "-x", "-A", root, name}, {});
    // In a helper this leaves only the helper; the calling test goes on with the same entry.
    ASSERT_TRUE(listing && listing->exit_code == 0);
    std::map<std::string, std::string> expected; // name to "#value", "=" or ""
    std::istringstream lines(listing->out);
    for (std::string line; std::getline(lines, line);) {
        // Capability lines are indented with a tab; the comment and the line of names are not.
        if (line.empty() || line[0] != '\t')
            continue;
        // The search starts after the tab, and the first delimiter ends the name. In "\tcolors#8,"
        // it is the # at position 7; a boolean ends at its comma.
        const auto end = line.find_first_of("=#,@", 1);
        ASSERT_NE(end, std::string::npos) << line;
        if (line[end] == '@')
            continue; // cancelled: the same as absent
        std::string kind;
        if (line[end] == '#') {
            // Base 0 accepts both decimal and hexadecimal, so "#0x100" and "#256" become the same
            // "#256" as the parsed number.
            const std::string text = line.substr(end + 1, line.find(',', end) - end - 1);
            kind = "#" + std::to_string(std::stol(text, nullptr, 0));
        } else if (line[end] == '=') {
            // Only the presence of a string is compared here, not its text. The text of the
            // commonly used ones is checked through tput.
            kind = "=";
        }
        expected[line.substr(1, end - 1)] = kind;
    }
    // The parsed entry in the same form, so that the two maps can be compared directly.
    std::map<std::string, std::string> actual;
    for (const auto& [capability, value] : description.booleans)
        actual[capability] = "";
    for (const auto& [capability, value] : description.numbers)
        actual[capability] = "#" + std::to_string(value);
    for (const auto& [capability, value] : description.strings)
        actual[capability] = "=";
    std::string differences;
    // Compared in both directions. A number with the wrong value is reported twice, as missing
    // with the listed value and as extra with the parsed one.
    for (const auto& [capability, kind] : expected)
        if (!actual.count(capability) || actual.at(capability) != kind)
            differences += " missing:" + capability + kind;
    for (const auto& [capability, kind] : actual)
        if (!expected.count(capability) || expected.at(capability) != kind)
            differences += " extra:" + capability + kind;
    EXPECT_EQ(differences, "");
}

TEST(TerminfoDatabase, EveryEntryWithColoursExpandsLikeTput) {
    const auto tput = find_tool("tput");
    const auto infocmp = find_tool("infocmp");
    // infocmp is optional: without it only the capability listing is left unchecked. sh is
    // required because tput is run through it.
    if (!tput || !find_tool("sh"))
        GTEST_SKIP() << "tput is not installed";
    std::size_t entries = 0;
    std::size_t with_colours = 0;
    std::set<std::string> seen;
    for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::error_code error;
        if (!std::filesystem::is_directory(root, error))
            continue;
        for (const auto& item : std::filesystem::recursive_directory_iterator(root, error)) {
            // Entries lie exactly two levels down, as in root/x/xterm; files at any other depth
            // are passed over.
            if (!item.is_regular_file() || item.path().parent_path().parent_path() != root)
                continue;
            const std::string name = item.path().filename().string();
            if (!seen.insert(name).second)
                continue; // an earlier directory's entry shadows this one
            SCOPED_TRACE(item.path().string());
            runner::TerminalDescription description;
            // The variable is declared outside the macro so that the parsed entry is still there
            // afterwards. An entry that cannot be parsed ends the whole test.
            ASSERT_NO_THROW(description = runner::parse_compiled_description(platform::read_file(item.path())));
            ++entries;
            if (description.strings.count("setaf"))
                ++with_colours;

            if (infocmp)
                expect_same_capabilities(*infocmp, root, name, description);

            std::vector<Query> queries;
            ASSERT_NO_THROW(queries = queries_for(description));
            // printf repeats its format for each argument, so every query becomes one line of
            // tput's input.
            std::string script = "printf '%s\\n'";
            std::string expected;
            for (const auto& query : queries) {
                script += " " + shell_quote(query.line);
                // Must follow the order of the script's arguments, as tput's output arrives as one
                // stream without separators.
                expected += query.expected;
            }
            script += " | " + shell_quote(tput->string()) + " -S";
            // TERM and TERMINFO point tput at the very entry that was just parsed. The pipeline's
            // exit status is that of tput, so an error there gives nullopt.
            const auto actual = run_shell(script, {{"TERM", name}, {"TERMINFO", root}});
            ASSERT_TRUE(actual) << "tput failed";
            // One tput process answers all the queries of an entry; the slower run for each query
            // below is needed only after a mismatch.
            if (*actual == expected)
                continue;
            // Name the first query that differs.
            for (const auto& query : queries) {
                const auto one = run_shell("printf '%s\\n' " + shell_quote(query.line) + " | " +
                                               shell_quote(tput->string()) + " -S",
                                           {{"TERM", name}, {"TERMINFO", root}});
                ASSERT_TRUE(one);
                // Stops at the first difference, with the escape bytes spelled out so that the
                // message can be read.
                GTEST_ASSERT_EQ(selftest::visible(*one), selftest::visible(query.expected)) << query.line;
            }
            // Reached when each query agreed on its own although the joined outputs did not.
            FAIL() << "outputs differ only when concatenated";
        }
    }
    // Without a single setaf the colour strings were never compared, so the test reports a skip
    // rather than a pass.
    if (with_colours == 0)
        GTEST_SKIP() << "no terminal description with colours on this machine";
    RecordProperty("entries", static_cast<int>(entries));
    std::printf("compared %zu entries (%zu with setaf) with tput\n", entries, with_colours);
}

} // namespace

}  // namespace terminfo_system_test
