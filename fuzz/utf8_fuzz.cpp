// Lossy UTF-8 reading (the runner's and the fixture's) and the visible forms
// failure messages show: the repaired text is valid UTF-8, equal to the bytes
// exactly when they were valid, the same in both readers, and its debug form
// holds no control character.
#include "fuzz/fuzz_check.h"
#include "runner/text/utf8.h"
#include "tests/fixture/text.h"

LIVE_FUZZ_TARGET(utf8_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    const std::string lossy = runner::lossy_utf8(bytes);
    const bool valid = runner::is_valid_utf8(bytes);
    FUZZ_CHECK(runner::is_valid_utf8(lossy));
    FUZZ_CHECK(valid == (lossy == bytes));
    FUZZ_CHECK(live::is_valid_utf8(bytes) == valid);
    FUZZ_CHECK(live::lossy_text(bytes) == lossy);
    FUZZ_CHECK(live::lossy_view(bytes).view() == lossy);

    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t maximal = 0;
        const std::size_t length = runner::utf8_sequence(bytes, at, maximal);
        const std::size_t step = length != 0 ? length : maximal;
        FUZZ_CHECK(step >= 1 && step <= 4 && at + step <= bytes.size());
        at += step;
    }

    const std::string debug = live::debug_text(lossy);
    FUZZ_CHECK(debug.size() >= 2 && debug.front() == '"' && debug.back() == '"');
    FUZZ_CHECK(runner::is_valid_utf8(debug));
    for (const char c : debug) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);

    const std::string listed = live::debug_bytes(bytes);
    FUZZ_CHECK(listed.size() >= 2 && listed.front() == '[' && listed.back() == ']');
    std::size_t commas = 0;
    for (const char c : listed) commas += c == ',';
    FUZZ_CHECK(commas == (bytes.empty() ? 0 : bytes.size() - 1));

    const std::string_view trimmed = live::trim_white_space(lossy);
    FUZZ_CHECK(trimmed.data() >= lossy.data() && trimmed.data() + trimmed.size() <= lossy.data() + lossy.size());
    FUZZ_CHECK(runner::is_valid_utf8(trimmed));
    return 0;
}
