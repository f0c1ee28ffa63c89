// The body of a case read from a file: the same fixture calls a compiled
// case makes, in the same order, so its failures read the same. A failure
// is reported at the line of the case file's expectation that failed.
#pragma once

#include <chrono>
#include <string>

#include "tests/case_files/case_file.h"

namespace live {

// The instant relative stamps ("5 days ago") count back from: the run's
// start, taken when the case files are loaded.
void set_run_start(std::chrono::system_clock::time_point start);

// The agent registry's bytes with every stamp made absolute.
std::string agent_registry_text(const SeedRegistry& registry, std::chrono::system_clock::time_point start);

// Runs the case; `data` is the CaseFile (a descriptor's data_body).
void run_case_file(const void* data);

} // namespace live
