// The cases written as files in tests/cases/ below the project root, read at
// start-up and merged with the compiled cases into one registry in ascending
// byte order of name. Every problem of every file is found before any case
// runs, each as one "error: path:line:column: ..." line.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case.h"
#include "tests/case_files/case_file.h"

namespace live {

struct LoadedCases {
    std::vector<std::unique_ptr<const CaseFile>> files; // what the data bodies read
    std::vector<runner::CaseDescriptor> registry;        // compiled and data cases, by name
    std::vector<std::string> errors;                     // whole lines, "error: " first

    runner::Registry view() const { return registry; }
};

// The directory of case files below a project root.
std::filesystem::path case_files_dir(const std::filesystem::path& root);

// Whether `name` follows the rules of case names: lower-case words (letters
// and digits) joined by single underscores, starting with a family.
bool is_case_name(std::string_view name);

// Reads every `*.toml` below `dir` (subdirectories too, in byte order of
// path) and merges them with `compiled`. `shown_dir` is how error lines and
// failure locations name `dir` ("tests/cases").
LoadedCases load_case_files(runner::Registry compiled, const std::filesystem::path& dir,
                            std::string_view shown_dir = "tests/cases");

// The suite's own: tests/cases below the project root in use; nothing but the
// compiled cases when the root is refused (the run reports why).
LoadedCases load_suite_cases(runner::Registry compiled);

} // namespace live
