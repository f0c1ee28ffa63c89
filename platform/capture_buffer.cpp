// The capture buffer (ByteBuffer): a tool's output stream, grown an eighth at
// a time, on whatever memory capture_memory gives.
#include "platform/platform.h"

#include "platform/capture_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

namespace {

// The eighth only decides between 512 KiB and 512 MiB of capacity; below that a step is 64 KiB,
// above it 64 MiB.
constexpr std::size_t first_capacity = 16 * 1024;
constexpr std::size_t smallest_step = 64 * 1024;
constexpr std::size_t largest_step = 64 * 1024 * 1024;

} // namespace

// The result is kept apart from `block` until it is known to be good: when realloc fails the old
// block stays valid and still belongs to the caller.
std::size_t capture_memory::heap_grow(char*& block, std::size_t wanted) {
    void* grown = std::realloc(block, wanted);
    if (!grown)
        throw std::bad_alloc();
    block = static_cast<char*>(grown);
    return wanted;
}

std::size_t capture_memory::heap_shrink(char*& block, std::size_t size, std::size_t capacity) noexcept {
    if (capacity == size)
        return capacity;
    // Freed by hand, because realloc to size zero does not behave the same in every C library.
    if (size == 0) {
        std::free(block);
        block = nullptr;
        return 0;
    }
    if (void* shrunk = std::realloc(block, size)) {
        block = static_cast<char*>(shrunk);
        return size;
    }
    // A failed shrink leaves the old block untouched, so its old capacity still holds.
    return capacity;
}

ByteBuffer::~ByteBuffer() { capture_memory::release(data_, capacity_); }

// The source is left empty, so that only one buffer releases the block.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        capture_memory::release(data_, capacity_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

char* ByteBuffer::spare(std::size_t& room) {
    if (size_ == capacity_) {
        // An eighth more each time, within bounds: the spare room stays a
        // small part of the capture, and a large block is remapped, not copied.
        const std::size_t step =
            capacity_ == 0 ? first_capacity : std::clamp(capacity_ / 8, smallest_step, largest_step);
        // Growing may move the block, which ends earlier pointers into it. If it throws,
        // `capacity_` keeps its old value.
        capacity_ = capture_memory::grow(data_, size_, capacity_, capacity_ + step);
    }
    room = capacity_ - size_;
    return data_ + size_;
}

void ByteBuffer::append(std::string_view bytes) {
    // One step may not hold everything: on the heap, 100 KiB into an empty buffer goes in as 16,
    // 64 and 20 KiB.
    while (!bytes.empty()) {
        std::size_t room = 0;
        char* at = spare(room);
        const std::size_t count = std::min(room, bytes.size());
        std::memcpy(at, bytes.data(), count);
        commit(count);
        bytes.remove_prefix(count);
    }
}

void ByteBuffer::shrink_to_fit() noexcept {
    capacity_ = capture_memory::shrink(data_, size_, capacity_);
}

} // namespace platform
