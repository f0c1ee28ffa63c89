#include "runner/text/html_text.h"

#include <algorithm>
#include <cstdio>

#include "runner/text/utf8.h"

namespace runner {

namespace {

// Invisible format characters: the bidirectional controls, which let bytes
// reorder the text around them on the page, and those that show nothing.
// The joiners U+200C and U+200D are left alone: scripts and emoji need them.
bool invisible_format(char32_t c) {
    return c == 0x00ad || c == 0x061c || c == 0x180e || c == 0x200b || c == 0x200e ||
           c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t code_point(const char* at, std::size_t length) {
    const auto byte = [at](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    if (length == 2)
        return (char32_t(byte(0) & 0x1f) << 6) | (byte(1) & 0x3f);
    if (length == 3)
        return (char32_t(byte(0) & 0x0f) << 12) | (char32_t(byte(1) & 0x3f) << 6) | (byte(2) & 0x3f);
    return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3f) << 12) |
           (char32_t(byte(2) & 0x3f) << 6) | (byte(3) & 0x3f);
}

} // namespace

std::string html_text(std::string_view bytes) {
    const std::string text = lossy_utf8(bytes);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // Whole sequences: lossy_utf8 left only well-formed ones.
            std::size_t maximal = 0;
            const std::size_t length = std::max<std::size_t>(1, utf8_sequence(text, at, maximal));
            const char32_t point = code_point(text.data() + at, length);
            if (invisible_format(point)) {
                char name[48];
                std::snprintf(name, sizeof name, "<span class=\"ctl\">\\u{%x}</span>",
                              static_cast<unsigned>(point));
                out += name;
            } else {
                out.append(text, at, length);
            }
            at += length - 1;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\t':
        case '\n': out += c; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char hex[40];
                std::snprintf(hex, sizeof hex, "<span class=\"ctl\">\\x%02x</span>", byte);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string readable_duration(std::chrono::nanoseconds duration) {
    const long long nanos = duration.count() < 0 ? 0 : duration.count();
    char text[48];
    // Rounded first, so 999.6 ms reads "1.00 s", never "1000 ms".
    const long long millis = (nanos + 500'000) / 1'000'000;
    if (millis < 1000) {
        std::snprintf(text, sizeof text, "%lld ms", millis);
    } else {
        const long long hundredths = (nanos + 5'000'000) / 10'000'000;
        std::snprintf(text, sizeof text, "%lld.%02lld s", hundredths / 100, hundredths % 100);
    }
    return text;
}

} // namespace runner
