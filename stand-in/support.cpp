/*
 * Gives the subcommands their common ground: buffered output, the home directory and the paths
 * below it, the id rule, whole-file reading and writing, and number parsing. Helpers that can fail
 * hand back false or nothing and put a bare phrase in `reason`, without prefix or line feed, for
 * the caller to wrap in a message. They print nothing themselves; text reaches the standard
 * streams only through the flush of Output.
 */
#include "stand_in.h"
#include "texts.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace stand_in {

void Output::flush() {
    if (!stdout_bytes.empty()) std::fwrite(stdout_bytes.data(), 1, stdout_bytes.size(), stdout);
    // Standard output is written in full before standard error, whatever order out and err were
    // called in.
    if (!stderr_bytes.empty()) std::fwrite(stderr_bytes.data(), 1, stderr_bytes.size(), stderr);
    stdout_bytes.clear();
    stderr_bytes.clear();
    std::fflush(stdout);
    std::fflush(stderr);
}

namespace {

// An empty variable counts as unset, which lets plim_home fall through to its next candidate.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<fs::path> plim_home() {
    if (auto plim = env_value("PLIM_HOME")) return fs::path(*plim);
    if (auto home = env_value("HOME")) return fs::path(*home) / ".plim";
    if (auto profile = env_value("USERPROFILE")) return fs::path(*profile) / ".plim";
    return std::nullopt;
}

bool valid_agent_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lower_or_digit(id.front())) return false;
    for (char c : id) {
        if (!lower_or_digit(c) && c != '_' && c != '-') return false;
    }
    return true;
}

fs::path tracked_dir(const fs::path& home) { return home / "psyches" / "tracked"; }

// Does not check the id. One that passed valid_agent_id has no dot or separator, so the result
// lies directly in tracked_dir.
fs::path context_file(const fs::path& home, std::string_view id) {
    return tracked_dir(home) / (std::string(id) + ".md");
}

bool read_file(const fs::path& path, std::string& bytes, std::string& reason) {
    std::error_code ec;
    // Tested first because opening a directory for reading can succeed on POSIX systems. A missing
    // path gives false here and fails at the open below.
    if (fs::is_directory(path, ec)) {
        reason = "is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot open for reading";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        reason = "read failed";
        return false;
    }
    return true;
}

bool write_file(const fs::path& path, std::string_view bytes, std::string& reason) {
    // Truncation happens at the open, so the old content is lost even if the write then fails.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        reason = "cannot open for writing";
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check after it also catches errors that surface
    // only then.
    out.close();
    if (!out) {
        reason = "write failed";
        return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::string& reason) {
    if (text.empty()) {
        reason = texts::reason_empty_number;
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // Only noted, not returned at once, so that a bad character further on is still reported as an
    // invalid digit rather than as too large.
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '9') {
            reason = texts::reason_invalid_digit;
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a digit 5 still fits, giving exactly UINT64_MAX, while a 6 sets
        // overflow.
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        else value = value * 10 + digit;
    }
    if (overflow) {
        reason = texts::reason_too_large;
        return std::nullopt;
    }
    return value;
}

} // namespace stand_in
