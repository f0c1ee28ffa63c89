#include "runner/terminals/capability_terminal.h"

#include "runner/output_error.h"

namespace runner {

CapabilityTerminal::CapabilityTerminal(TerminalDescription description, std::unique_ptr<ByteOutput> output)
    : description_(std::move(description)), output_(std::move(output)) {}

void CapabilityTerminal::write(std::string_view bytes) { output_->write(bytes); }

void CapabilityTerminal::flush() { output_->flush(); }

// Delay markers are dropped: with no line speed to pad for, they stand for
// nothing on the way out.
std::string CapabilityTerminal::expand(std::string_view capability,
                                       const std::vector<TerminfoValue>& parameters) {
    try {
        return remove_delays(expand_terminfo(capability, parameters, statics_));
    } catch (const TerminfoExpandError& error) {
        // Reported like any other output failure, as invalid data.
        throw OutputError(error.what());
    }
}

bool CapabilityTerminal::set_foreground(int colour) {
    const std::int32_t colours = description_.colour_count();
    if (colour >= 8 && colour <= 15 && colour >= colours)
        colour -= 8;
    const std::string* setaf = description_.string_capability("setaf");
    if (colour < 0 || colour >= colours || !setaf)
        return false;
    output_->write(expand(*setaf, {std::int32_t{colour}}));
    return true;
}

bool CapabilityTerminal::reset() {
    for (const char* name : {"sgr0", "sgr", "op"}) {
        if (const std::string* capability = description_.string_capability(name)) {
            output_->write(expand(*capability, {}));
            return true;
        }
    }
    return false;
}

} // namespace runner
