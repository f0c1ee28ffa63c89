// list, list-psyches, pulse-wait and the psyche-context commands.

#include "stand_in.h"
#include "texts.h"

#include <algorithm>
#include <system_error>

namespace stand_in {
namespace {

// The plim home, or an error message and exit 1 when none can be found.
std::optional<fs::path> require_home(Context& ctx) {
    // The message is written here, so callers only have to return 1 when the result is empty.
    auto home = plim_home();
    if (!home) ctx.io.err(texts::no_home);
    return home;
}

// Names (without extension) of the regular files in `dir` that end in
// `extension` (empty: every file). A missing directory has none.
std::vector<std::string> file_stems(const fs::path& dir, std::string_view extension) {
    std::vector<std::string> stems;
    std::error_code ec;
    // The error-code form does not throw. If the directory cannot be opened, `ec` is set, the loop
    // is skipped and the result is empty.
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Separate from `ec`, so an entry whose type cannot be read is skipped without ending the
        // loop. An error while advancing does end it, and the names found so far are returned.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const fs::path& path = it->path();
        if (!extension.empty() && path.extension() != extension) continue;
        // Without a filter the full name is kept, so "a.b" stays "a.b", where `stem()` would cut
        // it to "a". With ".md", "a.b.md" becomes "a.b".
        stems.push_back(extension.empty() ? path.filename().string() : path.stem().string());
    }
    // Directory order is unspecified; sorting makes the printed lists repeatable.
    std::sort(stems.begin(), stems.end());
    return stems;
}

enum class Presence { absent, file, other };

Presence context_presence(const fs::path& path) {
    std::error_code ec;
    // Follows symbolic links: a link to a regular file counts as a file, a dangling one as absent.
    auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return Presence::absent;
    if (status.type() == fs::file_type::regular) return Presence::file;
    // Covers directories and special files, and also a status that could not be read, so such a
    // failure is not mistaken for a missing file.
    return Presence::other;
}

// For a command on one agent: the id must be valid and the plim home known.
// Otherwise the error is written and nothing is answered.
std::optional<fs::path> agent_home(Context& ctx, const std::string& id) {
    // Checked before the id becomes part of a path, so callers may pass it to `context_file` once
    // this function has returned a home.
    if (!valid_agent_id(id)) {
        ctx.io.err(texts::invalid_id(id));
        return std::nullopt;
    }
    return require_home(ctx);
}

std::string first_line(const std::string& text) {
    // Without a newline `find` returns `npos`, and the whole text is the line. "busy\r\nmore"
    // becomes "busy" once the carriage return is dropped too.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

// Live agents are the files <plim home>/live/<id> (a valid agent id as name);
// the first line of the file is the agent's status ("online" when empty).
std::vector<std::string> live_agent_ids(const fs::path& home) {
    std::vector<std::string> ids = file_stems(home / "live", "");
    std::erase_if(ids, [](const std::string& id) { return !valid_agent_id(id); });
    return ids;
}

// An unknown home counts as having no agents. It asks `plim_home` directly instead of
// `require_home`, so nothing is written to the error stream.
bool no_live_agents() {
    const auto home = plim_home();
    return !home || live_agent_ids(*home).empty();
}

int cmd_list(Context& ctx, const Args&) {
    auto home = require_home(ctx);
    if (!home) return 1;
    const fs::path live_dir = *home / "live";
    ctx.io.out(texts::list_header);
    const auto ids = live_agent_ids(*home);
    for (const auto& id : ids) {
        std::string content, reason;
        // A file that cannot be read, perhaps because it vanished after the listing, is treated
        // like an empty one: the agent is still shown, with the default status.
        std::string status = read_file(live_dir / id, content, reason) ? first_line(content) : "";
        if (status.empty()) status = texts::default_status;
        ctx.io.out(id + "\t" + status + "\n");
    }
    // The header has already gone to the output, so an empty list is the header alone plus this
    // note on the error stream, with exit code 0.
    if (ids.empty()) ctx.io.err(texts::no_live_agents);
    return 0;
}

int cmd_list_psyches(Context& ctx, const Args&) {
    auto home = require_home(ctx);
    if (!home) return 1;
    // Names are listed as found; unlike `live_agent_ids`, this does not filter them with
    // `valid_agent_id`.
    auto ids = file_stems(tracked_dir(*home), ".md");
    if (ids.empty()) {
        ctx.io.err(texts::no_psyche_agents);
        return 0;
    }
    for (const auto& id : ids) ctx.io.out(id + "\n");
    return 0;
}

// Never sleeps: the stand-in only reports when the next pulse would be.
int cmd_pulse_wait(Context& ctx, const Args& args) {
    const std::string& text = args.positional.at(0);
    std::string reason;
    auto seconds = parse_whole_number(text, reason);
    // Text that is not a number is a usage error, which `run` turns into exit code 2. A number
    // below the minimum is understood but refused, with exit code 1; the minimum itself is
    // accepted.
    if (!seconds) throw UsageError{texts::invalid_value(text, "<SECONDS>", reason)};
    if (*seconds < texts::minimum_pulse_seconds) {
        ctx.io.err(texts::pulse_too_short(*seconds));
        return 1;
    }
    ctx.io.out(texts::next_pulse(*seconds));
    return 0;
}

// A missing context is a soft miss: marker on stderr, exit 0 (see README).
int cmd_psyche_download(Context& ctx, const Args& args) {
    const std::string& id = args.positional.at(0);
    auto home = agent_home(ctx, id);
    if (!home) return 1;
    const fs::path path = context_file(*home, id);
    switch (context_presence(path)) {
    case Presence::absent:
        ctx.io.err(texts::no_context_download(id));
        return 0;
    case Presence::other:
        ctx.io.err(texts::io_error("cannot read", path.string(), "not a regular file"));
        return 1;
    case Presence::file:
        break;
    }
    std::string bytes, reason;
    if (!read_file(path, bytes, reason)) {
        ctx.io.err(texts::io_error("cannot read", path.string(), reason));
        return 1;
    }
    // The bytes go out as read, with no newline added, so the output matches the file.
    ctx.io.out(bytes);
    return 0;
}

int cmd_clear_psyche(Context& ctx, const Args& args) {
    const std::string& id = args.positional.at(0);
    auto home = agent_home(ctx, id);
    if (!home) return 1;
    const fs::path path = context_file(*home, id);
    switch (context_presence(path)) {
    case Presence::absent:
        ctx.io.err(texts::nothing_to_clear(id));
        return 0;
    case Presence::other:
        ctx.io.err(texts::io_error("cannot remove", path.string(), "not a regular file"));
        return 1;
    case Presence::file:
        break;
    }
    std::error_code ec;
    // `remove` returns false without setting `ec` when the file is already gone, so both are
    // tested before success is reported.
    if (!fs::remove(path, ec) || ec) {
        ctx.io.err(texts::io_error("cannot remove", path.string(), ec.message()));
        return 1;
    }
    ctx.io.out(texts::cleared(id));
    return 0;
}

int cmd_context_save(Context& ctx, const Args& args) {
    const std::string& id = args.positional.at(0);
    const std::string& summary = args.positional.at(1);
    auto home = agent_home(ctx, id);
    if (!home) return 1;
    const fs::path dir = tracked_dir(*home);
    std::error_code ec;
    // Directories that already exist are not an error, so the first save and later ones take the
    // same path.
    fs::create_directories(dir, ec);
    if (ec) {
        ctx.io.err(texts::io_error("cannot create", dir.string(), ec.message()));
        return 1;
    }
    const fs::path path = context_file(*home, id);
    std::string reason;
    // A non-empty reason doubles as the flag for refusal: the next condition then skips
    // `write_file` and goes straight to the message. Both an absent and a regular file continue to
    // the write, whereas `cmd_fork` refuses an existing target.
    if (context_presence(path) == Presence::other) reason = "not a regular file";
    if (!reason.empty() || !write_file(path, summary + "\n", reason)) {
        ctx.io.err(texts::io_error("cannot write", path.string(), reason));
        return 1;
    }
    ctx.io.out(texts::saved(id));
    return 0;
}

// Checks in this order: source id, new id, source context, new context.
int cmd_fork(Context& ctx, const Args& args) {
    const std::string& src = args.positional.at(0);
    const std::string& fresh = args.positional.at(1);
    if (!valid_agent_id(src)) {
        ctx.io.err(texts::invalid_src(src));
        return 1;
    }
    if (!valid_agent_id(fresh)) {
        ctx.io.err(texts::invalid_new(fresh));
        return 1;
    }
    auto home = require_home(ctx);
    if (!home) return 1;
    const fs::path from = context_file(*home, src);
    const fs::path to = context_file(*home, fresh);
    // Unlike `psyche-download`, which exits with 0 on a missing context, a fork with nothing to
    // copy fails. A directory in the file's place gets the same answer.
    if (context_presence(from) != Presence::file) {
        ctx.io.err(texts::no_context_fork(src));
        return 1;
    }
    // Anything at the target blocks the fork, even something that is not a regular file. Forking
    // an id to itself ends here too, since its own context exists.
    if (context_presence(to) != Presence::absent) {
        ctx.io.err(texts::exists(fresh));
        return 1;
    }
    std::string bytes, reason;
    if (!read_file(from, bytes, reason)) {
        ctx.io.err(texts::io_error("cannot read", from.string(), reason));
        return 1;
    }
    // Writes exactly the bytes read. No newline is appended as in `cmd_context_save`, so repeated
    // forks do not lengthen the text.
    if (!write_file(to, bytes, reason)) {
        ctx.io.err(texts::io_error("cannot write", to.string(), reason));
        return 1;
    }
    ctx.io.out(texts::forked(src, fresh));
    return 0;
}

} // namespace stand_in
