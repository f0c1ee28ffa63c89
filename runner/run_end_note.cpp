/*
 * Holds one process-wide, replaceable function that supplies a text for a finished run.
 */
#include "runner/run_end_note.h"

#include <atomic>

namespace runner {
namespace {
std::atomic<RunEndNote> installed_note{nullptr};
}

void set_run_end_note(RunEndNote note) noexcept { installed_note.store(note); }

std::string run_end_note(const RunEnd& run) {
    // Loaded once, so the null test and the call see the same function even if another thread
    // replaces it.
    const RunEndNote note = installed_note.load();
    return note ? note(run) : std::string();
}

} // namespace runner
