// A small program the Windows platform tests start as a child. The first
// argument picks what it does; everything it reports goes to standard output.
//
//   test_child args            each argument after "args", as the platform layer reads them
//   test_child crt-args ...    each argument as the C runtime split them (main's argv)
//   test_child exit N          ends with the 32-bit exit status N (decimal)
//   test_child env             the environment, one NAME=value line each
//   test_child cwd             the working directory
//   test_child stdin           "eof" when standard input ends at once, else "data"
//   test_child streams N       N bytes 'a' on standard output and N bytes 'b' on standard error
//   test_child bytes           bytes that are not UTF-8 on both streams
//   test_child sleep MS        waits MS milliseconds
//   test_child lend PID        "partial" on standard output, then a copy of that
//                              stream's handle for process PID, whose value
//                              goes to standard error
//
// Argument lists are written as <length>:<bytes> pairs, so any byte survives.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string utf8(const wchar_t* text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string framed(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += std::to_string(item.size()) + ":" + item;
    return out;
}

int run(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "args") {
        const auto args = platform::process_arguments(argc, argv);
        if (!args) {
            platform::write_stdout("invalid");
            return 3;
        }
        platform::write_stdout(framed({args->begin() + 2, args->end()}));
    } else if (mode == "crt-args") {
        platform::write_stdout(framed({argv + 2, argv + argc}));
    } else if (mode == "exit" && argc > 2) {
        ::ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
    } else if (mode == "env") {
        std::string out;
        if (wchar_t* block = ::GetEnvironmentStringsW()) {
            for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1)
                out += utf8(p, static_cast<int>(std::wcslen(p))) + "\n";
            ::FreeEnvironmentStringsW(block);
        }
        platform::write_stdout(out);
    } else if (mode == "cwd") {
        wchar_t buffer[MAX_PATH * 4];
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 4, buffer);
        platform::write_stdout(utf8(buffer, static_cast<int>(length)));
    } else if (mode == "stdin") {
        char buffer[16];
        DWORD n = 0;
        const BOOL ok = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr);
        platform::write_stdout(!ok || n == 0 ? "eof" : "data");
    } else if (mode == "streams" && argc > 2) {
        std::size_t left = std::strtoul(argv[2], nullptr, 10);
        const std::string a(4096, 'a'), b(4096, 'b');
        while (left > 0) {
            const std::size_t n = left < a.size() ? left : a.size();
            if (platform::write_stdout({a.data(), n}) || platform::write_stderr({b.data(), n})) return 4;
            left -= n;
        }
    } else if (mode == "bytes") {
        platform::write_stdout(std::string("\xFF\xFE\xC0" "a\x80\0z", 7));
        platform::write_stderr("\xED\xA0\x80\xF4");
    } else if (mode == "hold") {
        // Leaves a child of its own that keeps both output pipes for an hour,
        // prints its process id and exits.
        wchar_t self[MAX_PATH * 4];
        const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
        std::wstring line = L"\"" + std::wstring(self, length) + L"\" sleep 3600000";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        for (HANDLE handle : {startup.hStdOutput, startup.hStdError})
            ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &info))
            return 5;
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        platform::write_stdout(std::to_string(info.dwProcessId));
    } else if (mode == "lend" && argc > 2) {
        // A writer outside the job: the copy keeps standard output open
        // after this process and its job are gone.
        platform::write_stdout("partial");
        HANDLE target = ::OpenProcess(PROCESS_DUP_HANDLE, FALSE,
                                      static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
        HANDLE copy = nullptr;
        const BOOL lent = target && ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                                                      target, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
        if (target) ::CloseHandle(target);
        if (!lent) return 6;
        platform::write_stderr(std::to_string(reinterpret_cast<std::uintptr_t>(copy)));
    } else if (mode == "sleep" && argc > 2) {
        ::Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    } else {
        platform::write_stderr("test_child: unknown mode\n");
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return run(argc, argv); }
