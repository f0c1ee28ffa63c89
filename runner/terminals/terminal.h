// The terminal object every report writes standard output through: bytes,
// flush, and (where the terminal can) foreground colours.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace runner {

// Colour numbers: 0 to 7, and 8 to 15 for their bright forms.
enum Colour : int { black = 0, red = 1, green = 2, yellow = 3, blue = 4, magenta = 5, cyan = 6, white = 7 };

// Where a terminal's bytes go.
class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    virtual void write(std::string_view bytes) = 0;
    // Throws OutputError when the bytes cannot be delivered.
    virtual void flush() = 0;
};

// Standard output: bytes are held until flush, then written in one piece.
std::unique_ptr<ByteOutput> make_stdout_output();

class Terminal {
public:
    virtual ~Terminal() = default;
    // Throw OutputError when standard output cannot be written.
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() = 0;
    // Answers whether the colour was applied.
    virtual bool set_foreground(int colour) = 0;
    // Answers whether anything was written.
    virtual bool reset() = 0;
};

// Standard output without colour support.
std::unique_ptr<Terminal> make_plain_terminal();

// The terminal for this process's standard output: the one the terminal
// capability database describes for TERM, else the console.
std::unique_ptr<Terminal> make_terminal();

// Set foreground, word, reset, flush when colour is on; word and flush when off.
void write_coloured(Terminal& terminal, bool colour_on, std::string_view word, int colour);
// Write, then flush.
void write_plain(Terminal& terminal, std::string_view text);

} // namespace runner
