// The portable half of process.h: the capture buffer and the registry of
// directories that an interrupt or a fail-fast stop removes.
#include "platform/platform.h"

#include "platform/capture_memory.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace platform {

// ---- ByteBuffer ------------------------------------------------------------------

namespace {

constexpr std::size_t first_capacity = 16 * 1024;
constexpr std::size_t smallest_step = 64 * 1024;
constexpr std::size_t largest_step = 64 * 1024 * 1024;

} // namespace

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
    if (size == 0) {
        std::free(block);
        block = nullptr;
        return 0;
    }
    if (void* shrunk = std::realloc(block, size)) {
        block = static_cast<char*>(shrunk);
        return size;
    }
    return capacity;
}

ByteBuffer::~ByteBuffer() { capture_memory::release(data_, capacity_); }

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
        capacity_ = capture_memory::grow(data_, size_, capacity_, capacity_ + step);
    }
    room = capacity_ - size_;
    return data_ + size_;
}

void ByteBuffer::append(std::string_view bytes) {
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

// ---- registered directories ----------------------------------------------------------

namespace {

struct RegisteredDirectory {
    std::filesystem::path path;
    bool left = false; // its owner let go of it but could not remove it
};

struct DirectoryRegistry {
    std::mutex lock;
    std::map<std::uint64_t, RegisteredDirectory> directories;
    std::uint64_t next_id = 1;
    bool closed = false; // the last sweep has run: nothing may stay behind it
};

DirectoryRegistry& directory_registry() {
    static DirectoryRegistry* registry = new DirectoryRegistry; // outlives every thread
    return *registry;
}

// Tries the chosen directories under the lock, so that an interrupt's
// clean-up waits for a retry instead of racing it. The removed ones, and
// with `forget` every one tried, leave the registry; the rest are answered.
std::vector<UnremovedDirectory> remove_directories(bool only_left, bool forget, bool close) noexcept {
    std::vector<UnremovedDirectory> unremoved;
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    if (close)
        registry.closed = true;
    for (auto entry = registry.directories.begin(); entry != registry.directories.end();) {
        if (only_left && !entry->second.left) {
            ++entry;
            continue;
        }
        auto error = remove_tree_reporting(entry->second.path);
        if (error) {
            try {
                unremoved.push_back({entry->second.path, std::move(*error)});
            } catch (...) {
                // Out of memory: this one goes untold.
            }
        }
        if (!error || forget)
            entry = registry.directories.erase(entry);
        else
            ++entry;
    }
    return unremoved;
}

} // namespace

std::uint64_t register_directory(const std::filesystem::path& dir) {
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    if (registry.closed) {
        // Too late for the last sweep: it goes now, and its owner stops.
        remove_tree(dir);
        throw OsError(stopped_error());
    }
    const std::uint64_t id = registry.next_id++;
    registry.directories.emplace(id, RegisteredDirectory{dir});
    return id;
}

RegisteredDirectoryId create_registered_temp_dir() {
    auto& registry = directory_registry();
    // Created under the lock: no sweep can come between making it and
    // registering it.
    std::lock_guard guard(registry.lock);
    if (registry.closed)
        throw OsError(stopped_error());
    std::filesystem::path path = create_private_temp_dir();
    const std::uint64_t id = registry.next_id++;
    try {
        registry.directories.emplace(id, RegisteredDirectory{path});
    } catch (...) {
        remove_tree(path);
        throw;
    }
    return {std::move(path), id};
}

void unregister_directory(std::uint64_t id) noexcept {
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    registry.directories.erase(id);
}

void leave_directory(std::uint64_t id) noexcept {
    auto& registry = directory_registry();
    std::lock_guard guard(registry.lock);
    const auto entry = registry.directories.find(id);
    if (entry != registry.directories.end()) entry->second.left = true;
}

void retry_left_directories() noexcept { remove_directories(true, false, false); }

std::vector<UnremovedDirectory> remove_left_directories() noexcept {
    return remove_directories(true, true, false);
}

std::vector<UnremovedDirectory> remove_registered_directories() noexcept {
    return remove_directories(false, true, true);
}

std::string unremoved_warning(const UnremovedDirectory& directory) {
    return "warning: could not remove the temporary directory " + path_text(directory.path) + ": " +
           directory.error.display() + "\n";
}

void warn_unremoved(const std::vector<UnremovedDirectory>& directories) noexcept {
    for (const auto& directory : directories) {
        try {
            (void)write_stderr(unremoved_warning(directory));
        } catch (...) {
            // Out of memory: nothing more can be told.
        }
    }
}

// ---- interrupts -----------------------------------------------------------------------

namespace {
std::atomic<bool> interrupt_flag{false};
} // namespace

void mark_interrupted() noexcept { interrupt_flag.store(true); }
bool interrupted() noexcept { return interrupt_flag.load(); }

namespace {
struct InterruptFinisher {
    std::mutex lock;
    std::function<void(std::string_view)> work;
};
InterruptFinisher& interrupt_finisher() {
    static InterruptFinisher* finisher = new InterruptFinisher; // used until the process ends
    return *finisher;
}
} // namespace

void set_interrupt_finisher(std::function<void(std::string_view)> finisher) {
    auto& holder = interrupt_finisher();
    std::lock_guard guard(holder.lock);
    holder.work = std::move(finisher);
}

// Called by the interrupt's thread (process_posix.cpp, process_win32.cpp).
void run_interrupt_finisher(std::string_view what) noexcept {
    auto& holder = interrupt_finisher();
    std::lock_guard guard(holder.lock);
    auto work = std::exchange(holder.work, nullptr);
    if (!work)
        return;
    try {
        work(what);
    } catch (...) {
        // The process ends as the interrupt would all the same.
    }
}

void wait_for_interrupt_end() noexcept {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace platform
