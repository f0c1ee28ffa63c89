// Memory for the capture buffer (ByteBuffer). Small blocks come from the C
// allocator everywhere; where the system offers more (capture_memory_linux.cpp),
// a large block is mapped directly, in huge pages, and grown in place or moved
// by remapping: one fault per huge page instead of one per page, and no copy.
// Elsewhere capture_memory_heap.cpp keeps every block on the heap.
#pragma once

#include <cstddef>

namespace platform::capture_memory {

// Grows `block` (null when `capacity` is 0), whose first `size` bytes hold
// data, to at least `wanted` bytes; answers the new capacity. Throws
// std::bad_alloc, leaving the block as it was.
std::size_t grow(char*& block, std::size_t size, std::size_t capacity, std::size_t wanted);
// Gives back what it can of the room past `size`; answers the new capacity.
// A block without data is freed (null, 0).
std::size_t shrink(char*& block, std::size_t size, std::size_t capacity) noexcept;
void release(char* block, std::size_t capacity) noexcept;

// The same on the heap, for the small blocks (capture_buffer.cpp).
std::size_t heap_grow(char*& block, std::size_t wanted);
std::size_t heap_shrink(char*& block, std::size_t size, std::size_t capacity) noexcept;

} // namespace platform::capture_memory
