// The difference notes shown after a failed comparison of two outputs. The
// input is both sides, cut where its first two bytes say. Equal sides give no
// notes; different ones give note and diff lines, each ending in a line feed,
// as valid UTF-8 with no other control character, naming the first differing
// byte, also under limits small enough to cut everything they can cut.
#include "fuzz/fuzz_check.h"
#include "runner/text/utf8.h"
#include "tests/fixture/difference_notes.h"

#include <algorithm>

namespace {

void check_lines(const std::string& notes) {
    FUZZ_CHECK(runner::is_valid_utf8(notes));
    FUZZ_CHECK(notes.empty() || notes.back() == '\n');
    std::size_t start = 0;
    while (start < notes.size()) {
        const std::size_t end = notes.find('\n', start);
        const std::string_view line(notes.data() + start, end - start);
        FUZZ_CHECK(line.rfind("note: ", 0) == 0 || line.rfind("  ", 0) == 0);
        for (const char c : line) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        start = end + 1;
    }
}

void check_notes(std::string_view expected, std::string_view actual, const live::DifferenceLimits& limits) {
    const std::string notes = live::difference_notes(expected, actual, limits);
    FUZZ_CHECK(notes.empty() == (expected == actual));
    check_lines(notes);
    if (notes.empty()) return;
    const auto [at, ignored] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const std::size_t offset = static_cast<std::size_t>(at - expected.begin());
    FUZZ_CHECK(notes.find("note: first difference at byte " + std::to_string(offset) + ",") != std::string::npos);
}

} // namespace

LIVE_FUZZ_TARGET(difference_notes_fuzz) {
    std::string_view bytes = fuzz::input(data, size);
    if (bytes.size() < 2) return 0;
    const std::size_t cut = (static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1])) %
                            (bytes.size() - 1);
    bytes.remove_prefix(2);
    const std::string_view expected = bytes.substr(0, cut);
    const std::string_view actual = bytes.substr(cut);

    const std::string visible = live::visible_bytes(bytes);
    FUZZ_CHECK(runner::is_valid_utf8(visible));
    for (const char c : visible) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);

    check_notes(expected, actual, {});
    check_notes(expected, expected, {});
    check_notes(expected, actual, live::DifferenceLimits{0, 2, 4, 1, 1, 2});
    check_notes(actual, expected, live::DifferenceLimits{1, 1, 1, 0, 0, 0});
    return 0;
}
