// The case-file reader: any bytes give a case or problems, never a crash,
// however deep; every problem has a place from line 1 and column 1 and a
// text of valid UTF-8 that can go into an error line.
#include "fuzz/fuzz_check.h"
#include "runner/text/utf8.h"
#include "tests/case_files/case_file_parse.h"

#include <variant>

LIVE_FUZZ_TARGET(case_file_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    const auto parsed = live::parse_case_file(bytes);
    if (const auto* problems = std::get_if<std::vector<live::CaseFileProblem>>(&parsed)) {
        FUZZ_CHECK(!problems->empty());
        for (const auto& problem : *problems) {
            FUZZ_CHECK(problem.place.line >= 1 && problem.place.column >= 1);
            FUZZ_CHECK(!problem.text.empty());
            FUZZ_CHECK(runner::is_valid_utf8(problem.text));
            FUZZ_CHECK(problem.text.find('\n') == std::string::npos);
        }
        return 0;
    }
    const live::CaseFile& file = std::get<live::CaseFile>(parsed);
    for (const auto& seed : file.sandbox.files)
        FUZZ_CHECK(!seed.path.empty() && seed.path.find("..") == std::string::npos && seed.path.front() != '/');
    for (const auto& check : file.files)
        FUZZ_CHECK(!check.path.empty() && check.path.front() != '/');
    return 0;
}
