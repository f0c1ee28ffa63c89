/*
 * Builds the note lines that follow an error, choosing them by comparing the error's own text with
 * fixed wordings. A misspelt option is measured against the long names with a bounded edit
 * distance, and the nearest one within two edits is suggested, the earlier in the list winning a
 * tie. Errors about environment variables take a separate path that needs only the variable's
 * name.
 */
#include "runner/command_line/error_hints.h"

#include <algorithm>
#include <numeric>

namespace runner {
namespace {

// Both texts are compared letter for letter; if the wording of an error changes, its note silently
// disappears.
constexpr std::string_view unrecognized_prefix = "Unrecognized option: '";
constexpr std::string_view experimental_refusal = "the option -X is only accepted in experimental builds";

} // namespace

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
    // Each edit changes the length by at most one, so the difference in length is a lower bound
    // and can settle the answer without the table.
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > limit)
        return limit + 1;
    // Three rows of the table: two back for a swap of neighbours.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Row 0: reaching the first j characters of b from an empty text takes j insertions.
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // For "tset" and "test" this applies at i = j = 3: before[1] is 0, so the swap costs 1
            // where two substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // After both swaps `before` is row i - 1 and `previous` is row i; `current` holds the
        // oldest row, which the next pass overwrites.
        before.swap(previous);
        previous.swap(current);
    }
    return std::min(previous[b.size()], limit + 1);
}

std::string command_line_error_notes(std::string_view text, const std::vector<std::string_view>& long_options) {
    std::string notes;
    if (text.starts_with(unrecognized_prefix) && text.ends_with('\'')) {
        const std::string_view name =
            text.substr(unrecognized_prefix.size(), text.size() - unrecognized_prefix.size() - 1);
        // Long names only: a one-letter name is within two edits of every short option.
        if (name.size() > 1) {
            std::string_view nearest;
            // One more than the limit passed below: edit_distance returns 3 for anything farther
            // than two edits, which then never counts as nearer.
            std::size_t best = 3;
            for (const std::string_view option : long_options) {
                const std::size_t distance = edit_distance(name, option, 2);
                if (distance < best) {
                    best = distance;
                    nearest = option;
                }
            }
            if (!nearest.empty())
                notes += "note: did you mean `--" + std::string(nearest) + "`?\n";
        }
    }
    if (text == experimental_refusal)
        notes += "note: set the environment variable " + std::string(experimental_build_variable) +
                 " (any value) to accept -X experimental; nothing needs rebuilding\n";
    notes += "note: `--help` lists every option and what it takes\n";
    return notes;
}

std::string environment_error_notes(std::string_view variable) {
    if (variable.empty())
        return {};
    const std::string name(variable);
    return "note: the value comes from the environment variable " + name + ": fix it, or unset it (" +
           "POSIX shell: `unset " + name + "`; cmd: `set " + name + "=`; PowerShell: `Remove-Item Env:" + name +
           "`)\n";
}

} // namespace runner
