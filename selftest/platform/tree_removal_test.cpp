// Tests of tree removal and of reading files the tool left, on POSIX: trees of
// any depth with few descriptors, directories their owner locked, links that
// lead out of the tree, and files that are not regular files.
#include "platform/platform.h"
#include "selftest/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tree_removal_test {
namespace {

// Builds awkward directory trees and special files in temporary directories, then checks what
// platform::remove_tree and platform::read_regular_file make of them. Removals that need a
// descriptor limit or another user go through in_child, so the limit and the dropped identity end
// with the forked process and the parent can still inspect the result. The LockedTree fixture must
// write its content first, then hand it to its owner, then lock it, because each step would hinder
// the one before. For reads, refused_kind turns each outcome into text, so one vector comparison
// covers them all.
constexpr uid_t nobody = 65534;

void write_tree_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The descriptor that the iteration itself holds on /proc/self/fd is listed, and so counted, too.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Runs `body` in a forked child, optionally as the user nobody and with at
// most `descriptors` open files; returns what it returns (-1 on a crash).
int in_child(const std::function<int()>& body, bool as_nobody, rlim_t descriptors = 0) {
    // The child works on a copy of the memory, so `body` can use what it captured by reference,
    // but the parent sees none of its changes. Only the low eight bits of the exit status come
    // back.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Zero leaves the limit as it is.
        if (descriptors != 0) {
            const rlimit limit{descriptors, descriptors};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(90);
        }
        // The groups go first and the user last: once the process has given up user 0 it may no
        // longer change its groups. The codes 90 and 91 tell a failed setup apart from the 0 or 1
        // that the bodies here return.
        if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                          ::setresuid(nobody, nobody, nobody) != 0))
            ::_exit(91);
        ::_exit(body());
    }
    int status = 0;
    // A failed fork is tested first, since waitpid with -1 would wait for any child at all.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A chain of `levels` directories named "d" below `top`, made by descriptor
// (the full path is far longer than PATH_MAX).
void make_chain(const fs::path& top, int levels) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        GTEST_ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        // Levels 0, 1000, 2000 and so on get a file, which makes 100 files in 100000 levels, so
        // the removal meets files as well as directories far down.
        if (i % 1000 == 0) {
            const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ::close(file);
        }
        // The child is opened relative to its parent, so the parent can be closed only afterwards.
        // The walk therefore never holds more than two descriptors of its own.
        const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
    }
    ::close(fd);
}

TEST(RemoveTreeDepth, HundredThousandLevelsWithAHandfulOfDescriptors) {
    const selftest::FastTempDir holder;
    const fs::path root = holder.path() / "deep";
    fs::create_directory(root);
    make_chain(root, 100000);
    // Two descriptors beyond what is open now must do, at any depth: the
    // directory being emptied and its parent.
    const int limit = open_descriptors() + 2;
    const auto started = std::chrono::steady_clock::now();
    // 0 means the tree is gone and 1 that it is still there; 90 would be a limit that could not be
    // set, and -1 a crash, such as a stack used up by one call per level.
    EXPECT_EQ(in_child(
                  [&] {
                      platform::remove_tree(root);
                      return fs::exists(fs::symlink_status(root)) ? 1 : 0;
                  },
                  false, static_cast<rlim_t>(limit)),
              0);
    // The clock starts after the chain is built. A removal that walked down from the root again
    // for each level would take about 100000 * 100001 / 2, or five billion, steps.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

// Directories `a` and `b` end up with 2002 entries each, so the removal has to go down into
// subdirectories and come back while a long listing is still unfinished.
TEST(RemoveTreeDepth, WideDirectoriesAtManyLevels) {
    const selftest::FastTempDir holder;
    const fs::path root = holder.path() / "wide";
    for (const char* dir : {"a/b/c", "a/b/d", "a/e", "f"}) fs::create_directories(root / dir);
    for (int i = 0; i < 2000; ++i) {
        write_tree_file(root / "a" / ("file" + std::to_string(i)), "x");
        fs::create_directory(root / "a" / "b" / ("dir" + std::to_string(i)));
    }
    platform::remove_tree(root);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

// Directories their owner locked, each with content, below a home that is
// itself read-only; all owned by nobody, who removes them.
class LockedTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Root is not held back by permission bits, so under root the tree goes to nobody and the
        // test removes it as that user.
        if (::geteuid() != 0) {
            owner_ = ::geteuid();
        } else {
            owner_ = nobody;
        }
        // Mode 0701 lets the other user pass through to `parent` without being able to list or
        // change the holder.
        fs::permissions(holder_.path(), fs::perms::owner_all | fs::perms::others_exec);
        parent_ = holder_.path() / "parent";
        home_ = parent_ / "home";
        canary_ = parent_ / "canary";
        for (const char* dir : {"read-only/unreadable/search-only/no-search", "write-only/x",
                                "links/locked"})
            fs::create_directories(home_ / dir);
        fs::create_directories(canary_);
        write_tree_file(canary_ / "keep", "keep");
        for (const char* dir : {"read-only", "read-only/unreadable", "read-only/unreadable/search-only",
                                "read-only/unreadable/search-only/no-search", "write-only"})
            write_tree_file(home_ / dir / "file", "x");
        // Both links lead out of `home`, one from a directory that gets mode 0 below and one from
        // a directory that stays open.
        fs::create_directory_symlink(canary_, home_ / "links" / "locked" / "to-canary");
        fs::create_directory_symlink(canary_, home_ / "links" / "to-canary");
        GTEST_ASSERT_EQ(::mkdir((home_ / "empty-unreadable").c_str(), 0), 0);
        for (const auto& entry : fs::recursive_directory_iterator(parent_))
            GTEST_ASSERT_EQ(::lchown(entry.path().c_str(), owner_, owner_), 0) << entry.path();
        // The iteration above leaves out its own starting directory. Removing `home` needs write
        // permission in `parent`, so the owner must have that as well.
        GTEST_ASSERT_EQ(::chown(parent_.c_str(), owner_, owner_), 0);
        // Deepest first: a locked directory hides what is below it.
        const std::pair<const char*, mode_t> modes[] = {
            {"read-only/unreadable/search-only/no-search", 0600},
            {"read-only/unreadable/search-only", 0100},
            {"read-only/unreadable", 0},
            {"read-only", 0500},
            {"write-only", 0200},
            {"links/locked", 0},
            {"", 0500},
        };
        // The empty name in the last row stands for `home` itself, which is locked after
        // everything below it.
        for (const auto& [dir, mode] : modes)
            GTEST_ASSERT_EQ(::chmod((home_ / dir).c_str(), mode), 0) << dir;
        // The test compares this mode later: a removal that followed a link and unlocked the
        // target would leave another one.
        GTEST_ASSERT_EQ(::chmod(canary_.c_str(), 0500), 0);
    }

    selftest::TempDir holder_;
    uid_t owner_ = 0;
    fs::path parent_, home_, canary_;
};

TEST_F(LockedTree, AnOrdinaryUserRemovesItAllWithoutFollowingLinks) {
    const bool drop = ::geteuid() == 0;
    const fs::path home = home_;
    EXPECT_EQ(in_child(
                  [&] {
                      platform::remove_tree(home);
                      return fs::exists(fs::symlink_status(home)) ? 1 : 0;
                  },
                  drop),
              0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_)));
    // The canary behind the links keeps its content and its permissions.
    struct stat st;
    GTEST_ASSERT_EQ(::stat(canary_.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions, which SetUp left at 0500.
    EXPECT_EQ(st.st_mode & 07777, 0500u);
    ::chmod(canary_.c_str(), 0700);
    std::ifstream in(canary_ / "keep");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

// ---- read_regular_file ---------------------------------------------------------------------

TEST(ReadRegularFile, ReadsFilesAndLinksToThem) {
    const selftest::TempDir dir;
    // The explicit length keeps the zero byte, so a reader that stops at the first zero would
    // return only "a".
    write_tree_file(dir.path() / "file", std::string("a\0b", 3));
    fs::create_symlink(dir.path() / "file", dir.path() / "link");
    EXPECT_EQ(platform::read_regular_file(dir.path() / "file"), std::string("a\0b", 3));
    EXPECT_EQ(platform::read_regular_file(dir.path() / "link"), std::string("a\0b", 3));
}

// Gives "read" when nothing is thrown, which matches none of the expected texts, so a file that is
// wrongly accepted shows up in the comparison.
std::string refused_kind(const fs::path& path) {
    try {
        platform::read_regular_file(path);
    } catch (const platform::NotRegularFile& error) {
        return error.kind();
    } catch (const platform::OsError& error) {
        return error.error().debug();
    }
    return "read";
}

TEST(ReadRegularFile, RefusesEverythingElseWithoutWaiting) {
    const selftest::TempDir dir;
    GTEST_ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "fifo", dir.path() / "link-to-fifo");
    const fs::path socket_path = dir.path() / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so the path stays terminated after strncpy copies at most one byte less than
    // the array holds.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the directory; no listen call is needed for
    // that.
    GTEST_ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(dir.path() / "dir");

    // A FIFO with no writer would block an ordinary open for ever.
    auto result = std::async(std::launch::async, [&] {
        // The order here must match the expected list below. The last two, a directory and a
        // missing path, are reported as system errors and not as a kind of file.
        return std::vector<std::string>{refused_kind(dir.path() / "fifo"),
                                        refused_kind(dir.path() / "link-to-fifo"),
                                        refused_kind(socket_path), refused_kind("/dev/null"),
                                        refused_kind(dir.path() / "dir"),
                                        refused_kind(dir.path() / "missing")};
    });
    GTEST_ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(),
              (std::vector<std::string>{
                  "a FIFO", "a FIFO", "a socket", "a character device",
                  R"(SystemError { code: 21, kind: IsADirectory, message: "Is a directory" })",
                  R"(SystemError { code: 2, kind: NotFound, message: "No such file or directory" })"}));
    ::close(listener);
}

} // namespace

}  // namespace tree_removal_test
