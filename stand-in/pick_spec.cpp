// pick-spec: the agent picker's decision as one compact JSON object.

#include "stand_in.h"
#include "texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace stand_in {
namespace {

using Json = nlohmann::ordered_json;

// The two time fields answer different needs: last_active is echoed unchanged in replies, while at
// drives sorting and the relative description. A string that does not parse keeps last_active but
// leaves at empty, so such an agent still shows its raw stamp.
struct Agent {
    std::string id;
    Json last_active;                // as found in the registry (string, or null)
    std::optional<std::int64_t> at;  // parsed last_active, seconds since the epoch
};

// What reading the registry gave: nothing (no file), the agents, or an error
// message already printed.
struct Registry {
    bool error = false;
    // In file order, duplicates included. Only meaningful while error is false, since a failure
    // part way through can leave the entries read before it.
    std::vector<Agent> agents;
};

// Does no bounds check: the caller must make sure pos + 1 lies inside s. On failure value keeps
// its old content.
bool two_digits(std::string_view s, std::size_t pos, int& value) {
    char a = s[pos], b = s[pos + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
}

// "YYYY-MM-DDTHH:MM:SSZ" (UTC) -> seconds since 1970-01-01T00:00:00Z.
std::optional<std::int64_t> parse_stamp(std::string_view s) {
    // The length test comes first because each fixed index here, and each two_digits call below,
    // relies on there being exactly 20 characters.
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || s[19] != 'Z') {
        return std::nullopt;
    }
    int year_hi = 0, year_lo = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!two_digits(s, 0, year_hi) || !two_digits(s, 2, year_lo) || !two_digits(s, 5, month) ||
        !two_digits(s, 8, day) || !two_digits(s, 11, hour) || !two_digits(s, 14, minute) ||
        !two_digits(s, 17, second)) {
        return std::nullopt;
    }
    // Only upper bounds are needed, as two digits cannot give a negative number. A leap second
    // written as 60 is refused. Month and day are left to date.ok().
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{year_hi * 100 + year_lo}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // Must come before the sys_days conversion, which would carry a surplus day into the next
    // month: 2023-02-30 would turn into March 2.
    if (!date.ok()) return std::nullopt;
    const auto days_since_epoch = sys_days{date}.time_since_epoch().count();
    // For 1970-01-02T01:00:05Z this is 1 * 86400 + 3600 + 5 = 90005.
    return std::int64_t{days_since_epoch} * 86400 + hour * 3600 + minute * 60 + second;
}

// Picks the largest unit that fits and rounds down by integer division: a delta of 7199 is below
// 86400, and 7199 / 3600 gives "1 hour ago".
std::string relative_time(const Agent& agent, std::int64_t now) {
    if (!agent.at) return std::string(texts::time_unknown);
    const std::int64_t delta = now - *agent.at;
    // A stamp ahead of now_unix, as from a clock running fast, must not produce a negative count.
    if (delta < 0) return std::string(texts::time_just_now);
    if (delta < 60) return texts::ago(delta, "second");
    if (delta < 3600) return texts::ago(delta / 60, "minute");
    if (delta < 86400) return texts::ago(delta / 3600, "hour");
    return texts::ago(delta / 86400, "day");
}

// Most recent first; ties by id; unparsable stamps last (by id).
void sort_by_recency(std::vector<Agent>& agents) {
    std::stable_sort(agents.begin(), agents.end(), [](const Agent& a, const Agent& b) {
        if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
        // Past the line above, both stamps are set or both are empty, so testing a.at alone also
        // covers reading *b.at.
        if (a.at && *a.at != *b.at) return *a.at > *b.at;
        return a.id < b.id;
    });
}

Registry read_registry(Context& ctx) {
    Registry registry;
    std::error_code ec;
    fs::path path = fs::path(std::string(texts::registry_path));
    if (auto cwd = fs::current_path(ec); !ec) path = cwd / path;
    // A missing file is no error: the empty registry leads to the prompt-new reply, or to an
    // unknown id under --resolve. Other status failures go on to read_file, which reports them.
    if (fs::status(path, ec).type() == fs::file_type::not_found) return registry;

    // Queues the message and returns a copy of registry with error set, so each check below can
    // leave in one statement.
    auto fail = [&](std::string_view reason) {
        ctx.io.err(texts::registry_error(path.string(), reason));
        registry.error = true;
        return registry;
    };
    std::string bytes, reason;
    if (!read_file(path, bytes, reason)) return fail(reason);
    Json doc;
    try {
        doc = Json::parse(bytes);
    } catch (const Json::parse_error& e) {
        return fail(e.what());
    }
    if (!doc.is_object()) return fail(texts::reason_not_object);
    auto ids = doc.find("ids");
    if (ids == doc.end() || !ids->is_array()) return fail(texts::reason_no_ids);
    for (std::size_t i = 0; i < ids->size(); ++i) {
        const Json& entry = (*ids)[i];
        // The order matters: the const operator[] requires the key to exist, so contains must run
        // before it. One bad entry rejects the whole registry.
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) {
            return fail(texts::reason_bad_entry(i));
        }
        Agent agent;
        agent.id = entry["id"].get<std::string>();
        // A missing or non-string last_active is accepted: it stays null, and at stays empty.
        if (auto stamp = entry.find("last_active"); stamp != entry.end() && stamp->is_string()) {
            agent.last_active = *stamp;
            agent.at = parse_stamp(stamp->get_ref<const std::string&>());
        }
        registry.agents.push_back(std::move(agent));
    }
    return registry;
}

void print_reply(Context& ctx, const Json& reply) {
    // An indent of -1 puts the object on one line. An id from the command line may hold invalid
    // UTF-8, on which dump would throw by default; replace writes U+FFFD instead.
    ctx.io.out(reply.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

Json prompt_new_reply() {
    Json options = Json::array();
    for (const auto& starter : texts::starters) {
        options.push_back({{"label", starter.label}, {"description", starter.description}});
    }
    return {{"kind", texts::kind_prompt_new}, {"options", std::move(options)}};
}

int resolve(Context& ctx, const std::string& id) {
    Json reply = {{"kind", texts::kind_resolve}, {"id", id}};
    // Checked before the registry is read, so a malformed id gets its answer even when the
    // registry is broken. Both id errors are ordinary replies with exit code 0; only a registry
    // failure returns 1.
    if (!valid_agent_id(id)) {
        reply["error"] = texts::resolve_invalid;
        print_reply(ctx, reply);
        return 0;
    }
    Registry registry = read_registry(ctx);
    if (registry.error) return 1;
    // With duplicate ids the first in file order wins.
    auto known = std::find_if(registry.agents.begin(), registry.agents.end(),
                              [&](const Agent& agent) { return agent.id == id; });
    if (known == registry.agents.end()) {
        reply["error"] = texts::resolve_unknown;
    } else {
        reply["last_active"] = known->last_active;
    }
    print_reply(ctx, reply);
    return 0;
}

} // namespace

// The number of agents decides the reply: none offers the starters, one is chosen outright, and
// more are listed by recency. With --resolve the registry serves only to look up that id.
int cmd_pick_spec(Context& ctx, const Args& args) {
    if (auto id = args.options.find("--resolve"); id != args.options.end()) {
        return resolve(ctx, id->second);
    }
    Registry registry = read_registry(ctx);
    if (registry.error) return 1;
    auto& agents = registry.agents;

    if (agents.empty()) {
        print_reply(ctx, prompt_new_reply());
        return 0;
    }
    if (agents.size() == 1) {
        const Agent& agent = agents.front();
        print_reply(ctx, {{"kind", texts::kind_auto},
                          {"id", agent.id},
                          {"last_active", agent.last_active},
                          {"description", relative_time(agent, ctx.now_unix)}});
        return 0;
    }
    sort_by_recency(agents);
    Json options = Json::array();
    for (const auto& agent : agents) {
        options.push_back({{"label", agent.id}, {"description", relative_time(agent, ctx.now_unix)}});
    }
    print_reply(ctx, {{"kind", texts::kind_pick}, {"options", std::move(options)}});
    return 0;
}

} // namespace stand_in
