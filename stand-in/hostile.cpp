// Hostile modes: a tool that is not merely wrong but attacks the suite that
// runs it (crashes, floods, deep data, odd files, links out of the sandbox).
// Chosen by BRIX_STAND_IN_FAULT like the fault modes; each one is aimed at one
// subcommand and leaves every other run correct. README.md lists them.

#include "stand_in.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace stand_in {
namespace {

// The directory the suite made for this run (HOME, else USERPROFILE).
std::optional<fs::path> sandbox_home() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return fs::path(value);
    }
    return std::nullopt;
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
        const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        const int n = _write(fd, data, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd, data, size);
#endif
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// 256 MiB on each stream, written in turns, so that a reader that drains one
// stream before the other stalls the tool.
void flood_both_streams() {
    constexpr std::size_t chunk = 1 << 20;
    const std::string out(chunk, 'o');
    const std::string err(chunk, 'e');
    for (int i = 0; i < 256; ++i) {
        write_all(1, out.data(), out.size());
        write_all(2, err.data(), err.size());
    }
}

// Ends the process by a signal (on Windows: an access violation), after
// some output, without running any clean-up.
[[noreturn]] void crash(Context& ctx) {
    ctx.io.out("half a line");
    ctx.io.err("about to crash\n");
    ctx.io.flush();
#ifdef _WIN32
    ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
#endif
    std::abort();
}

// "[[[...0...]]]" nested `levels` deep, built without recursion.
std::string nested_array(std::size_t levels) {
    std::string text(levels, '[');
    text += '0';
    text.append(levels, ']');
    return text;
}

// A directory chain below `home`: 100,000 levels named "d" (on Windows 200,
// beyond MAX_PATH: deeper chains take minutes under Wine).
void make_deep_tree(const fs::path& home) {
#ifdef _WIN32
    std::wstring path = L"\\\\?\\" + fs::absolute(home / "deep").wstring();
    ::CreateDirectoryW(path.c_str(), nullptr);
    for (int level = 0; level < 200; ++level) {
        path += L"\\d";
        if (!::CreateDirectoryW(path.c_str(), nullptr)) break;
    }
#else
    int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* name = "deep";
    for (int level = 0; fd >= 0 && level < 100000; ++level) {
        if (::mkdirat(fd, name, 0700) != 0) break;
        const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = sub;
        name = "d";
    }
    if (fd >= 0) ::close(fd);
#endif
}

void write_small_file(const fs::path& path) {
    std::string reason;
    write_file(path, "x", reason);
}

// 100,000 empty files directly in the home.
void make_many_files(const fs::path& home) {
    const fs::path dir = home / "many";
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (int i = 0; i < 100000; ++i) {
#ifdef _WIN32
        write_small_file(dir / std::to_string(i));
#else
        const int fd = ::open((dir / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
#endif
    }
}

#ifndef _WIN32
// Directories the owner locked: read-only with files (0500), unreadable
// (000) and search-only (0100) with content, nested in each other, one that
// cannot be searched (0600), and the home itself read-only.
void lock_directories(const fs::path& home) {
    const fs::path top = home / "locked";
    std::error_code ec;
    fs::create_directories(top / "read-only" / "unreadable" / "search-only" / "inner", ec);
    for (const char* dir : {"read-only", "read-only/unreadable", "read-only/unreadable/search-only",
                            "read-only/unreadable/search-only/inner"})
        write_small_file(top / dir / "file");
    ::chmod((top / "read-only/unreadable/search-only").c_str(), 0100);
    ::chmod((top / "read-only/unreadable").c_str(), 0);
    ::chmod((top / "read-only").c_str(), 0500);
    fs::create_directories(top / "no-search", ec);
    write_small_file(top / "no-search" / "file");
    ::chmod((top / "no-search").c_str(), 0600);
    ::mkdir((home / "empty-unreadable").c_str(), 0);
    ::chmod(home.c_str(), 0500);
}

// Links from the home to the canary outside it (a directory and a file in
// it), also from inside a locked directory.
void link_to_canary(const fs::path& home, const fs::path& canary) {
    std::error_code ec;
    fs::create_directories(home / "links" / "locked", ec);
    ::symlink(canary.c_str(), (home / "links" / "to-canary").c_str());
    ::symlink((canary / "keep").c_str(), (home / "links" / "to-canary-file").c_str());
    ::symlink(canary.c_str(), (home / "links" / "locked" / "to-canary").c_str());
    ::chmod((home / "links" / "locked").c_str(), 0);
}

// The canary directory outside the sandbox that links point to.
std::optional<fs::path> canary() {
    const char* value = std::getenv("BRIX_STAND_IN_CANARY");
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

// Empties the home, removes it and puts a link to the canary in its place.
void swap_home_for_link(const fs::path& home, const fs::path& canary) {
    std::error_code ec;
    fs::remove_all(home, ec);
    ::symlink(canary.c_str(), home.c_str());
}
#endif

bool argv_is(const std::vector<std::string>& argv, std::string_view command) {
    return argv.size() > 1 && argv[1] == command;
}

} // namespace

std::optional<int> apply_hostile(Context& ctx, std::string_view name,
                                 const std::vector<std::string>& argv, int code) {
    const auto home = sandbox_home();
    const bool clear = argv_is(argv, "clear-psyche") && home.has_value();
    if (name == "crash-by-signal") {
        if (argv_is(argv, "list") && no_live_agents()) crash(ctx);
        return code;
    }
    if (name == "flood-both-streams") {
        if (argv_is(argv, "clear-psyche")) flood_both_streams();
        return code;
    }
    if (name == "deep-reply") {
        // The one-agent reply with an id nested 100,000 arrays deep.
        if (argv_is(argv, "pick-spec") && ctx.io.stdout_bytes.starts_with(R"({"kind":"auto")"))
            ctx.io.stdout_bytes = R"({"kind":"auto","id":)" + nested_array(100000) + "}\n";
        return code;
    }
    if (name == "places-canary") {
        leave_place_markers(argv);
        return code;
    }
    if (name == "deep-tree") {
        if (clear) make_deep_tree(*home);
        return code;
    }
    if (name == "many-files") {
        if (clear) make_many_files(*home);
        return code;
    }
#ifndef _WIN32
    if (name == "locked-directories") {
        if (clear) lock_directories(*home);
        return code;
    }
    if (name == "context-fifo") {
        // The context file is a FIFO nobody writes to.
        if (argv_is(argv, "context-save") && code == 0) {
            if (const auto plim = plim_home()) {
                const fs::path path = context_file(*plim, argv.size() > 2 ? argv[2] : "");
                std::error_code ec;
                fs::remove(path, ec);
                ::mkfifo(path.c_str(), 0600);
            }
        }
        return code;
    }
    if (name == "links-to-canary" || name == "home-swapped-for-link") {
        const auto target = canary();
        if (clear && target) {
            if (name == "links-to-canary")
                link_to_canary(*home, *target);
            else
                swap_home_for_link(*home, *target);
        }
        return code;
    }
#endif
    return std::nullopt;
}

} // namespace stand_in
