// docs/detection-matrix.md against the matrix's table (detection_matrix_rows.cpp):
// every fault, failed case and message the document shows is a row of the
// table, and every row of the table is in the document, so neither can change
// alone. The document's other words (which check catches a fault, the prose)
// are its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "selftest/e2e/detection_matrix_rows.h"

namespace e2e::detection_matrix_document_test {
namespace {

// A table's body rows, by the heading of the section they stand under; each
// row as its cells, without the outer bars. A table's last column may hold
// bars of its own: a row has at most `columns` cells.
using Sections = std::map<std::string, std::vector<std::vector<std::string>>>;

std::vector<std::string> cells_of(const std::string& line, std::size_t columns) {
    std::string inner = line.substr(2);
    if (inner.ends_with(" |"))
        inner.resize(inner.size() - 2);
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (cells.size() + 1 < columns) {
        const std::size_t bar = inner.find(" | ", start);
        if (bar == std::string::npos)
            break;
        cells.push_back(inner.substr(start, bar - start));
        start = bar + 3;
    }
    cells.push_back(inner.substr(start));
    return cells;
}

Sections sections_of(const std::string& document) {
    Sections sections;
    std::istringstream in(document);
    std::string heading;
    std::string header;
    std::size_t columns = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## ")) {
            heading = line.substr(3);
        } else if (line.starts_with("|---")) {
            columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')) - 1;
        } else if (line.starts_with("| ")) {
            if (columns == 0)
                header = line; // the header row comes before its separator
            else
                sections[heading].push_back(cells_of(line, columns));
        } else {
            columns = 0;
        }
    }
    return sections;
}

// The text inside a cell's code span "`` ... ``" (the cell may go on after
// it), or inside single backticks; the cell itself when it has none.
std::string code_of(const std::string& cell) {
    if (const std::size_t open = cell.find("`` "); open != std::string::npos) {
        const std::size_t close = cell.rfind(" ``");
        if (close != std::string::npos && close > open)
            return cell.substr(open + 3, close - open - 3);
    }
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`')
        return cell.substr(1, cell.size() - 2);
    return cell;
}

// A message as the document writes it: line feeds and NUL bytes as `\n` and
// `\0`, the golden copy's directory as `<dir>`.
std::string shown(const std::string& message) {
    std::string text;
    for (char c : message) {
        if (c == '\n')
            text += "\\n";
        else if (c == '\0')
            text += "\\0";
        else
            text += c;
    }
    return replace_all(text, golden_mark, "<dir>/");
}

using Entry = std::tuple<std::string, std::string, std::string>; // fault or file, case, message

// What `document` and `table` disagree on, one line each; none when they agree.
std::vector<std::string> disagreements(const std::string& document, const std::vector<Row>& table) {
    const Sections sections = sections_of(document);
    std::vector<std::string> found;
    const auto compare = [&](const std::string& section, const std::multiset<Entry>& expected,
                             const std::multiset<Entry>& written) {
        for (const auto& entry : written)
            if (expected.count(entry) < written.count(entry))
                found.push_back(section + ": the document's row " + std::get<0>(entry) + " | " + std::get<1>(entry) +
                                " | " + std::get<2>(entry) + " is not in the table");
        for (const auto& entry : expected)
            if (written.count(entry) < expected.count(entry))
                found.push_back(section + ": the table's row " + std::get<0>(entry) + " | " + std::get<1>(entry) +
                                " | " + std::get<2>(entry) + " is not in the document");
    };
    const auto rows_of = [&](const std::string& section) {
        const auto at = sections.find(section);
        if (at == sections.end())
            found.push_back("the document has no table under \"## " + section + "\"");
        return at == sections.end() ? std::vector<std::vector<std::string>>{} : at->second;
    };
    const auto of_the_tool = [](const Row& row) {
        return row.tool == Tool::stand_in && row.suite == Suite::shipped && !row.golden_edit &&
               !row.missing_temp_dir && !row.fault.empty();
    };

    // Faults of the tool: fault, case, check, message.
    {
        const std::string section = "Faults of the tool";
        std::multiset<Entry> expected, written;
        for (const Row& row : table)
            if (of_the_tool(row))
                for (const auto& [name, message] : row.failures)
                    expected.insert({row.fault, name, shown(message)});
        for (const auto& cells : rows_of(section))
            if (cells.size() == 4)
                written.insert({code_of(cells[0]), code_of(cells[1]), code_of(cells[3])});
            else
                found.push_back(section + ": a row without four cells: " + cells[0]);
        compare(section, expected, written);
    }
    // Variations the suite accepts: fault, what differs.
    {
        const std::string section = "Variations the suite accepts";
        std::multiset<Entry> expected, written;
        for (const Row& row : table)
            if (of_the_tool(row) && row.failures.empty())
                expected.insert({row.fault, "", ""});
        for (const auto& cells : rows_of(section))
            written.insert({code_of(cells[0]), "", ""});
        compare(section, expected, written);
    }
    // The tool cannot be run: each situation's message (with "<words>" for
    // the case's own words, or "the same" as the row above), then each
    // case's words.
    {
        const std::string section = "The tool cannot be run, or a sandbox cannot be made";
        std::multiset<Entry> expected, written;
        for (const Row& row : table) {
            if (row.tool == Tool::stand_in && !row.missing_temp_dir)
                continue;
            std::set<std::string> forms;
            for (const auto& [name, message] : row.failures) {
                const std::string words = run_failure_texts().at(name) + ": ";
                forms.insert(message.starts_with(words) ? "<words>: " + message.substr(words.size()) : message);
            }
            for (const auto& form : forms)
                expected.insert({"situation", "", shown(form)});
        }
        std::string previous;
        for (const auto& cells : rows_of(section)) {
            if (cells.size() != 2)
                continue;
            const std::string message = cells[1] == "the same" ? previous : code_of(cells[1]);
            if (cells[0].starts_with("`") && cells[1].starts_with("`") && !cells[1].starts_with("``")) {
                // The words table: one or more cases, their words.
                std::istringstream names(cells[0]);
                for (std::string name; std::getline(names, name, ',');) {
                    name.erase(0, name.find_first_not_of(' '));
                    written.insert({"words", code_of(name), code_of(cells[1])});
                }
                continue;
            }
            written.insert({"situation", "", message});
            previous = message;
        }
        for (const auto& [name, words] : run_failure_texts())
            expected.insert({"words", name, words});
        compare(section, expected, written);
    }
    // Broken golden files: golden file, case, message; a row for the whole
    // directory names its stems as "<stem>".
    {
        const std::string section = "Broken golden files";
        std::multiset<Entry> expected, written;
        for (const Row& row : table) {
            if (row.suite != Suite::seams || row.failures.empty())
                continue;
            if (row.failures.size() == 1) {
                expected.insert({"golden", row.failures.begin()->first, shown(row.failures.begin()->second)});
                continue;
            }
            std::set<std::string> patterns;
            for (const auto& [name, message] : row.failures)
                patterns.insert(replace_all(shown(message), name.substr(std::string("golden_").size()), "<stem>"));
            for (const auto& pattern : patterns)
                expected.insert({"golden", "several", pattern});
        }
        for (const auto& cells : rows_of(section)) {
            if (cells.size() != 3 || cells[1] == "none")
                continue;
            const bool one_case = cells[1].starts_with("`") && cells[1].find(' ') == std::string::npos;
            written.insert({"golden", one_case ? code_of(cells[1]) : "several", code_of(cells[2])});
        }
        compare(section, expected, written);
    }
    return found;
}

std::string document_text() {
    std::ifstream in(DETECTION_MATRIX_DOCUMENT, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

::testing::AssertionResult agree(const std::string& document, const std::vector<Row>& table) {
    const auto found = disagreements(document, table);
    if (found.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "docs/detection-matrix.md and detection_matrix_rows.cpp disagree:";
    for (const auto& line : found)
        failure << "\n  " << line;
    return failure;
}

// The document quotes the messages of Linux; elsewhere the tests compile and skip.
#ifdef _WIN32
#define SKIP_OFF_LINUX() GTEST_SKIP() << "the document quotes the messages of Linux"
#else
#define SKIP_OFF_LINUX() (void)0
#endif

TEST(DetectionMatrixDocument, ShowsExactlyTheTable) {
    SKIP_OFF_LINUX();
    const std::string document = document_text();
    ASSERT_FALSE(document.empty()) << DETECTION_MATRIX_DOCUMENT;
    EXPECT_TRUE(agree(document, rows()));
}

TEST(DetectionMatrixDocument, ARowOfTheDocumentChangedAloneIsFound) {
    SKIP_OFF_LINUX();
    const std::string document = document_text();
    const std::vector<std::string> edits[] = {
        {"left: 2\\n right: 1 `` |", "left: 3\\n right: 1 `` |"},                 // a message
        {"| `pick-capital-ago` | `pick_spec_three", "| `pick-capital-age` | `pick_spec_three"}, // a fault
        {"| `golden_context_save` | `context-save failed` |", "| `golden_context_save` | `context-save` |"},
        {"| `read-stdin` |", "| `read-stdout` |"},
        {"kind: PosOverflow }", "kind: NegOverflow }"},
    };
    for (const auto& edit : edits) {
        const std::size_t at = document.find(edit[0]);
        ASSERT_NE(at, std::string::npos) << edit[0];
        std::string changed = document;
        changed.replace(at, edit[0].size(), edit[1]);
        EXPECT_FALSE(agree(changed, rows())) << edit[1];
    }
    // A row left out.
    const std::string row = "| `auto-no-id` |";
    const std::size_t at = document.find(row);
    ASSERT_NE(at, std::string::npos);
    std::string shorter = document;
    shorter.erase(at, document.find('\n', at) + 1 - at);
    EXPECT_FALSE(agree(shorter, rows()));
}

TEST(DetectionMatrixDocument, ARowOfTheTableChangedAloneIsFound) {
    SKIP_OFF_LINUX();
    const std::string document = document_text();
    const auto changed = [](const std::string& row_name, const std::function<void(Row&)>& edit) {
        std::vector<Row> table = rows();
        for (Row& row : table)
            if (row.name == row_name)
                edit(row);
        return table;
    };
    EXPECT_FALSE(agree(document, changed("list_exit_1", [](Row& row) {
        row.failures.begin()->second += ".";
    })));
    EXPECT_FALSE(agree(document, changed("auto_no_id", [](Row& row) { row.fault = "auto-no-identifier"; })));
    EXPECT_FALSE(agree(document, changed("read_stdin", [](Row& row) { row.fault = "read-stdin-twice"; })));
    EXPECT_FALSE(agree(document, changed("tool_is_directory", [](Row& row) {
        for (auto& [name, message] : row.failures)
            message += "!";
    })));
    EXPECT_FALSE(agree(document, changed("golden_exitcode_empty", [](Row& row) {
        row.failures = {{"golden_list_empty", row.failures.begin()->second}};
    })));
    std::vector<Row> fewer = rows();
    std::erase_if(fewer, [](const Row& row) { return row.name == "pick_capital_ago"; });
    GTEST_ASSERT_EQ(fewer.size() + 1, rows().size());
    EXPECT_FALSE(agree(document, fewer));
}

} // namespace
}  // namespace e2e::detection_matrix_document_test

#undef SKIP_OFF_LINUX
