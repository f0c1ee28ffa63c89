// Windows command lines: fields cut at NUL bytes, the first the program, are
// quoted into one line; splitting that line gives back the program and every
// argument byte for byte. Any line splits without a crash.
#include "fuzz/fuzz_check.h"
#include "platform/command_line_quoting.h"

namespace {

// Byte for byte into wide characters: the quoting rules look at ASCII only,
// so the round trip holds for any bytes in this form.
std::wstring widen(std::string_view bytes) {
    std::wstring wide;
    for (const char c : bytes) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

} // namespace

LIVE_FUZZ_TARGET(windows_command_line_fuzz) {
    const std::string_view bytes = fuzz::input(data, size);
    (void)platform::split_command_line(widen(bytes));
    (void)platform::is_batch_file(bytes);
    (void)platform::is_safe_batch_argument(bytes);

    std::vector<std::string> arguments = fuzz::fields(bytes, '\0');
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    for (const auto& argument : arguments) {
        const std::string quoted = platform::quote_argument(argument);
        FUZZ_CHECK(!quoted.empty());
    }
    const auto line = platform::build_command_line(program, arguments);
    if (program.find('"') != std::string::npos) {
        FUZZ_CHECK(!line.has_value());
        return 0;
    }
    FUZZ_CHECK(line.has_value());
    const std::vector<std::wstring> split = platform::split_command_line(widen(*line));
    FUZZ_CHECK(split.size() == arguments.size() + 1);
    FUZZ_CHECK(split[0] == widen(program));
    for (std::size_t i = 0; i < arguments.size(); ++i) FUZZ_CHECK(split[i + 1] == widen(arguments[i]));
    return 0;
}
