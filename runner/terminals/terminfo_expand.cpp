/*
 * Runs a small stack program held in a terminal capability string and returns the text it
 * produces; a separate pass strips delay markers from such text. Expander reads the string once
 * from left to right: plain characters go straight to the output, and a % sequence pops operands,
 * pushes results or appends formatted text. Conditionals keep no state of their own; a false test
 * or a finished branch just moves the read position forward. Errors are thrown, so no partial text
 * is returned, but static variables stored before the error keep their new values.
 */
#include "runner/terminals/terminfo_expand.h"

#include <optional>

namespace runner {
namespace {

// Widths and precisions beyond this are taken for a corrupt string rather
// than a reason to build huge output.
constexpr int largest_width = 1000;

// An absent precision is not the same as precision 0, which prints the number 0 as no digits and
// cuts a string to nothing.
struct Format {
    bool left = false;      // -
    bool sign = false;      // +
    bool space = false;     // blank
    bool alternate = false; // #
    bool zero = false;      // width written with a leading 0
    int width = 0;
    std::optional<int> precision;
    char conversion = 'd';
};

std::string digits_of(std::uint32_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The body runs at least once, so 0 comes out as "0" and not as an empty string.
    do {
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

// Text already as wide as the field is returned uncut. Width counts bytes, not characters on the
// screen.
std::string pad(std::string text, const Format& format) {
    const auto width = static_cast<std::size_t>(format.width);
    if (text.size() >= width)
        return text;
    if (format.left)
        return text + std::string(width - text.size(), ' ');
    return std::string(width - text.size(), ' ') + text;
}

// The rules of printf for one int argument.
std::string format_number(std::int32_t value, const Format& format) {
    std::string prefix;
    std::string digits;
    const auto bits = static_cast<std::uint32_t>(value);
    switch (format.conversion) {
    case 'd':
        // Negating in unsigned arithmetic also works for the lowest value: -2147483648 becomes
        // 2147483648, which an int32_t could not hold.
        digits = digits_of(value < 0 ? 0u - bits : bits, 10, false);
        prefix = value < 0 ? "-" : format.sign ? "+" : format.space ? " " : "";
        break;
    case 'o':
        digits = digits_of(bits, 8, false);
        break;
    default: // x, X
        digits = digits_of(bits, 16, format.conversion == 'X');
        if (format.alternate && bits != 0)
            prefix = format.conversion == 'X' ? "0X" : "0x";
        break;
    }
    // For numbers the precision is a minimum digit count: 7 with precision 3 becomes 007.
    if (format.precision) {
        if (*format.precision == 0 && value == 0)
            digits.clear();
        else if (digits.size() < static_cast<std::size_t>(*format.precision))
            digits.insert(0, static_cast<std::size_t>(*format.precision) - digits.size(), '0');
    }
    // Comes after the precision step, whose zeros count: 8 with precision 3 is already 010 and
    // gets no further 0. With value 0 and precision 0 the digits are empty, and this puts a single
    // 0 back.
    if (format.conversion == 'o' && format.alternate && (digits.empty() || digits[0] != '0'))
        digits.insert(digits.begin(), '0');
    const std::size_t length = prefix.size() + digits.size();
    // The zeros go between prefix and digits, so -5 at width 4 gives -005, and pad then finds the
    // width already met. Left alignment or a precision turns this off and leaves the filling to
    // pad's spaces.
    if (format.zero && !format.left && !format.precision && length < static_cast<std::size_t>(format.width))
        digits.insert(0, static_cast<std::size_t>(format.width) - length, '0');
    return pad(prefix + digits, format);
}

// Here the precision is an upper limit in bytes, applied before padding: abcdef with width 5 and
// precision 3 becomes two spaces and abc. The zero flag has no effect.
std::string format_string(const std::string& value, const Format& format) {
    std::string text = value;
    if (format.precision && text.size() > static_cast<std::size_t>(*format.precision))
        text.resize(static_cast<std::size_t>(*format.precision));
    return pad(std::move(text), format);
}

// One object serves one expansion. It holds a view of the string and a reference to the static
// variables, so both must outlive it; the parameters are copied, so %i leaves the caller's values
// alone.
class Expander {
public:
    Expander(std::string_view text, const std::vector<TerminfoValue>& parameters,
             TerminfoStaticVariables& statics)
        : text_(text), statics_(statics) {
        if (parameters.size() > params_.size())
            throw TerminfoExpandError("more than 9 parameters");
        for (std::size_t i = 0; i < params_.size(); ++i)
            params_[i] = i < parameters.size() ? parameters[i] : TerminfoValue(std::int32_t{0});
        dynamics_.fill(TerminfoValue(std::int32_t{0}));
    }

    std::string run() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '%')
                command();
            else
                out_ += c;
        }
        // A member is not moved by a plain return, so the move is spelled out; it leaves the
        // object spent.
        return std::move(out_);
    }

private:
    // Being noreturn lets functions with a result end in a call to fail without a return
    // statement.
    [[noreturn]] static void fail(const std::string& message) { throw TerminfoExpandError(message); }

    char next(const char* what) {
        if (pos_ >= text_.size())
            fail(std::string("capability string ends inside ") + what);
        return text_[pos_++];
    }

    TerminfoValue pop(char op) {
        if (stack_.empty())
            fail(std::string("stack underflow at %") + op);
        TerminfoValue value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }
    // Types are strict: a string of digits is not converted to a number.
    std::int32_t pop_number(char op) {
        auto value = pop(op);
        if (const auto* number = std::get_if<std::int32_t>(&value))
            return *number;
        fail(std::string("%") + op + " needs a number but the stack holds a string");
    }
    std::string pop_string(char op) {
        auto value = pop(op);
        if (auto* text = std::get_if<std::string>(&value))
            return std::move(*text);
        fail(std::string("%") + op + " needs a string but the stack holds a number");
    }
    void push(std::int32_t value) { stack_.emplace_back(value); }

    // Handles one sequence whose % has just been read, and leaves pos_ on the first character
    // after it.
    void command() {
        const char c = next("a % sequence");
        switch (c) {
        case '%':
            out_ += '%';
            break;
        case 'c':
            // Only the low byte is written, so 321 gives the same output as 65, the letter A.
            out_ += static_cast<char>(pop_number(c));
            break;
        case 's':
        case 'd':
        case 'o':
        case 'x':
        case 'X': {
            Format plain;
            plain.conversion = c;
            write_formatted(plain);
            break;
        }
        case ':':
        case '#':
        case ' ':
        case '.':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            // The character just read is part of the format, so it is put back for parse_format to
            // see.
            --pos_;
            write_formatted(parse_format());
            break;
        case 'p': {
            const char digit = next("%p");
            if (digit < '1' || digit > '9')
                fail(std::string("bad parameter number in %p") + digit);
            stack_.push_back(params_[static_cast<std::size_t>(digit - '1')]);
            break;
        }
        case 'P':
            // The right side of an assignment is evaluated first, so the value is popped before
            // the variable name is read.
            variable(next("%P"), c) = pop(c);
            break;
        case 'g':
            stack_.push_back(variable(next("%g"), c));
            break;
        case '\'': {
            const char character = next("a %' constant");
            if (next("a %' constant") != '\'')
                fail("character constant without its closing quote");
            // The unsigned cast keeps bytes from 0x80 up positive: 0xE9 pushes 233.
            push(static_cast<unsigned char>(character));
            break;
        }
        case '{':
            push(integer_constant());
            break;
        case 'l':
            push(static_cast<std::int32_t>(pop_string(c).size()));
            break;
        case '+': case '-': case '*': case '/': case 'm':
        case '&': case '|': case '^': case '=': case '>': case '<':
        case 'A': case 'O': {
            // The right operand was pushed last and comes off first, so %p1%p2%- is parameter 1
            // minus parameter 2.
            const std::int32_t right = pop_number(c);
            const std::int32_t left = pop_number(c);
            push(binary(c, left, right));
            break;
        }
        case '!':
            push(pop_number(c) == 0 ? 1 : 0);
            break;
        case '~':
            push(static_cast<std::int32_t>(~static_cast<std::uint32_t>(pop_number(c))));
            break;
        case 'i':
            // Changes the stored parameters, so only a later %p1 or %p2 sees the new value; copies
            // already on the stack stay as they are. String parameters are skipped.
            for (std::size_t i = 0; i < 2; ++i)
                if (auto* number = std::get_if<std::int32_t>(&params_[i]))
                    *number = wrap(std::int64_t{*number} + 1);
            break;
        // Nothing to do when reading runs into these; they matter to skip_branch, which counts
        // them to find its way.
        case '?':
        case ';':
            break;
        case 't':
            // A true test needs no action: reading simply goes on into the branch.
            if (pop_number(c) == 0)
                skip_branch(true);
            break;
        case 'e':
            // After a false test skip_branch has already consumed the matching %e, so in a
            // balanced string meeting one here means a branch has run to its end.
            skip_branch(false);
            break;
        default:
            fail(std::string("unknown % sequence %") + c);
        }
    }

    // Keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
    static std::int32_t wrap(std::int64_t value) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    static std::int32_t binary(char op, std::int32_t left, std::int32_t right) {
        // In 64 bits none of the operations can overflow. The lowest value divided by -1 gives
        // 2147483648, which wrap turns back into the lowest value.
        const std::int64_t a = left;
        const std::int64_t b = right;
        switch (op) {
        case '+': return wrap(a + b);
        case '-': return wrap(a - b);
        case '*': return wrap(a * b);
        // Division by zero gives 0, as terminal libraries have always done.
        case '/': return b == 0 ? 0 : wrap(a / b);
        case 'm': return b == 0 ? 0 : wrap(a % b);
        case '&': return left & right;
        case '|': return left | right;
        case '^': return left ^ right;
        case '=': return left == right;
        case '>': return left > right;
        case '<': return left < right;
        case 'A': return left != 0 && right != 0;
        default: return left != 0 || right != 0; // O
        }
    }

    // The returned reference serves both directions: %P assigns through it and %g copies from it.
    TerminfoValue& variable(char name, char op) {
        if (name >= 'A' && name <= 'Z')
            return statics_.values[static_cast<std::size_t>(name - 'A')];
        if (name >= 'a' && name <= 'z')
            return dynamics_[static_cast<std::size_t>(name - 'a')];
        fail(std::string("bad variable name in %") + op + name);
    }

    // Reads up to and including the closing brace. A sign is not accepted, so negative numbers
    // have to be computed.
    std::int32_t integer_constant() {
        std::int64_t value = 0;
        bool any = false;
        for (char c = next("a %{ constant"); c != '}'; c = next("a %{ constant")) {
            if (c < '0' || c > '9')
                fail(std::string("bad character in a %{ constant: ") + c);
            value = value * 10 + (c - '0');
            // Checking after each digit keeps value at 21474836479 or less, far from the 64-bit
            // limit.
            if (value > INT32_MAX)
                fail("%{ constant too large");
            any = true;
        }
        if (!any)
            fail("empty %{ constant");
        return static_cast<std::int32_t>(value);
    }

    // Returns 0 without moving when no digit follows. The check inside the loop stops the value
    // long before an int could overflow.
    int parse_count(const char* what) {
        int value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_++] - '0');
            if (value > largest_width)
                fail(std::string("format ") + what + " too large");
        }
        return value;
    }

    // [:flags][width][.precision]conversion; '-' and '+' as flags need the
    // ':' because on their own they are the arithmetic operators.
    Format parse_format() {
        Format format;
        const bool all_flags = pos_ < text_.size() && text_[pos_] == ':';
        if (all_flags)
            ++pos_;
        for (bool flags = true; flags && pos_ < text_.size();) {
            switch (text_[pos_]) {
            // Without the ':' a '-' or '+' ends the flags and is later refused as a conversion, so
            // %#-5d throws while %:-5d is left-aligned.
            case '-': flags = all_flags; format.left = all_flags; break;
            case '+': flags = all_flags; format.sign = all_flags; break;
            case '#': format.alternate = true; break;
            case ' ': format.space = true; break;
            default: flags = false; break;
            }
            if (flags)
                ++pos_;
        }
        // The 0 is only looked at here; parse_count reads it as part of the width, so %05d has
        // zero set and width 5.
        format.zero = pos_ < text_.size() && text_[pos_] == '0';
        format.width = parse_count("width");
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            // A point without digits means precision 0, not an absent one.
            format.precision = parse_count("precision");
        }
        const char conversion = next("a format");
        if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' &&
            conversion != 's')
            fail(std::string("bad format conversion %") + conversion);
        format.conversion = conversion;
        return format;
    }

    // The conversion decides which type must be on top of the stack; on a mismatch the pop throws
    // before anything is written.
    void write_formatted(const Format& format) {
        if (format.conversion == 's')
            out_ += format_string(pop_string('s'), format);
        else
            out_ += format_number(pop_number(format.conversion), format);
    }

    // After a false %t: on to the matching %e (else-if chains go on from
    // there) or %;. After a completed branch (%e): on past the matching %;.
    void skip_branch(bool stop_at_else) {
        // Counts conditionals opened inside the skipped text, so that their %e and %; are passed
        // over. In %?%p1%t%?%p2%ta%eb%;%ec%; with parameter 1 zero, the inner %? raises depth to
        // 1, its %; lowers it to 0, and the next %e stops the skip, giving c.
        int depth = 0;
        while (pos_ < text_.size()) {
            if (text_[pos_++] != '%')
                continue;
            if (pos_ >= text_.size())
                break;
            // Taking the character together with its % keeps %%e from being read as an else.
            // Skipped sequences are not checked for errors.
            const char c = text_[pos_++];
            if (c == '?') {
                ++depth;
            } else if (c == ';') {
                if (depth == 0)
                    return;
                --depth;
            } else if (c == 'e' && depth == 0 && stop_at_else) {
                return;
            } else if (c == '\'') {
                // This can carry pos_ past the end, so tests for the end must use < or >=, never
                // equality.
                pos_ += 2; // the constant may be any character, '%' included
            } else if (c == '{') {
                while (pos_ < text_.size() && text_[pos_++] != '}') {
                }
            }
        }
        // A conditional that is never closed ends with the string.
    }

    std::string_view text_;
    TerminfoStaticVariables& statics_;
    std::array<TerminfoValue, 9> params_;
    std::array<TerminfoValue, 26> dynamics_;
    // Values still here when the string ends are dropped without an error.
    std::vector<TerminfoValue> stack_;
    std::string out_;
    std::size_t pos_ = 0;
};

} // namespace

std::string expand_terminfo(std::string_view capability, const std::vector<TerminfoValue>& parameters,
                            TerminfoStaticVariables& statics) {
    return Expander(capability, parameters, statics).run();
}

std::string expand_terminfo(std::string_view capability, const std::vector<TerminfoValue>& parameters) {
    // These live for this call only, so a value stored by %PA is gone in the next one.
    TerminfoStaticVariables statics;
    return expand_terminfo(capability, parameters, statics);
}

namespace {

// Length of the delay marker at the start of `text`, or 0 when there is none:
// "$<", digits with at most one '.', then '*' and '/' in any order, then '>'.
std::size_t delay_length(std::string_view text) {
    if (text.size() < 3 || text[0] != '$' || text[1] != '<')
        return 0;
    std::size_t pos = 2;
    // A digit on either side of the point is enough: $<.5> is a marker, $<.> is not.
    bool digits = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        ++pos;
        digits = true;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
            digits = true;
        }
    }
    while (pos < text.size() && (text[pos] == '*' || text[pos] == '/'))
        ++pos;
    if (!digits || pos >= text.size() || text[pos] != '>')
        return 0;
    // Counts the closing '>' too, so $<5> gives 4.
    return pos + 1;
}

} // namespace

std::string remove_delays(std::string_view expanded) {
    std::string text;
    text.reserve(expanded.size());
    for (std::size_t pos = 0; pos < expanded.size();) {
        // A length of 0 means no marker starts here, and a single character is copied before the
        // next try.
        if (const std::size_t length = delay_length(expanded.substr(pos))) {
            pos += length;
            continue;
        }
        text += expanded[pos++];
    }
    return text;
}

} // namespace runner
