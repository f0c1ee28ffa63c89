// Every text the stand-in prints, in one place. A later fault mode that wants
// to change a message (or drop a marker) only has to look here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stand_in::texts {

// ---- usage -----------------------------------------------------------------

inline constexpr std::string_view program = "brix live";

inline constexpr std::string_view top_usage_line = "Usage: brix live <COMMAND>\n";

inline constexpr std::string_view more_info = "For more information, try '--help'.\n";

// A string literal and a std::string_view have no operator+ between them, hence the std::string
// copy here and in the builders below.
inline std::string unrecognized_subcommand(std::string_view name) {
    return "error: unrecognized subcommand '" + std::string(name) + "'\n";
}
inline constexpr std::string_view missing_subcommand =
    "error: 'brix live' requires a subcommand but one was not provided\n";
// For a first argument other than 'live'. It opens like unrecognized_subcommand, but the bracketed
// note tells the two cases apart.
inline std::string not_live(std::string_view first) {
    return "error: unrecognized subcommand '" + std::string(first) +
           "' (this stand-in only knows 'live')\n";
}
inline std::string unexpected_argument(std::string_view arg) {
    return "error: unexpected argument '" + std::string(arg) + "' found\n";
}
// `names` is appended as it stands with no line feed after it, so the caller must pass complete
// lines, each with its own ending.
inline std::string missing_arguments(std::string_view names) {
    return "error: the following required arguments were not provided:\n" + std::string(names);
}
// The option and its placeholder share one pair of quotes, with a space between them.
inline std::string option_needs_value(std::string_view option, std::string_view value_name) {
    return "error: a value is required for '" + std::string(option) + " " +
           std::string(value_name) + "' but none was supplied\n";
}
// Adds the line feed itself, so `reason` must come without one. Value "12x" with
// reason_invalid_digit ends in "invalid digit found in string" and a single line feed.
inline std::string invalid_value(std::string_view value, std::string_view name,
                                 std::string_view reason) {
    return "error: invalid value '" + std::string(value) + "' for '" + std::string(name) +
           "': " + std::string(reason) + "\n";
}
// These three are the reasons parse_whole_number sets. They are fragments for the end of a message
// such as invalid_value, so they carry neither "error:" nor a line feed.
inline constexpr std::string_view reason_empty_number = "cannot parse integer from empty string";
inline constexpr std::string_view reason_invalid_digit = "invalid digit found in string";
inline constexpr std::string_view reason_too_large = "number too large to fit in target type";

// ---- general errors (exit 1) -----------------------------------------------

inline constexpr std::string_view no_home =
    "error: cannot find the plim home: set PLIM_HOME or HOME\n";
// `what` should read as the failed action, since the path follows it directly and the reason comes
// after a colon. The phrases read_file and write_file set fit as `reason`.
inline std::string io_error(std::string_view what, std::string_view path, std::string_view reason) {
    return "error: " + std::string(what) + " " + std::string(path) + ": " + std::string(reason) +
           "\n";
}
inline std::string internal_error(std::string_view what) {
    return "error: " + std::string(what) + "\n";
}

// ---- list / list-psyches ---------------------------------------------------

inline constexpr std::string_view list_header = "AGENT\tSTATUS\n";
// No line feed, unlike the two texts below: this is the value of one column, not a whole line.
inline constexpr std::string_view default_status = "online";
inline constexpr std::string_view no_live_agents = "No live agents.\n";
inline constexpr std::string_view no_psyche_agents = "No psyche agents.\n";

// ---- pulse-wait --------------------------------------------------------------

inline constexpr std::uint64_t minimum_pulse_seconds = 60;
// The 60 is spelled out in the text and not taken from minimum_pulse_seconds, so the two must be
// changed together.
inline std::string pulse_too_short(std::uint64_t got) {
    return "Minimum pulse period is 60 seconds (got " + std::to_string(got) + ")\n";
}
inline std::string next_pulse(std::uint64_t seconds) {
    return "next pulse in " + std::to_string(seconds) + " seconds\n";
}

// ---- psyche contexts ---------------------------------------------------------

inline std::string invalid_id(std::string_view id) { return "INVALID_ID:" + std::string(id) + "\n"; }
// Spelled with a hyphen, whereas no_context_fork uses an underscore. They are distinct markers, so
// keep them apart when editing either.
inline std::string no_context_download(std::string_view id) {
    return "NO-CONTEXT:" + std::string(id) + "\n";
}
inline std::string nothing_to_clear(std::string_view id) {
    return "nothing to clear for " + std::string(id) + "\n";
}
inline std::string cleared(std::string_view id) { return "cleared context of " + std::string(id) + "\n"; }
inline std::string saved(std::string_view id) { return "saved context of " + std::string(id) + "\n"; }

// ---- fork ------------------------------------------------------------------

inline std::string invalid_src(std::string_view id) { return "INVALID_SRC:" + std::string(id) + "\n"; }
inline std::string invalid_new(std::string_view id) { return "INVALID_NEW:" + std::string(id) + "\n"; }
inline std::string no_context_fork(std::string_view id) {
    return "NO_CONTEXT:" + std::string(id) + "\n";
}
inline std::string exists(std::string_view id) { return "EXISTS:" + std::string(id) + "\n"; }
// The source comes first: "a" and "b" give "forked a -> b".
inline std::string forked(std::string_view src, std::string_view fresh) {
    return "forked " + std::string(src) + " -> " + std::string(fresh) + "\n";
}

// ---- pick-spec ---------------------------------------------------------------

inline constexpr std::string_view registry_path = ".claude/LIVE_AGENT_IDS.json";

// The kind tells the reader which members follow: prompt-new and pick carry options, auto carries
// id, last_active and description, and resolve carries id with either error or last_active.
inline constexpr std::string_view kind_prompt_new = "prompt-new";
inline constexpr std::string_view kind_auto = "auto";
inline constexpr std::string_view kind_pick = "pick";
inline constexpr std::string_view kind_resolve = "resolve";

// Its two members become the same-named members of an option in the prompt-new reply, the shape
// the pick reply also uses. The views own nothing, so they must point at text that outlives them,
// as literals do.
struct Starter {
    std::string_view label;
    std::string_view description;
};
// Offered in this order. The bound is explicit, so a fourth starter needs it raised too. Each
// label also satisfies valid_agent_id, a property to keep if labels are to serve as ids.
inline constexpr Starter starters[3] = {
    {"repo-bug-handler", "Finds, reproduces and fixes bugs reported against this repository"},
    {"code-reviewer", "Reviews pending changes and points out risks before they land"},
    {"docs-keeper", "Keeps the README and the docs in step with the code"},
};

// These two become the error member of a JSON reply on standard output, so they have no "error:"
// prefix and no line feed.
inline constexpr std::string_view resolve_invalid = "invalid agent id";
inline constexpr std::string_view resolve_unknown = "unknown agent id";

// Stands for a stamp that is absent or does not parse, while time_just_now stands for one in the
// future.
inline constexpr std::string_view time_unknown = "unknown";
inline constexpr std::string_view time_just_now = "just now";
// Any count but 1 takes the plural: 0 gives "0 seconds ago", 1 gives "1 second ago". The unit must
// be passed in the singular.
inline std::string ago(long long count, std::string_view unit) {
    std::string text = std::to_string(count) + " " + std::string(unit);
    if (count != 1) text += "s";
    return text + " ago";
}

// The reason may come from read_file, from the JSON parser's exception or from the texts below, so
// it is a fragment and the line feed is added here.
inline std::string registry_error(std::string_view path, std::string_view reason) {
    return "error: " + std::string(path) + ": " + std::string(reason) + "\n";
}
inline constexpr std::string_view reason_not_object = "the registry is not a JSON object";
inline constexpr std::string_view reason_no_ids = "member 'ids' is missing or not an array";
// The index counts from zero, so a fault in the first entry reads "ids[0] is not an object ...".
inline std::string reason_bad_entry(std::size_t index) {
    return "ids[" + std::to_string(index) + "] is not an object with a string member 'id'";
}

} // namespace stand_in::texts
