// Tests of the POSIX platform layer (platform/platform_posix.cpp).
#include "platform/platform.h"
#include "selftest/child_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::EnvValue;
using platform::OsError;
using platform::ProcessSpec;
using platform::Subprocess;
using platform::SystemError;

namespace platform_test {
namespace {

using Captured = selftest::ChildOutput;

Captured run(const ProcessSpec& request) { return selftest::run_request(request); }

// With -c the shell takes the first operand after the script as $0. The extra "sh" fills that
// place, so args begin at $1 and "$@" is exactly args.
ProcessSpec shell(std::string script, std::vector<std::string> args = {}) {
    ProcessSpec request;
    request.program = "/bin/sh";
    request.arguments = {"-c", std::move(script), "sh"};
    for (auto& a : args) request.arguments.push_back(std::move(a));
    return request;
}

// The directory iterator holds a descriptor of its own while it runs, and that one is counted too.
// It is there in every call, so compare two counts and do not rely on a single one.
int count_open_fds() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A scratch directory removed at the end of the test.
struct Scratch {
    // The directory is made by this initializer, so a Scratch has its directory from construction
    // on.
    fs::path path = platform::create_private_temp_dir();
    Scratch() = default;
    // A copy would name the same directory, and the first of the two to be destroyed would remove
    // it under the other.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { platform::remove_tree(path); }
};

// The stream closes on return, so the whole text is in the file before the caller's next step.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Sets (or unsets) a variable of our own environment for one test.
struct ScopedEnv {
    std::string name;
    // Empty means the variable was not set before, which is different from set to an empty string;
    // the destructor then unsets it instead of setting it to "".
    std::optional<std::string> saved;
    // A null value unsets the variable for the lifetime of the object.
    ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name.c_str())) saved = old;
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        if (saved)
            ::setenv(name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

// Mask of a signal set line ("SigIgn:\t0000000000001000") of /proc/<pid>/status.
unsigned long long status_mask(const std::string& status, const std::string& field) {
    auto pos = status.find(field + ":");
    // A field that is not found gives all bits set, so the tests that expect zero bits fail
    // instead of passing on a missing line.
    if (pos == std::string::npos) return ~0ull;
    // Skips the name and the colon; stoull itself skips the tab and stops at the line's end. For
    // the line "SigIgn:\t0000000000001000" the result is 0x1000, which is bit 12 and so signal 13,
    // SIGPIPE.
    return std::stoull(status.substr(pos + field.size() + 1), nullptr, 16);
}

} // namespace

// ---- errors ------------------------------------------------------------------------

TEST(SystemErrorTest, DebugAndDisplayOfNotFound) {
    // The two texts differ: debug() shows the fields with the message in quotes, display() shows
    // the message with the code. An OsError carries the error itself, and its what() is the
    // display text.
    SystemError e = SystemError::from_code(ENOENT);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.kind, "NotFound");
    EXPECT_EQ(e.message, "No such file or directory");
    EXPECT_EQ(e.debug(),
              "SystemError { code: 2, kind: NotFound, message: \"No such file or directory\" }");
    EXPECT_EQ(e.display(), "No such file or directory (os error 2)");
    OsError thrown(e);
    EXPECT_STREQ(thrown.what(), "No such file or directory (os error 2)");
    EXPECT_EQ(thrown.error().code, 2);
}

TEST(SystemErrorTest, Kinds) {
    // Different codes may share a kind, as EACCES and EPERM do. Codes without a kind of their own,
    // and even a number the system does not know (99999), become Uncategorized but keep their code
    // and still have a message.
    const std::pair<int, const char*> expected[] = {
        {ENOENT, "NotFound"},          {EACCES, "PermissionDenied"},
        {EPERM, "PermissionDenied"},   {EEXIST, "AlreadyExists"},
        {EISDIR, "IsADirectory"},      {ENOTDIR, "NotADirectory"},
        {EINVAL, "InvalidInput"},      {EPIPE, "BrokenPipe"},
        {ENOSPC, "StorageFull"},       {EAGAIN, "WouldBlock"},
        {EINTR, "Interrupted"},        {ETXTBSY, "ExecutableFileBusy"},
        {ENOTEMPTY, "DirectoryNotEmpty"}, {EROFS, "ReadOnlyFilesystem"},
        {ELOOP, "FilesystemLoop"},     {ENAMETOOLONG, "InvalidFilename"},
        {ENOMEM, "OutOfMemory"},       {EBADF, "Uncategorized"},
        {EIO, "Uncategorized"},        {99999, "Uncategorized"},
    };
    for (const auto& [code, kind] : expected) {
        SystemError e = SystemError::from_code(code);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.kind, kind) << code;
        EXPECT_FALSE(e.message.empty()) << code;
    }
}

TEST(SystemErrorTest, DebugEscapesQuotesAndBackslashes) {
    // Built field by field, so the message can hold characters that no system message supplies.
    // debug() has to escape them because it puts the message in quotes; display() leaves them as
    // they are.
    SystemError e{7, "Uncategorized", "say \"hi\" \\ there"};
    EXPECT_EQ(e.debug(),
              R"(SystemError { code: 7, kind: Uncategorized, message: "say \"hi\" \\ there" })");
    EXPECT_EQ(e.display(), "say \"hi\" \\ there (os error 7)");
}

// ---- processes --------------------------------------------------------------------

TEST(SubprocessTest, ArgumentsArriveByteForByte) {
    // Includes text a shell would expand (*, $HOME), an empty argument and bytes that are not
    // UTF-8. None of it may be split, expanded, dropped or converted on the way.
    const std::vector<std::string> args = {
        "plain", "with space", "\"double\"", "'single'", "", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC",
        "back\\slash", "*", "$HOME", "tab\there", "new\nline", "\xFF\xFE raw",
    };
    // The brackets show where each argument begins and ends, so an empty one still appears as [].
    // The count printed last, 12 here, tells a lost or split argument apart from one whose text
    // has changed.
    Captured c = run(shell(R"(for a in "$@"; do printf '[%s]' "$a"; done; printf '%s' "$#")", args));
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    expected += std::to_string(args.size());
    EXPECT_EQ(c.out, expected);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.exit_code, 0);
}

TEST(SubprocessTest, ProgramIsArgvZero) {
    ProcessSpec request;
    request.program = "/bin/sh";
    // There is no operand after the script, so $0 is the name the shell itself was started under.
    request.arguments = {"-c", "printf '%s' \"$0\""};
    EXPECT_EQ(run(request).out, "/bin/sh");
}

TEST(SubprocessTest, EnvironmentOverridesReachOnlyTheChild) {
    // The three cases of a merged environment: a variable that is only inherited, one that is
    // replaced, and one that is not set in our process at all.
    ScopedEnv inherited("LIVE_PLATFORM_TEST_INHERITED", "outer value");
    ScopedEnv replaced("LIVE_PLATFORM_TEST_REPLACED", "old");
    ScopedEnv fresh("LIVE_PLATFORM_TEST_FRESH", nullptr);
    const fs::path cwd_before = fs::current_path();

    ProcessSpec request;
    // env prints the environment it received, one NAME=value to a line, without a shell that might
    // add or change variables.
    request.program = "/usr/bin/env";
    request.environment = {{"LIVE_PLATFORM_TEST_REPLACED", "new value"},
                        {"LIVE_PLATFORM_TEST_FRESH", "fr\xC3\xA9sh = x"}};
    Captured c = run(request);
    GTEST_ASSERT_EQ(c.exit_code, 0) << c.err;

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < c.out.size()) {
        auto end = c.out.find('\n', start);
        // A last line without a newline is still taken: end becomes the size, start moves past it
        // and the loop ends.
        if (end == std::string::npos) end = c.out.size();
        lines.push_back(c.out.substr(start, end - start));
        start = end + 1;
    }
    auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("LIVE_PLATFORM_TEST_INHERITED=outer value"));
    EXPECT_TRUE(has("LIVE_PLATFORM_TEST_REPLACED=new value"));
    // Counted as well as looked up: a child handed both the old and the new entry would pass the
    // lookup above.
    EXPECT_EQ(count("LIVE_PLATFORM_TEST_REPLACED="), 1);
    EXPECT_TRUE(has("LIVE_PLATFORM_TEST_FRESH=fr\xC3\xA9sh = x"));
    EXPECT_EQ(count("LIVE_PLATFORM_TEST_FRESH="), 1);
    if (const char* path = std::getenv("PATH")) {
        EXPECT_TRUE(has(std::string("PATH=") + path));
    }

    // Our own environment and working directory are untouched.
    EXPECT_STREQ(std::getenv("LIVE_PLATFORM_TEST_REPLACED"), "old");
    EXPECT_EQ(std::getenv("LIVE_PLATFORM_TEST_FRESH"), nullptr);
    EXPECT_EQ(fs::current_path(), cwd_before);
}

TEST(SubprocessTest, LastOverrideOfTheSameNameWins) {
    ProcessSpec request = shell("printf '%s' \"$LIVE_PLATFORM_TEST_TWICE\"");
    // A name given twice is not an error; the later entry decides.
    request.environment = {{"LIVE_PLATFORM_TEST_TWICE", "first"}, {"LIVE_PLATFORM_TEST_TWICE", "second"}};
    EXPECT_EQ(run(request).out, "second");
}

TEST(SubprocessTest, WorkingDirectoryAppliesToTheChildOnly) {
    Scratch dir;
    const fs::path cwd_before = fs::current_path();
    ProcessSpec request = shell("pwd -P");
    request.working_directory = dir.path;
    Captured c = run(request);
    EXPECT_EQ(c.exit_code, 0);
    // pwd -P prints the path with links resolved, so the expected path is made canonical too.
    // Without that the test would fail wherever the temporary directory lies behind a link.
    EXPECT_EQ(c.out, fs::canonical(dir.path).string() + "\n");
    EXPECT_EQ(fs::current_path(), cwd_before);

    // Without one the child inherits ours.
    Captured inherited = run(shell("pwd -P"));
    EXPECT_EQ(inherited.out, fs::canonical(cwd_before).string() + "\n");
}

// The failure has to come out of start() as an OsError, not as the exit status of a child that
// could not change directory.
TEST(SubprocessTest, MissingWorkingDirectoryFailsToStart) {
    Scratch dir;
    ProcessSpec request = shell("exit 0");
    request.working_directory = dir.path / "missing";
    try {
        Subprocess::start(request);
        FAIL() << "started";
    } catch (const OsError& e) {
        EXPECT_EQ(e.error().kind, "NotFound");
    }
}

TEST(SubprocessTest, StandardInputIsAtEndAtOnce) {
    ProcessSpec request;
    // cat ends only when its input does. If standard input stayed open, timeout would end it after
    // 10 seconds with a status other than 0, so a fault shows as a failure and not as a hang.
    request.program = "/usr/bin/timeout";
    request.arguments = {"10", "cat"};
    auto started = std::chrono::steady_clock::now();
    Captured c = run(request);
    EXPECT_EQ(c.exit_code, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(SubprocessTest, LargeOutputOnBothStreamsAtOnce) {
    // Each stream gets 1 MiB, far more than a pipe holds. Reading one stream to its end before the
    // other would leave the child blocked on the full one. The shell's wait puts "end" after all
    // the other output.
    Captured c = run(shell("(head -c 1048576 /dev/zero | tr '\\000' a) &"
                           "(head -c 1048576 /dev/zero | tr '\\000' b >&2) &"
                           "wait; printf end"));
    EXPECT_EQ(c.exit_code, 0);
    EXPECT_TRUE(c.out_ok);
    EXPECT_TRUE(c.err_ok);
    // Checked first and fatally, so that a wrong length does not print a megabyte of text.
    GTEST_ASSERT_EQ(c.out.size(), 1048576u + 3);
    EXPECT_EQ(c.out, std::string(1048576, 'a') + "end");
    EXPECT_EQ(c.err, std::string(1048576, 'b'));
}

TEST(SubprocessTest, InvalidUtf8IsPreserved) {
    Captured c = run(shell(R"(printf '\377\376\300a\200\000z'; printf '\355\240\200\364' >&2)"));
    // The length of 7 is needed because of the NUL inside. The literal is in two parts because the
    // hex escape would otherwise take the following "a" as one more digit.
    EXPECT_EQ(c.out, std::string("\xFF\xFE\xC0" "a\x80\0z", 7));
    EXPECT_EQ(c.err, "\xED\xA0\x80\xF4");
}

TEST(SubprocessTest, ExitCodes) {
    // 255 is the largest status a child can exit with, so no exit of its own can be mistaken for
    // the -1 of a child ended by a signal.
    for (int code : {0, 1, 2, 42, 255}) {
        EXPECT_EQ(run(shell("exit " + std::to_string(code))).exit_code, code);
    }
}

TEST(SubprocessTest, KilledBySignalGivesMinusOne) {
    // $$ is the shell's own process, the one that was started. The result does not tell which
    // signal it was.
    EXPECT_EQ(run(shell("kill -KILL $$")).exit_code, -1);
    EXPECT_EQ(run(shell("kill -TERM $$")).exit_code, -1);
}

TEST(SubprocessTest, MovedSubprocessStillWorks) {
    // Covers both moves: constructing from a running child, and assigning over an object that
    // still has a child of its own. The output and status at the end must be those of the first
    // child.
    Subprocess a = Subprocess::start(shell("printf moved; exit 3"));
    Subprocess b = std::move(a);
    Subprocess c = Subprocess::start(shell("exit 0"));
    c = std::move(b); // the replaced child is ended and reaped
    platform::FinishedProcess finished = c.finish();
    EXPECT_EQ(finished.out.view(), "moved");
    EXPECT_EQ(finished.exit_code, 3);
}

namespace {
// Checks a failed start from both sides: the error names the right kind, code and system message,
// and every descriptor opened on the way has been closed again.
void expect_start_failure(const std::string& program, const char* kind, int code) {
    const int fds_before = count_open_fds();
    ProcessSpec request;
    request.program = program;
    try {
        Subprocess::start(request);
        // Not fatal, so the descriptor count below is still checked.
        ADD_FAILURE() << "'" << program << "' started";
    } catch (const OsError& e) {
        EXPECT_EQ(e.error().kind, kind) << program;
        EXPECT_EQ(e.error().code, code) << program;
        EXPECT_EQ(e.error().message, std::strerror(code));
    }
    EXPECT_EQ(count_open_fds(), fds_before) << "descriptors leaked for '" << program << "'";
}
} // namespace

TEST(SubprocessTest, StartFailures) {
    Scratch dir;
    const fs::path plain = dir.path / "not-executable";
    // The content is a valid script, so the missing execute permission is the only thing that can
    // stop it. Executing a file needs at least one execute bit even for root, so the result does
    // not depend on who runs the test.
    write_file(plain, "#!/bin/sh\nexit 0\n");
    GTEST_ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);

    expect_start_failure("", "NotFound", ENOENT);
    expect_start_failure((dir.path / "missing").string(), "NotFound", ENOENT);
    expect_start_failure(dir.path.string(), "PermissionDenied", EACCES);
    expect_start_failure(plain.string(), "PermissionDenied", EACCES);
    // No PATH search: a bare name is a relative path that does not exist here.
    expect_start_failure("sh-does-not-exist-here", "NotFound", ENOENT);
}

TEST(SubprocessTest, NoDescriptorsLeakAfterARun) {
    // Taken before and after a complete run; the descriptor that counting itself uses is in both
    // numbers.
    const int before = count_open_fds();
    run(shell("echo out; echo err >&2"));
    EXPECT_EQ(count_open_fds(), before);
}

TEST(SubprocessTest, ChildHoldsNoExtraCopiesOfItsPipes) {
    // Every pipe end we create is close-on-exec: the child has its pipes as
    // 0, 1 and 2 only, never a second copy under another number.
    Captured c = run(shell(R"sh(for f in /proc/$$/fd/*; do printf '%s %s\n' "${f##*/}" "$(readlink "$f")"; done)sh"));
    GTEST_ASSERT_EQ(c.exit_code, 0) << c.err;
    // Maps each descriptor number of the child to its link target. A pipe's target names its
    // inode, so two descriptors on the same pipe have equal text.
    std::map<int, std::string> fds;
    std::size_t start = 0;
    while (start < c.out.size()) {
        auto end = c.out.find('\n', start);
        std::string line = c.out.substr(start, end - start);
        start = end + 1;
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        fds[std::stoi(line.substr(0, space))] = line.substr(space + 1);
    }
    // Fatal, because fds[0] to fds[2] below would otherwise add empty entries for streams that are
    // missing.
    ASSERT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << c.out;
    EXPECT_EQ(fds[0].rfind("pipe:", 0), 0u) << fds[0];
    EXPECT_EQ(fds[1].rfind("pipe:", 0), 0u) << fds[1];
    EXPECT_EQ(fds[2].rfind("pipe:", 0), 0u) << fds[2];
    for (const auto& [fd, target] : fds) {
        // Higher numbers are allowed, since the shell or whoever started the suite may have some
        // open. They only must not lead to one of the three pipes.
        if (fd < 3) continue;
        EXPECT_NE(target, fds[0]) << fd;
        EXPECT_NE(target, fds[1]) << fd;
        EXPECT_NE(target, fds[2]) << fd;
    }
}

TEST(SubprocessTest, WorksWhenOurStandardStreamsAreClosed) {
    // New pipe ends then get the numbers 0, 1 and 2; the child must still get
    // the right pipe on each of its streams.
    std::fflush(stdout);
    // Anything still buffered has to go out before the descriptors close, or it would be written
    // to whatever has the number by then.
    std::fflush(stderr);
    int saved[3];
    // The copies get numbers from 10 up, which leaves 0, 1 and 2 free for the new pipes, and
    // close-on-exec keeps them out of the child.
    for (int fd = 0; fd < 3; ++fd) saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    Captured c;
    std::string error;
    // Nothing can be reported while the streams are closed, so an error is kept as text and
    // checked after they are restored.
    try {
        c = run(shell("if read -r line; then printf got; else printf eof; fi; printf err >&2; exit 7"));
    } catch (const std::exception& e) {
        error = e.what();
    }
    for (int fd = 0; fd < 3; ++fd) {
        // A negative number means the stream was closed before the test began, and it then stays
        // closed.
        if (saved[fd] >= 0) {
            ::dup2(saved[fd], fd);
            ::close(saved[fd]);
        }
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(c.out, "eof");
    EXPECT_EQ(c.err, "err");
    EXPECT_EQ(c.exit_code, 7);
}

TEST(SubprocessTest, EachRunEndsWhenItsOwnChildExits) {
    // Runs on many threads at once: a fast child's run never waits for a slow
    // child started beside it.
    constexpr int pairs = 4;
    // Releases all eight threads together, so that slow and fast children are started side by
    // side.
    std::latch go(2 * pairs);
    std::vector<std::thread> threads;
    // Each fast thread writes only its own element, and the elements are read after the joins, so
    // no lock is needed.
    std::vector<std::chrono::steady_clock::duration> fast_times(pairs);
    std::vector<std::string> fast_out(pairs);
    std::atomic<int> failures{0};
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; ++i) {
        threads.emplace_back([&] {
            ProcessSpec slow;
            slow.program = "/bin/sleep";
            slow.arguments = {"3"};
            go.arrive_and_wait();
            try {
                Subprocess::start(slow).finish();
            } catch (...) {
                ++failures;
            }
        });
        // i is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, i] {
            ProcessSpec fast;
            fast.program = "/bin/echo";
            fast.arguments = {"fast"};
            go.arrive_and_wait();
            // Measured from after the latch, so waiting for the other threads to start does not
            // count.
            auto start = std::chrono::steady_clock::now();
            try {
                fast_out[i] = run(fast).out;
            } catch (...) {
                ++failures;
            }
            fast_times[i] = std::chrono::steady_clock::now() - start;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < pairs; ++i) {
        EXPECT_EQ(fast_out[i], "fast\n");
        // Half of the slow child's 3 seconds: a fast run held up by a slow one would take about 3
        // seconds and fail.
        EXPECT_LT(fast_times[i], std::chrono::milliseconds(1500)) << "fast child " << i;
    }
    // Shows that the slow children did run for their time; without that the limit above would
    // prove nothing.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2900));
}

TEST(SubprocessTest, ChildGetsDefaultSigpipeAndEmptyMask) {
    platform::init_process(); // the runner ignores SIGPIPE in its own process
    std::string status;
    // A value that is neither an exit status nor the -1 for a signal, so it cannot pass for a
    // result if none was stored.
    std::int32_t code = -2;
    // A thread of its own, so that the blocked signal does not stay in the mask of the thread
    // running the tests.
    std::thread case_thread([&] {
        // A case-like thread with a blocked signal of its own.
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &block, nullptr);
        ProcessSpec request;
        // cat is started directly, so /proc/self is the started child itself and no shell has
        // touched its signals.
        request.program = "/bin/cat";
        request.arguments = {"/proc/self/status"};
        Captured c = run(request);
        status = c.out;
        code = c.exit_code;
    });
    case_thread.join();
    GTEST_ASSERT_EQ(code, 0);
    // Signal n is bit n - 1 of the mask, so SIGPIPE, 13, is bit 12.
    const unsigned long long sigpipe_bit = 1ull << (SIGPIPE - 1);
    // Only this bit is checked, as other ignored signals may come from whoever started the suite.
    EXPECT_EQ(status_mask(status, "SigIgn") & sigpipe_bit, 0u) << status;
    // The whole mask must be empty. SIGUSR1, blocked in the starting thread, would show here if
    // the child had inherited it.
    EXPECT_EQ(status_mask(status, "SigBlk"), 0u) << status;

    // And a writer into a closed pipe is ended by SIGPIPE, as usual.
    Captured c = run(shell("yes | head -n 1; printf 'done'"));
    EXPECT_EQ(c.out, "y\ndone");
    // With SIGPIPE ignored, yes would see its write fail and complain on standard error; ended by
    // the signal, it is silent.
    EXPECT_EQ(c.err, "");
}

// ---- files and directories ----------------------------------------------------------

TEST(TempDirTest, TempDirectoryFollowsTmpdir) {
    Scratch dir;
    {
        ScopedEnv env("TMPDIR", dir.path.c_str());
        EXPECT_EQ(platform::temp_directory(), dir.path);
        // Not removed here: it lies inside dir and goes with it at the end of the test.
        fs::path made = platform::create_private_temp_dir();
        EXPECT_EQ(made.parent_path(), dir.path);
    }
    {
        // A relative value would mean another place after each change of directory, so it is
        // passed over for /tmp, as an empty or unset one is.
        ScopedEnv env("TMPDIR", "relative/dir");
        EXPECT_EQ(platform::temp_directory(), fs::path("/tmp"));
    }
    {
        ScopedEnv env("TMPDIR", "");
        EXPECT_EQ(platform::temp_directory(), fs::path("/tmp"));
    }
    {
        ScopedEnv env("TMPDIR", nullptr);
        EXPECT_EQ(platform::temp_directory(), fs::path("/tmp"));
    }
}

TEST(TempDirTest, NameModeAndEmptiness) {
    Scratch dir;
    const std::regex pattern(R"(\.tmp[A-Za-z0-9]{6})");
    EXPECT_TRUE(dir.path.is_absolute());
    EXPECT_TRUE(std::regex_match(dir.path.filename().string(), pattern)) << dir.path;
    EXPECT_EQ(dir.path.parent_path(), platform::temp_directory());
    struct stat st;
    // lstat and not stat, so that a link to a directory would not pass for one.
    GTEST_ASSERT_EQ(::lstat(dir.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask takes in the setuid, setgid and sticky bits, so the mode must be exactly 0700, open
    // to the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(dir.path));
}


TEST(RemoveTreeTest, RemovesNestedTree) {
    fs::path root = platform::create_private_temp_dir();
    fs::create_directories(root / "a" / "b" / "c");
    fs::create_directories(root / ".hidden");
    write_file(root / "top.txt", "top");
    write_file(root / "a" / "b" / "c" / "deep.txt", "deep");
    write_file(root / ".hidden" / ".dot", "x");
    // A link without a target does not exist for calls that follow links, so a removal that asked
    // them would leave it behind.
    fs::create_symlink("missing-target", root / "a" / "dangling");
    // Opening a fifo to read waits for a writer, so the removal has to unlink it without opening
    // it.
    GTEST_ASSERT_EQ(::mkfifo((root / "a" / "fifo").c_str(), 0600), 0);
    platform::remove_tree(root);
    // symlink_status looks at the entry itself; a plain exists would also be false for a dangling
    // link that had been left there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

TEST(RemoveTreeTest, DoesNotFollowLinksOutOfTheTree) {
    Scratch outside;
    fs::create_directories(outside.path / "sub");
    write_file(outside.path / "keep.txt", "keep");
    write_file(outside.path / "sub" / "keep2.txt", "keep2");

    fs::path root = platform::create_private_temp_dir();
    fs::create_directories(root / "inner");
    // Links to a directory at the top and one level down, since both levels have to treat a link
    // as an entry to unlink and not as a directory to enter.
    fs::create_directory_symlink(outside.path, root / "link-to-dir");
    fs::create_directory_symlink(outside.path, root / "inner" / "link-to-dir");
    fs::create_symlink(outside.path / "keep.txt", root / "link-to-file");

    platform::remove_tree(root);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside.path / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside.path / "sub" / "keep2.txt"));
    // The file is read back because it could still be there but emptied.
    std::ifstream f(outside.path / "keep.txt");
    std::string text;
    f >> text;
    EXPECT_EQ(text, "keep");
}

// The path handed over is itself a link here, so the rule against following links has to hold for
// the root as well as for what lies below it.
TEST(RemoveTreeTest, LinkAsRootRemovesOnlyTheLink) {
    Scratch outside;
    write_file(outside.path / "keep.txt", "keep");
    Scratch holder;
    fs::path link = holder.path / "link";
    fs::create_directory_symlink(outside.path, link);
    platform::remove_tree(link);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(outside.path / "keep.txt"));
}

TEST(RemoveTreeTest, MissingPathAndPlainFile) {
    // Destructors such as Scratch's call remove_tree, and an exception leaving one would end the
    // process.
    static_assert(noexcept(platform::remove_tree(fs::path())));
    Scratch holder;
    platform::remove_tree(holder.path / "missing"); // nothing happens
    write_file(holder.path / "file", "x");
    platform::remove_tree(holder.path / "file");
    EXPECT_FALSE(fs::exists(holder.path / "file"));
}

TEST(RemoveTreeTest, ReadOnlyNestedDirectoryDoesNotThrow) {
    fs::path root = platform::create_private_temp_dir();
    fs::create_directories(root / "ro");
    write_file(root / "ro" / "file", "x");
    // Mode 0500 forbids removing entries from the directory, except for a privileged user.
    GTEST_ASSERT_EQ(::chmod((root / "ro").c_str(), 0500), 0);
    platform::remove_tree(root); // may leave things behind when not privileged
    // Both outcomes are accepted, as they depend on the user's rights. What was left gets its
    // write permission back and is removed, so the test leaves nothing behind.
    if (fs::exists(root)) {
        ::chmod((root / "ro").c_str(), 0700);
        platform::remove_tree(root);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

// ---- environment -------------------------------------------------------------------------

TEST(EnvVarTest, UnsetInvalidAndSet) {
    {
        ScopedEnv env("LIVE_PLATFORM_TEST_VAR", nullptr);
        EnvValue v = platform::env_var("LIVE_PLATFORM_TEST_VAR");
        EXPECT_EQ(v.state, EnvValue::State::unset);
    }
    // Malformed UTF-8 of several kinds: bytes that cannot begin a character, a character cut
    // short, an overlong form, a surrogate, and a code point beyond the last one.
    for (const char* bad : {"\xFF\xFE", "ok\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        ScopedEnv env("LIVE_PLATFORM_TEST_VAR", bad);
        EXPECT_EQ(platform::env_var("LIVE_PLATFORM_TEST_VAR").state, EnvValue::State::invalid_text)
            << bad;
    }
    {
        ScopedEnv env("LIVE_PLATFORM_TEST_VAR", "h\xC3\xA9llo \xF0\x9F\x98\x80 = x");
        EnvValue v = platform::env_var("LIVE_PLATFORM_TEST_VAR");
        EXPECT_EQ(v.state, EnvValue::State::set);
        EXPECT_EQ(v.value, "h\xC3\xA9llo \xF0\x9F\x98\x80 = x");
    }
    {
        // Set but empty is a state of its own and must not be reported as unset.
        ScopedEnv env("LIVE_PLATFORM_TEST_VAR", "");
        EnvValue v = platform::env_var("LIVE_PLATFORM_TEST_VAR");
        EXPECT_EQ(v.state, EnvValue::State::set);
        EXPECT_EQ(v.value, "");
    }
}

// ---- threads --------------------------------------------------------------------------------

TEST(ThreadTest, NameIsTruncatedWithoutSplittingACharacter) {
    std::string got;
    std::thread t([&] {
        // Linux allows 15 bytes for a name. The 14 digits and the two-byte character make 16, so a
        // cut at 15 would split the character; it is dropped whole and 14 bytes remain.
        platform::set_current_thread_name("12345678901234\xC3\xA9xyz");
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        got = buffer;
    });
    t.join();
    EXPECT_EQ(got, "12345678901234");

    // A name within the limit is kept as it is. It is set on a thread of its own, so the test
    // runner's thread keeps its name.
    std::thread u([&] {
        platform::set_current_thread_name("short");
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        got = buffer;
    });
    u.join();
    EXPECT_EQ(got, "short");
}

TEST(ThreadTest, AvailableProcessors) {
    EXPECT_GE(platform::available_processors(), 1u);
}


TEST(InheritedContextTest, ThreadWithoutContextPassesNone) {
    auto value = std::make_shared<int>(1);
    platform::set_inherited_context(value);
    // Starts out non-null, so the null found at the end must have been stored by the child.
    std::shared_ptr<void> seen = value;
    std::thread cleared([&] {
        // Clears only this thread's value; its child must get that null and not the value the main
        // thread still has.
        platform::set_inherited_context(nullptr);
        std::thread child([&] { seen = platform::inherited_context(); });
        child.join();
    });
    cleared.join();
    EXPECT_EQ(seen, nullptr);

    // Changing the value later does not reach a thread already started.
    std::shared_ptr<void> later;
    // The first latch shows that the thread is running before the value changes, the second holds
    // its read back until after the change. Without them the order would be left to chance.
    std::latch started(1), changed(1);
    std::thread t([&] {
        started.count_down();
        changed.wait();
        later = platform::inherited_context();
    });
    started.wait();
    platform::set_inherited_context(std::make_shared<int>(2));
    changed.count_down();
    t.join();
    EXPECT_EQ(later, value);
    // The test's own copy has to go before the count below, as does the one the main thread holds
    // as its context.
    later.reset();

    platform::set_inherited_context(nullptr);
    EXPECT_EQ(platform::inherited_context(), nullptr);
    EXPECT_EQ(value.use_count(), 1); // no copies left behind by finished threads
}

TEST(BacktraceTest, SymbolisedInnermostFirst) {
    std::vector<std::string> frames = platform::current_backtrace();
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) {
        // The capturing function leaves itself out, so the trace begins with its caller.
        EXPECT_EQ(f.find("current_backtrace"), std::string::npos) << f;
        // Mangled C++ names begin with _Z, so this text would mean a name was printed raw.
        EXPECT_EQ(f.find("(_Z"), std::string::npos) << "not demangled: " << f;
    }
    // The process's entry is the outermost of our frames.
    bool has_libc_start = false;
    for (const auto& f : frames) has_libc_start |= f.find("__libc_start") != std::string::npos;
    EXPECT_TRUE(has_libc_start);
}

// ---- console ----------------------------------------------------------------------------

namespace {
// Runs `body` with fd 1 temporarily replaced by `fd`.
template <class Body>
auto with_stdout_as(int fd, Body body) {
    // Text already buffered belongs to the real output and would otherwise be written to fd later.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    // The result is only returned once descriptor 1 is back, so the caller's checks report to the
    // real output.
    auto result = body();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return result;
}
} // namespace

TEST(ConsoleTest, WriteToClosedPipeIsBrokenPipe) {
    // SIGPIPE has to be ignored first; its default action would end the test process at the write,
    // before any error could be returned.
    platform::init_process();
    int fds[2];
    GTEST_ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    auto result = with_stdout_as(fds[1], [] { return platform::write_stdout("lost\n"); });
    ::close(fds[1]);
    // The write functions return an error or nothing, so an empty result would mean success. It is
    // fatal because the result is dereferenced next.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, "BrokenPipe");
    EXPECT_EQ(result->code, EPIPE);
}

TEST(ConsoleTest, WriteToFullDeviceIsStorageFull) {
    // Linux's /dev/full answers every write with ENOSPC, which stands in for a full disk.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    auto result = with_stdout_as(full, [] { return platform::write_stdout("x"); });
    ::close(full);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, "StorageFull");
}

TEST(ConsoleTest, WriteToClosedDescriptorFails) {
    std::fflush(stderr);
    // The copy keeps the real stream reachable while number 2 is closed, and the result is checked
    // only after it is back in place.
    int saved = ::dup(STDERR_FILENO);
    ::close(STDERR_FILENO);
    auto result = platform::write_stderr("x");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->code, EBADF);
}

TEST(ConsoleTest, AllBytesArrive) {
    int fds[2];
    GTEST_ASSERT_EQ(::pipe(fds), 0);
    // 3,145,745 bytes, many times what a pipe holds and no multiple of the reader's 65536, so the
    // write cannot finish in one go into the pipe's own buffer.
    const std::string payload(3 * 1024 * 1024 + 17, 'q');
    std::string received;
    // Reads at the same time, because the writer would block for good once the pipe was full. It
    // stops at end of file, which comes when the last write end is closed.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    });
    auto result = with_stdout_as(fds[1], [&] { return platform::write_stdout(payload); });
    ::close(fds[1]);
    // Joined before received is read, since the thread appends to it without a lock.
    reader.join();
    ::close(fds[0]);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(received, payload);
    // Writing nothing is a success and not an error.
    EXPECT_FALSE(platform::write_stdout("").has_value());
}

}  // namespace platform_test
