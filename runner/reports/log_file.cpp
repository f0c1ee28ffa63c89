/*
 * Writes the log file one line at a time. write_result builds a line from a finished case's
 * outcome, name and time, and write_line appends it to the open file. Failures to open or write
 * end in fail, which throws OutputError with the path and the system's error text.
 */
#include "runner/reports/log_file.h"

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "runner/reports/human_report.h"
#include "runner/reports/report.h"

namespace runner {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int code) {
    throw OutputError("cannot write log file " + platform::path_text(path) + ": " +
                      platform::SystemError::from_code(code).display());
}

} // namespace

// When opening fails the constructor throws, so the destructor does not run; there is no open file
// to close then.
LogFile::LogFile(const std::filesystem::path& path) : path_(path) {
    file_ = platform::open_for_writing(path);
    if (!file_)
        fail(path_, errno);
}

LogFile::~LogFile() {
    if (file_)
        std::fclose(file_);
}

void LogFile::write_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    // Flushing after each line hands it to the system at once, so finished results are not left in
    // the buffer if the process dies during a later case.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        fail(path_, errno);
}

void LogFile::write_result(const CompletedCase& done) {
    std::string line;
    switch (done.result.kind) {
    case ResultKind::passed:
        line = "ok";
        break;
    case ResultKind::failed:
        line = "failed";
        break;
    case ResultKind::failed_with_message:
        line = "failed: " + done.result.message;
        break;
    case ResultKind::ignored:
        line = done.descriptor.ignore_message
                   ? "ignored: " + std::string(*done.descriptor.ignore_message)
                   : std::string("ignored");
        break;
    case ResultKind::time_limit_exceeded:
        line = "failed (time limit exceeded)";
        break;
    }
    // The name follows the outcome, so a case a::b failing with message boom starts its line as
    // "failed: boom a::b".
    line += " " + std::string(done.descriptor.name);
    if (done.exec_time)
        line += " <" + format_seconds(*done.exec_time, 3) + "s>";
    write_line(line);
}

} // namespace runner
