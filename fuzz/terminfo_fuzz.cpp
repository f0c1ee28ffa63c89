// The terminal database reader and the capability expander: any bytes read
// as a compiled description give one or a format error, and every string it
// holds, and the input itself as a capability, expands or fails with an
// expansion error, never a crash or a runaway.
#include "fuzz/fuzz_check.h"
#include "runner/terminals/terminfo_database.h"
#include "runner/terminals/terminfo_expand.h"

namespace {

void expand(std::string_view capability, runner::TerminfoStaticVariables& statics) {
    static const std::vector<runner::TerminfoValue> parameters{1, 7, -3, std::string("x"), 200, 0, 2, 1, 9};
    try {
        const std::string expanded = runner::expand_terminfo(capability, parameters, statics);
        const std::string without_delays = runner::remove_delays(expanded);
        FUZZ_CHECK(without_delays.size() <= expanded.size());
    } catch (const runner::TerminfoExpandError&) {
    }
}

} // namespace

LIVE_FUZZ_TARGET(terminfo_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    runner::TerminfoStaticVariables statics;
    expand(bytes, statics);
    try {
        const runner::TerminalDescription description = runner::parse_compiled_description(bytes);
        (void)description.colour_count();
        for (const auto& [name, capability] : description.strings) {
            FUZZ_CHECK(description.string_capability(name) != nullptr);
            expand(capability, statics);
        }
    } catch (const runner::TerminfoFormatError&) {
    }
    return 0;
}
