/*
 * Turns bytes into JSON string text: json_quoted repairs invalid UTF-8 first, then json_escape
 * works byte by byte without checking the encoding.
 */
#include "runner/text/json_text.h"

#include "runner/text/utf8.h"

namespace runner {

std::string json_escape(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        // Unsigned, so a non-ASCII byte cannot turn negative and pass for a control below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case 0x22: out += "\\\""; break;
        case 0x5C: out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                // The high half comes first: 0x1B ends in 1b.
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string json_quoted(std::string_view bytes) {
    return "\"" + json_escape(lossy_utf8(bytes)) + "\"";
}

} // namespace runner
