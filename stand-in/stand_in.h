// brix-stand-in: a small substitute for `brix live ...`, test equipment for
// live-suite. Shared declarations of the stand-in's pieces:
//   brix_stand_in.cpp  entry point, command table, argument parsing, usage
//   support.cpp        output, plim home, agent ids, file helpers
//   commands.cpp       list, list-psyches, pulse-wait and the psyche commands
//   pick_spec.cpp      pick-spec
//   texts.h            every text printed
//   process_faults.cpp hangs, crashes and leftover processes on purpose
//   flaky_fault.cpp    a subcommand that fails on its first runs only
//   places_canary.cpp  markers in every per-user place, and a try of the terminal
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stand_in {

namespace fs = std::filesystem;

// Where everything printed goes. Output is collected here and written as
// plain bytes (no newline translation) when main flushes before it returns,
// so a fault mode can still change it after the command has run.
class Output {
public:
    void out(std::string_view text) { stdout_bytes.append(text); }
    void err(std::string_view text) { stderr_bytes.append(text); }
    void flush();

    std::string stdout_bytes;
    std::string stderr_bytes;
};

// What a subcommand gets besides its arguments.
struct Context {
    Output io;
    // Seconds since 1970-01-01T00:00:00Z, read once at start.
    std::int64_t now_unix = 0;
};

// Parsed arguments of one subcommand.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> options; // long name -> value
};

// A usage error: printed with the usage of the command, exit 2.
struct UsageError {
    std::string message; // complete "error: ..." line(s), ending in a line feed
};

// ---- support.cpp ---------------------------------------------------------------

// PLIM_HOME when set and non-empty, else HOME (then USERPROFILE) joined with
// ".plim"; nothing when none of them is set.
std::optional<fs::path> plim_home();

// 1 to 64 characters of [a-z0-9_-], the first a letter or a digit.
bool valid_agent_id(std::string_view id);

// <plim home>/psyches/tracked
fs::path tracked_dir(const fs::path& home);
// <plim home>/psyches/tracked/<id>.md
fs::path context_file(const fs::path& home, std::string_view id);

// Whole-file helpers; on failure they return false and set `reason`.
bool read_file(const fs::path& path, std::string& bytes, std::string& reason);
bool write_file(const fs::path& path, std::string_view bytes, std::string& reason);

// Parses a whole number of ASCII digits; on failure sets `reason`.
std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::string& reason);

// ---- faults.cpp ------------------------------------------------------------------

// The environment variable that names a fault mode (faults.cpp, README.md).
inline constexpr const char* fault_variable = "BRIX_STAND_IN_FAULT";

// True when `name` is a subcommand of the command table.
bool known_command(std::string_view name);

// Applies the fault mode named by BRIX_STAND_IN_FAULT, if any, to a finished
// command: `argv` is the whole argument list ("live", the subcommand, its
// arguments), `code` the command's exit code. Returns the exit code to use.
// An unknown fault name is reported on stderr and gives exit code 1.
int apply_fault(Context& ctx, const std::vector<std::string>& argv, int code);

// ---- flaky_fault.cpp ----------------------------------------------------------

// Fails the subcommand BRIX_STAND_IN_FLAKY names on its first runs (README.md),
// like apply_fault; applied after it.
int apply_flaky_fault(Context& ctx, const std::vector<std::string>& argv, int code);

// ---- hostile.cpp -----------------------------------------------------------------

// Applies the hostile mode `name` to a finished command, like apply_fault;
// nothing when `name` is no hostile mode.
std::optional<int> apply_hostile(Context& ctx, std::string_view name,
                                 const std::vector<std::string>& argv, int code);

// ---- places_canary.cpp --------------------------------------------------------

// Writes a marker into each per-user place and the working directory, tries
// the terminal, and logs where each went, after the arguments `argv`
// (README.md, hostile modes).
void leave_place_markers(const std::vector<std::string>& argv);

// ---- subcommands (each returns the exit code) --------------------------------

// The valid agent ids of <home>/live, sorted: the live agents `list` shows.
std::vector<std::string> live_agent_ids(const fs::path& home);
// Whether `list` would show no agent: the situation the `list` faults aim at,
// so that a case listing agents of its own is left alone.
bool no_live_agents();

int cmd_list(Context& ctx, const Args& args);
int cmd_list_psyches(Context& ctx, const Args& args);
int cmd_pulse_wait(Context& ctx, const Args& args);
int cmd_psyche_download(Context& ctx, const Args& args);
int cmd_clear_psyche(Context& ctx, const Args& args);
int cmd_context_save(Context& ctx, const Args& args);
int cmd_fork(Context& ctx, const Args& args);
int cmd_pick_spec(Context& ctx, const Args& args);

// Process faults (process_faults.cpp): hangs, crashes and processes left
// behind, applied before the command runs.
void apply_process_fault(const std::vector<std::string>& args);

} // namespace stand_in
