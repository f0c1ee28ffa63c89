// Declaring a case once: `LIVE_CASE(name) { body }` makes the body and its
// registry row together, and `LIVE_CASE_TABLE(table, source_path)`, after the
// last case of the file, gathers every row of the file into one table sorted
// by name in ascending byte order, all while compiling. Nothing lists the
// cases by hand, so adding a case is writing its body, and removing one is
// deleting it. Two cases of one name do not compile, and neither does a case
// below the table or in a file without one, which would never be gathered.
//
// Each row is keyed by a number the compiler counts up through the file
// (__COUNTER__), so the table visits one key per case, not one per line: its
// compile time grows with the cases alone. The row keeps the line its case
// stands on, which the runner reports, so positions come from the source.
// Everything here lives in a namespace private to each file that includes it:
// two files' cases must not share a row.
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

// The row of the case that drew key `Key`; keys drawn elsewhere in the file
// keep this empty primary template.
template <unsigned Key>
struct CaseAt {
    static constexpr bool declared = false;
};

constexpr std::string_view case_prefix = "LIVE_CASE(";

// Whether the file's table stands above the point that asks: the table
// declares the better overload, which only what follows it can see.
constexpr bool case_table_above(long) { return false; }

// Defined by the file's table: in a file that has none, each case's call of
// it is used but never defined, and the compiler (or the linker) names the
// case in the type it is called with.
template <class Case>
bool gathered_by_the_files_table();

// Declares a case body and its row; the macro starts its line, the name
// follows at once, and the body follows in braces.
#define LIVE_CASE(name)                                                                            \
    static_assert(!case_table_above(0), "the case '" #name "' stands below LIVE_CASE_TABLE, "      \
                                        "which gathers only the cases above it: move it up");      \
    struct name##_stands_in_a_file_without_LIVE_CASE_TABLE;                                        \
    [[maybe_unused]] const bool name##_is_gathered =                                               \
        gathered_by_the_files_table<name##_stands_in_a_file_without_LIVE_CASE_TABLE>();            \
    void name();                                                                                   \
    template <>                                                                                    \
    struct CaseAt<__COUNTER__> {                                                                   \
        static constexpr bool declared = true;                                                     \
        static constexpr unsigned line = std::source_location::current().line();                   \
        static constexpr std::string_view case_name = #name;                                       \
        static constexpr unsigned name_column =                                                    \
            std::source_location::current().column() + static_cast<unsigned>(case_prefix.size());  \
        static constexpr void (*body)() = &name;                                                   \
    };                                                                                             \
    void name()

// The descriptor of key `Key`'s case: its name's place in the file and its
// body; every case is an integration case that must pass.
template <unsigned Key>
constexpr runner::CaseDescriptor case_row(std::string_view source_path) {
    using Case = CaseAt<Key>;
    runner::CaseDescriptor row;
    row.name = Case::case_name;
    row.source_path = source_path;
    row.start_line = Case::line;
    row.start_column = Case::name_column;
    row.end_line = Case::line;
    row.end_column = Case::name_column + static_cast<unsigned>(Case::case_name.size());
    row.kind = runner::CaseKind::integration;
    row.body = Case::body;
    return row;
}

// The row of key `Key`, or an empty one where no case drew it.
template <unsigned Key>
constexpr runner::CaseDescriptor row_or_none(std::string_view source_path) {
    if constexpr (CaseAt<Key>::declared)
        return case_row<Key>(source_path);
    else
        return {};
}

// Whether each key was drawn by a case; a flat list, no nested expression.
template <unsigned... Keys>
constexpr std::array<bool, sizeof...(Keys)> keys_of_cases(std::integer_sequence<unsigned, Keys...>) {
    return {CaseAt<Keys>::declared...};
}

template <unsigned... Keys>
constexpr std::size_t declared_cases(std::integer_sequence<unsigned, Keys...> keys) {
    const auto declared = keys_of_cases(keys);
    return static_cast<std::size_t>(std::count(declared.begin(), declared.end(), true));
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

// Every case that drew one of `Keys`, sorted by name.
template <std::size_t Count, unsigned... Keys>
constexpr std::array<runner::CaseDescriptor, Count> collect_cases(std::string_view source_path,
                                                                  std::integer_sequence<unsigned, Keys...> keys) {
    const auto declared = keys_of_cases(keys);
    const std::array<runner::CaseDescriptor (*)(std::string_view), sizeof...(Keys)> row_of{&row_or_none<Keys>...};
    std::array<runner::CaseDescriptor, Count> rows{};
    std::size_t next = 0;
    for (std::size_t key = 0; key < declared.size(); ++key)
        if (declared[key])
            rows[next++] = row_of[key](source_path);
    return sorted_by_name(rows);
}

// The table of every case declared above it in this file; a case below it
// does not compile.
#define LIVE_CASE_TABLE(table, source_path) LIVE_CASE_TABLE_BELOW_KEY(table, source_path, __COUNTER__)
#define LIVE_CASE_TABLE_BELOW_KEY(table, source_path, key)                                         \
    constexpr auto table = collect_cases<declared_cases(std::make_integer_sequence<unsigned, key>{})>( \
        source_path, std::make_integer_sequence<unsigned, key>{});                                 \
    constexpr bool case_table_above(int) { return true; }                                          \
    template <class Case>                                                                          \
    bool gathered_by_the_files_table() {                                                           \
        return true;                                                                               \
    }                                                                                              \
    static_assert(names_unique(table), "two cases share a name")

} // namespace
} // namespace live
