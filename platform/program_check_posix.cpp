// Why a program path cannot be started, told from the file system (POSIX).
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

// Checks go from path to file type to permission, and the first that fails supplies the text.
// Nullopt means only that no reason was found, not that a start would succeed.
std::optional<std::string> program_start_problem(const std::string& program) {
    if (program.empty()) return "the path is empty";
    struct stat info;
    // stat follows symbolic links, so a link is judged by its target, and a dangling one gives
    // ENOENT.
    if (::stat(program.c_str(), &info) != 0) {
        switch (errno) {
        case ENOENT: return "nothing is at that path";
        case ENOTDIR: return "a part of the path before its last name is not a directory";
        case EACCES: return "a directory on the way cannot be searched by this user (permission denied)";
        case ENAMETOOLONG: return "the path is longer than the system allows";
        case ELOOP: return "the path has a loop of symbolic links";
        // Any other error, such as EIO, yields no explanation.
        default: return std::nullopt;
        }
    }
    // Must come before the access check: on a directory X_OK means search permission and would
    // usually pass.
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    // access tests the real user and group IDs, not the effective ones.
    if (::access(program.c_str(), X_OK) != 0)
        return "it is a file but not executable by this user (no execute permission)";
    return std::nullopt;
}

std::string signal_description(int number) {
    struct Named {
        int number;
        const char* name;
        const char* meaning;
    };
    // Keyed by macro because numbers differ between systems: SIGBUS is 7 on x86 Linux but 10 on
    // macOS.
    static const Named named[] = {
        {SIGHUP, "SIGHUP", "hang-up"},
        {SIGINT, "SIGINT", "interrupt"},
        {SIGQUIT, "SIGQUIT", "quit"},
        {SIGILL, "SIGILL", "illegal instruction"},
        {SIGTRAP, "SIGTRAP", "trace or breakpoint trap"},
        {SIGABRT, "SIGABRT", "aborted"},
        {SIGBUS, "SIGBUS", "bus error"},
        {SIGFPE, "SIGFPE", "arithmetic fault"},
        {SIGKILL, "SIGKILL", "killed"},
        {SIGSEGV, "SIGSEGV", "segmentation fault"},
        {SIGPIPE, "SIGPIPE", "broken pipe"},
        {SIGALRM, "SIGALRM", "alarm clock"},
        {SIGTERM, "SIGTERM", "terminated"},
        {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
        {SIGXFSZ, "SIGXFSZ", "file size limit exceeded"},
        {SIGSYS, "SIGSYS", "bad system call"},
        {SIGUSR1, "SIGUSR1", "user signal 1"},
        {SIGUSR2, "SIGUSR2", "user signal 2"},
    };
    for (const Named& entry : named)
        if (entry.number == number)
            return std::string(entry.name) + " (" + entry.meaning + ")";
    // Signals outside the table, real-time ones included, keep their bare number.
    return "signal " + std::to_string(number);
}

} // namespace platform
