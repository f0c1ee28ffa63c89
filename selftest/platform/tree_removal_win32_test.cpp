// Tests of tree removal and of reading files the tool left, on Windows: trees
// deeper than any path may be long, read-only directories, and files that
// are not disk files.
#include "platform/platform.h"
#include "selftest/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <windows.h>

namespace fs = std::filesystem;

namespace tree_removal_win32_test {
namespace {

std::wstring long_form(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).wstring(); }

TEST(RemoveTreeDepth, ChainLongerThanMaxPathIsRemoved) {
    const selftest::FastTempDir holder;
    const fs::path root = holder.path() / "deep";
    std::wstring path = long_form(root);
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
    // 200 levels: beyond MAX_PATH. (Deeper chains, which removal flattens,
    // take minutes under Wine, whose every call walks the whole path.)
    for (int level = 0; level < 200; ++level) {
        path += L"\\d";
        ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << level << " " << ::GetLastError();
        // Levels 0, 50, 100 and 150 each get a read-only file, which Windows will not delete with
        // a plain DeleteFileW.
        if (level % 50 == 0) {
            const std::wstring file = path + L"\\read-only";
            HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_READONLY, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            ::CloseHandle(h);
        }
    }
    // By now `path` names the deepest directory, so the read-only mark lands at the bottom of the
    // chain.
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto started = std::chrono::steady_clock::now();
    platform::remove_tree(root);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    EXPECT_FALSE(platform::path_exists(root));
    // Directories moved up to shorten their paths could be left beside the root, so the holder
    // must be empty too.
    EXPECT_TRUE(fs::is_empty(holder.path()));
}

TEST(RemoveTreeDepth, ReadOnlyDirectoriesAreRemoved) {
    const selftest::TempDir holder;
    const fs::path root = holder.path() / "tree";
    platform::create_directories(root / "ro" / "inner");
    platform::write_file(root / "ro" / "inner" / "file", "x");
    // On a directory this attribute does not block changes to its entries; it concerns the
    // directory itself.
    ASSERT_TRUE(::SetFileAttributesW((root / "ro" / "inner").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW((root / "ro").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW(root.c_str(), FILE_ATTRIBUTE_READONLY));
    platform::remove_tree(root);
    EXPECT_FALSE(platform::path_exists(root));
}

TEST(ReadRegularFile, ReadsDiskFilesOnly) {
    const selftest::TempDir dir;
    platform::write_file(dir.path() / "file", std::string("a\0b", 3));
    EXPECT_EQ(platform::read_regular_file(dir.path() / "file"), std::string("a\0b", 3));
    try {
        // NUL names the null device, not a file in the current directory.
        platform::read_regular_file(L"NUL");
        ADD_FAILURE() << "the null device was read";
    } catch (const platform::NotRegularFile& error) {
        EXPECT_EQ(error.kind(), "a character device");
    }
    EXPECT_THROW(platform::read_regular_file(dir.path()), platform::OsError);
}

} // namespace

}  // namespace tree_removal_win32_test
