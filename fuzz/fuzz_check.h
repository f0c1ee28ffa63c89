// What every fuzz target shares: the entry point's signature, its input as
// bytes, and a check that stops the run loudly (the fuzzer keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// The targets of the replay program, by name.
inline std::map<std::string, Entry, std::less<>>& targets() {
    static std::map<std::string, Entry, std::less<>> registered;
    return registered;
}

struct Registration {
    Registration(const char* name, Entry entry) { targets().emplace(name, entry); }
};

} // namespace fuzz

// LIVE_FUZZ_TARGET(name) { ... } defines the target's entry point: the
// fuzzer's in a fuzzer build (one program per target), otherwise a function
// of the one replay program, which runs the target named on its command line.
#if defined(LIVE_FUZZ_WITH_FUZZER)
#define LIVE_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define LIVE_FUZZ_TARGET(name)                                                 \
    static int name##_entry(const std::uint8_t* data, std::size_t size);      \
    static const fuzz::Registration name##_registration{#name, name##_entry}; \
    static int name##_entry(const std::uint8_t* data, std::size_t size)
#endif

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
