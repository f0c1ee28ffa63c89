/*
 * Places a case in a shard by scaling the hash of its name to the number of shards, with no state
 * and no 128-bit type.
 */
#include "runner/engine/shard.h"

namespace runner {
namespace {

// The high 64 bits of a * b, from four 32-bit products.
std::uint64_t multiply_high(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_low = a & 0xffffffffULL, a_high = a >> 32;
    const std::uint64_t b_low = b & 0xffffffffULL, b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_high = a_high * b_high;
    // Cannot overflow: two terms below 2^32 and one product reach at most 2^64 - 1.
    const std::uint64_t middle = (low_low >> 32) + (high_low & 0xffffffffULL) + low_high;
    return high_high + (high_low >> 32) + (middle >> 32);
}

} // namespace

std::uint64_t name_hash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) {
        // Where char is signed, a byte above 0x7f would otherwise flip the high bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::uint64_t shard_of(std::string_view name, std::uint64_t total) {
    return multiply_high(name_hash(name), total);
}

} // namespace runner
