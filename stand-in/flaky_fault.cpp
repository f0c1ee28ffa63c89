// The flaky fault: a chosen subcommand fails on its first K runs and runs
// normally after, as a tool that trips over its surroundings now and then
// would. BRIX_STAND_IN_FLAKY names it ("<subcommand>:<K>"); the runs are
// counted in the directory BRIX_STAND_IN_FLAKY_COUNT names, outside any home,
// so that the count survives the fresh home each try of a case gets.

#include "stand_in.h"

#include <cstdlib>
#include <string>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "texts.h"

namespace stand_in {
namespace {

constexpr const char* flaky_variable = "BRIX_STAND_IN_FLAKY";
constexpr const char* flaky_count_variable = "BRIX_STAND_IN_FLAKY_COUNT";

struct FlakyFault {
    std::string subcommand;
    std::uint64_t failing_runs = 0;
};

std::optional<FlakyFault> parse_flaky_setting(std::string_view value, std::string& reason) {
    const auto colon = value.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        reason = "expected <subcommand>:<runs>";
        return std::nullopt;
    }
    const auto runs = parse_whole_number(value.substr(colon + 1), reason);
    if (!runs) return std::nullopt;
    return FlakyFault{std::string(value.substr(0, colon)), *runs};
}

// Takes the next of the first `limit` runs: the marker directories run-1 ...
// run-<limit>, each made by exactly one run (making a directory is atomic, so
// runs at the same time count right). False once all of them exist.
bool take_failing_run(const fs::path& dir, std::uint64_t limit) {
    // Made when missing, so that a first run needs no set-up; an error shows below.
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    for (std::uint64_t run = 1; run <= limit; ++run) {
        std::error_code error;
        if (fs::create_directory(dir / ("run-" + std::to_string(run)), error)) return true;
        if (error) throw std::runtime_error("cannot count runs in " + dir.string() + ": " + error.message());
    }
    return false;
}

} // namespace

int apply_flaky_fault(Context& ctx, const std::vector<std::string>& argv, int code) {
    const char* value = std::getenv(flaky_variable);
    if (value == nullptr || *value == '\0') return code;
    std::string reason;
    const auto fault = parse_flaky_setting(value, reason);
    if (!fault) {
        ctx.io.err(texts::internal_error(std::string(flaky_variable) + " is '" + value + "': " + reason));
        return 1;
    }
    const char* dir = std::getenv(flaky_count_variable);
    if (dir == nullptr || *dir == '\0') {
        ctx.io.err(texts::internal_error(std::string(flaky_variable) + " needs " + flaky_count_variable));
        return 1;
    }
    if (argv.size() < 2 || argv[1] != fault->subcommand) return code;
    if (!take_failing_run(fs::path(dir), fault->failing_runs)) return code;
    ctx.io.err("flaky fault: this run of `" + fault->subcommand + "` fails\n");
    return 1;
}

} // namespace stand_in
