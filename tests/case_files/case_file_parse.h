// Reading one case file: TOML through the library, then every key checked
// against the case file's own tables. Problems come back with the line and
// column they stand on and a text that says what to write instead.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tests/case_files/case_file.h"

namespace live {

struct CaseFileProblem {
    FilePlace place;
    std::string text;
};

// `name` and `source_path` are left for the caller, who knows the file.
std::variant<CaseFile, std::vector<CaseFileProblem>> parse_case_file(std::string_view bytes);

} // namespace live
