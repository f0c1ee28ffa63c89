// A terminal driven by its description from the terminal capability
// database: colours come from expanding its setaf / sgr0 strings.
#pragma once

#include <memory>

#include "runner/terminals/terminal.h"
#include "runner/terminals/terminfo_database.h"
#include "runner/terminals/terminfo_expand.h"

namespace runner {

class CapabilityTerminal final : public Terminal {
public:
    CapabilityTerminal(TerminalDescription description, std::unique_ptr<ByteOutput> output);

    void write(std::string_view bytes) override;
    void flush() override;
    // Expands setaf for colours the terminal has; bright colours fall back to
    // their plain forms on terminals with fewer than 16. Throws OutputError
    // when the capability string cannot be expanded.
    bool set_foreground(int colour) override;
    // The first of sgr0, sgr and op that the terminal has.
    bool reset() override;

    const TerminalDescription& description() const { return description_; }

private:
    std::string expand(std::string_view capability, const std::vector<TerminfoValue>& parameters);

    TerminalDescription description_;
    std::unique_ptr<ByteOutput> output_;
    TerminfoStaticVariables statics_;
};

} // namespace runner
