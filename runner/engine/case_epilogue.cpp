#include "runner/engine/case_epilogue.h"

#include <atomic>

namespace runner {
namespace {
std::atomic<CaseEpilogue> installed{nullptr};
}

void set_case_epilogue(CaseEpilogue epilogue) noexcept { installed.store(epilogue); }

void run_case_epilogue(bool failed) {
    if (const CaseEpilogue epilogue = installed.load())
        epilogue(failed);
}

} // namespace runner
