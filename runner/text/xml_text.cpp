#include "runner/text/xml_text.h"

#include "runner/text/utf8.h"

namespace runner {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD"; // U+FFFD

bool forbidden_control(unsigned char byte) {
    return byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D;
}

} // namespace

std::string xml_char_data(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::string text = lossy_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (forbidden_control(byte)) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                   (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            out += replacement_character; // U+FFFE, U+FFFF
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string xml_attribute(std::string_view bytes) {
    std::string out;
    for (char c : xml_char_data(bytes)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string cdata_sections(std::string_view bytes) {
    const std::string text = xml_char_data(bytes);
    std::string out;
    out.reserve(text.size() + 32);
    std::string section; // the open section's text
    bool first = true;
    // Ends the open section, then writes `between` outside any section. Only
    // the writer's own markers are ever dropped (an empty inner section); the
    // text is never searched for markers, so none of it can be taken for one.
    const auto close_section = [&](std::string_view between) {
        if (first || !section.empty())
            out.append("<![CDATA[").append(section).append("]]>");
        out += between;
        section.clear();
        first = false;
    };
    for (const char c : text) {
        if (c == '\n') {
            close_section("&#xA;");
        } else if (c == '\r') {
            close_section("&#xD;"); // raw, a reader would turn it into a line feed
        } else {
            if ((c == '>' && section.ends_with("]]")) || (c == '?' && section.ends_with("<")))
                close_section("");
            section += c;
        }
    }
    out.append("<![CDATA[").append(section).append("]]>");
    return out;
}

} // namespace runner
