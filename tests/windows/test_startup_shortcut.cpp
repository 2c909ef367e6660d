// The Startup-folder shortcut: written, read back, overwritten and removed through the Shell.
#include "win32_startup_shortcut.h"
#include "win32_text.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace platform::win32;

namespace {

bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fresh folder under the temporary directory, with a target program and a second folder
// with a non-ASCII name; removed at the end.
class StartupShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        root_ = std::wstring(temp) + L"orvalume-lnk-" + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(GetTickCount());
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
        app_dir_ = root_ + L"\\Programmes é";
        ASSERT_TRUE(CreateDirectoryW(app_dir_.c_str(), nullptr));
        target_ = app_dir_ + L"\\OrvaLume.exe";
        other_target_ = root_ + L"\\autre.exe";
        for (const auto& path : {target_, other_target_}) {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            CloseHandle(file);
        }
        link_ = root_ + L"\\OrvaLume.lnk";
    }

    void TearDown() override {
        SetFileAttributesW(link_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(link_.c_str());
        DeleteFileW(target_.c_str());
        DeleteFileW(other_target_.c_str());
        RemoveDirectoryW(app_dir_.c_str());
        RemoveDirectoryW(root_.c_str());
    }

    std::wstring root_, app_dir_, target_, other_target_, link_;
};

TEST(StartupFolder, IsAnExistingFolderOfTheCurrentUser) {
    const std::wstring folder = startup_folder();
    ASSERT_FALSE(folder.empty());
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // The per-user folder, not the one shared by all users.
    wchar_t common[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_STARTUP, nullptr, 0, common)))
        EXPECT_NE(folder, std::wstring(common));
}

TEST_F(StartupShortcut, WrittenShortcutReadsBackTargetAndWorkingDirectory) {
    write_shortcut(link_, target_, app_dir_);
    ASSERT_TRUE(file_exists(link_));
    const ShortcutInfo info = read_shortcut(link_);
    EXPECT_EQ(to_utf8(info.target), to_utf8(target_));
    EXPECT_EQ(to_utf8(info.working_dir), to_utf8(app_dir_));
}

TEST_F(StartupShortcut, WritingAgainOverwritesTheShortcut) {
    write_shortcut(link_, target_, app_dir_);
    write_shortcut(link_, other_target_, root_);
    const ShortcutInfo info = read_shortcut(link_);
    EXPECT_EQ(to_utf8(info.target), to_utf8(other_target_));
    EXPECT_EQ(to_utf8(info.working_dir), to_utf8(root_));
}

TEST_F(StartupShortcut, RemoveDeletesAndThenFindsNothing) {
    write_shortcut(link_, target_, app_dir_);
    EXPECT_TRUE(remove_shortcut(link_));
    EXPECT_FALSE(file_exists(link_));
    EXPECT_FALSE(remove_shortcut(link_));
    EXPECT_FALSE(remove_shortcut(root_ + L"\\absent\\OrvaLume.lnk"));
}

TEST_F(StartupShortcut, SaveIntoMissingFolderThrowsTheSystemMessage) {
    const std::wstring link = root_ + L"\\absent\\OrvaLume.lnk";
    try {
        write_shortcut(link, target_, app_dir_);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_FALSE(text.empty());
        // The system's own text, not the bare number given when it has none.
        EXPECT_EQ(text.find("code d'erreur"), std::string::npos) << text;
    }
    EXPECT_FALSE(file_exists(link));
}

TEST_F(StartupShortcut, ReadingAMissingShortcutThrows) {
    EXPECT_THROW(read_shortcut(link_), std::runtime_error);
}

TEST_F(StartupShortcut, ShortcutThatCannotBeDeletedStaysAndThrows) {
    write_shortcut(link_, target_, app_dir_);
    ASSERT_TRUE(SetFileAttributesW(link_.c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        remove_shortcut(link_);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_TRUE(file_exists(link_));
}

}  // namespace
