#include "runner/engine/empty_selection.h"

#include "runner/engine/selection.h"

namespace runner {
namespace {

std::string quoted_list(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "`" : i + 1 == items.size() ? " or `" : ", `") + items[i] + "`";
    return text;
}

std::string named(const char* one, const char* many, const std::vector<std::string>& items) {
    return std::string(items.size() == 1 ? one : many) + " " + quoted_list(items);
}

} // namespace

std::optional<std::string> no_match_warning(const RunOptions& options, Registry registry, bool failing) {
    if (registry.empty())
        return std::nullopt;
    // Before the shard: a shard of a non-empty selection may well be empty.
    RunOptions unsharded = options;
    unsharded.shard.reset();
    if (!select_cases(unsharded, registry).empty())
        return std::nullopt;

    std::vector<std::string> parts;
    if (!options.filters.empty())
        parts.push_back(named("the filter", "the filters", options.filters));
    if (options.harness_filters)
        parts.push_back((options.harness_filters->empty()
                             ? std::string("the test-bridge filter of commas alone")
                             : named("the test-bridge filter", "the test-bridge filters", *options.harness_filters)) +
                        " (TESTBRIDGE_TEST_ONLY)");
    if (!options.skip_filters.empty())
        parts.push_back("with " + named("the skip", "the skips", options.skip_filters));
    if (options.ignored == IgnoredPolicy::only_ignored)
        parts.push_back("--ignored (only ignored cases)");
    if (options.exclude_expected_failures)
        parts.push_back("--exclude-expected-failures");
    std::string given;
    for (std::size_t i = 0; i < parts.size(); ++i)
        given += (i == 0 ? "" : ", ") + parts[i];
    if (given.empty())
        given = "the selection";
    if (options.exact && (!options.filters.empty() || options.harness_filters ||
                          !options.skip_filters.empty()))
        given += " (exact)";

    std::string text = "warning: no case matched " + given + ": nothing was checked\n";
    text += failing ? std::string("error: the run fails: ") + fail_on_no_match_variable + " is set\n"
                    : std::string("note: `--list` shows the case names; ") + fail_on_no_match_variable +
                          "=1 makes such a run fail\n";
    return text;
}

} // namespace runner
