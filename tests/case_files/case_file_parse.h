// Reading one case file: TOML through the library, then every key checked
// against the case file's own tables. Problems come back with the line and
// column they stand on and a text that says what to write instead.
#pragma once

#include <optional>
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

// Whether `text` reads as a stamp: "YYYY-MM-DDTHH:MM:SSZ", "now", or
// "N second(s)|minute(s)|hour(s)|day(s)|week(s) ago"; the seconds before the
// run's start for a relative one, -1 for an absolute one.
std::optional<long long> stamp_seconds_ago(std::string_view text);

} // namespace live
