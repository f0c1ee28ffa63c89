// A suite's own last words on a case: called on the case's thread after the
// body has ended and its failure report (if any) was written, while output is
// still captured, so whatever it prints ends the case's captured output.
#pragma once

namespace runner {

using CaseEpilogue = void (*)(bool failed);

// Installs the epilogue for every case of the process (nullptr: none).
void set_case_epilogue(CaseEpilogue epilogue) noexcept;

// Calls the installed epilogue, if any.
void run_case_epilogue(bool failed);

} // namespace runner
