// The report files: environment variables that each name a file to receive
// one more format of the same run (JUnit, JSON, HTML), beside the report the
// command line chose for standard output.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/environment_defaults.h"
#include "runner/reports/make_report.h"
#include "runner/reports/report.h"
#include "runner/run_options.h"
#include "runner/terminals/terminal.h"

namespace runner {

struct ReportFileRequest {
    const char* variable;
    ReportFormat format;
    std::filesystem::path path;
};

// The formats' file variables that are set to a non-empty path, in their
// file order (JUnit, JSON, HTML), then
// XML_OUTPUT_FILE (one more JUnit document) when experimental options are on:
// a calling system sets that one for every test program it runs, so without
// the switch it is left alone, never refused.
std::vector<ReportFileRequest> report_file_requests(const Environment& env, bool experimental);

// The files carry the experimental formats, so they need the same switch
// (-X experimental); answers the error text for the first variable of ours
// set without it.
std::optional<std::string> report_files_refusal(const std::vector<ReportFileRequest>& requests,
                                                const RunOptions& options);

// One report file: its format's writer, writing into a temporary file beside
// the target that commit() renames into place. Released without commit(),
// the temporary file goes and the target stays as it was.
class ReportFile {
public:
    // Creates the temporary file now, so an unwritable place is found before
    // any case runs. Throws OutputError naming the file and its variable.
    explicit ReportFile(const ReportFileRequest& request);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    Report& report() { return *report_; }
    // Throws OutputError.
    void commit();
    // Removes the temporary file now; the target stays as it was.
    void abandon() noexcept { file_.abandon(); }

private:
    class FileTerminal;

    ReportFileRequest request_;
    platform::ReplacementFile file_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<Report> report_;
};

// Opens every requested file. Throws OutputError.
std::vector<std::unique_ptr<ReportFile>> open_report_files(
    const std::vector<ReportFileRequest>& requests);

} // namespace runner
