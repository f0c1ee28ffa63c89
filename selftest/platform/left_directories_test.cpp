// Tests of directories that could not be removed when their owner let go of
// them (here: no descriptor was free): they stay registered, go on a later
// try, and what still stays is told once, with its path and the system's error.
#include "platform/platform.h"
#include "selftest/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace left_directories_test {
namespace {

// Takes every free descriptor below a small limit until released.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
        for (;;) {
            const int fd = ::dup(0);
            if (fd < 0) {
                exhausted_ = errno == EMFILE;
                break;
            }
            taken_.push_back(fd);
        }
    }
    ~NoFreeDescriptors() { release(); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    bool exhausted() const { return exhausted_; }
    void release() {
        for (const int fd : taken_) ::close(fd);
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    bool exhausted_ = false;
};

// A small sandbox-like tree: a file at the top and one in a subdirectory.
fs::path make_tree(const fs::path& parent, const char* name) {
    const fs::path top = parent / name;
    fs::create_directories(top / ".claude");
    std::ofstream(top / ".claude" / "settings.json") << "{}";
    std::ofstream(top / "top.txt") << "x";
    return top;
}

TEST(LeftDirectories, ARemovalWithoutDescriptorsSaysWhyAndTheRetryAfterwardsRemovesIt) {
    const selftest::TempDir holder;
    const fs::path tree = make_tree(holder.path(), "home");
    const auto id = platform::register_directory(tree);
    NoFreeDescriptors full;
    ASSERT_TRUE(full.exhausted());
    const auto error = platform::remove_tree_reporting(tree);
    platform::retry_left_directories(); // not left yet: untouched
    const bool stayed = platform::path_exists(tree);
    platform::leave_directory(id);
    platform::retry_left_directories(); // still no descriptor
    const bool stayed_after_retry = platform::path_exists(tree);
    full.release();

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EMFILE);
    EXPECT_EQ(error->message, "Too many open files");
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(stayed_after_retry);
    platform::retry_left_directories();
    EXPECT_FALSE(platform::path_exists(tree));
    EXPECT_TRUE(platform::remove_left_directories().empty()); // no longer registered
    EXPECT_EQ(platform::remove_tree_reporting(tree), std::nullopt); // nothing there is no error
}

TEST(LeftDirectories, TheLastTryAnswersWhatStaysOnceAndLeavesDirectoriesInUseAlone) {
    const selftest::TempDir holder;
    const fs::path left = make_tree(holder.path(), "left");
    const fs::path in_use = make_tree(holder.path(), "in-use");
    const auto in_use_id = platform::register_directory(in_use);
    platform::leave_directory(platform::register_directory(left));
    NoFreeDescriptors full;
    ASSERT_TRUE(full.exhausted());
    const auto unremoved = platform::remove_left_directories();
    full.release();

    GTEST_ASSERT_EQ(unremoved.size(), 1u);
    EXPECT_EQ(unremoved[0].path, left);
    EXPECT_EQ(platform::unremoved_warning(unremoved[0]),
              "warning: could not remove the temporary directory " + left.string() +
                  ": Too many open files (os error 24)\n");
    EXPECT_TRUE(platform::path_exists(left));
    EXPECT_TRUE(platform::path_exists(in_use));
    // Told once: the run's end does not name it again.
    EXPECT_TRUE(platform::remove_left_directories().empty());
    platform::unregister_directory(in_use_id);
}

TEST(LeftDirectories, AHomeIsRegisteredFromTheMomentItExists) {
    const auto made = platform::create_registered_temp_dir();
    EXPECT_TRUE(platform::path_exists(made.path));
    EXPECT_EQ(made.path.parent_path(), platform::temp_directory());
    platform::leave_directory(made.id);
    EXPECT_TRUE(platform::remove_left_directories().empty());
    EXPECT_FALSE(platform::path_exists(made.path));
}

// Last: the sweep closes the registry for the rest of the process.
TEST(LeftDirectories, AnInterruptTakesEveryRegisteredDirectoryInUseOrNot) {
    // Compared before and after below: the test's own, so that homes other
    // tests make meanwhile cannot change it.
    const selftest::OwnTempRoot own;
    GTEST_ASSERT_EQ(platform::temp_directory(), own.path());
    const selftest::TempDir holder;
    const fs::path left = make_tree(holder.path(), "left");
    const fs::path in_use = make_tree(holder.path(), "in-use");
    const auto in_use_id = platform::register_directory(in_use);
    platform::leave_directory(platform::register_directory(left));
    EXPECT_TRUE(platform::remove_registered_directories().empty());
    EXPECT_FALSE(platform::path_exists(left));
    EXPECT_FALSE(platform::path_exists(in_use));
    platform::unregister_directory(in_use_id); // the owner's late release is harmless
    platform::leave_directory(in_use_id);
    EXPECT_TRUE(platform::remove_registered_directories().empty());

    // The sweep closed the registry: a path registered too late goes at
    // once, its owner told the run was stopped, and no new home is made.
    const fs::path late = make_tree(holder.path(), "late");
    try {
        platform::register_directory(late);
        ADD_FAILURE() << "registered after the last sweep";
    } catch (const platform::OsError& error) {
        EXPECT_EQ(error.error().kind, "Interrupted");
    }
    EXPECT_FALSE(platform::path_exists(late));
    const auto before = selftest::sorted_names(platform::temp_directory());
    EXPECT_THROW(platform::create_registered_temp_dir(), platform::OsError);
    EXPECT_EQ(selftest::sorted_names(platform::temp_directory()), before);
}

} // namespace

}  // namespace left_directories_test
