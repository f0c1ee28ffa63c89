// The picker reply's reading and its debug form: any bytes give a value or an
// error with a message, never a crash, however deep; a value read back from
// its own serialisation is the same value.
#include "fuzz/fuzz_check.h"
#include "runner/text/utf8.h"
#include "tests/fixture/json_reply.h"

#include <variant>

LIVE_FUZZ_TARGET(json_reply_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    const auto parsed = live::parse_json(bytes);
    if (const auto* error = std::get_if<live::JsonError>(&parsed)) {
        FUZZ_CHECK(!error->description.empty());
        FUZZ_CHECK(!error->message().empty() && !error->debug().empty());
        return 0;
    }
    const live::Json& value = std::get<live::Json>(parsed);
    const std::string debug = live::debug_json(value);
    FUZZ_CHECK(!debug.empty());
    FUZZ_CHECK(runner::is_valid_utf8(debug));
    (void)live::json_member(value, "kind");
    (void)live::json_member(live::json_member(value, "agent"), "id");

    const auto again = live::parse_json(value.dump());
    FUZZ_CHECK(std::holds_alternative<live::Json>(again));
    FUZZ_CHECK(live::debug_json(std::get<live::Json>(again)) == debug);
    return 0;
}
