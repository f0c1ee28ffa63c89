// The physical limit of the suite's run on Windows: the same OS work as the
// fourteen cases (home, settings, the places' directories and seed files,
// golden reads, one tool start with the same arguments, environment and
// working directory, without a console, both pipes
// drained into memory with overlapped reads and one wait, exit code, checked
// file, removal of the home), with plain system calls on a fixed number of
// threads.
//
//   bench-baseline.exe TOOL PROJECT_ROOT THREADS
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/baseline_cases.h"

namespace {

// The tool's path is kept twice: wide for the system calls, UTF-8 for the settings file. wmain
// fills these before the threads start, and they are only read afterwards.
std::wstring g_tool;
std::string g_tool_utf8;
std::wstring g_golden;
// The places' directories, in Windows separators.
const std::vector<std::wstring> g_place_directories = [] {
    // The order of place_directories, parents first, is kept because CreateDirectoryW makes one
    // level at a time.
    std::vector<std::wstring> directories;
    for (const auto& directory : bench::place_directories()) {
        std::wstring path(directory.begin(), directory.end());
        std::replace(path.begin(), path.end(), L'/', L'\\');
        directories.push_back(std::move(path));
    }
    return directories;
}();

[[noreturn]] void die(const std::wstring& what) {
    std::fwprintf(stderr, L"bench-baseline: %ls: error %lu\n", what.c_str(), ::GetLastError());
    std::exit(1);
}

std::wstring wide(const std::string& text) {
    // The first call only measures and the second converts. The length is passed explicitly, so no
    // terminator is counted: "list_empty.stdout" gives exactly 17 characters, and empty text gives
    // n = 0 and an empty result.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

void make_dir(const std::wstring& path) {
    // Directories made earlier in the same home may be asked for again, so an existing one is no
    // error.
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        die(L"mkdir " + path);
}

void write_file(const std::wstring& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        die(L"write " + path);
    ::CloseHandle(file);
}

std::string read_file(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        die(L"open " + path);
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the count has to be tested as
    // well as the result.
    while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    ::CloseHandle(file);
    return bytes;
}

void remove_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Following "." would recurse into the same directory without end, and ".." would
            // climb out of the tree being removed.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
    // Only an empty directory can be removed, so the contents go first. A file that could not be
    // deleted above shows up here as a failure.
    if (!::RemoveDirectoryW(dir.c_str()))
        die(L"remove " + dir);
}

std::wstring make_home() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    // GetTempPathW ends its answer with a backslash; dropping it avoids a doubled one in the
    // joined path.
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    static std::atomic<unsigned> counter{0};
    for (;;) {
        // The counter is shared by all threads, so each attempt has a new name: in process 1234
        // the first is .tmpb1234_0, the next .tmpb1234_1.
        const std::wstring path = base + L"\\.tmpb" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(counter++);
        if (::CreateDirectoryW(path.c_str(), nullptr))
            return path;
        // A name left over from an earlier process with the same id is passed over, because the
        // counter has already moved on. Other errors end the run.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            die(L"mkdir " + path);
    }
}

// The inherited environment with the suite's variables for the tool set to
// this home's, sorted without regard to case, as one block.
std::wstring environment_for(const std::wstring& home) {
    std::vector<std::wstring> variables;
    std::vector<std::wstring> entries;
    for (const auto& [name, value] : bench::tool_environment(home, L'\\')) {
        variables.push_back(name);
        entries.push_back(name + L"=" + value);
    }
    wchar_t* block = ::GetEnvironmentStringsW();
    // The block is a row of null-terminated strings closed by an empty one, so each step skips the
    // text and its terminator.
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
        const std::wstring entry = e;
        // The search starts at index 1 because Windows keeps entries whose name itself begins with
        // "=". "=C:=C:\work" gives the name "=C:", and "PATH=x" gives "PATH".
        const std::wstring name = entry.substr(0, entry.find(L'=', 1));
        bool replaced = false;
        // Windows ignores case in variable names, so an inherited "UserProfile" has to give way to
        // USERPROFILE.
        for (const auto& variable : variables)
            replaced = replaced || _wcsicmp(name.c_str(), variable.c_str()) == 0;
        if (!replaced)
            entries.push_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
    std::sort(entries.begin(), entries.end(),
              [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    std::wstring result;
    for (const auto& entry : entries) {
        result += entry;
        result.push_back(L'\0');
    }
    // The extra null ends the block: "A=1" and "B=2" become A=1, null, B=2, null, null.
    result.push_back(L'\0');
    return result;
}

std::wstring quote_argument(const std::wstring& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line. "list" stays
    // as it is, while "C:\My Tools\x.exe" is quoted for its space.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    return L"\"" + argument + L"\""; // the bench arguments hold no quotes
}

// One pipe whose read end we drain with overlapped reads; the write end is
// inheritable for exactly one child.
struct Drain {
    HANDLE read = INVALID_HANDLE_VALUE;
    HANDLE write = INVALID_HANDLE_VALUE;
    // While a read is pending the system writes into overlapped and buffer, so a Drain must stay
    // where it is until that read completes. run_case keeps both in a local array and loops until
    // neither is open.
    OVERLAPPED overlapped{};
    char buffer[65536];
    std::string bytes;
    bool open = true;

    void create(const std::wstring& name) {
        // A named pipe is used because the ends made by CreatePipe do not support overlapped
        // reads. FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name is already taken.
        read = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
        if (read == INVALID_HANDLE_VALUE)
            die(L"pipe " + name);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // Only this end gets inheritable attributes; the read end stays with the parent. It is
        // opened without the overlapped flag, so the child gets an ordinary handle for its output.
        write = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (write == INVALID_HANDLE_VALUE)
            die(L"pipe " + name);
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // Starts reads until one is pending; false once the pipe is closed.
    void start() {
        while (open) {
            DWORD n = 0;
            // A read that completes at once is stored and followed by the next, so on return
            // either one read is pending or open is false. Once the write end is closed and the
            // pipe is empty, ReadFile fails and ends the loop.
            if (::ReadFile(read, buffer, sizeof buffer, &n, &overlapped)) {
                bytes.append(buffer, n);
                continue;
            }
            if (::GetLastError() == ERROR_IO_PENDING)
                return;
            open = false;
        }
    }
    void finish() {
        DWORD n = 0;
        // Called after the event is signalled, so the result is ready and no waiting is asked for.
        // The bytes must be appended before start reuses the buffer.
        if (::GetOverlappedResult(read, &overlapped, &n, FALSE)) {
            bytes.append(buffer, n);
            start();
        } else {
            open = false;
        }
    }
    ~Drain() {
        ::CloseHandle(read);
        // run_case closes the write end early and marks it invalid, which keeps it from being
        // closed twice.
        if (write != INVALID_HANDLE_VALUE)
            ::CloseHandle(write);
        ::CloseHandle(overlapped.hEvent);
    }
};

void run_case(const bench::BaselineCase& c) {
    const std::wstring home = make_home();
    make_dir(home + L"\\.claude");
    write_file(home + L"\\.claude\\settings.json", bench::settings_json(g_tool_utf8));
    for (const auto& directory : g_place_directories)
        make_dir(home + L"\\" + directory);
    switch (c.seed) {
    case bench::Seed::none: break;
    case bench::Seed::repo: make_dir(home + L"\\repo"); break;
    case bench::Seed::repo_claude_one:
    case bench::Seed::repo_claude_three:
        make_dir(home + L"\\repo");
        make_dir(home + L"\\repo\\.claude");
        write_file(home + L"\\repo\\.claude\\LIVE_AGENT_IDS.json",
                   c.seed == bench::Seed::repo_claude_one ? bench::one_agent : bench::three_agents);
        break;
    case bench::Seed::tracked_context:
        make_dir(home + L"\\.plim");
        make_dir(home + L"\\.plim\\psyches");
        make_dir(home + L"\\.plim\\psyches\\tracked");
        write_file(home + L"\\.plim\\psyches\\tracked\\testid.md", "test context");
        break;
    }
    for (const auto& name : c.golden)
        read_file(g_golden + L"\\" + wide(name));

    // Windows passes one command line instead of a list, and its first word is the tool itself. A
    // fork case reads: tool live fork ../etc/passwd safe-new.
    std::wstring line = quote_argument(g_tool) + L" live";
    for (const auto& argument : c.arguments)
        line += L" " + quote_argument(wide(argument));
    std::wstring env = environment_for(home);
    const std::wstring repo = home + L"\\repo";

    // The write end is closed straight away with nothing written, so a child reading its standard
    // input meets the end of the stream instead of waiting.
    HANDLE in_read, in_write;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!::CreatePipe(&in_read, &in_write, &inherit, 0))
        die(L"pipe");
    ::CloseHandle(in_write);
    // The process id and the shared counter together keep pipe names apart between processes and
    // between threads.
    static std::atomic<unsigned> pipes{0};
    const std::wstring prefix = L"\\\\.\\pipe\\bench-baseline-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    Drain drains[2];
    drains[0].create(prefix + std::to_wstring(pipes++));
    drains[1].create(prefix + std::to_wstring(pipes++));

    // The first call is expected to fail; it only reports how many bytes the list needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    // Inheritance is on for CreateProcessW, so without this list a child could also receive pipe
    // ends that other threads have open at that moment. A write end held by another child would
    // keep its pipe from ending.
    HANDLE handles[3] = {in_read, drains[0].write, drains[1].write};
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                     nullptr))
        die(L"attributes");
    STARTUPINFOEXW startup{};
    // The size must be that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT
    // below, for the attribute list to be used.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in_read;
    startup.StartupInfo.hStdOutput = drains[0].write;
    startup.StartupInfo.hStdError = drains[1].write;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. The
    // environment block holds wide characters, which CREATE_UNICODE_ENVIRONMENT announces.
    if (!::CreateProcessW(g_tool.c_str(), line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                          env.data(), c.in_repo ? repo.c_str() : home.c_str(), &startup.StartupInfo, &process))
        die(L"start " + g_tool);
    ::DeleteProcThreadAttributeList(list);
    ::CloseHandle(process.hThread);
    ::CloseHandle(in_read);
    // The parent's copies of the write ends must go once the child has its own; otherwise the
    // pipes would never end and the loop below would wait forever.
    for (auto& drain : drains) {
        ::CloseHandle(drain.write);
        drain.write = INVALID_HANDLE_VALUE;
        drain.start();
    }
    while (drains[0].open || drains[1].open) {
        HANDLE events[2];
        int which[2];
        DWORD count = 0;
        // Closed drains are left out, so positions in events can differ from those in drains. When
        // only drains[1] is open, its event is events[0] and which[0] is 1.
        for (int i = 0; i < 2; ++i)
            if (drains[i].open) {
                events[count] = drains[i].overlapped.hEvent;
                which[count++] = i;
            }
        const DWORD r = ::WaitForMultipleObjects(count, events, FALSE, INFINITE);
        // A failed wait returns a value far above the valid indexes, so this one comparison
        // catches it too.
        if (r >= WAIT_OBJECT_0 + count)
            die(L"wait");
        drains[which[r - WAIT_OBJECT_0]].finish();
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    // The pipes can end before the process does, so the code is read only after the wait on the
    // process.
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    // A crash code such as 0xC0000005 turns negative in the cast and so matches none of the
    // expected codes.
    if (static_cast<int>(code) != c.exit_code) {
        std::fprintf(stderr, "bench-baseline: live %s: unexpected exit code %lu\n", c.arguments[0].c_str(), code);
        std::exit(1);
    }
    if (c.reads_context)
        read_file(home + L"\\.plim\\psyches\\tracked\\testid.md");
    // This has to follow the child's end, since Windows does not remove a directory that a running
    // process has as its working directory.
    remove_tree(home);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring_view(argv[1]) == L"--cases") {
        bench::print_mirrored_cases();
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench-baseline TOOL PROJECT_ROOT THREADS | --cases\n");
        return 2;
    }
    g_tool = argv[1];
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
    g_tool_utf8.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, g_tool_utf8.data(), n, nullptr, nullptr);
    // With a length of -1 the converted text includes the terminating null, which would otherwise
    // end up inside the settings file.
    g_tool_utf8.pop_back();
    g_golden = std::wstring(argv[2]) + L"\\tests\\golden\\live";
    bench::run_cases(_wtoi(argv[3]), run_case);
    return 0;
}
