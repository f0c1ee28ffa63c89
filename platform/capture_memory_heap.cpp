// Capture memory where the system offers nothing beyond the C allocator.
#include "platform/capture_memory.h"

#include <cstdlib>

namespace platform::capture_memory {

std::size_t grow(char*& block, std::size_t, std::size_t, std::size_t wanted) {
    return heap_grow(block, wanted);
}

std::size_t shrink(char*& block, std::size_t size, std::size_t capacity) noexcept {
    return heap_shrink(block, size, capacity);
}

void release(char* block, std::size_t) noexcept { std::free(block); }

} // namespace platform::capture_memory
