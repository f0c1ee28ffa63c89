#include "runner/text/html_text.h"

#include <cstdio>

#include "runner/text/utf8.h"

namespace runner {

std::string html_text(std::string_view bytes) {
    const std::string text = lossy_utf8(bytes);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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
