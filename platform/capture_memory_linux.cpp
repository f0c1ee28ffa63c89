// Capture memory on Linux: a block of a few mebibytes or more is an anonymous
// mapping of its own, aligned to and sized in huge pages and marked for them.
// Growing remaps it: in place where the address space after it is free,
// otherwise to a new aligned place, taking its pages along without a copy
// (under the thread sanitizer, with a copy: see remap).
#include "platform/capture_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace platform::capture_memory {
namespace {

constexpr std::size_t huge_page = 2 * 1024 * 1024;
// Below this a block stays on the heap: a mapping of its own would cost
// system calls and a whole huge page for a little output.
constexpr std::size_t mapped_from = 2 * huge_page;

bool is_mapped(std::size_t capacity) { return capacity >= mapped_from; }

std::size_t round_up(std::size_t n) { return (n + huge_page - 1) / huge_page * huge_page; }

// Reserves `length` bytes of address space at a huge-page boundary; null when
// there is none. Nothing else can be placed there until it is unmapped.
char* reserve_aligned(std::size_t length) {
    void* raw = ::mmap(nullptr, length + huge_page, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    char* const start = static_cast<char*>(raw);
    const std::size_t offset = reinterpret_cast<std::uintptr_t>(start) % huge_page;
    char* const aligned = offset == 0 ? start : start + (huge_page - offset);
    if (aligned != start)
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    ::munmap(aligned + length, huge_page - static_cast<std::size_t>(aligned - start));
    return aligned;
}

// A fresh writable mapping of `length` bytes, or null.
char* map_new(std::size_t length) {
    char* const at = reserve_aligned(length);
    if (!at)
        return nullptr;
    if (::mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
        ::munmap(at, length);
        return nullptr;
    }
    // Only a hint: without huge pages the block works the same, page by page.
    (void)::madvise(at, length, MADV_HUGEPAGE);
    return at;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool moves_are_copies = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool moves_are_copies = true;
#else
constexpr bool moves_are_copies = false;
#endif
#else
constexpr bool moves_are_copies = false;
#endif

// The mapping `block`, holding `size` bytes, grown to `length` bytes, or null
// (it is unchanged).
char* remap(char* block, std::size_t size, std::size_t capacity, std::size_t length) {
    void* grown = ::mremap(block, capacity, length, 0);
    if (grown != MAP_FAILED)
        return static_cast<char*>(grown);
    if (moves_are_copies) {
        // The thread sanitizer sees mmap and munmap but not mremap: a block
        // moved away would leave its accesses on record at the old
        // addresses, and the thread that maps them next would be reported
        // racing with them (a false report; the kernel orders the two). So
        // there a move is a copy, and the old range goes by munmap, which
        // the sanitizer sees.
        char* const moved = map_new(length);
        if (!moved)
            return nullptr;
        std::memcpy(moved, block, size);
        ::munmap(block, capacity);
        return moved;
    }
    // Moved to another huge-page boundary, its huge pages move whole.
    char* const at = reserve_aligned(length);
    if (!at)
        return nullptr;
    grown = ::mremap(block, capacity, length, MREMAP_MAYMOVE | MREMAP_FIXED, at);
    if (grown == MAP_FAILED) {
        ::munmap(at, length);
        return nullptr;
    }
    return static_cast<char*>(grown);
}

} // namespace

std::size_t grow(char*& block, std::size_t size, std::size_t capacity, std::size_t wanted) {
    if (!is_mapped(wanted))
        return heap_grow(block, wanted);
    if (wanted > SIZE_MAX / 2) // no such block, and the sums below stay in range
        throw std::bad_alloc();
    const std::size_t length = round_up(wanted);
    char* grown = nullptr;
    if (is_mapped(capacity)) {
        grown = remap(block, size, capacity, length);
    } else if ((grown = map_new(length)) != nullptr) {
        if (size != 0)
            std::memcpy(grown, block, size);
        std::free(block);
    }
    if (!grown)
        throw std::bad_alloc();
    block = grown;
    return length;
}

std::size_t shrink(char*& block, std::size_t size, std::size_t capacity) noexcept {
    if (!is_mapped(capacity))
        return heap_shrink(block, size, capacity);
    if (size == 0) {
        ::munmap(block, capacity);
        block = nullptr;
        return 0;
    }
    const std::size_t length = std::max(round_up(size), mapped_from);
    if (length < capacity && ::munmap(block + length, capacity - length) == 0)
        return length;
    return capacity;
}

void release(char* block, std::size_t capacity) noexcept {
    if (is_mapped(capacity))
        ::munmap(block, capacity);
    else
        std::free(block);
}

} // namespace platform::capture_memory
