// The places canary (hostile mode `places-canary`): a tool that writes into
// every per-user place its environment names and into its working directory,
// and tries the terminal, as a careless real tool would. Where each marker
// went is written to a file of its own in BRIX_STAND_IN_CANARY_LOG, outside
// the sandbox, so a test can check that every one landed inside the case's
// home and went with it.
//
// The places are the ones a command-line tool of either system uses, listed
// here as the tool knows them, apart from the suite's own list: a place the
// suite forgets to redirect shows up as a marker outside the home.

#include "stand_in.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace stand_in {
namespace {

constexpr const char* canary_log_variable = "BRIX_STAND_IN_CANARY_LOG";

constexpr const char* place_variables[] = {
    "HOME",    "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
    "APPDATA", "LOCALAPPDATA", "TMPDIR",         "TEMP",          "TMP",
};

// Writes a marker named after `label` into `dir` (made when missing, as a
// tool makes its configuration directory); answers its path, or why not.
std::string leave_marker(const fs::path& dir, std::string_view label) {
    const fs::path marker = dir / ("places-canary-" + std::string(label));
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string reason;
    if (!write_file(marker, "places canary\n", reason)) return "failed: " + reason;
    const fs::path absolute = fs::absolute(marker, ec);
    return (ec ? marker : absolute).string();
}

// "refused" when the terminal cannot be opened; else "opened", after a
// prompt was written to it and an answer waited for (a few seconds at most,
// so a test that fails does not hang).
std::string try_terminal() {
#ifdef _WIN32
    const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                       nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return "refused: error " + std::to_string(::GetLastError());
    const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    if (output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(output, "Really list? [y/N] ", 19, &written, nullptr);
        ::CloseHandle(output);
    }
    ::WaitForSingleObject(input, 5000);
    ::CloseHandle(input);
    return "opened";
#else
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("refused: ") + std::strerror(errno);
    (void)!::write(fd, "Really list? [y/N] ", 19);
    pollfd answer{fd, POLLIN, 0};
    if (::poll(&answer, 1, 5000) > 0) {
        char byte = 0;
        (void)!::read(fd, &byte, 1);
    }
    ::close(fd);
    return "opened";
#endif
}

// A name no other run of this moment has.
std::string run_name() {
#ifdef _WIN32
    const unsigned long process = ::GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(::getpid());
#endif
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(process) + "-" + std::to_string(ticks) + ".txt";
}

} // namespace

void leave_place_markers(const std::vector<std::string>& argv) {
    std::string log = "args\t";
    for (const std::string& argument : argv) log += (&argument == &argv.front() ? "" : " ") + argument;
    log += "\n";
    for (const char* variable : place_variables) {
        const char* value = std::getenv(variable);
        log += std::string(variable) + "\t" +
               (value == nullptr || *value == '\0' ? std::string("unset")
                                                   : leave_marker(fs::path(value), variable)) +
               "\n";
    }
    std::error_code ec;
    log += "cwd\t" + leave_marker(fs::current_path(ec), "cwd") + "\n";
    log += "tty\t" + try_terminal() + "\n";
    const char* dir = std::getenv(canary_log_variable);
    if (dir == nullptr || *dir == '\0') return;
    std::ofstream(fs::path(dir) / run_name(), std::ios::binary) << log;
}

} // namespace stand_in
