// A file replaced whole: the old content or the new, a link at the place
// replaced rather than written through, nothing left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "selftest/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace replacement_file_test {
namespace {

namespace fs = std::filesystem;

// Checks that replacing a file swaps its whole content at once and leaves no temporary file
// behind. Every test works in a private directory that SetUp creates and TearDown removes, and
// names() lists it so that a leftover shows up as an extra entry. platform::replace_file does the
// job in one call, while ReplacementFile splits it into opening, writing and committing, so tests
// can look in between. Links and permission bits are tested outside Windows, open handles on
// Windows.
class ReplacementFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = platform::create_private_temp_dir(); }
    void TearDown() override { platform::remove_tree(dir_); }

    std::vector<std::string> names() const { return selftest::sorted_names(dir_); }

    fs::path dir_;
};

TEST_F(ReplacementFileTest, CreatesThenReplacesWithTheExactBytes) {
    const fs::path target = dir_ / "list_empty.stdout";
    // The length 7 is needed because the text holds a zero byte: without it the string would stop
    // after 4 bytes. The \r\n would expose newline translation, and \xff is not valid UTF-8.
    platform::replace_file(target, std::string("a\r\nb\0c\xff", 7));
    EXPECT_EQ(platform::read_file(target), std::string("a\r\nb\0c\xff", 7));
    // Empty content must give an empty file, not a missing one; the name check below still expects
    // it.
    platform::replace_file(target, "");
    EXPECT_EQ(platform::read_file(target), "");
    EXPECT_EQ(names(), std::vector<std::string>{"list_empty.stdout"});
}

TEST_F(ReplacementFileTest, UntilCommittedTheOldFileStaysAndAbandoningLeavesNothing) {
    const fs::path target = dir_ / "report.xml";
    platform::write_file(target, "old");
    {
        platform::ReplacementFile file(target);
        file.write("new, half");
        EXPECT_EQ(platform::read_file(target), "old");
        // A rename can only swap files within one file system, so the temporary has to sit beside
        // its target.
        EXPECT_EQ(file.temporary().parent_path(), dir_);
        EXPECT_TRUE(platform::path_exists(file.temporary()));
    }
    // The block ended without a commit, so destroying the object must drop the temporary and leave
    // the target alone.
    EXPECT_EQ(platform::read_file(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"report.xml"});
}

TEST_F(ReplacementFileTest, AMissingDirectoryIsRefusedAtOnce) {
    try {
        // Nothing is written here: the constructor itself has to throw, before a caller produces
        // any content.
        platform::ReplacementFile file(dir_ / "missing" / "report.xml");
        FAIL() << "created a file in a missing directory";
    } catch (const platform::OsError& error) {
        EXPECT_EQ(error.error().kind, "NotFound");
    }
}

TEST_F(ReplacementFileTest, AReadOnlyTargetIsRefusedAtOnceAndKept) {
    const fs::path target = dir_ / "report.xml";
    platform::write_file(target, "old");
    const auto writable = fs::status(target).permissions();
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifndef _WIN32
    // Root passes the permission check whatever the bits say, so no refusal would come. The bits
    // are restored first because GTEST_SKIP returns from the test.
    if (::geteuid() == 0) {
        fs::permissions(target, writable);
        GTEST_SKIP() << "root may write any file; report_files_check runs this as an unprivileged user";
    }
#endif
    try {
        platform::ReplacementFile file(target);
        // Unlike FAIL, this does not return, so the permissions are still restored below.
        ADD_FAILURE() << "a read-only file was taken for replacing";
    } catch (const platform::OsError& error) {
        EXPECT_EQ(error.error().kind, "PermissionDenied");
    }
    fs::permissions(target, writable);
    EXPECT_EQ(platform::read_file(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"report.xml"});
}

#ifndef _WIN32
TEST_F(ReplacementFileTest, ALinkAtThePlaceIsReplacedNotWrittenThrough) {
    const fs::path outside = dir_ / "outside";
    platform::write_file(outside, "keep me");
    const fs::path target = dir_ / "golden";
    fs::create_symlink(outside, target);
    platform::replace_file(target, "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(platform::read_file(target), "new");
    // This check tells the two outcomes apart by content: reading the target would give "new" even
    // if the write had gone through the link.
    EXPECT_EQ(platform::read_file(outside), "keep me");
}

TEST_F(ReplacementFileTest, TheReplacementKeepsThePermissionBitsOfTheFileItReplaces) {
    // The mask belongs to the whole process, so it is fixed for predictable modes and put back at
    // the end.
    const mode_t saved_mask = ::umask(022);
    // The modes are 0600, 0750 and 0602. A mask of 022 strips the write bit for others from a
    // newly created file, so 0602 survives only if the bits are set explicitly.
    for (const fs::perms kept : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write}) {
        const fs::path target = dir_ / "golden";
        platform::write_file(target, "old");
        fs::permissions(target, kept);
        platform::replace_file(target, "new");
        EXPECT_EQ(fs::status(target).permissions(), kept) << static_cast<int>(kept);
        // Lets the next round start from a fresh file instead of one with this round's mode.
        fs::remove(target);
    }
    // A new file gets what the process creates files with.
    platform::replace_file(dir_ / "new", "bytes");
    // 0666 without the bits in 022 is 0644.
    EXPECT_EQ(fs::status(dir_ / "new").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ::umask(saved_mask);
}
#endif

#ifdef _WIN32
// An interrupt's clean-up removes the temporary file while a case still
// holds it open for writing.
TEST_F(ReplacementFileTest, TheTemporaryCanBeRemovedWhileItIsWritten) {
    platform::ReplacementFile file(dir_ / "report.xml");
    file.write("half");
    // As the interrupt's sweep removes it: no error to warn about.
    const auto error = platform::remove_tree_reporting(file.temporary());
    EXPECT_FALSE(error.has_value()) << error->display();
    // Abandoning has to cope with a temporary that is already gone. The target was never created,
    // so the directory ends up empty.
    file.abandon();
    EXPECT_EQ(names(), std::vector<std::string>{});
}

// A reader holding the target without delete sharing for a moment does not
// fail the replacement.
TEST_F(ReplacementFileTest, AReaderHoldingTheTargetBrieflyIsWaitedFor) {
    const fs::path target = dir_ / "report.xml";
    platform::write_file(target, "old");
    // FILE_SHARE_READ alone denies delete access to others, so the target cannot be replaced until
    // this handle is closed.
    HANDLE reader = ::CreateFileW(target.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Closes the handle after 200ms, while the main thread goes on to commit, which has to outlast
    // the hold.
    std::thread release([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::CloseHandle(reader);
    });
    platform::ReplacementFile file(target);
    file.write("new");
    // Catching an exception here lets the test reach join(); destroying a std::thread that is
    // still joinable terminates the program.
    EXPECT_NO_THROW(file.commit());
    release.join();
    EXPECT_EQ(platform::read_file(target), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"report.xml"});
}
#endif

} // namespace

}  // namespace replacement_file_test
