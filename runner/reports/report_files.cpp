/*
 * Lets one run fill extra report files named by environment variables. Variables become requests,
 * report_files_refusal checks them against the options, and open_report_files turns each into a
 * ReportFile whose report writes through a FileTerminal into a replacement file. The target
 * changes only on commit(). Platform errors from opening, writing and committing all leave as
 * OutputError through refuse().
 */
#include "runner/reports/report_files.h"

#include <algorithm>

#include "runner/output_error.h"
#include "runner/text/quoted_value.h"

namespace runner {
namespace {

// Names both the path and the variable, so the user can tell which setting to change. Being
// noreturn, it lets open_temporary end in a catch block without returning a value.
[[noreturn]] void refuse(const ReportFileRequest& request, const platform::SystemError& error) {
    throw OutputError("cannot write report file " + platform::path_text(request.path) + " (" +
                      request.variable + "): " + error.display());
}

platform::ReplacementFile open_temporary(const ReportFileRequest& request) {
    try {
        return platform::ReplacementFile(request.path);
    } catch (const platform::OsError& error) {
        refuse(request, error.error());
    }
}

} // namespace

// Bytes go straight into the temporary file; a report file never colours.
class ReportFile::FileTerminal final : public Terminal {
public:
    FileTerminal(const ReportFileRequest& request, platform::ReplacementFile& file)
        : request_(request), file_(file) {}
    void write(std::string_view bytes) override {
        try {
            file_.write(bytes);
        } catch (const platform::OsError& error) {
            refuse(request_, error.error());
        }
    }
    // Nothing is buffered at this level, so there is nothing to flush. The colour calls answer
    // false because no colour was applied and no bytes were written.
    void flush() override {}
    bool set_foreground(int) override { return false; }
    bool reset() override { return false; }

private:
    const ReportFileRequest& request_;
    platform::ReplacementFile& file_;
};

std::vector<ReportFileRequest> report_file_requests(const Environment& env, bool experimental) {
    std::vector<const ReportFormatRow*> with_file;
    for (const ReportFormatRow& row : report_formats())
        if (row.file_variable)
            with_file.push_back(&row);
    // The order matters beyond the files themselves: report_files_refusal names the first request
    // in its error.
    std::ranges::sort(with_file, {}, &ReportFormatRow::file_rank);
    std::vector<ReportFileRequest> requests;
    auto request = [&](const char* variable, ReportFormat format) {
        if (const auto value = protocol_value(env, variable))
            requests.push_back({variable, format, platform::text_path(*value)});
    };
    for (const ReportFormatRow* row : with_file)
        request(row->file_variable, row->format);
    // Added after the sort, so it comes last whatever the ranks are. Without the switch it never
    // enters the list and so cannot cause a refusal.
    if (experimental)
        request(xml_output_file_variable, ReportFormat::junit);
    return requests;
}

std::optional<std::string> report_files_refusal(const std::vector<ReportFileRequest>& requests,
                                                const RunOptions& options) {
    if (requests.empty())
        return std::nullopt;
    if (!options.experimental)
        return std::string("the variable ") + requests.front().variable +
               " is only honoured with experimental options enabled (-X experimental)";
    for (const auto& request : requests)
        if (auto quoted = quoted_value_refusal(request.variable, platform::path_text(request.path)))
            return quoted;
    return std::nullopt;
}

// The terminal keeps references, so it is given the members request_ and file_, not the caller's
// argument, which may be gone later. Initialisation follows the declaration order in the class:
// file_ must exist before terminal_, and terminal_ before report_. Reordering those fields would
// break this.
ReportFile::ReportFile(const ReportFileRequest& request)
    : request_(request), file_(open_temporary(request_)),
      terminal_(std::make_unique<FileTerminal>(request_, file_)),
      report_(format_row(request_.format).make(WriterSetup{*terminal_, false, false, std::nullopt})) {}

ReportFile::~ReportFile() = default;

void ReportFile::commit() {
    try {
        file_.commit();
    } catch (const platform::OsError& error) {
        refuse(request_, error.error());
    }
}

std::vector<std::unique_ptr<ReportFile>> open_report_files(
    const std::vector<ReportFileRequest>& requests) {
    std::vector<std::unique_ptr<ReportFile>> files;
    // If one file cannot be opened, the exception destroys the vector, and the files opened before
    // it are released uncommitted.
    for (const ReportFileRequest& request : requests)
        files.push_back(std::make_unique<ReportFile>(request));
    return files;
}

} // namespace runner
