/*
 * Decides the shard from a single source: the option when it is given, otherwise the pair of
 * environment variables, never a mix of both. Either way a shard is returned only with a total of
 * at least 1 and an index below it. A result with neither shard nor error means that nothing was
 * asked for.
 */
#include "runner/command_line/shard_choice.h"

#include "runner/environment_defaults.h"
#include "runner/text/unsigned_parse.h"

namespace runner {
namespace {

// Drops the reason for a parse failure, since the callers word their own error around the original
// text.
std::optional<std::uint64_t> number(std::string_view text) {
    const auto parsed = parse_unsigned(text);
    if (std::holds_alternative<ParseIntegerError>(parsed))
        return std::nullopt;
    return std::get<std::uint64_t>(parsed);
}

// `variable` stays null for errors about --shard; the environment path passes the name of the
// variable at fault.
ShardChoice error(std::string text, const char* variable = nullptr) {
    return {std::nullopt, std::move(text), variable};
}

ShardChoice from_option(const std::string& value) {
    const std::string was = " (was " + value + ")";
    const auto slash = value.find('/');
    // Splits at the first slash, so "1/2/3" hands "2/3" to number() as the total. Without a slash
    // both stay empty, and the check below gives one message for either case.
    const auto index = slash == std::string::npos ? std::nullopt : number(std::string_view(value).substr(0, slash));
    const auto total = slash == std::string::npos ? std::nullopt : number(std::string_view(value).substr(slash + 1));
    if (!index || !total)
        return error("argument for --shard must be INDEX/TOTAL, two numbers such as 0/3" + was);
    // Has to come before the index check, whose message computes total - 1: with a total of 0 that
    // would wrap round to a huge number. "3/3" passes here and is refused below with the range 0
    // to 2.
    if (*total == 0)
        return error("argument for --shard must have a TOTAL of at least 1" + was);
    if (*index >= *total)
        return error("argument for --shard must have an INDEX from 0 to " + std::to_string(*total - 1) + was);
    return {Shard{*index, *total}, std::nullopt};
}

std::string quoted(const std::string& text) { return "`" + text + "`"; }

ShardChoice from_environment(const Environment& env) {
    const auto total_text = protocol_value(env, total_shards_variable);
    const auto index_text = protocol_value(env, shard_index_variable);
    if (!total_text && !index_text)
        return {};
    if (!total_text || !index_text) {
        // Exactly one of the two is set here; the error is pinned on that one, as it is the one
        // with a value to show.
        const char* set = total_text ? total_shards_variable : shard_index_variable;
        const char* unset = total_text ? shard_index_variable : total_shards_variable;
        return error(std::string("the variable ") + set + " is " + quoted(total_text ? *total_text : *index_text) +
                     " but " + unset + " is not set: set both to run one shard, or neither",
                     set);
    }
    // The total is settled first because the index is checked against it: with 4 shards, index 4
    // is refused as outside 0 to 3.
    const auto total = number(*total_text);
    if (!total || *total == 0)
        return error(std::string("the variable ") + total_shards_variable + " is " + quoted(*total_text) +
                     ", should be a positive integer (the number of shards)",
                     total_shards_variable);
    const auto index = number(*index_text);
    if (!index || *index >= *total)
        return error(std::string("the variable ") + shard_index_variable + " is " + quoted(*index_text) +
                     ", should be a shard index from 0 to " + std::to_string(*total - 1) + " (" +
                     total_shards_variable + " is " + quoted(*total_text) + ")",
                     shard_index_variable);
    return {Shard{*index, *total}, std::nullopt};
}

} // namespace

// A malformed option is an error of its own and does not fall back to the variables.
ShardChoice choose_shard(const std::string* option, const Environment& env) {
    return option ? from_option(*option) : from_environment(env);
}

} // namespace runner
