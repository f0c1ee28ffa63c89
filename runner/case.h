// What the runner knows about a case: an immutable descriptor made at build
// time. A suite hands the runner a registry, a fixed array of descriptors in
// ascending name order. Also what a running case may ask of the runner.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string_view>

namespace runner {

enum class CaseKind { unit, integration, doc_example, unknown };

struct ExpectedFailure {
    enum class Mode { none, expected, expected_with_message };
    Mode mode = Mode::none;
    std::string_view required_substring; // meaningful with expected_with_message
};

struct CaseDescriptor {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message;
    std::string_view source_path; // relative to the project root, platform separators
    unsigned start_line = 0;
    unsigned start_column = 0;
    unsigned end_line = 0;
    unsigned end_column = 0;
    ExpectedFailure expected_failure;
    CaseKind kind = CaseKind::integration;
    // Exactly one of the bodies is set: most cases return nothing; a body
    // that returns a status passes only when it returns zero; a body made
    // from data at start-up is handed its data.
    void (*body)() = nullptr;
    int (*status_body)() = nullptr;
    void (*data_body)(const void* data) = nullptr;
    const void* data = nullptr;
};

using Registry = std::span<const CaseDescriptor>;

// The time limit for each run of the tool under test, set from its variable
// (tool_timeout_variable) before any case runs; nullopt: no limit.
std::optional<std::chrono::seconds> tool_time_limit();

// Called by a running case whose failure a second try must not hide (its tool
// ran past the time limit, say): the case is not run again, whatever the
// retries setting.
void keep_from_retries() noexcept;

} // namespace runner
