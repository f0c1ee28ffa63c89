// A suite's own closing line for a run: asked once on the main thread after
// the report's summary (also after a fail-fast stop), never in list mode. A
// non-empty answer goes to standard error as one line, outside the report,
// so every report format stays as it is.
#pragma once

#include <string>

namespace runner {

// What the note may conclude from the run.
struct RunEnd {
    // Every case of the registry was selected (no filter, no skip, none
    // ignored), ran and passed: every check of every case was made.
    bool whole_registry_passed = false;
};

using RunEndNote = std::string (*)(const RunEnd&);

// Installs the note for the process (nullptr: none).
void set_run_end_note(RunEndNote note) noexcept;

// The installed note's text; empty when none is installed or it has nothing
// to say.
std::string run_end_note(const RunEnd& run);

} // namespace runner
