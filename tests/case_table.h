// Declaring a case once: `LIVE_CASE(name) { body }` makes the body and its
// registry row together, and `LIVE_CASE_TABLE(table, source_path)`, after the
// last case of the file, gathers every row of the file into one table sorted
// by name in ascending byte order, all while compiling. Nothing lists the
// cases by hand, so adding a case is writing its body, and removing one is
// deleting it. Two cases of one name do not compile.
//
// Each row is keyed by the line its case stands on, which is also the line the
// runner reports, so the rows and their positions come from the source itself.
// Everything here lives in a namespace private to each file that includes it:
// two files with cases on the same line must not share a row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <source_location>
#include <string_view>
#include <utility>

#include "runner/case.h"

namespace live {
namespace {

// The row of the case whose name stands on line `Line`; lines without a case
// keep this empty primary template.
template <unsigned Line>
struct CaseAt {
    static constexpr bool declared = false;
};

constexpr std::string_view case_prefix = "LIVE_CASE(";

// Declares a case body and its row; the macro starts its line, the name
// follows at once, and the body follows in braces.
#define LIVE_CASE(name)                                                                            \
    void name();                                                                                   \
    template <>                                                                                    \
    struct CaseAt<std::source_location::current().line()> {                                        \
        static constexpr bool declared = true;                                                     \
        static constexpr std::string_view case_name = #name;                                       \
        static constexpr unsigned name_column =                                                    \
            std::source_location::current().column() + static_cast<unsigned>(case_prefix.size());  \
        static constexpr void (*body)() = &name;                                                   \
    };                                                                                             \
    void name()

// The descriptor of line `Line`'s case: its name's place in the file and its
// body; every case is an integration case that must pass.
template <unsigned Line>
constexpr runner::CaseDescriptor case_row(std::string_view source_path) {
    using Case = CaseAt<Line>;
    runner::CaseDescriptor row;
    row.name = Case::case_name;
    row.source_path = source_path;
    row.start_line = Line;
    row.start_column = Case::name_column;
    row.end_line = Line;
    row.end_column = Case::name_column + static_cast<unsigned>(Case::case_name.size());
    row.kind = runner::CaseKind::integration;
    row.body = Case::body;
    return row;
}

template <unsigned... Lines>
constexpr std::size_t declared_cases(std::integer_sequence<unsigned, Lines...>) {
    return (std::size_t{CaseAt<Lines>::declared} + ... + 0);
}

// In ascending byte order of name, as the runner expects; std::string_view
// compares its chars as unsigned bytes.
template <std::size_t Count>
constexpr std::array<runner::CaseDescriptor, Count> sorted_by_name(std::array<runner::CaseDescriptor, Count> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const runner::CaseDescriptor& a, const runner::CaseDescriptor& b) { return a.name < b.name; });
    return rows;
}

template <std::size_t Count>
constexpr bool names_unique(const std::array<runner::CaseDescriptor, Count>& sorted) {
    for (std::size_t i = 1; i < Count; ++i)
        if (sorted[i - 1].name == sorted[i].name)
            return false;
    return true;
}

// Every case declared on lines 1 to the last of `Lines`, sorted by name.
template <std::size_t Count, unsigned... Lines>
constexpr std::array<runner::CaseDescriptor, Count> collect_cases(std::string_view source_path,
                                                                  std::integer_sequence<unsigned, Lines...>) {
    std::array<runner::CaseDescriptor, Count> rows{};
    std::size_t next = 0;
    const auto add = [&]<unsigned Line>() {
        if constexpr (CaseAt<Line>::declared)
            rows[next++] = case_row<Line>(source_path);
    };
    (add.template operator()<Lines>(), ...);
    return sorted_by_name(rows);
}

// The table of every case declared above it in this file.
#define LIVE_CASE_TABLE(table, source_path)                                                        \
    constexpr auto table = collect_cases<declared_cases(                                           \
        std::make_integer_sequence<unsigned, std::source_location::current().line()>{})>(         \
        source_path, std::make_integer_sequence<unsigned, std::source_location::current().line()>{}); \
    static_assert(names_unique(table), "two cases share a name")

} // namespace
} // namespace live
