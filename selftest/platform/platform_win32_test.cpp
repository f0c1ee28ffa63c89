// Tests of the Windows platform layer (platform/*_win32.cpp), run under
// Wine in the cross build. Child processes are test_child.exe (test_child.cpp).
#include "platform/platform.h"
#include "selftest/child_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using platform::EnvValue;
using platform::OsError;
using platform::ProcessSpec;
using platform::Subprocess;
using platform::SystemError;

namespace platform_win32_test {
namespace {

// Since C++20 u8string() yields char8_t text, which does not convert to std::string, so the bytes
// are copied over one by one through the iterators.
std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// GetModuleFileNameW returns the count of characters without the terminator, so the path is built
// from exactly that many.
fs::path own_directory() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return fs::path(std::wstring(buffer, length)).parent_path();
}

// Looked up beside the test executable, so the tests that start it do not depend on the working
// directory.
std::string child_path() { return utf8(own_directory() / LIVE_TEST_CHILD); }

using Captured = selftest::ChildOutput;

Captured run(const ProcessSpec& request) { return selftest::run_request(request); }

// Sets only the program and its arguments. Environment and working directory keep their defaults,
// under which the child gets ours; tests that need others fill them in afterwards.
ProcessSpec child(std::vector<std::string> arguments) {
    ProcessSpec request;
    request.program = child_path();
    request.arguments = std::move(arguments);
    return request;
}

// Undoes the child's framing, where each item is its byte length in decimal, a colon and the
// bytes: "5:plain0:3:a b" gives "plain", "" and "a b". Because the length decides where an item
// ends, items may be empty or hold colons, quotes and line ends. A rest without a colon ends the
// loop and is dropped; a length that is not a number makes std::stoul throw.
std::vector<std::string> unframe(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos) break;
        const std::size_t length = std::stoul(std::string(text.substr(0, colon)));
        items.emplace_back(text.substr(colon + 1, length));
        text.remove_prefix(colon + 1 + length);
    }
    return items;
}

// A newline ends a line rather than separating two, so "a\n\nb\n" gives "a", "" and "b" with no
// empty line at the end. A last line without a newline still counts, and a carriage return stays
// part of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A scratch directory removed at the end of the test.
struct Scratch {
    // Made by the member initializer, so the directory exists as soon as the object does. Copying
    // is deleted because two owners would both remove the same tree.
    fs::path path = platform::create_private_temp_dir();
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { platform::remove_tree(path); }
};

// Sets (or unsets) a variable of our own environment for one test.
struct ScopedEnv {
    std::wstring name;
    // No value means the variable was unset before, which is not the same as set but empty; the
    // destructor needs the difference to put the old state back.
    std::optional<std::wstring> saved;
    ScopedEnv(std::wstring n, const wchar_t* value) : name(std::move(n)) {
        wchar_t buffer[32768];
        const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer, 32768);
        // A length of 0 comes back both for a variable that is unset and for one that is empty, so
        // the error code has to tell them apart.
        if (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND)
            saved = std::wstring(buffer, length);
        ::SetEnvironmentVariableW(name.c_str(), value);
    }
    // A null value deletes the variable, which restores the unset state.
    ~ScopedEnv() { ::SetEnvironmentVariableW(name.c_str(), saved ? saved->c_str() : nullptr); }
};

// Runs `body` with the standard output handle temporarily replaced.
template <class Body>
auto with_stdout_as(HANDLE handle, Body body) {
    // The standard handle belongs to the whole process, so output from any other thread would go
    // to the replacement too while the body runs.
    HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
    // The result is held until the old handle is back, so the body must return something; a body
    // with nothing to report returns a dummy value.
    auto result = body();
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    return result;
}

// NUL counts as not ASCII here. The cast matters where char is signed: a byte such as 0xC3 would
// be negative there and pass the comparison with 0x80.
bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// ---- errors ------------------------------------------------------------------------

TEST(SystemErrorTest, DebugAndDisplayUseTheSystemMessage) {
    // The wording of a system message depends on the system and its language, so the expected
    // texts below are put together from e.message and only the code, the kind and the layout are
    // fixed.
    SystemError e = SystemError::from_code(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.kind, "NotFound");
    ASSERT_FALSE(e.message.empty());
    // Windows ends its system messages with a carriage return and a newline, which must be cut off
    // before the message is placed inside other text.
    EXPECT_NE(e.message.back(), '\n');
    EXPECT_NE(e.message.back(), '\r');
    EXPECT_EQ(e.debug(), "SystemError { code: 2, kind: NotFound, message: \"" + e.message + "\" }");
    EXPECT_EQ(e.display(), e.message + " (os error 2)");
    EXPECT_STREQ(OsError(e).what(), (e.message + " (os error 2)").c_str());
}

TEST(SystemErrorTest, Kinds) {
    // Several codes share one kind. The last two rows pin the fallback: a code without a kind of
    // its own becomes Uncategorized, yet keeps its number and still has a message.
    const std::pair<int, const char*> expected[] = {
        {2, "NotFound"},          {3, "NotFound"},         {5, "PermissionDenied"},
        {80, "AlreadyExists"},    {183, "AlreadyExists"},  {267, "NotADirectory"},
        {87, "InvalidInput"},     {160, "InvalidInput"},   {109, "BrokenPipe"},
        {232, "BrokenPipe"},      {112, "StorageFull"},    {145, "DirectoryNotEmpty"},
        {8, "OutOfMemory"},       {206, "InvalidFilename"}, {32, "ResourceBusy"},
        {1113, "InvalidData"},    {6, "Uncategorized"},    {99999, "Uncategorized"},
    };
    for (const auto& [code, kind] : expected) {
        SystemError e = SystemError::from_code(code);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.kind, kind) << code;
        EXPECT_FALSE(e.message.empty()) << code;
    }
}

// ---- processes --------------------------------------------------------------------

TEST(SubprocessTest, TrickyArgumentsArriveByteForByte) {
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "\"double\"",
        "'single'",
        "tab\there",
        "new\nline",
        R"(C:\dir\file)",
        R"(C:\dir with space\)",
        R"(trailing\\)",
        R"(back\"quote)",
        R"(back\\"quote)",
        R"(\\\")",
        R"(\)",
        R"(" ")",
        "\"\"",
        "  leading and trailing  ",
        "%PATH%&|<>^()!",
        "*?",
        "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
        "\xF0\x9F\x98\x80 emoji",
        "",
        "last",
    };
    // The first argument selects what the child does, and the child does not echo it, so the
    // result is compared with args and not with sent.
    std::vector<std::string> sent = {"args"};
    sent.insert(sent.end(), args.begin(), args.end());
    Captured c = run(child(sent));
    GTEST_ASSERT_EQ(c.exit_code, 0) << c.err;
    EXPECT_EQ(unframe(c.out), args);

    // The C runtime's own splitting (narrow argv, so ASCII arguments only)
    // agrees: that is how most tools read their command line.
    std::vector<std::string> ascii = {"crt-args"};
    for (const auto& a : args)
        if (a.empty() || is_ascii(a)) ascii.push_back(a);
    Captured crt = run(child(ascii));
    GTEST_ASSERT_EQ(crt.exit_code, 0) << crt.err;
    // Skips the mode word at the front, which is not echoed.
    EXPECT_EQ(unframe(crt.out), std::vector<std::string>(ascii.begin() + 1, ascii.end()));
}

TEST(SubprocessTest, ExitCodesAreSigned32Bit) {
    // Windows keeps an exit status as an unsigned 32-bit number; the same bits are expected back
    // as a signed one. From 2147483648 upwards the value is therefore lower by 4294967296:
    // 3221225477 - 4294967296 = -1073741819.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"0", 0},
        {"1", 1},
        {"101", 101},
        {"3221225477", -1073741819}, // 0xC0000005, an access violation
        {"4294967295", -1},
    };
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(Subprocess::start(child({"exit", status})).finish().exit_code, expected) << status;
    }
}

TEST(SubprocessTest, EnvironmentOverridesIgnoreCaseAndReachOnlyTheChild) {
    // Our own variables are spelled in another case than the overrides below. A merge that
    // compared names exactly would hand the child both Home and HOME.
    ScopedEnv home(L"Home", L"C:\\old home");
    ScopedEnv profile(L"userprofile", L"C:\\old profile");
    ScopedEnv inherited(L"LIVE_PLATFORM_TEST_INHERITED", L"outer value");
    ScopedEnv fresh(L"LIVE_PLATFORM_TEST_FRESH", nullptr);
    const fs::path cwd_before = fs::current_path();

    ProcessSpec request = child({"env"});
    // The last value holds an equals sign and a non-ASCII letter: only the first equals sign of an
    // entry ends the name, and the UTF-8 text must survive the way through UTF-16 and back.
    request.environment = {{"HOME", "C:\\sandbox"},
                        {"USERPROFILE", "C:\\sandbox"},
                        {"PLIM_HOME", "C:\\sandbox\\.plim"},
                        {"LIVE_PLATFORM_TEST_FRESH", "fr\xC3\xA9sh = x"}};
    Captured c = run(request);
    GTEST_ASSERT_EQ(c.exit_code, 0) << c.err;
    const auto lines = lines_of(c.out);

    // Changes ASCII letters only, which is enough for the names compared here.
    auto upper = [](std::string text) {
        for (auto& ch : text)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        return text;
    };
    // Collects every line with that name in whatever case. The comparisons with one-element lists
    // thus fail on a leftover duplicate as well as on a missing or wrong value, and they also
    // require the override's own spelling of the name.
    auto named = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (upper(line).rfind(name + "=", 0) == 0) found.push_back(line);
        return found;
    };
    EXPECT_EQ(named("HOME"), std::vector<std::string>{"HOME=C:\\sandbox"});
    EXPECT_EQ(named("USERPROFILE"), std::vector<std::string>{"USERPROFILE=C:\\sandbox"});
    EXPECT_EQ(named("PLIM_HOME"), std::vector<std::string>{"PLIM_HOME=C:\\sandbox\\.plim"});
    EXPECT_EQ(named("LIVE_PLATFORM_TEST_FRESH"),
              std::vector<std::string>{"LIVE_PLATFORM_TEST_FRESH=fr\xC3\xA9sh = x"});
    EXPECT_EQ(named("LIVE_PLATFORM_TEST_INHERITED"),
              std::vector<std::string>{"LIVE_PLATFORM_TEST_INHERITED=outer value"});

    // The block is sorted by name without regard to case. (Wine's loader
    // appends its own variables to every child's block: left out.)
    std::vector<std::string> names;
    for (const auto& line : lines) {
        // Windows keeps hidden entries whose names begin with an equals sign, such as the current
        // directory of each drive. They are not ordinary variables and would upset the order
        // check.
        if (line.empty() || line[0] == '=') continue;
        const std::string name = line.substr(0, line.find('='));
        const bool loader = upper(name).rfind("WINE", 0) == 0 || upper(name) == "SYSTEMDRIVE" ||
                            upper(name) == "SYSTEMROOT";
        // Keeps the names that we have set ourselves and adds the two overrides that need not
        // exist in our environment, so variables put in by others do not take part in the order
        // check.
        const bool ours = (!loader && platform::env_var(name).state != EnvValue::State::unset) ||
                          upper(name) == "PLIM_HOME" || name == "LIVE_PLATFORM_TEST_FRESH";
        if (ours) names.push_back(upper(name));
    }
    // Guards the order check, which would pass on an empty list without proving anything.
    EXPECT_GT(names.size(), 5u);
    // Points at the first name that is smaller than the one before it, or at the end. The failure
    // message may read both places because gtest evaluates it only when the check has failed, and
    // then neither lies outside the list.
    const auto unsorted = std::is_sorted_until(names.begin(), names.end());
    EXPECT_EQ(unsorted, names.end()) << *(unsorted - 1) << " before " << *unsorted;

    // Our own environment and working directory are untouched.
    EXPECT_EQ(platform::env_var("HOME").value, "C:\\old home");
    // The child was given this variable, but it must not have been set in our process on the way.
    EXPECT_EQ(platform::env_var("LIVE_PLATFORM_TEST_FRESH").state, EnvValue::State::unset);
    EXPECT_EQ(fs::current_path(), cwd_before);
}

TEST(SubprocessTest, LastOverrideOfTheSameNameWins) {
    ProcessSpec request = child({"env"});
    request.environment = {{"LIVE_PLATFORM_TEST_TWICE", "first"}, {"live_platform_test_twice", "second"}};
    const auto lines = lines_of(run(request).out);
    // The two names differ only in case and so mean one variable. The later entry must replace the
    // earlier one completely, spelling included, and leave no second line behind.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "live_platform_test_twice=second"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("=first") != std::string::npos; }),
              0);
}

TEST(SubprocessTest, WorkingDirectoryAppliesToTheChildOnly) {
    Scratch dir;
    const fs::path cwd_before = fs::current_path();
    ProcessSpec request = child({"cwd"});
    request.working_directory = dir.path;
    Captured c = run(request);
    EXPECT_EQ(c.exit_code, 0);
    // The child prints its directory as UTF-8. It is compared as a path rather than as text.
    EXPECT_EQ(fs::path(fs::u8path(c.out)), dir.path);
    EXPECT_EQ(fs::current_path(), cwd_before);

    // A request without a working directory leaves the child in ours.
    Captured inherited = run(child({"cwd"}));
    EXPECT_EQ(fs::path(fs::u8path(inherited.out)), cwd_before);
}

TEST(SubprocessTest, MissingWorkingDirectoryFailsToStart) {
    Scratch dir;
    ProcessSpec request = child({"cwd"});
    request.working_directory = dir.path / "missing";
    // The error has to come from the start itself, not from an exit code of a child that ran
    // somewhere else.
    EXPECT_THROW(Subprocess::start(request), OsError);
}

TEST(SubprocessTest, StandardInputIsAtEndAtOnce) {
    // The child must find its input at the end straight away. If it waited for input instead, the
    // run would hang with it.
    Captured c = run(child({"stdin"}));
    EXPECT_EQ(c.exit_code, 0);
    EXPECT_EQ(c.out, "eof");
}

TEST(SubprocessTest, LargeOutputOnBothStreamsAtOnce) {
    // One MiB on each stream is far more than a pipe holds. A parent that read one stream to its
    // end before touching the other would block forever, because the child would be stuck writing
    // to the full one.
    Captured c = run(child({"streams", "1048576"}));
    EXPECT_EQ(c.exit_code, 0);
    EXPECT_TRUE(c.out_ok);
    EXPECT_TRUE(c.err_ok);
    EXPECT_EQ(c.out, std::string(1048576, 'a'));
    EXPECT_EQ(c.err, std::string(1048576, 'b'));
}

TEST(SubprocessTest, BytesThatAreNotUtf8ArePreserved) {
    Captured c = run(child({"bytes"}));
    // The literal is split after \xC0 because a hex escape would otherwise swallow the following a
    // as another digit. The length of 7 is given because the text holds a NUL, at which a plain C
    // string would stop.
    EXPECT_EQ(c.out, std::string("\xFF\xFE\xC0" "a\x80\0z", 7));
    // The first three bytes are a surrogate written as if it were a character, and the last one
    // starts a sequence that never continues. Decoding and encoding again would change both.
    EXPECT_EQ(c.err, "\xED\xA0\x80\xF4");
}

TEST(SubprocessTest, StartFailures) {
    Scratch dir;
    // Gives the error of a failed start, or nothing if the program did start, so an unexpected
    // success shows up as a missing value.
    auto failure = [](const std::string& program) -> std::optional<SystemError> {
        ProcessSpec request;
        request.program = program;
        try {
            Subprocess::start(request);
        } catch (const OsError& e) {
            return e.error();
        }
        return std::nullopt;
    };
    // An empty name must be reported just like a file that is not there.
    for (const std::string& program : {std::string(), utf8(dir.path / "missing.exe")}) {
        auto error = failure(program);
        ASSERT_TRUE(error) << program;
        EXPECT_EQ(error->code, 2) << program;
        EXPECT_EQ(error->kind, "NotFound") << program;
    }
    // For a directory, for a text file named .exe and for a name with a quote in it, only the
    // failure is required, not a particular code.
    EXPECT_TRUE(failure(utf8(dir.path)));
    platform::write_file(dir.path / "not-a-program.exe", "text");
    EXPECT_TRUE(failure(utf8(dir.path / "not-a-program.exe")));
    EXPECT_TRUE(failure("a\"b.exe"));
}

// Batch files are run by the command interpreter, which parses the line again by rules of its own.
// Quoting that suits an ordinary program does not protect an argument there, so arguments that
// would need it are refused before anything starts.
TEST(SubprocessTest, BatchFilesOnlyWithHarmlessArguments) {
    Scratch dir;
    const fs::path script = dir.path / "echo args.bat";
    // The brackets make each argument's limits visible in the output, and the space in the
    // script's own name shows that the program path may still need quoting.
    platform::write_file(script, "@echo [%1][%2]\r\n");
    ProcessSpec request;
    request.program = utf8(script);
    request.arguments = {"live", "C:\\x/y.z"};
    Captured c = run(request);
    EXPECT_EQ(c.exit_code, 0) << c.err;
    EXPECT_EQ(c.out, "[live][C:\\x/y.z]\r\n");

    const fs::path marker = dir.path / "marker";
    // One case per danger: an ampersand would begin a second command, which here would create the
    // marker file; percent signs would be replaced by a variable's value; a space, an empty string
    // and a lone quote could not be passed without quoting.
    for (const std::string& bad :
         {std::string("a&echo x>") + utf8(marker), std::string("%PATH%"), std::string("a b"),
          std::string(""), std::string("\"")}) {
        request.arguments = {"live", bad};
        try {
            Subprocess::start(request);
            // Reached only when the start did not throw.
            ADD_FAILURE() << "started with " << bad;
        } catch (const OsError& e) {
            EXPECT_EQ(e.error().kind, "InvalidInput");
            EXPECT_EQ(e.error().code, 160);
            EXPECT_NE(e.error().message.find("batch file"), std::string::npos);
        }
    }
    // Windows drops dots and spaces at the end of a file name, so this stands for upper.CMD, with
    // the extension in capitals.
    request.program = utf8(dir.path / "upper.CMD . ");
    request.arguments = {"x y"};
    EXPECT_THROW(Subprocess::start(request), OsError);
    // Without a marker, none of the refused command lines was carried out even in part.
    EXPECT_FALSE(platform::path_exists(marker));
}

TEST(SubprocessTest, ConcurrentRunsEachCaptureTheirOwnInterleavedStreams) {
    // Sizes all different, so bytes that reached the wrong run would show.
    constexpr int runs = 8;
    // Sized in advance so that each thread writes an element of its own; nothing is moved while
    // they run, and no lock is needed.
    std::vector<Captured> results(runs);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
        // The index is captured by value because the loop changes it while the threads are
        // running.
        threads.emplace_back([&, i] {
            try {
                // Run 0 asks for 300000 bytes on each stream and run 7 for 328693.
                results[i] = run(child({"streams", std::to_string(300000 + 4099 * i)}));
            } catch (...) {
                // An exception that left the thread function would end the whole test program, so
                // it is counted here and checked after the joins.
                ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    GTEST_ASSERT_EQ(failures.load(), 0);
    for (int i = 0; i < runs; ++i) {
        const std::size_t size = 300000 + 4099 * static_cast<std::size_t>(i);
        EXPECT_EQ(results[i].exit_code, 0) << i;
        // Compared inside EXPECT_TRUE so that a failure prints just the index and the size, not
        // hundreds of kilobytes of text.
        EXPECT_TRUE(results[i].out == std::string(size, 'a')) << i << ": " << results[i].out.size();
        EXPECT_TRUE(results[i].err == std::string(size, 'b')) << i << ": " << results[i].err.size();
    }
}

TEST(SubprocessTest, EachReaderSeesEndWhenItsOwnChildExits) {
    // Pipes of one start must never reach a child started at the same time,
    // or a reader would wait for the other child too.
    constexpr int pairs = 3;
    // Holds all six threads back until the last has arrived, so that the starts overlap as much as
    // possible; a handle leaks into another child only when both are being created at the same
    // moment.
    std::latch go(2 * pairs);
    std::vector<std::thread> threads;
    std::vector<std::chrono::steady_clock::duration> fast_times(pairs);
    std::vector<std::string> fast_out(pairs);
    std::atomic<int> failures{0};
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; ++i) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            try {
                Captured c = run(child({"sleep", "6000"}));
            } catch (...) {
                ++failures;
            }
        });
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            const auto start = std::chrono::steady_clock::now();
            try {
                // Missing output makes at(0) throw, which is then counted as a failure.
                fast_out[i] = unframe(run(child({"args", "fast"})).out).at(0);
            } catch (...) {
                ++failures;
            }
            fast_times[i] = std::chrono::steady_clock::now() - start;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < pairs; ++i) {
        EXPECT_EQ(fast_out[i], "fast");
        // The limit lies well below the 6000 ms of the slow children. A reader whose pipe had also
        // been inherited by one of those would see the end only after about 6000 ms.
        EXPECT_LT(fast_times[i], std::chrono::milliseconds(4500)) << "fast child " << i;
    }
    // Shows that the slow children really were asleep during the fast runs; had they exited early,
    // the limit above would prove nothing. The 100 ms below 6000 allow for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(5900));
}

TEST(ProcessArgumentsTest, ArgumentThatIsNotValidUtf16IsRefused) {
    const std::wstring application = own_directory().wstring() + L"\\" + LIVE_TEST_CHILD;
    // Calls CreateProcessW directly because the command line has to contain broken UTF-16, which a
    // request made of UTF-8 strings cannot express. Returns the exit status, or 0xFFFF if nothing
    // started, which matches neither expected value.
    auto run_line = [&](std::wstring line) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES; // no streams: only the status counts
        PROCESS_INFORMATION info{};
        // CreateProcessW may write to the command line buffer, so it gets the lambda's own copy
        // and not a literal.
        if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &info))
            return DWORD(0xFFFF);
        ::WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(info.hProcess, &code);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        return code;
    };
    // The valid non-ASCII line is the control: it shows that status 3 below comes from the lone
    // surrogates and not from every character beyond ASCII.
    EXPECT_EQ(run_line(L"child args ok \u00e9"), 0u);
    // A high surrogate with nothing after it, and on the next line a low surrogate with no high
    // one before it.
    EXPECT_EQ(run_line(std::wstring(L"child args bad") + wchar_t(0xD800)), 3u);
    EXPECT_EQ(run_line(std::wstring(L"child args ") + wchar_t(0xDC00) + L"x"), 3u);
}

// ---- files and directories ----------------------------------------------------------

TEST(TempDirTest, FollowsTmpAndNamesFreshDirectories) {
    Scratch dir;
    {
        // TMP points at the scratch directory only inside this block. What is made there goes away
        // with the scratch directory at the end of the test.
        ScopedEnv tmp(L"TMP", dir.path.c_str());
        EXPECT_EQ(platform::temp_directory(), dir.path);
        fs::path made = platform::create_private_temp_dir();
        EXPECT_EQ(made.parent_path(), dir.path);
    }
    // TMP has its old value again, so this directory lies outside the scratch one and has to be
    // removed by hand below.
    const fs::path made = platform::create_private_temp_dir();
    EXPECT_TRUE(made.is_absolute());
    EXPECT_EQ(made.parent_path(), platform::temp_directory());
    // A fixed prefix and six random letters or digits, for example .tmpa1B2c3.
    EXPECT_TRUE(std::regex_match(utf8(made.filename()), std::regex(R"(\.tmp[A-Za-z0-9]{6})")));
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_TRUE(fs::is_empty(made));
    platform::remove_tree(made);
    EXPECT_FALSE(platform::path_exists(made));
}


TEST(FileTest, ReadWriteCreateAndExists) {
    Scratch dir;
    const fs::path nested = dir.path / "a" / "b\xC3\xA9" / "c";
    platform::create_directories(nested);
    platform::create_directories(nested); // exists already: fine
    // Holds a bare newline, a carriage return with newline, a NUL and a byte that is not valid
    // UTF-8, so text mode translation or a stop at the NUL would show. The length of 19 is needed
    // to get past the NUL.
    const std::string bytes("line\nwith\r\nbytes \0\xFF", 19);
    platform::write_file(nested / "f.txt", bytes);
    EXPECT_EQ(platform::read_file(nested / "f.txt"), bytes);
    // Shorter than the first content: the old file must be replaced, not overwritten from the
    // start with its tail left in place.
    platform::write_file(nested / "f.txt", "short");
    EXPECT_EQ(platform::read_file(nested / "f.txt"), "short");
    EXPECT_TRUE(platform::path_exists(nested / "f.txt"));
    EXPECT_FALSE(platform::path_exists(nested / "g.txt"));
    // A directory that exists already is fine, but a file in its place is an error.
    EXPECT_THROW(platform::create_directories(nested / "f.txt"), OsError);
    try {
        platform::read_file(dir.path / "missing.txt");
        FAIL() << "read";
    } catch (const OsError& e) {
        EXPECT_EQ(e.error().code, 2);
        EXPECT_EQ(e.error().kind, "NotFound");
    }
    // Writing does not create missing parent directories.
    EXPECT_THROW(platform::write_file(dir.path / "no" / "dir" / "f", "x"), OsError);
}

TEST(RemoveTreeTest, RemovesNestedTreeWithReadOnlyFiles) {
    fs::path root = platform::create_private_temp_dir();
    platform::create_directories(root / "a" / "b" / "c");
    platform::write_file(root / "top.txt", "top");
    platform::write_file(root / "a" / "b" / "c" / "deep.txt", "deep");
    const fs::path read_only = root / "a" / "ro.txt";
    platform::write_file(read_only, "ro");
    // Windows refuses to delete a file with this attribute, so the removal has to deal with it
    // instead of stopping halfway.
    ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    platform::remove_tree(root);
    EXPECT_FALSE(platform::path_exists(root));
    // The root is gone by now, so even the parent of this path does not exist; the call must
    // return without throwing.
    platform::remove_tree(root / "missing"); // nothing happens
}

TEST(RemoveTreeTest, DoesNotFollowLinksOutOfTheTree) {
    // Stands for data that does not belong to the tree. It is the target of every link below and
    // must keep its files.
    Scratch outside;
    platform::create_directories(outside.path / "sub");
    platform::write_file(outside.path / "keep.txt", "keep");
    platform::write_file(outside.path / "sub" / "keep2.txt", "keep2");

    Scratch holder;
    const fs::path root = holder.path / "tree";
    platform::create_directories(root / "inner");
    const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* allow unprivileged create */;
    const fs::path root_link = holder.path / "root-link";
    // Links in three places: directly in the tree, one level deeper, and as the very path handed
    // to remove_tree.
    if (!::CreateSymbolicLinkW((root / "link-to-dir").c_str(), outside.path.c_str(), flags) ||
        !::CreateSymbolicLinkW((root / "inner" / "link-to-dir").c_str(), outside.path.c_str(), flags) ||
        !::CreateSymbolicLinkW(root_link.c_str(), outside.path.c_str(), flags))
        GTEST_SKIP() << "symbolic links cannot be made here (error " << ::GetLastError() << ")";
    // Wine 8 answers success without making the link.
    if (!platform::path_exists(root_link)) GTEST_SKIP() << "symbolic links are not really made here";

    platform::remove_tree(root);
    EXPECT_FALSE(platform::path_exists(root));
    // When the root itself is a link, only the link may go, not the directory it leads to.
    platform::remove_tree(root_link);
    EXPECT_FALSE(platform::path_exists(root_link));
    EXPECT_EQ(platform::read_file(outside.path / "keep.txt"), "keep");
    EXPECT_EQ(platform::read_file(outside.path / "sub" / "keep2.txt"), "keep2");
}

// ---- environment -------------------------------------------------------------------------

TEST(EnvVarTest, UnsetInvalidEmptyAndSet) {
    {
        ScopedEnv env(L"LIVE_PLATFORM_TEST_VAR", nullptr);
        EXPECT_EQ(platform::env_var("LIVE_PLATFORM_TEST_VAR").state, EnvValue::State::unset);
    }
    // The three ways a surrogate can be unpaired: a high one at the end, a low one without a high
    // one before it, and a high one followed by an ordinary letter.
    for (std::wstring bad : {std::wstring(1, wchar_t(0xD800)), std::wstring(L"ok") + wchar_t(0xDC00),
                             std::wstring(1, wchar_t(0xDBFF)) + L"x"}) {
        ScopedEnv env(L"LIVE_PLATFORM_TEST_VAR", bad.c_str());
        EXPECT_EQ(platform::env_var("LIVE_PLATFORM_TEST_VAR").state, EnvValue::State::invalid_text);
    }
    {
        // The emoji is a proper surrogate pair in UTF-16 and must be accepted, becoming four bytes
        // of UTF-8.
        ScopedEnv env(L"LIVE_PLATFORM_TEST_VAR", L"h\u00e9llo \U0001F600 = x");
        EnvValue v = platform::env_var("live_platform_test_var"); // names ignore case
        EXPECT_EQ(v.state, EnvValue::State::set);
        EXPECT_EQ(v.value, "h\xC3\xA9llo \xF0\x9F\x98\x80 = x");
    }
    {
        // Windows reports length 0 here just as for an unset variable, yet the state must be set.
        ScopedEnv env(L"LIVE_PLATFORM_TEST_VAR", L"");
        EnvValue v = platform::env_var("LIVE_PLATFORM_TEST_VAR");
        EXPECT_EQ(v.state, EnvValue::State::set);
        EXPECT_EQ(v.value, "");
    }
    {
        // Long enough that a small fixed buffer would not hold it, so the whole value must come
        // back and not a cut one.
        const std::wstring long_value(5000, L'v');
        ScopedEnv env(L"LIVE_PLATFORM_TEST_VAR", long_value.c_str());
        EXPECT_EQ(platform::env_var("LIVE_PLATFORM_TEST_VAR").value, std::string(5000, 'v'));
    }
}

// ---- threads --------------------------------------------------------------------------------

TEST(ThreadTest, NameAndProcessors) {
    EXPECT_GE(platform::available_processors(), 1u);
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time, so the test program still loads on a system whose kernel32.dll lacks
    // the function.
    FARPROC symbol = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    if (!symbol) GTEST_SKIP() << "no thread descriptions here";
    GetDescription get_description;
    // Copies the pointer's bits, because compilers warn about a direct cast between unlike
    // function types.
    std::memcpy(&get_description, &symbol, sizeof symbol);
    std::wstring got;
    // A thread of its own, so the name of the main thread stays as it is. The string it fills is
    // read only after the join and needs no lock.
    std::thread t([&] {
        platform::set_current_thread_name("golden_list_empty \xC3\xA9 and a long name");
        PWSTR text = nullptr;
        if (SUCCEEDED(get_description(::GetCurrentThread(), &text)) && text) {
            got = text;
            ::LocalFree(text);
        }
    });
    t.join();
    EXPECT_EQ(got, L"golden_list_empty \u00e9 and a long name");
}



TEST(BacktraceTest, ModuleAndOffsetInnermostFirst) {
    const auto frames = platform::current_backtrace();
    ASSERT_FALSE(frames.empty());
    // Only the module and the start of the offset are checked, since the offset itself changes
    // with each build.
    EXPECT_NE(frames.front().find("platform_win32_test.exe+0x"), std::string::npos) << frames.front();
}

// ---- console ----------------------------------------------------------------------------

TEST(ConsoleTest, PipesFilesAndPseudoTerminals) {
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    EXPECT_FALSE(with_stdout_as(write_end, [] { return platform::stdout_is_terminal(); }));
    // No value means that the output has no attributes because it is not a console.
    EXPECT_EQ(with_stdout_as(write_end, [] { return platform::console_text_attributes(); }),
              std::nullopt);
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);

    // Terminals of MSYS and Cygwin give a program a named pipe in place of a console, and only the
    // pipe's name shows it. This makes such a pipe, uses its client end as standard output and
    // returns the answer. If the pipe cannot be made the result is empty, which equals neither
    // true nor false, so the expectation fails.
    auto named_pipe_is_terminal = [](const std::wstring& name) {
        const std::wstring path = L"\\\\.\\pipe\\" + name;
        HANDLE server = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) return std::optional<bool>();
        HANDLE client = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        std::optional<bool> answer;
        if (client != INVALID_HANDLE_VALUE) {
            answer = with_stdout_as(client, [] { return platform::stdout_is_terminal(); });
            ::CloseHandle(client);
        }
        ::CloseHandle(server);
        return answer;
    };
    // The process id keeps the pipe names of test runs at the same time apart.
    const std::wstring id = std::to_wstring(::GetCurrentProcessId());
    EXPECT_EQ(named_pipe_is_terminal(L"msys-" + id + L"-pty0-to-master"), true);
    EXPECT_EQ(named_pipe_is_terminal(L"cygwin-" + id + L"-pty3-from-master"), true);
    // The right prefix without a pty part is not enough, and neither is a pty part behind another
    // prefix.
    EXPECT_EQ(named_pipe_is_terminal(L"msys-" + id + L"-notty"), false);
    EXPECT_EQ(named_pipe_is_terminal(L"other-" + id + L"-pty0"), false);

    Scratch dir;
    const fs::path file = dir.path / "out.txt";
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(with_stdout_as(handle, [] { return platform::stdout_is_terminal(); }));
    // Attribute calls on a file change nothing and write nothing.
    with_stdout_as(handle, [] {
        platform::set_console_text_attributes(0x0C);
        return 0;
    });
    ::CloseHandle(handle);
    // Read only after the handle is closed, because the file was opened without sharing.
    EXPECT_EQ(platform::read_file(file), "");
}

TEST(ConsoleTest, ConsoleAttributesRoundTrip) {
    // CONOUT$ names the console's screen even when standard output goes elsewhere. Read access is
    // asked for as well, since querying the attributes needs it.
    auto open_console = [] {
        return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE console = open_console();
    // Remembers whether the console is ours, so that one that was there before is not released at
    // the end.
    bool made_console = false;
    if (console == INVALID_HANDLE_VALUE) {
        // Run without a console (as under a test driver): make one, keeping
        // our standard handles as they are.
        const HANDLE saved[3] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                                 ::GetStdHandle(STD_ERROR_HANDLE)};
        made_console = ::AllocConsole();
        ::SetStdHandle(STD_INPUT_HANDLE, saved[0]);
        ::SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
        ::SetStdHandle(STD_ERROR_HANDLE, saved[2]);
        if (made_console) console = open_console();
    }
    if (console == INVALID_HANDLE_VALUE) {
        // The run under a pseudo-terminal (see selftest/CMakeLists.txt) must have one.
        if (std::getenv("LIVE_SUITE_TEST_REQUIRE_CONSOLE")) FAIL() << "no console";
        GTEST_SKIP() << "no console here";
    }
    // The answers are carried out in a tuple and checked once standard output is back, so those
    // failure messages do not land in the borrowed console.
    const auto result = with_stdout_as(console, [] {
        const bool terminal = platform::stdout_is_terminal();
        // Text goes to a console as text: no error for non-ASCII.
        EXPECT_EQ(platform::write_stdout("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\n"), std::nullopt);
        const auto before = platform::console_text_attributes();
        platform::set_console_text_attributes(0x0C);
        const auto changed = platform::console_text_attributes();
        // Puts the old colours back, as the console may be one that someone is using.
        if (before) platform::set_console_text_attributes(*before);
        return std::tuple(terminal, before, changed);
    });
    ::CloseHandle(console);
    if (made_console) ::FreeConsole();
    EXPECT_TRUE(std::get<0>(result));
    ASSERT_TRUE(std::get<1>(result));
    EXPECT_EQ(std::get<2>(result), std::optional<std::uint16_t>(0x0C));
}

TEST(ConsoleTest, WritesReachThePipeOrReportTheError) {
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    // 3145745 bytes, far more than a pipe holds at once and no round number, so a write that
    // stopped after a first part or dropped an uneven rest would show.
    const std::string payload(3 * 1024 * 1024 + 17, 'q');
    std::string received;
    // Has to run beside the writer, which blocks as soon as the pipe is full.
    std::thread reader([&] {
        char buffer[65536];
        DWORD n = 0;
        while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) received.append(buffer, n);
    });
    // The write end must be closed before the join that follows: the reader leaves its loop only
    // when no write handle is left.
    auto result = with_stdout_as(write_end, [&] { return platform::write_stdout(payload); });
    ::CloseHandle(write_end);
    reader.join();
    ::CloseHandle(read_end);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(received, payload);

    // The reader is gone: the write fails as a broken pipe.
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    ::CloseHandle(read_end);
    result = with_stdout_as(write_end, [] { return platform::write_stdout("lost\n"); });
    ::CloseHandle(write_end);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, "BrokenPipe");

    // With no output handle at all the write must report an error, not pass silently; which kind
    // is left open.
    result = with_stdout_as(nullptr, [] { return platform::write_stdout("x"); });
    EXPECT_TRUE(result.has_value());
}

// ---- job objects and deadlines ------------------------------------------------------

TEST(ProcessJobTest, ChildLeftBehindHoldingThePipesIsEndedWithTheTool) {
    const auto began = std::chrono::steady_clock::now();
    // The tool exits but leaves behind a process that still holds its output pipes, and prints
    // that process's id. Waiting for the pipes to end would take as long as that process lives, so
    // it has to be ended together with the tool.
    platform::FinishedProcess finished = Subprocess::start(child({"hold"})).finish();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_EQ(finished.ending, platform::ProcessEnding::exited);
    EXPECT_EQ(finished.exit_code, 0);
    const DWORD pid = static_cast<DWORD>(std::stoul(std::string(finished.out.view())));
    // If the id can no longer be opened, the process is gone already and the test passes.
    // Otherwise it gets up to two seconds to finish ending.
    HANDLE left = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (left != nullptr) {
        EXPECT_EQ(::WaitForSingleObject(left, 2000), WAIT_OBJECT_0) << "the held child still runs";
        ::CloseHandle(left);
    }
}

TEST(ProcessJobTest, DeadlineEndsTheTool) {
    platform::FinishOptions options;
    // The deadline is a point in time, not a duration, so the time needed to start the child
    // counts against it.
    options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    const auto began = std::chrono::steady_clock::now();
    platform::FinishedProcess finished =
        Subprocess::start(child({"sleep", "3600000"})).finish(options);
    EXPECT_EQ(finished.ending, platform::ProcessEnding::timed_out);
    // began was taken a moment after the deadline had been worked out, so slightly less than 500
    // ms can lie between them; 450 leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(450));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

TEST(ProcessJobTest, OutputHeldOutsideTheJobEndsTheWaitAfterTheGraceKeepingWhatWasRead) {
    platform::FinishOptions options;
    options.grace = std::chrono::milliseconds(300);
    const auto began = std::chrono::steady_clock::now();
    // The child gets our process id, lends us a handle to its output and prints the handle's value
    // on its error stream. As the handle now lives in this process, ending the job cannot close it
    // and the output never reaches its end, so only the grace period stops the wait.
    platform::FinishedProcess finished =
        Subprocess::start(child({"lend", std::to_string(::GetCurrentProcessId())})).finish(options);
    const auto took = std::chrono::steady_clock::now() - began;
    const std::string lent(finished.err.view());
    // The handle is open in our process, so it is ours to close.
    if (!lent.empty()) ::CloseHandle(reinterpret_cast<HANDLE>(std::stoull(lent)));
    EXPECT_EQ(finished.ending, platform::ProcessEnding::output_held_open) << lent;
    EXPECT_EQ(finished.exit_code, 0);
    // Whatever had arrived before the wait was given up must still be returned.
    EXPECT_EQ(finished.out.view(), "partial");
    EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace platform_win32_test
