// What every fuzz target shares: the entry point's signature, its input as
// bytes, and a check that stops the run loudly (the fuzzer keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define LIVE_FUZZ_TARGET extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)

namespace fuzz {

inline std::string_view input(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

// The input cut at every byte `separator`: "a\0b" gives "a" and "b".
inline std::vector<std::string> fields(std::string_view bytes, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find(separator, start);
        parts.emplace_back(bytes.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

} // namespace fuzz

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : fuzz::failed(#condition, __FILE__, __LINE__))
