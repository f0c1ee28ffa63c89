// The golden exit-code file: strict UTF-8, Unicode white space trimmed, then
// a signed 32-bit decimal. The reading must agree with a plain reference:
// any character but the digits after one optional sign makes an invalid
// digit, even where the digits before it already overflow.
#include "fuzz/fuzz_check.h"
#include "tests/fixture/text.h"

#include <variant>

namespace {

// What the parse must answer: the number, or the kind of error.
std::variant<std::int32_t, live::IntErrorKind> reference(std::string_view text) {
    if (text.empty()) return live::IntErrorKind::empty;
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return live::IntErrorKind::invalid_digit;
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (negative ? -(c - '0') : c - '0');
        if (value > INT32_MAX) return live::IntErrorKind::pos_overflow;
        if (value < INT32_MIN) return live::IntErrorKind::neg_overflow;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

LIVE_FUZZ_TARGET(exit_code_file_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    if (!live::is_valid_utf8(bytes)) return 0; // refused before parsing, with its own message
    const std::string_view trimmed = live::trim_white_space(bytes);
    const auto parsed = live::parse_i32(trimmed);
    const auto expected = reference(trimmed);
    if (const auto* number = std::get_if<std::int32_t>(&expected)) {
        FUZZ_CHECK(std::holds_alternative<std::int32_t>(parsed));
        FUZZ_CHECK(std::get<std::int32_t>(parsed) == *number);
    } else {
        FUZZ_CHECK(std::holds_alternative<live::ParseIntError>(parsed));
        const auto& error = std::get<live::ParseIntError>(parsed);
        FUZZ_CHECK(error.kind == std::get<live::IntErrorKind>(expected));
        FUZZ_CHECK(error.debug().rfind("ParseIntError { kind: ", 0) == 0);
    }
    return 0;
}
