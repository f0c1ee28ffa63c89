/*
 * Starts the built suite as a child process, either waiting for it and capturing both streams or
 * leaving it running with its output in a file, and turns the printed text into a Report that
 * tests compare field by field. The parser strips the framing around each failure block, and the
 * functions that word expected messages and notes build strings in the form the parser leaves, so
 * the two sides must change together. The list of cases is taken from the executable on first use
 * and then kept, and the expected summary counts are worked out from it.
 */
#include "selftest/e2e/suite_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "selftest/child_run.h"
#include "selftest/listed_cases.h"
#include "selftest/specified_cases.h"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
extern char** environ;
#endif

namespace e2e {

const std::string& live_suite_exe() {
    static const std::string path = LIVE_SUITE_EXE;
    return path;
}
const std::string& live_suite_seams_exe() {
    static const std::string path = LIVE_SUITE_SEAMS_EXE;
    return path;
}
const std::string& stand_in_exe() {
    static const std::string path = BRIX_STAND_IN_EXE;
    return path;
}
fs::path source_golden_dir() { return fs::path(LIVE_SUITE_GOLDEN_SOURCE); }

const std::vector<std::string>& registered_cases() {
    // The static is filled on the first call and shared afterwards, so the returned reference
    // stays valid and later calls cost nothing.
    static const std::vector<std::string> names = selftest::listed_cases(live_suite_exe());
    return names;
}

std::vector<std::string> specified_selection() {
    std::vector<std::string> arguments{"--exact"};
    arguments.insert(arguments.end(), specified::case_names.begin(), specified::case_names.end());
    return arguments;
}

// Takes the arguments by value, so the caller's vector is left as it was; the selection goes last,
// after the caller's own options.
std::vector<std::string> with_specified(std::vector<std::string> arguments) {
    const auto selection = specified_selection();
    arguments.insert(arguments.end(), selection.begin(), selection.end());
    return arguments;
}

std::string specified_premise_failure() {
    std::vector<std::string> arguments{"--list"};
    const auto selection = specified_selection();
    arguments.insert(arguments.end(), selection.begin(), selection.end());
    // Lists with the same selection the real runs use, so the check covers what those runs would
    // pick. The exit code is not looked at: a listing that printed no names shows up below as a
    // case found 0 times.
    const selftest::ChildOutput listing = selftest::run_request(platform::ProcessSpec{live_suite_exe(), arguments, {}, std::nullopt});
    const std::vector<std::string> listed = selftest::names_in_listing(listing.out);
    // Exactly one match is required: 0 means the name is not in the suite, 2 would mean it is
    // listed twice. The first name that breaks the rule is reported and the rest are not checked.
    for (const std::string_view name : specified::case_names)
        if (std::count(listed.begin(), listed.end(), name) != 1)
            return "premise: the suite holds the case " + std::string(name) +
                   " once, which the stand-in's faults aim at; --list --exact " + std::string(name) + " shows it " +
                   std::to_string(std::count(listed.begin(), listed.end(), name)) + " times";
    return {};
}

std::string summary_counts(std::size_t passed, std::size_t failed) {
    // The subtraction is unsigned, so passed + failed must not exceed the number of registered
    // cases or the result wraps to a huge count. With 10 registered cases, (1, 2) gives "1 passed;
    // 2 failed; ... 7 filtered out".
    const std::size_t filtered = registered_cases().size() - passed - failed;
    return std::to_string(passed) + " passed; " + std::to_string(failed) + " failed; 0 ignored; 0 measured; " +
           std::to_string(filtered) + " filtered out";
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    // Stepping by one character rather than by the piece's length is what counts overlaps: "aa"
    // occurs twice in "aaa". An empty piece matches at each position and at the end, so "ab" gives
    // 3.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

std::string file_contents(const fs::path& path) {
    // Binary mode keeps carriage returns as they are on Windows, so contents can be compared byte
    // for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

SuiteRun run_suite(const std::string& exe, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment) {
    platform::ProcessSpec command{exe, arguments, environment, std::nullopt};
    selftest::ChildOutput output = selftest::run_request(command);
    return SuiteRun{output.exit_code, std::move(output.out), std::move(output.err)};
}

namespace {

// The message inside one failure block: the block is the case's captured
// output followed by one line feed, and the output is the failure report
// "thread 'NAME' failed...:\n" MESSAGE "\n" and, unless backtraces are on,
// a one-line note.
// The text after the "thread 'NAME' failed..." line, without the backtrace
// note or the backtrace.
std::string failure_text_of(const std::string& block) {
    const std::size_t first_line_end = block.find('\n');
    if (first_line_end == std::string::npos)
        return block;
    // Drops the "thread 'NAME' failed..." line. From "thread 'a' failed:\nboom\n\n" this leaves
    // "boom\n\n", which ends up as "boom".
    std::string rest = block.substr(first_line_end + 1);
    // Each marker starts with a line feed, so it matches only at the start of a line, and cutting
    // there also removes the line feed that ended the message.
    for (const char* tail : {"\nnote: run with `", "\nstack backtrace:\n"}) {
        const std::size_t at = rest.find(tail);
        if (at != std::string::npos)
            return rest.substr(0, at);
    }
    // No backtrace note: strip the report's own line feed and the block's.
    if (rest.size() >= 2 && rest.ends_with("\n\n"))
        rest.resize(rest.size() - 2);
    return rest;
}

// The message, and the note lines that follow it (from the first line that
// starts with "note: ", each with its line feed).
std::pair<std::string, std::string> split_notes(const std::string& text) {
    // Splits at the first note line and drops the line feed before it. The text arrives without
    // its final line feed, so one is put back on the notes: "boom\nnote: a\nnote: b" becomes
    // "boom" and "note: a\nnote: b\n".
    const std::size_t at = text.find("\nnote: ");
    if (at == std::string::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 1) + "\n"};
}

} // namespace

// Reads the report in three passes over the same text: single lines first, then the failure
// blocks, then the list of failed names. A report without a "failures:" section returns after the
// first pass with messages, notes and failures_list empty.
Report parse_report(const std::string& out) {
    Report report;
    static const std::regex result_line(R"(^test (\S+) \.\.\. (\S+)$)");
    std::size_t line_start = 0;
    while (line_start < out.size()) {
        std::size_t line_end = out.find('\n', line_start);
        if (line_end == std::string::npos)
            line_end = out.size();
        const std::string line = out.substr(line_start, line_end - line_start);
        std::smatch match;
        // Only the first "running " line is kept, while a later "test result: " line would replace
        // an earlier one.
        if (line.starts_with("running ") && report.running_line.empty())
            report.running_line = line;
        else if (std::regex_match(line, match, result_line))
            report.results[match[1]] = match[2];
        else if (line.starts_with("test result: "))
            report.summary_line = line;
        line_start = line_end + 1;
    }

    const std::string section = "\nfailures:\n";
    const std::size_t blocks_from = out.find(section);
    if (blocks_from == std::string::npos)
        return report;
    // The heading appears twice: the first opens the blocks, the second the list of names.
    // Searching from one past the first match finds the second.
    const std::size_t list_from = out.find(section, blocks_from + 1);
    if (list_from == std::string::npos)
        throw std::runtime_error("report has one \"failures:\" section instead of two");

    // Blocks: "---- NAME stdout ----\n" at a line start, up to the next block.
    const std::string blocks = out.substr(blocks_from + section.size(),
                                          list_from - blocks_from - section.size());
    static const std::regex header(R"((^|\n)---- (\S+) stdout ----\n)");
    std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> found;
    for (auto it = std::sregex_iterator(blocks.begin(), blocks.end(), header);
         it != std::sregex_iterator(); ++it) {
        const auto& match = *it;
        // Group 1 is empty or the line feed before the dashes. Adding its length puts header_start
        // on the first dash, so that line feed stays with the body of the block before it.
        const std::size_t header_start = static_cast<std::size_t>(match.position(0)) +
                                         static_cast<std::size_t>(match.length(1));
        found.push_back({match[2], {header_start, static_cast<std::size_t>(match.position(0) +
                                                                          match.length(0))}});
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::size_t body_start = found[i].second.second;
        // A body ends where the next header starts; the last one runs to the end of the section.
        const std::size_t body_end = i + 1 < found.size() ? found[i + 1].second.first : blocks.size();
        auto [message, notes] =
            split_notes(failure_text_of(blocks.substr(body_start, body_end - body_start)));
        report.messages[found[i].first] = std::move(message);
        // An entry is made only when there are notes, so a missing key means the case printed
        // none.
        if (!notes.empty())
            report.notes[found[i].first] = std::move(notes);
    }

    // The list: "    NAME" lines up to the first empty line.
    std::size_t at = list_from + section.size();
    while (at < out.size() && out.compare(at, 4, "    ") == 0) {
        const std::size_t end = out.find('\n', at);
        // Without a final line feed `end` is npos and the length becomes very large; substr cuts
        // it at the end of the text, so the last name is still whole.
        report.failures_list.push_back(out.substr(at + 4, end - at - 4));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return report;
}

std::string eq(const std::string& message, const std::string& left, const std::string& right) {
    std::string text = "assertion `left == right` failed";
    if (!message.empty())
        text += ": " + message;
    // "right" has one blank before it and "left" two, which lines up the colons. eq("", "1", "0")
    // ends in "\n  left: 1\n right: 0".
    return text + "\n  left: " + left + "\n right: " + right;
}

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads keep the iterator from throwing: a directory that cannot be opened
    // gives no names, and an error part way ends the loop with the names read so far. The order is
    // whatever the file system gives, so sort before comparing lists.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer's runtime makes and at once unlinks
        // `tsan.rodata.PID` in the temporary directory as each instrumented
        // program starts; a stand-in killed between the two leaves it. It is
        // the sanitizer's file, not the suite's.
        if (name.rfind("tsan.rodata.", 0) == 0)
            continue;
#endif
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines are kept: "a\n\nb" gives "a" and "", and "b" is dropped because no line feed
    // ends it.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::pair<std::string, std::string>> temp_dir_environment(const fs::path& dir) {
    const std::string text = dir.string();
    return {{"TMPDIR", text}, {"TMP", text}, {"TEMP", text}};
}

#ifndef _WIN32
// The child is not waited for here; a caller that gets a process id has to reap it. On failure
// only -1 comes back, without the error number.
int spawn_suite(const std::string& exe, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment,
                const fs::path& output, int signal) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
    // Pointers are taken only after env_text is complete, since a growing vector moves its strings
    // and would leave earlier pointers dangling. The same holds for args and argv below, and both
    // arrays must end in a null pointer.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{exe};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The open must come before the dup2: descriptor 2 then shares the file offset of descriptor
    // 1, so the two streams follow each other in the file instead of overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, signal);
    // An ignored signal stays ignored across exec, so a test process that ignores it would
    // otherwise start a child deaf to it. The set takes effect only with the SETSIGDEF flag on the
    // next line.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}
#endif

std::string unset_note(const std::string& variable) {
    return "note: the value comes from the environment variable " + variable +
           ": fix it, or unset it (POSIX shell: `unset " + variable + "`; cmd: `set " + variable +
           "=`; PowerShell: `Remove-Item Env:" + variable + "`)\n";
}

#ifndef _WIN32
std::string unreachable_by(int uid) {
    const std::string id = std::to_string(uid);
    // Runs `test -x` as the other user for each program, which needs search permission on every
    // directory above it as well as the execute bit. Clearing the supplementary groups keeps the
    // probe from getting through on one of this process's groups. The first program that fails is
    // the one named.
    for (const std::string& program : {live_suite_exe(), live_suite_seams_exe(), stand_in_exe()}) {
        const SuiteRun probe = run_suite("/usr/bin/setpriv",
                                         {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", "/usr/bin/test",
                                          "-x", program},
                                         {});
        if (probe.status != 0)
            return "user " + id + " cannot start " + program +
                   " (a directory above it may not be searched by others): build in a directory others can reach";
    }
    return "";
}
#endif

} // namespace e2e
