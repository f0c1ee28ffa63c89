/*
 * Turns the files below tests/cases into registry rows and merges them with the compiled rows,
 * sorted by name. load_suite_cases picks the directory and load_case_files does the work: it lists
 * the files, parses each one, checks its name and golden files, and adds either a row or error
 * lines. A file with a problem adds no row, but the loop goes on to the next file. Each data row
 * points into a CaseFile owned by LoadedCases::files, so `files` must outlive the use of the
 * registry.
 */
#include "tests/case_files/case_file_registry.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>

#include "platform/platform.h"
#include "tests/case_files/case_file_parse.h"
#include "tests/case_files/case_file_run.h"
#include "tests/fixture/golden.h"
#include "tests/fixture/golden_update.h"
#include "tests/fixture/project_root.h"

namespace live {
namespace {

namespace fs = std::filesystem;

// No entry is a prefix of another, so at most one can match a name. load_case_files spells the
// families out again in its message for a refused name, so a new one has to be added there too.
constexpr std::string_view families[] = {"golden_", "fork_", "pick_spec_"};

std::string error_line(std::string_view shown, const FilePlace& place, std::string_view text) {
    return "error: " + std::string(shown) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) +
           ": " + std::string(text);
}

// Used for source_path only; error lines keep their forward slashes. On Windows
// tests/cases/fork_a.toml becomes tests\cases\fork_a.toml, elsewhere the path comes back as it
// was.
std::string platform_separators(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

std::string location_of(const runner::CaseDescriptor& row) {
    return std::string(row.source_path) + ":" + std::to_string(row.start_line) + ":" +
           std::to_string(row.start_column);
}

// The stems the file's golden comparisons read, with their places and the
// files they need.
void check_golden_files(const CaseFile& file, std::vector<CaseFileProblem>& problems) {
    // With an update requested a missing golden file is no problem, since such a run is how the
    // message below says to create it.
    if (golden_update_requested())
        return;
    const auto need = [&](const std::string& stem, std::string_view suffix, const FilePlace& place) {
        const fs::path path = golden_file(stem, suffix);
        if (!platform::path_exists(path))
            problems.push_back({place, "no golden file " + golden_display_path(path) + " for the stem `" + stem +
                                           "`; create it with " + update_golden_variable +
                                           "=1 against the real tool, or name a stem that has one"});
    };
    if (file.exit_code && file.exit_code->golden)
        need(*file.exit_code->golden, ".exitcode", file.exit_code->place);
    if (file.stdout_checks && file.stdout_checks->golden)
        need(*file.stdout_checks->golden, ".stdout", file.stdout_checks->golden_place);
}

struct FoundFile {
    fs::path path;
    std::string relative; // below the directory, forward slashes
};

// A directory that does not exist gives an empty list and no error. A listing that breaks off adds
// one error line and still returns the files found up to then.
std::vector<FoundFile> toml_files_below(const fs::path& dir, std::vector<std::string>& errors,
                                        std::string_view shown_dir) {
    std::vector<FoundFile> found;
    std::error_code error;
    if (!fs::is_directory(dir, error))
        return found;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != ".toml" || !it->is_regular_file(error))
            continue;
        std::string relative = platform::path_text(path.lexically_relative(dir));
        std::replace(relative.begin(), relative.end(), '\\', '/');
        found.push_back({path, std::move(relative)});
    }
    if (error)
        errors.push_back("error: " + std::string(shown_dir) + ": the case files cannot be listed: " + error.message());
    // Directory iteration has no defined order. Sorting fixes the order of the error lines and
    // decides which of two files with the same name counts as the first.
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });
    return found;
}

} // namespace

fs::path case_files_dir(const fs::path& root) { return root / "tests" / "cases"; }

bool is_case_name(std::string_view name) {
    const auto family = std::find_if(std::begin(families), std::end(families),
                                     [&](std::string_view f) { return name.starts_with(f); });
    if (family == std::end(families))
        return false;
    const std::string_view rest = name.substr(family->size());
    // With the family cut off, golden_ leaves nothing and golden__a leaves _a; both are refused.
    // Refusing a leading underscore also keeps rest[i - 1] below in range, as an underscore can
    // then only be met from i = 1 on.
    if (rest.empty() || rest.front() == '_' || rest.back() == '_')
        return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '_' ? rest[i - 1] == '_' : !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

LoadedCases load_case_files(runner::Registry compiled, const fs::path& dir, std::string_view shown_dir) {
    // One moment for the whole load, from which relative stamps such as `2 days ago` are counted
    // when the cases run.
    set_run_start(std::chrono::system_clock::now());
    LoadedCases loaded;
    loaded.registry.assign(compiled.begin(), compiled.end());
    std::map<std::string, std::string, std::less<>> taken; // name -> where it is declared
    for (const auto& row : compiled)
        taken.emplace(std::string(row.name), location_of(row));

    for (const FoundFile& found : toml_files_below(dir, loaded.errors, shown_dir)) {
        const std::string shown = std::string(shown_dir) + "/" + found.relative;
        const std::string name = platform::path_text(found.path.stem());
        std::vector<CaseFileProblem> problems;
        auto file = std::make_unique<CaseFile>();
        std::string bytes;
        try {
            bytes = platform::read_file(found.path);
        } catch (const std::exception& error) {
            loaded.errors.push_back(error_line(shown, {}, std::string("cannot be read: ") + error.what()));
            continue;
        }
        auto parsed = parse_case_file(bytes);
        if (auto* found_problems = std::get_if<std::vector<CaseFileProblem>>(&parsed))
            problems = std::move(*found_problems);
        else
            *file = std::get<CaseFile>(std::move(parsed));
        if (!is_case_name(name))
            problems.push_back({{1, 1}, "the case name `" + name + "` (the file's name) must be lower-case words "
                                        "joined by underscores, starting with golden_, fork_ or pick_spec_; "
                                        "rename the file, such as golden_list_empty.toml"});
        else if (const auto other = taken.find(name); other != taken.end())
            problems.push_back({{1, 1}, "the case name `" + name + "` is already declared at " + other->second +
                                        "; rename this file"});
        // A failed parse leaves *file without the parsed tables, so golden stems are looked up
        // only when nothing else is wrong.
        if (problems.empty())
            check_golden_files(*file, problems);
        // A name problem stands at 1:1 but is added after the parser's, so it has to move ahead
        // of, say, one at 7:3. Problems at the same place keep the order they were found in.
        std::stable_sort(problems.begin(), problems.end(), [](const CaseFileProblem& a, const CaseFileProblem& b) {
            return a.place.line != b.place.line ? a.place.line < b.place.line : a.place.column < b.place.column;
        });
        for (const auto& problem : problems)
            loaded.errors.push_back(error_line(shown, problem.place, problem.text));
        // The name is taken even when the file has problems, so a second file of that name is
        // still reported. With a/golden_x.toml and b/golden_x.toml, the message for the second
        // points to tests/cases/a/golden_x.toml:1:1.
        taken.emplace(name, shown + ":1:1");
        if (!problems.empty())
            continue;
        file->name = name;
        file->source_path = platform_separators(shown);
        runner::CaseDescriptor row;
        row.name = file->name;
        row.source_path = file->source_path;
        row.start_line = 1;
        row.start_column = 1;
        row.end_line = 1;
        row.end_column = 1;
        row.kind = runner::CaseKind::integration;
        row.data_body = &run_case_file;
        // The pointer stays valid when `file` moves into loaded.files and when that vector grows,
        // because the CaseFile itself stays in place on the heap. run_case_file casts it back to
        // const CaseFile*, so both sides must agree on the type.
        row.data = file.get();
        loaded.registry.push_back(row);
        loaded.files.push_back(std::move(file));
    }
    std::sort(loaded.registry.begin(), loaded.registry.end(),
              [](const runner::CaseDescriptor& a, const runner::CaseDescriptor& b) { return a.name < b.name; });
    return loaded;
}

LoadedCases load_suite_cases(runner::Registry compiled) {
    // The compiled rows keep the order they came in here. set_run_start is not reached on this
    // path, and no data case is registered that would need it.
    if (project_root_refusal()) {
        LoadedCases loaded;
        loaded.registry.assign(compiled.begin(), compiled.end());
        return loaded;
    }
    return load_case_files(compiled, case_files_dir(project_root()));
}

} // namespace live
