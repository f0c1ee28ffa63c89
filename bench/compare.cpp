// Times two commands against each other: PAIRS rounds, each running side A
// then side B (after one unmeasured warm-up of each), both sides' output
// discarded. Prints the median, least and greatest of the per-round ratios
// A/B beside the target, and with --memory the peak resident size of side A
// over a number of bytes. Where the system tells, the ratio of processor
// time (user + system, children included) follows for reference. A side that exits with a status other than 0 ends
// the benchmark.
//
//   bench-compare LABEL TARGET PAIRS [--memory BYTES TARGET] -- A [ARGS...] -- B [ARGS...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// Parses the two commands, then measures them in alternation: each call of run starts one process,
// waits for its end and returns a Sample, and main turns each pair of samples into ratios. The
// platform branches supply their own run with the same contract, which is to return only after an
// exit with status 0 and to end the benchmark otherwise. main therefore never sees a failed
// sample.
extern char** environ;
#endif

namespace {

using Clock = std::chrono::steady_clock;

// What one run of a command cost. The zeros mean "not known", and main leaves a round without
// processor times out of that ratio.
struct Sample {
    double seconds = 0;
    double peak_bytes = 0;  // 0 where the system does not tell
    double cpu_seconds = 0; // user + system of the process and its children; 0 likewise
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench-compare: %s\n", what.c_str());
    std::exit(1);
}

#ifdef _WIN32

std::wstring wide(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Quotes every argument; the bench commands hold no quotes or backslash runs before quotes.
std::wstring command_line(const std::vector<std::string>& command) {
    std::wstring line;
    for (const auto& argument : command) {
        if (!line.empty())
            line += L' ';
        line += L'"' + wide(argument) + L'"';
    }
    return line;
}

// Wall time covers process creation as well as the run, from just before CreateProcessW until the
// process handle is signaled. The command line is built before the clock starts.
Sample run(const std::vector<std::string>& command) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The handle must be inheritable, since it becomes the child's input, output and error all at
    // once; that is why it is opened for both reading and writing.
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line(command);
    const auto start = Clock::now();
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        die("cannot start " + command[0] + ": error " + std::to_string(::GetLastError()));
    ::WaitForSingleObject(process.hProcess, INFINITE);
    const auto end = Clock::now();
    // Starts as a failure, so a status that could not be read does not pass for success.
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(null);
    if (code != 0)
        die(command[0] + " exited with status " + std::to_string(code));
    // Neither memory nor processor time is collected here, so the processor time line is not
    // printed.
    return {std::chrono::duration<double>(end - start).count(), 0, 0};
}

#else

Sample run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    // posix_spawn wants char* but does not change the strings. They belong to command, which
    // outlives the call.
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child and open /dev/null directly as descriptors 0, 1 and 2, so the
    // parent's own streams stay untouched.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const auto start = Clock::now();
    // posix_spawn returns the error number instead of setting errno. It does not search PATH
    // either, so a command needs its path.
    if (const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ))
        die("cannot start " + command[0] + ": " + std::strerror(rc));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, because it also reports the resources of this one child and of
    // the descendants it waited for. A signal only repeats the wait.
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            die("wait4");
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(command[0] + " ended with status " + std::to_string(status));
    // Joins the two parts of a timeval: 1 s and 500000 µs give 1.5.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    // Linux reports ru_maxrss in KiB, hence the factor of 1024 to get bytes.
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss * 1024.0,
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

#endif

// Works on a copy, so the caller's order stays. An odd count gives the middle value, an even one
// the mean of the two middle ones: {0.9, 1.0, 1.2, 1.5} gives (1.0 + 1.2) / 2 = 1.1. The values
// must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3)
        die("usage: bench-compare LABEL TARGET PAIRS [--memory BYTES TARGET] -- A... -- B...");
    const std::string label = args[0];
    const double target = std::atof(args[1].c_str());
    // At least one round, also when the text is no number and atoi gives 0; median and min_element
    // below need an element.
    const int pairs = std::max(1, std::atoi(args[2].c_str()));
    std::size_t i = 3;
    double memory_bytes = 0, memory_target = 0;
    if (i < args.size() && args[i] == "--memory") {
        // With i = 3 the two values are args[4] and args[5], so at least six arguments are needed.
        if (i + 2 >= args.size())
            die("--memory needs BYTES and TARGET");
        memory_bytes = std::atof(args[i + 1].c_str());
        memory_target = std::atof(args[i + 2].c_str());
        i += 3;
    }
    std::vector<std::string> side[2];
    // -1 before the first "--", 0 while collecting side A, 1 for side B. Once side B has begun, a
    // further "--" is passed on as one of its arguments; side A cannot contain one.
    int which = -1;
    for (; i < args.size(); ++i) {
        if (args[i] == "--" && which < 1)
            ++which;
        else if (which >= 0)
            side[which].push_back(args[i]);
        else
            die("unexpected argument " + args[i]);
    }
    if (side[0].empty() || side[1].empty())
        die("both sides need a command");

    run(side[0]);
    run(side[1]);
    std::vector<double> ratios, a_times, b_times, peaks, cpu_ratios;
    for (int round = 0; round < pairs; ++round) {
        // Running the sides in turn lets a slow change in the machine's load fall on both halves
        // of a ratio.
        const Sample a = run(side[0]);
        const Sample b = run(side[1]);
        ratios.push_back(a.seconds / b.seconds);
        a_times.push_back(a.seconds);
        b_times.push_back(b.seconds);
        peaks.push_back(a.peak_bytes);
        // Both times must be positive, which also rules out a division by zero.
        if (a.cpu_seconds > 0 && b.cpu_seconds > 0)
            cpu_ratios.push_back(a.cpu_seconds / b.cpu_seconds);
    }
    // The median of the ratios, not the ratio of the medians shown in brackets, so the two can
    // differ. A at 10, 20, 30 ms against B at 10, 10, 30 ms has the ratios 1, 2, 1 and median 1,
    // yet the brackets show 20 ms vs 10 ms.
    const double m = median(ratios);
    std::printf("%-28s median %5.2f  (min %5.2f, max %5.2f)  target <= %.2f  %-6s  [%.1f ms vs %.1f ms, %d pairs]\n",
                label.c_str(), m, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), target, m <= target ? "met" : "MISSED",
                median(a_times) * 1e3, median(b_times) * 1e3, pairs);
    // Processor time is far less disturbed by other load than wall time.
    if (!cpu_ratios.empty())
        std::printf("%-28s ratio  %5.2f  (min %5.2f, max %5.2f)  processor time, for reference\n",
                    (label + " cpu").c_str(), median(cpu_ratios),
                    *std::min_element(cpu_ratios.begin(), cpu_ratios.end()),
                    *std::max_element(cpu_ratios.begin(), cpu_ratios.end()));
    if (memory_bytes > 0) {
        // The worst measured round counts, not the median. A peak of 320 MiB for 256 MiB captured
        // gives 1.25.
        const double peak = *std::max_element(peaks.begin(), peaks.end());
        const double r = peak / memory_bytes;
        std::printf("%-28s peak  %5.2f  (%.0f MiB peak for %.0f MiB captured)  target <= %.2f  %s\n",
                    (label + " memory").c_str(), r, peak / 1048576, memory_bytes / 1048576, memory_target,
                    r <= memory_target ? "met" : "MISSED");
    }
    std::fflush(stdout);
    return 0;
}
