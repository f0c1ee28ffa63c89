// The console terminal: colours by setting the text attributes of the
// console behind standard output. Where standard output is no console the
// attribute calls change nothing, so the text stays plain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "runner/terminals/terminal.h"

namespace runner {

// Colour number (0 to 15) to the four attribute bits of one colour: blue 1,
// green 2, red 4, intensity 8.
std::uint16_t console_colour_bits(int colour);
// The four attribute bits of one colour back to its colour number.
int console_colour_number(std::uint16_t bits);
// Foreground bits, with the background bits shifted left by four.
std::uint16_t console_attributes(int foreground, int background);

struct ConsoleColours {
    int foreground = white;
    int background = black;
};
// The colours of the attributes read when the terminal is made; white on
// black when they cannot be read.
ConsoleColours console_colours_of(std::optional<std::uint16_t> attributes);

// Reading and setting the console's attributes; the platform's by default.
struct ConsoleAttributeAccess {
    std::function<std::optional<std::uint16_t>()> read;
    std::function<void(std::uint16_t)> write;
};
ConsoleAttributeAccess platform_console_access();

class ConsoleTerminal final : public Terminal {
public:
    // Captures the console's current colours as the defaults.
    explicit ConsoleTerminal(std::unique_ptr<ByteOutput> output,
                             ConsoleAttributeAccess access = platform_console_access());

    void write(std::string_view bytes) override;
    void flush() override;
    bool set_foreground(int colour) override;
    bool reset() override;

private:
    void apply();

    std::unique_ptr<ByteOutput> output_;
    ConsoleAttributeAccess access_;
    ConsoleColours defaults_;
    ConsoleColours current_;
};

} // namespace runner
