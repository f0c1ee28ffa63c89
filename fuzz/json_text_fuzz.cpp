// Text in the JSON event stream: the escape leaves no raw control byte, and a
// JSON reader gets back exactly the bytes (valid UTF-8) or their lossy
// reading (anything else) from the quoted form.
#include "fuzz/fuzz_check.h"
#include "runner/text/json_text.h"
#include "runner/text/utf8.h"

#include <nlohmann/json.hpp>

LIVE_FUZZ_TARGET(json_text_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    const std::string escaped = runner::json_escape(bytes);
    for (const char c : escaped) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);

    const std::string quoted = runner::json_quoted(bytes);
    const auto read = nlohmann::json::parse(quoted, nullptr, false);
    FUZZ_CHECK(read.is_string());
    FUZZ_CHECK(read.get<std::string>() == runner::lossy_utf8(bytes));
    if (runner::is_valid_utf8(bytes))
        FUZZ_CHECK(quoted == "\"" + escaped + "\"");
    return 0;
}
