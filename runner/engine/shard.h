// Which shard a case belongs to: a hash of its name alone, so that adding or
// removing a case never moves another, and any tool can compute it.
#pragma once

#include <cstdint>
#include <string_view>

namespace runner {

// 64-bit FNV-1a of the name's bytes.
std::uint64_t name_hash(std::string_view name);

// The shard (0 to total - 1) of a case named `name` among `total` (at least
// 1): floor(name_hash(name) * total / 2^64), the high half of the 128-bit
// product. The high bits take every byte of the name into account, where
// the low bits of the hash depend only on the low bits of each byte.
std::uint64_t shard_of(std::string_view name, std::uint64_t total);

} // namespace runner
