#include "runner/terminals/console_terminal.h"

#include <array>

#include "platform/platform.h"
#include "runner/output_error.h"

namespace runner {
namespace {

// Colour numbers 0 to 7 in console bit order; the console puts red in the
// high bit, where colour numbers put it in the low one.
constexpr std::array<std::uint16_t, 8> bits_of_colour = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

std::uint16_t console_colour_bits(int colour) {
    const auto index = static_cast<std::size_t>(colour & 7);
    const std::uint16_t intensity = (colour & 8) != 0 ? 8 : 0;
    return static_cast<std::uint16_t>(bits_of_colour[index] | intensity);
}

int console_colour_number(std::uint16_t bits) {
    const int intensity = (bits & 8) != 0 ? 8 : 0;
    for (std::size_t colour = 0; colour < bits_of_colour.size(); ++colour)
        if (bits_of_colour[colour] == (bits & 7))
            return static_cast<int>(colour) + intensity;
    return white; // unreachable: the map covers all eight values
}

std::uint16_t console_attributes(int foreground, int background) {
    return static_cast<std::uint16_t>(console_colour_bits(foreground) |
                                      console_colour_bits(background) << 4);
}

ConsoleColours console_colours_of(std::optional<std::uint16_t> attributes) {
    if (!attributes)
        return {white, black};
    return {console_colour_number(*attributes & 0xF), console_colour_number((*attributes >> 4) & 0xF)};
}

ConsoleAttributeAccess platform_console_access() {
    return {[] { return platform::console_text_attributes(); },
            [](std::uint16_t attributes) { platform::set_console_text_attributes(attributes); }};
}

ConsoleTerminal::ConsoleTerminal(std::unique_ptr<ByteOutput> output, ConsoleAttributeAccess access)
    : output_(std::move(output)), access_(std::move(access)),
      defaults_(console_colours_of(access_.read())), current_(defaults_) {}

void ConsoleTerminal::write(std::string_view bytes) { output_->write(bytes); }

void ConsoleTerminal::flush() { output_->flush(); }

bool ConsoleTerminal::set_foreground(int colour) {
    if (colour < 0 || colour > 15)
        return false;
    current_.foreground = colour;
    apply();
    return true;
}

bool ConsoleTerminal::reset() {
    current_ = defaults_;
    apply();
    return true;
}

void ConsoleTerminal::apply() {
    // Text written so far keeps the colour it was written in.
    try {
        output_->flush();
    } catch (const OutputError&) {
        // Ignored here; the next write of the report meets it again.
    }
    access_.write(console_attributes(current_.foreground, current_.background));
}

} // namespace runner
