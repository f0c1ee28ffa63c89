/*
 * Gathers report text in memory and sends it to standard output on flush, choosing how to colour
 * it as late as possible. make_terminal starts with a DeferredTerminal over a StdoutOutput; the
 * first colour or reset request makes it build a capability terminal, or else a console terminal,
 * which takes over that output. write_coloured and write_plain end with a flush, so nothing they
 * write stays pending.
 */
#include "runner/terminals/terminal.h"

#include "platform/platform.h"
#include "runner/terminals/capability_terminal.h"
#include "runner/terminals/console_terminal.h"
#include "runner/output_error.h"
#include "runner/terminals/terminfo_database.h"

namespace runner {
namespace {

class StdoutOutput final : public ByteOutput {
public:
    void write(std::string_view bytes) override { pending_ += bytes; }
    void flush() override {
        if (pending_.empty())
            return;
        // Emptied before the write, so that bytes whose write failed are not sent again by the
        // next flush. The clear is needed because a moved-from string has no specified content.
        const std::string bytes = std::move(pending_);
        pending_.clear();
        if (auto error = platform::write_stdout(bytes))
            throw OutputError(error->display());
    }

private:
    std::string pending_;
};

class PlainTerminal final : public Terminal {
public:
    explicit PlainTerminal(std::unique_ptr<ByteOutput> output) : output_(std::move(output)) {}
    void write(std::string_view bytes) override { output_->write(bytes); }
    void flush() override { output_->flush(); }
    bool set_foreground(int) override { return false; }
    bool reset() override { return false; }

private:
    std::unique_ptr<ByteOutput> output_;
};

// Writes through its output until a colour is first asked for; only then is
// the capability database read, so runs and listings without colour never
// touch it.
class DeferredTerminal final : public Terminal {
public:
    explicit DeferredTerminal(std::unique_ptr<ByteOutput> output) : output_(std::move(output)) {}
    void write(std::string_view bytes) override {
        if (real_)
            real_->write(bytes);
        else
            output_->write(bytes);
    }
    void flush() override {
        if (real_)
            real_->flush();
        else
            output_->flush();
    }
    bool set_foreground(int colour) override { return real().set_foreground(colour); }
    bool reset() override { return real().reset(); }

private:
    // Bytes written so far stay pending in the same output, so order is kept.
    Terminal& real() {
        // Both branches move output_ away and leave it null, so from here on write and flush must
        // go through real_. The choice is made once and lasts as long as this terminal.
        if (!real_) {
            // Database problems never surface: the console is the fallback.
            if (auto description = load_terminal_description(current_terminfo_environment()))
                real_ = std::make_unique<CapabilityTerminal>(std::move(*description), std::move(output_));
            else
                real_ = std::make_unique<ConsoleTerminal>(std::move(output_));
        }
        return *real_;
    }

    std::unique_ptr<ByteOutput> output_;
    std::unique_ptr<Terminal> real_;
};

} // namespace

std::unique_ptr<ByteOutput> make_stdout_output() { return std::make_unique<StdoutOutput>(); }

std::unique_ptr<Terminal> make_plain_terminal() {
    return std::make_unique<PlainTerminal>(make_stdout_output());
}

std::unique_ptr<Terminal> make_terminal() { return std::make_unique<DeferredTerminal>(make_stdout_output()); }

void write_coloured(Terminal& terminal, bool colour_on, std::string_view word, int colour) {
    if (colour_on) {
        // The answer is ignored: the word is written whether or not the colour was applied. With
        // colour off neither this nor reset is called, which keeps a DeferredTerminal from loading
        // a description.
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
