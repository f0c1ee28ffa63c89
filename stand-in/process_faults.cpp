// Process faults: misbehaviour of the stand-in's process itself, chosen by
// BRIX_STAND_IN_PROCESS_FAULT, that shows how the suite copes with a tool
// that hangs, crashes, or leaves processes behind holding its output.
// README.md lists them. Processes it leaves behind note their ids as empty
// files named by the id in BRIX_STAND_IN_PID_DIR, when set, so that tests can
// check that they were ended.

#include "stand_in.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace stand_in {
namespace {

constexpr const char* process_fault_variable = "BRIX_STAND_IN_PROCESS_FAULT";
constexpr const char* pid_dir_variable = "BRIX_STAND_IN_PID_DIR";
constexpr const char* gate_variable = "BRIX_STAND_IN_GATE";
// The argument that makes the stand-in a background holder of its output.
constexpr const char* hold_argument = "--hold-output-for-an-hour";

unsigned long own_pid() {
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

void note_pid(unsigned long pid) {
    const char* dir = std::getenv(pid_dir_variable);
    if (dir == nullptr || *dir == '\0') return;
    std::ofstream(fs::path(dir) / std::to_string(pid));
}

[[noreturn]] void sleep_an_hour() {
    note_pid(own_pid());
    std::this_thread::sleep_for(std::chrono::hours(1));
    std::exit(0);
}

// A process of ours that keeps standard output and error open for an hour.
// `escape` takes it out of the tool's process group first.
void leave_holder(bool escape) {
    std::fflush(nullptr);
#ifdef _WIN32
    (void)escape; // a job lets nothing break away
    wchar_t self[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, 32768);
    if (length == 0 || length == 32768) return;
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" " +
                        std::wstring(hold_argument, hold_argument + std::strlen(hold_argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdOutput, startup.hStdError})
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &info)) {
        note_pid(info.dwProcessId);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
#else
    // The tool goes on only once the holder is in place (and out of the
    // group, when it escapes), so the holder is never ended before it is.
    int ready[2];
    if (::pipe(ready) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (escape) ::setsid();
        note_pid(own_pid());
        (void)::write(ready[1], "r", 1);
        ::close(ready[1]);
        std::this_thread::sleep_for(std::chrono::hours(1));
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    if (pid > 0) (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
#endif
}

[[noreturn]] void access_violation() {
    // An address the compiler cannot see, so the write really happens.
    volatile std::uintptr_t nowhere = 8;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    std::abort(); // not reached
}

// Waits until the file BRIX_STAND_IN_GATE names exists (a test opens the
// gate when it is ready for the answer), for a minute at most.
void wait_for_gate() {
    const char* gate = std::getenv(gate_variable);
    if (gate == nullptr || *gate == '\0') return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code ignored;
    while (!fs::exists(fs::path(gate), ignored) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool hold_output_requested(const std::vector<std::string>& args) {
    return args.size() == 1 && args[0] == hold_argument;
}

} // namespace

void apply_process_fault(const std::vector<std::string>& args) {
    if (hold_output_requested(args)) sleep_an_hour();
    const char* name = std::getenv(process_fault_variable);
    if (name == nullptr || *name == '\0') return;
    const std::string fault = name;
    const bool is_list = args.size() >= 2 && args[1] == "list" && no_live_agents();
    if (fault == "background-holder") {
        leave_holder(false);
    } else if (fault == "escaped-holder") {
        if (is_list) leave_holder(true);
    } else if (fault == "hang") {
        sleep_an_hour();
    } else if (fault == "hang-except-list") {
        if (!is_list) sleep_an_hour();
    } else if (fault == "hang-except-gated-list") {
        if (!is_list) sleep_an_hour();
        wait_for_gate();
    } else if (fault == "list-access-violation") {
        if (is_list) access_violation();
    } else {
        std::fprintf(stderr, "error: unknown fault '%s' in %s\n", name, process_fault_variable);
        std::exit(1);
    }
}

} // namespace stand_in
