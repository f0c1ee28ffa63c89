// Text on the HTML page: from any bytes, html_text writes valid UTF-8 whose
// only markup is the "ctl" span, with no control byte but tab and line feed
// and no bidirectional control, and reading it back (references and spans
// undone) gives the lossy UTF-8 of the bytes.
#include "fuzz/fuzz_check.h"
#include "runner/text/html_text.h"
#include "runner/text/utf8.h"

#include <cstdlib>
#include <string>

namespace {

constexpr std::string_view span_open = "<span class=\"ctl\">";
constexpr std::string_view span_close = "</span>";

void append_utf8(std::string& out, unsigned long point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xc0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xe0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (point & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (point & 0x3f));
    }
}

// The marked character of a span's text: "\xNN" or "\u{H...}".
std::string unmark(std::string_view marked) {
    std::string out;
    if (marked.size() == 4 && marked.substr(0, 2) == "\\x") {
        const unsigned long byte = std::strtoul(std::string(marked.substr(2)).c_str(), nullptr, 16);
        FUZZ_CHECK(byte < 0x20 || byte == 0x7f);
        out += static_cast<char>(byte);
        return out;
    }
    FUZZ_CHECK(marked.size() > 4 && marked.substr(0, 3) == "\\u{" && marked.back() == '}');
    const unsigned long point = std::strtoul(std::string(marked.substr(3)).c_str(), nullptr, 16);
    FUZZ_CHECK(point >= 0x80);
    append_utf8(out, point);
    return out;
}

// The page text read back as a browser would show it, marks undone.
std::string read_back(std::string_view html) {
    std::string out;
    for (std::size_t at = 0; at < html.size();) {
        if (html.substr(at, span_open.size()) == span_open) {
            const std::size_t end = html.find(span_close, at);
            FUZZ_CHECK(end != std::string_view::npos);
            out += unmark(html.substr(at + span_open.size(), end - at - span_open.size()));
            at = end + span_close.size();
            continue;
        }
        const char c = html[at];
        FUZZ_CHECK(c != '<' && c != '>' && c != '"' && c != '\'');
        if (c == '&') {
            bool known = false;
            for (const auto& [reference, character] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
                                                       {"&quot;", '"'}, {"&#39;", '\''}}) {
                const std::string_view name = reference;
                if (html.substr(at, name.size()) == name) {
                    out += character;
                    at += name.size();
                    known = true;
                    break;
                }
            }
            FUZZ_CHECK(known);
            continue;
        }
        out += c;
        ++at;
    }
    return out;
}

// The bidirectional controls, by hand: embeddings, overrides, isolates and marks.
bool bidirectional_control(unsigned long point) {
    return (point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069) ||
           point == 0x200e || point == 0x200f || point == 0x061c;
}

} // namespace

LIVE_FUZZ_TARGET(html_text_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    const std::string html = runner::html_text(bytes);
    FUZZ_CHECK(runner::is_valid_utf8(html));
    for (const char c : html) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 || c == '\t' || c == '\n');
        FUZZ_CHECK(byte != 0x7f);
    }
    // No bidirectional control reaches the page (three-byte forms; U+061C is two).
    for (std::size_t at = 0; at < html.size(); ++at) {
        const auto byte = static_cast<unsigned char>(html[at]);
        if (byte == 0xd8 && at + 1 < html.size())
            FUZZ_CHECK(static_cast<unsigned char>(html[at + 1]) != 0x9c);
        if (byte == 0xe2 && at + 2 < html.size()) {
            const unsigned long point = ((byte & 0x0ful) << 12) |
                                        ((static_cast<unsigned char>(html[at + 1]) & 0x3ful) << 6) |
                                        (static_cast<unsigned char>(html[at + 2]) & 0x3ful);
            FUZZ_CHECK(!bidirectional_control(point));
        }
    }
    FUZZ_CHECK(read_back(html) == runner::lossy_utf8(bytes));
    return 0;
}
