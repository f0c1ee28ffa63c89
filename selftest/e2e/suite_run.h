// Runs a built live-suite as a child process and reads its human-readable
// report back: which cases ran with which result, the failure message of each
// failed case, and the summary line. Used by the end-to-end tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "selftest/temp_dir.h"

namespace e2e {

namespace fs = std::filesystem;

// The built executables and the project's golden directory, fixed by CMake.
const std::string& live_suite_exe();       // the shipped suite
const std::string& live_suite_seams_exe(); // the same suite with the golden-directory seam
const std::string& stand_in_exe();         // brix-stand-in
fs::path source_golden_dir();              // tests/golden/live in the source tree

// The suite's cases as the built live-suite lists them (`--list`), in
// registry order: what every end-to-end test takes the case list from, so a
// case added to the suite or taken from it needs no edit here.
const std::vector<std::string>& registered_cases();

// The specified cases chosen by name (`--exact` and each name), for a run
// whose stand-in faults aim at one of them: a case the suite adds that meets
// the same fault (a second `list` on an empty home, say) is left out, so it
// cannot change what the test checks.
std::vector<std::string> specified_selection();
// `arguments` followed by specified_selection().
std::vector<std::string> with_specified(std::vector<std::string> arguments);

// Why the runs of specified_selection() would not hold each specified case
// once, naming the case, or empty when they do: the premise of every test
// that aims at one of them, checked before anything waits on it.
std::string specified_premise_failure();

// The counts of a summary line when `passed` of the registered cases pass,
// `failed` fail and the rest are filtered out: "P passed; F failed; 0 ignored;
// 0 measured; N filtered out".
std::string summary_counts(std::size_t passed, std::size_t failed);

struct SuiteRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts `exe` with `arguments` and the given variables added to our own
// environment, waits for it and captures both streams.
SuiteRun run_suite(const std::string& exe, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment);

struct Report {
    std::string running_line;                   // "running N tests"
    std::map<std::string, std::string> results; // case name -> "ok" / "FAILED"
    // Failed case -> the failure message from its "---- NAME stdout ----"
    // block: what follows the "thread 'NAME' failed..." line, without the
    // backtrace note.
    std::map<std::string, std::string> messages;
    // Failed case -> the note lines printed after its message (difference
    // notes, the tool that could not start, ...), each ending in a line feed;
    // absent when there are none. The backtrace note is not among them.
    std::map<std::string, std::string> notes;
    std::vector<std::string> failures_list; // names under the second "failures:"
    std::string summary_line;               // "test result: ..."
};

Report parse_report(const std::string& out);

// The message of a failed equality expectation, written out as the cases
// word it: "assertion `left == right` failed[: MESSAGE]\n  left: L\n right: R".
std::string eq(const std::string& message, const std::string& left, const std::string& right);

// The notes after a command-line or environment error, as the suite words
// them: the variable to fix or unset, and the pointer to --help.
std::string unset_note(const std::string& variable);
inline const std::string help_note = "note: `--help` lists every option and what it takes\n";

using selftest::TempDir;

// How often `piece` occurs in `text`, overlapping occurrences included.
std::size_t count_of(const std::string& text, const std::string& piece);

// The whole content of the file at `path`; empty when it cannot be read.
std::string file_contents(const fs::path& path);

// The lines of `text`, each without its line feed; a last line without one is dropped.
std::vector<std::string> lines_of(const std::string& text);

// Names of the entries directly inside `dir` (empty when it does not exist).
std::vector<std::string> entries_of(const fs::path& dir);

// The variables that make the temporary-files directory `dir` on every OS.
std::vector<std::pair<std::string, std::string>> temp_dir_environment(const fs::path& dir);

#ifndef _WIN32
// Starts `exe` without waiting, with the variables added to our environment,
// standard output and error into the file `output` and `signal` at its
// default action (whatever the test process does with it), for tests that
// signal the suite. Answers its process id, or -1.
int spawn_suite(const std::string& exe, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment,
                const fs::path& output, int signal);

// Why the user `uid` cannot start the built suite and stand-in (a directory
// above the build tree that others may not search, as a clone made in a
// private temporary directory has), or "" when it can: the premise of every
// run that drops root's privileges.
std::string unreachable_by(int uid);
#endif

} // namespace e2e
