#include "platform/fresh_name.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace platform {
namespace {

std::mt19937 seeded_generator() {
    // The random source alone is not trusted everywhere (some runtimes make
    // it a fixed sequence): the clock and the thread are mixed in.
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto thread = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::seed_seq seed{device(),
                       device(),
                       device(),
                       device(),
                       static_cast<unsigned>(now),
                       static_cast<unsigned>(now >> 32),
                       static_cast<unsigned>(thread),
                       static_cast<unsigned>(thread >> 32)};
    return std::mt19937(seed);
}

} // namespace

std::string fresh_name_part() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator for the process, seeded once: every case runs on a
    // thread of its own, and seeding one a thread cost more than the home
    // it names.
    static std::mutex lock;
    static std::mt19937 generator = seeded_generator();
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string part;
    const std::lock_guard<std::mutex> held(lock);
    for (int i = 0; i < 6; ++i)
        part += alphabet[pick(generator)];
    return part;
}

} // namespace platform
