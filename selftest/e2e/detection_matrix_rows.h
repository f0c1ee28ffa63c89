// The detection matrix's table: each fault of the stand-in tool (and each
// broken tool path, temporary directory and golden file) with the specified
// cases it must fail and the exact message of each. detection_matrix_test.cpp
// runs the suite once per row; detection_matrix_document_test.cpp holds
// docs/detection-matrix.md to the same table.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

namespace e2e {

using Failures = std::map<std::string, std::string>; // case name -> exact message

enum class Tool { stand_in, missing, empty_path, directory, not_executable };
enum class Suite { shipped, seams };

struct Row {
    std::string name;
    std::string fault;           // BRIX_STAND_IN_FAULT for the stand-in
    Failures failures;           // what must fail, with its exact message
    Tool tool = Tool::stand_in;
    Suite suite = Suite::shipped;
    // Breaks a copy of the golden directory that the suite is pointed at
    // through LIVE_SUITE_GOLDEN_DIR.
    std::function<void(const std::filesystem::path&)> golden_edit = nullptr;
    bool missing_temp_dir = false; // the suite's temporary-files directory does not exist
    bool posix_only = false;       // the message quotes a POSIX error
};

// Test names and failure reports show a row by its name.
void PrintTo(const Row& row, std::ostream* os);

// In messages, "{golden}/" stands for the golden copy's path and a separator.
inline constexpr std::string_view golden_mark = "{golden}/";

// The specified cases, each with the words it uses when the tool cannot be run.
const std::map<std::string, std::string>& run_failure_texts();

// Every row, in the order the document shows them.
std::vector<Row> rows();

// A row's run of the suite, everything it needs made below `work`: its
// temporary directory (`work`/tmp), its tool, its golden copy (`work`/golden).
struct RowRun {
    std::filesystem::path suite_tmp;
    std::filesystem::path golden;
    int status = -1;
    std::string out;
    std::string err;
};
RowRun run_row(const Row& row, const std::filesystem::path& work,
               const std::vector<std::pair<std::string, std::string>>& more = {});

std::string replace_all(std::string text, std::string_view from, const std::string& to);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace e2e
