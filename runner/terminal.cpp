/*
 * Sends report text straight to standard output, with no buffer of its own and no colour. A failed
 * write is thrown as OutputError from write itself, because flush does nothing. make_terminal
 * returns the same plain terminal as make_plain_terminal, so colour requests are refused here.
 */
#include "runner/terminal.h"

#include "platform/platform.h"
#include "runner/report.h"

namespace runner {
namespace {

class PlainTerminal final : public Terminal {
public:
    void write(std::string_view bytes) override {
        if (auto error = platform::write_stdout(bytes))
            throw OutputError(error->display());
    }
    void flush() override {} // writes go straight to the handle
    bool set_foreground(int) override { return false; }
    bool reset() override { return false; }
};

} // namespace

std::unique_ptr<Terminal> make_plain_terminal() { return std::make_unique<PlainTerminal>(); }

std::unique_ptr<Terminal> make_terminal() { return make_plain_terminal(); }

void write_coloured(Terminal& terminal, bool colour_on, std::string_view word, int colour) {
    if (colour_on) {
        // A refused colour is no error: the word is still written, only plain.
        terminal.set_foreground(colour);
        terminal.write(word);
        terminal.reset();
    } else {
        terminal.write(word);
    }
    terminal.flush();
}

void write_plain(Terminal& terminal, std::string_view text) {
    terminal.write(text);
    terminal.flush();
}

} // namespace runner
