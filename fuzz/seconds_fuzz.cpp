// The seconds formatter: any double prints as plain positional decimal that
// reads back as the same value, with as few significant digits as the
// library's shortest form; negative, infinite and NaN values print "0".
#include "fuzz/fuzz_check.h"
#include "runner/text/shortest_seconds.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The significant digits of a decimal text: no sign, point, exponent, or
// leading and trailing zeros.
std::string significant(std::string_view text) {
    std::string digits;
    for (const char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits.push_back(c);
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

void check_seconds(double value) {
    const std::string text = runner::shortest_decimal(value);
    if (!(value > 0) || std::isinf(value)) {
        FUZZ_CHECK(text == "0");
        return;
    }
    FUZZ_CHECK(!text.empty() && text.find_first_not_of("0123456789.") == std::string::npos);
    const auto point = text.find('.');
    if (point != std::string::npos) {
        FUZZ_CHECK(point > 0 && point + 1 < text.size() && text.back() != '0');
        FUZZ_CHECK(text.find('.', point + 1) == std::string::npos);
    }
    FUZZ_CHECK(text.size() == 1 || text[0] != '0' || text[1] == '.');
    double back = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
    FUZZ_CHECK(read.ec == std::errc() && read.ptr == text.data() + text.size());
    FUZZ_CHECK(back == value);
    char shortest[64];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    FUZZ_CHECK(significant(text) == significant(std::string_view(shortest, written.ptr - shortest)));
}

} // namespace

LIVE_FUZZ_TARGET(seconds_fuzz) {
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        double value = 0;
        std::memcpy(&value, data + at, 8);
        check_seconds(value);
        std::int64_t count = 0;
        std::memcpy(&count, data + at, 8);
        const std::string seconds = runner::shortest_seconds(std::chrono::nanoseconds(count));
        FUZZ_CHECK(!seconds.empty());
        if (count <= 0) FUZZ_CHECK(seconds == "0");
    }
    return 0;
}
