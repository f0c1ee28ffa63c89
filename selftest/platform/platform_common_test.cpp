// Platform behaviour that is the same on every system: temporary directories
// made at once from many threads and in a chosen directory, files touched and
// removed, threads with a chosen stack, the inherited
// context reaching threads started by every facility, and the capture buffer.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace platform_common_test {
namespace {

namespace fs = std::filesystem;

void* raw_thread_body(void* out) {
    *static_cast<std::shared_ptr<void>*>(out) = platform::inherited_context();
    return nullptr;
}

// The byte at `position` of the stream numbered `stream`.
char pattern_byte(std::size_t position, unsigned stream) {
    return static_cast<char>((position * 131 + position / 4099 + stream * 17) & 0xFF);
}

// Appends `count` pattern bytes through the buffer's spare room, as a pipe
// read does.
void fill(platform::ByteBuffer& buffer, std::size_t count, unsigned stream) {
    while (count > 0) {
        std::size_t room = 0;
        char* at = buffer.spare(room);
        const std::size_t take = std::min(room, count);
        for (std::size_t i = 0; i < take; ++i) at[i] = pattern_byte(buffer.size() + i, stream);
        buffer.commit(take);
        count -= take;
    }
}

// The position of the first byte that is not the stream's pattern, or the size.
std::size_t first_wrong(const platform::ByteBuffer& buffer, unsigned stream) {
    const std::string_view bytes = buffer;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != pattern_byte(i, stream)) return i;
    return bytes.size();
}

} // namespace

// Two captures grow side by side, in steps that do not line up with pages,
// well past the size where a block leaves the heap: every growth (on the heap,
// off it, in place or moved), the shrink and a move keep every byte.
TEST(ByteBufferTest, LargeCapturesKeepEveryByte) {
    platform::ByteBuffer a, b;
    constexpr std::size_t chunk = 300007, total = 24 * 1024 * 1024 + 5;
    for (std::size_t done = 0; done < total; done += chunk) {
        fill(a, std::min(chunk, total - done), 1);
        fill(b, std::min(chunk, total - done) / 2, 2);
    }
    GTEST_ASSERT_EQ(a.size(), total);
    GTEST_ASSERT_EQ(first_wrong(a, 1), total);
    GTEST_ASSERT_EQ(first_wrong(b, 2), b.size());

    a.shrink_to_fit();
    GTEST_ASSERT_EQ(first_wrong(a, 1), total);
    fill(a, 3 * 1024 * 1024, 1); // grows again from the shrunk block
    GTEST_ASSERT_EQ(a.size(), total + 3 * 1024 * 1024);
    GTEST_ASSERT_EQ(first_wrong(a, 1), a.size());

    const std::size_t b_size = b.size();
    a = std::move(b);
    GTEST_ASSERT_EQ(a.size(), b_size);
    GTEST_ASSERT_EQ(first_wrong(a, 2), b_size);
    a.clear();
    a.shrink_to_fit();
    GTEST_ASSERT_EQ(a.size(), 0u);
    a.append("tail");
    GTEST_ASSERT_EQ(a.view(), "tail");
}

TEST(TempDirTest, ManyConcurrentCreationsAreDistinct) {
    constexpr int threads_count = 8, per_thread = 50;
    std::mutex mutex;
    std::vector<fs::path> all;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    std::latch go(threads_count);
    for (int t = 0; t < threads_count; ++t) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            for (int i = 0; i < per_thread; ++i) {
                try {
                    fs::path p = platform::create_private_temp_dir();
                    std::lock_guard lock(mutex);
                    all.push_back(p);
                } catch (...) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<fs::path> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), all.size());
    EXPECT_EQ(all.size(), std::size_t(threads_count * per_thread));
    for (const auto& p : all) {
        EXPECT_TRUE(fs::is_directory(p));
        platform::remove_tree(p);
        EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
    }
}

TEST(TempDirTest, AChosenDirectoryTakesThePlaceOfTheSystems) {
    const fs::path system = platform::temp_directory();
    const fs::path chosen = platform::create_private_temp_dir();
    platform::set_temp_directory(chosen);
    EXPECT_EQ(platform::temp_directory(), chosen);
    const fs::path made = platform::create_private_temp_dir();
    EXPECT_EQ(made.parent_path(), chosen);
    platform::set_temp_directory({}); // the system's again
    EXPECT_EQ(platform::temp_directory(), system);
    platform::remove_tree(chosen);
}

TEST(TouchFileTest, CreatesAFileOrRenewsItsTimeKeepingItsBytes) {
    const fs::path dir = platform::create_private_temp_dir();
    const fs::path file = dir / "status";
    platform::touch_file(file);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    {
        std::ofstream(file, std::ios::binary) << "kept";
    }
    const auto long_ago = fs::last_write_time(file) - std::chrono::hours(24 * 30);
    fs::last_write_time(file, long_ago);
    platform::touch_file(file);
    EXPECT_GT(fs::last_write_time(file), long_ago + std::chrono::hours(24));
    EXPECT_EQ(fs::file_size(file), 4u);

    platform::remove_file(file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NO_THROW(platform::remove_file(file)) << "nothing there is no error";
    EXPECT_THROW(platform::touch_file(dir / "missing" / "status"), platform::OsError);
    EXPECT_THROW(platform::remove_file(dir), platform::OsError) << "a directory is no file";
    platform::remove_tree(dir);
}

TEST(ThreadTest, ChosenStackSizeIsUsable) {
    std::atomic<bool> ran{false};
    auto thread = platform::Thread::start(8 * 1024 * 1024, [&] {
        volatile char big[6 * 1024 * 1024];
        big[0] = 1;
        big[sizeof big - 1] = 2;
        ran = big[0] + big[sizeof big - 1] == 3;
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_TRUE(ran);
}

TEST(ThreadTest, DetachedThreadRunsOn) {
    std::promise<void> finished;
    auto done = finished.get_future();
    auto thread = platform::Thread::start(256 * 1024, [&finished] { finished.set_value(); });
    ASSERT_TRUE(thread);
    thread->detach();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(InheritedContextTest, InheritedThroughEveryFacility) {
    auto value = std::make_shared<int>(42);
    std::shared_ptr<void> in_thread, in_grandchild, in_jthread, in_async, in_raw, in_platform;
    std::thread outer([&] {
        platform::set_inherited_context(value);
        std::thread child([&] {
            in_thread = platform::inherited_context();
            std::thread grandchild([&] { in_grandchild = platform::inherited_context(); });
            grandchild.join();
        });
        child.join();
        {
            std::jthread j([&] { in_jthread = platform::inherited_context(); });
        }
        in_async = std::async(std::launch::async, [] { return platform::inherited_context(); }).get();
        pthread_t raw;
        GTEST_ASSERT_EQ(pthread_create(&raw, nullptr, &raw_thread_body, &in_raw), 0);
        pthread_join(raw, nullptr);
        auto t = platform::Thread::start(256 * 1024, [&] { in_platform = platform::inherited_context(); });
        ASSERT_TRUE(t);
        t->join();
    });
    outer.join();
    EXPECT_EQ(in_thread, value);
    EXPECT_EQ(in_grandchild, value);
    EXPECT_EQ(in_jthread, value);
    EXPECT_EQ(in_async, value);
    EXPECT_EQ(in_raw, value);
    EXPECT_EQ(in_platform, value);
    EXPECT_EQ(platform::inherited_context(), nullptr); // the main thread never set one
    in_thread.reset();
    in_grandchild.reset();
    in_jthread.reset();
    in_async.reset();
    in_raw.reset();
    in_platform.reset();
    EXPECT_EQ(value.use_count(), 1); // no copies left behind by finished threads
}

}  // namespace platform_common_test
