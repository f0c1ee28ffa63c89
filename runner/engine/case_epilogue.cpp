/*
 * Holds one process-wide epilogue pointer in an atomic, loaded once per call so the test and the
 * call agree.
 */
#include "runner/engine/case_epilogue.h"

#include <atomic>

namespace runner {
namespace {
std::atomic<CaseEpilogue> installed_epilogue{nullptr};
}

void set_case_epilogue(CaseEpilogue epilogue) noexcept { installed_epilogue.store(epilogue); }

void run_case_epilogue(bool failed) {
    if (const CaseEpilogue epilogue = installed_epilogue.load())
        epilogue(failed);
}

} // namespace runner
