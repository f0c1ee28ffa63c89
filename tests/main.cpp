// The process entry: hands the arguments and the registry to the runner.
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/case_failure.h"
#include "runner/main_flow.h"
#include "tests/case_files/case_file_registry.h"
#include "tests/fixture/golden_update.h"
#include "tests/fixture/project_root.h"
#include "tests/fixture/reproduce.h"
#include "tests/fixture/sandbox.h"
#include "tests/fixture/tool_notes.h"
#include "tests/live_registry.h"

int main(int argc, char** argv) {
    const auto args = platform::process_arguments(argc, argv);
    if (!args)
        runner::fail_on_invalid_arguments();
    runner::RunSettings settings;
    settings.environment_refusal = []() -> std::optional<std::string> {
        if (auto refusal = live::project_root_refusal())
            return refusal;
        return live::tool_path_refusal();
    };
    settings.case_epilogue = live::finish_case_notes;
    runner::set_failure_notes_source(live::tool_output_notes);
    settings.run_end_note = live::golden_update_summary;
    // A case file that cannot be read as a case ends the run before any case.
    const live::LoadedCases cases = live::load_suite_cases(live::live_registry());
    settings.registry_errors = cases.errors;
    const int status = runner::run_main(*args, cases.view(), settings);
    if (status != 0)
        runner::exit_process(status);
    return 0;
}
