#include "runner/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace runner {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

std::uint8_t byte_at(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

// Length of the well-formed sequence at `pos`, or 0 when the bytes there are
// ill-formed; `maximal` receives the length of the maximal subpart (at least
// 1) in that case.
std::size_t sequence_at_impl(std::string_view s, std::size_t pos, std::size_t& maximal) {
    const std::uint8_t lead = byte_at(s, pos);
    maximal = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t need = 0;         // continuation bytes after the lead
    std::uint8_t lo = 0x80;       // range of the first continuation byte
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        need = 2;
    } else if (lead == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (lead == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else if (lead == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        return 0; // 80..C1, F5..FF: cannot start a sequence
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (pos + i >= s.size()) {
            break;
        }
        const std::uint8_t b = byte_at(s, pos + i);
        const std::uint8_t l = i == 1 ? lo : std::uint8_t{0x80};
        const std::uint8_t h = i == 1 ? hi : std::uint8_t{0xBF};
        if (b < l || b > h) {
            break;
        }
    }
    if (i == need + 1) {
        return need + 1;
    }
    maximal = i;
    return 0;
}

// The position of the first byte at or after `pos` that is not ASCII; whole
// words at a time, as captured output is mostly ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t pos) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    for (std::uint64_t word; pos + sizeof word <= bytes.size(); pos += sizeof word) {
        std::memcpy(&word, bytes.data() + pos, sizeof word);
        if ((word & high_bits) != 0)
            break;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80)
        ++pos;
    return pos;
}

} // namespace

std::size_t utf8_sequence(std::string_view bytes, std::size_t pos, std::size_t& maximal) {
    return sequence_at_impl(bytes, pos, maximal);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t valid_from = 0; // start of the run of valid bytes not yet copied
    std::size_t pos = skip_ascii(bytes, 0);
    while (pos < bytes.size()) {
        std::size_t maximal = 1;
        const std::size_t len = utf8_sequence(bytes, pos, maximal);
        if (len != 0) {
            pos = skip_ascii(bytes, pos + len);
            continue;
        }
        out.append(bytes.substr(valid_from, pos - valid_from));
        out.append(replacement);
        pos += maximal;
        valid_from = pos;
        pos = skip_ascii(bytes, pos);
    }
    out.append(bytes.substr(valid_from));
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = skip_ascii(bytes, 0); pos < bytes.size();) {
        std::size_t maximal = 1;
        const std::size_t len = utf8_sequence(bytes, pos, maximal);
        if (len == 0)
            return false;
        pos = skip_ascii(bytes, pos + len);
    }
    return true;
}

} // namespace runner
