// The optional log file: one result line per case.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "runner/outcome.h"

namespace runner {

class LogFile {
public:
    // Creates (or empties) the file; throws OutputError.
    explicit LogFile(const std::filesystem::path& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void write_line(std::string_view line); // adds the line break; throws OutputError
    void write_result(const CompletedCase& done);

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
};

} // namespace runner
