// A folder where the game reads a file (the settings file, the custom control
// layout, a controller mapping, a resource, the settings file again when its
// cloud copy is updated at exit): the reader goes on as with a file it cannot
// use, one line names the file and says why, and nothing at the path changes.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/TarvekDoravev/StoreSession.h"
#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/ControllersManager.h"
#include "cocos2dx/common/shell/ControlsLayout.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "platform/steam/SteamStandin.h"
#include "tests/support/HeadlessEngine.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

class FolderAtAFilesPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("folder_at_path_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "engine");
        fs::create_directories(writable());
        // The writable folder is overridden to the same path writable() returns, so readers that
        // ask the runtime for it resolve into this test's root.
        emu::setWritableDirectoryOverride(writable().string());
        cocos2d::CCFileUtils::setSharedFileUtils(
            new cocos2d::test::TempFileUtils((root_ / "engine").string() + "/"));
        // The old value is kept so TearDown can restore it; when the variable was unset,
        // savedHome_ stays empty and TearDown unsets it again.
        if (const char* home = std::getenv("XDG_DATA_HOME")) savedHome_ = home;
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        // TD_STEAM_STORE is cleared for the test and put back in TearDown only if it held a
        // non-empty value.
        if (const char* named = std::getenv("TD_STEAM_STORE")) savedStore_ = named;
        ::unsetenv("TD_STEAM_STORE");
        files_.init();
        // Relative names given to files_ resolve under root_, so the resource case's
        // "resources/..." path lands in the folder planted under root_/resources.
        files_.setRootPath(root_.string() + "/");
        steamstub::resetFaults();
    }
    void TearDown() override {
        // Runs before the folders are removed so nothing still uses the store kept under root_
        // when remove_all deletes it.
        menus::SteamManager::instance().shutdown();
        steamstub::setStoreFolder("");
        if (!savedStore_.empty()) ::setenv("TD_STEAM_STORE", savedStore_.c_str(), 1);
        if (savedHome_.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedHome_.c_str(), 1);
        cocos2d::CCFileUtils::purgeFileUtils();
        emu::setWritableDirectoryOverride("");
        fs::remove_all(root_);
    }

    // Where the file utilities put the player's files ($XDG_DATA_HOME's).
    fs::path writable() const { return root_ / "xdg/TarvekDoravev"; }

    // The per-process temporary folder that holds engine, xdg and resources; it is deleted in
    // SetUp and again in TearDown.
    fs::path root_;
    // Empty means XDG_DATA_HOME was unset before the test.
    std::string savedHome_;
    std::string savedStore_;
    // The file utilities handed to each case's reader; their root is root_.
    shell::BriskoFileUtilsWin32 files_;
};

// One reader under test: where its file's folder is planted, how the game reads it, and the stderr
// text expected after the path.
struct ReaderCase {
    const char* name;
    // The file's path below the test's root folder.
    std::string path;
    // Reads the file as the game does; false when the reader did not go on
    // as with a file it cannot use.
    std::function<bool(shell::BriskoFileUtilsWin32& files, const fs::path&)> read;
    // The line said, after the file's path.
    std::string said;
};

// For each case, a folder holding one file is placed where the reader expects a file; the reader
// must go on, print the path and the reason, and leave the folder as it was.
TEST_F(FolderAtAFilesPathTest, TheReaderGoesOnSaysWhichFileAndWhyAndChangesNothing) {
    const std::string settingsLine =
        " cannot be read (it is a folder); the defaults are used for this session and nothing "
        "is written over it";
    const ReaderCase cases[] = {
        {"the settings file", "xdg/TarvekDoravev/UserDefault.xml",
         [](shell::BriskoFileUtilsWin32&, const fs::path& path) {
             // Passes only if the first read falls back to the -1 default, and the in-memory value
             // still becomes 4 after flush and deleteSettingsFile, neither of which may touch the
             // folder.
             shell::UserDefaultFile settings(path.string());
             const bool defaults = settings.getIntegerForKey("volume", -1) == -1;
             settings.setIntegerForKey("volume", 3);
             settings.flush();
             settings.deleteSettingsFile();
             settings.setIntegerForKey("volume", 4);
             return defaults && settings.getIntegerForKey("volume", -1) == 4;
         },
         settingsLine},
        {"the custom control layout", "xdg/TarvekDoravev/layout_custom.xml",
         [](shell::BriskoFileUtilsWin32&, const fs::path&) {
             shell::ControlsLayout layout;
             // A false return from load counts as going on.
             return !layout.load("layout_custom.xml", true);
         },
         " cannot be read (it is a folder)"},
        {"a controller mapping in the writable folder",
         "xdg/TarvekDoravev/controller_google_game.xml",
         [](shell::BriskoFileUtilsWin32& files, const fs::path&) {
             shell::ControllersLoader loader(&files);
             // The empty table shows that no mapping was taken from the folder.
             return !loader.load("controller_google_game.xml") && loader.table().empty();
         },
         " cannot be read (it is a folder)"},
        {"a resource", "resources/images/tarvek_popup_bkg.png",
         [](shell::BriskoFileUtilsWin32& files, const fs::path&) {
             // Getting no data back counts as going on.
             return !files.getFileData("resources/images/tarvek_popup_bkg.png").has_value();
         },
         " cannot be read (it is a folder)"},
        {"the settings file at exit, against its cloud copy", "xdg/TarvekDoravev/UserDefault.xml",
         [](shell::BriskoFileUtilsWin32&, const fs::path& path) {
             // The case passes only if the cloud still holds exactly these bytes after the session
             // finishes.
             const std::string copy = "<userDefaultRoot><volume>2</volume></userDefaultRoot>";
             // The store the session keeps in the writable folder.
             steamstub::setStoreFolder(emu::writablePath("steam"));
             EXPECT_TRUE(SteamAPI_Init());
             EXPECT_TRUE(SteamRemoteStorage()->FileWrite(kSettingsCloudName, copy.data(),
                                                         static_cast<int32>(copy.size())));
             SteamAPI_Shutdown();
             // Newer than the cloud copy: the start does not fetch it.
             fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::hours(1));
             // The session runs start, takeCloudSettings, flush and finish in that order; finish
             // is the step that must not send the unreadable settings to the cloud.
             StoreSession session(path.string());
             session.start("TarvekDoravev");
             shell::UserDefaultFile settings(path.string());
             session.takeCloudSettings(settings);
             settings.flush();
             session.finish(settings);
             EXPECT_TRUE(SteamAPI_Init());
             std::string cloud(copy.size(), '\0');
             // The size is compared first, so FileRead fills a buffer exactly as long as the copy;
             // a cloud file of any other length fails before it is read.
             const bool same = SteamRemoteStorage()->GetFileSize(kSettingsCloudName) ==
                                   static_cast<int32>(copy.size()) &&
                               SteamRemoteStorage()->FileRead(kSettingsCloudName, cloud.data(),
                                                              static_cast<int32>(cloud.size())) ==
                                   static_cast<int32>(copy.size()) &&
                               cloud == copy;
             SteamAPI_Shutdown();
             return same;
         },
         " cannot be read (it is a folder), so it is not sent to the cloud and the cloud copy is "
         "left as it is"},
    };
    // Each case starts from fresh xdg and resources folders, so one reader's leftovers cannot
    // affect the next case.
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "xdg");
        fs::remove_all(root_ / "resources");
        fs::create_directories(writable());
        const fs::path path = root_ / c.path;
        // create_directories on the full path turns the file's own name into a folder.
        fs::create_directories(path);
        // A file inside shows whether the reader emptied or replaced the folder.
        std::ofstream(path / "kept") << "the player's";
        const auto mtime = fs::last_write_time(path);

        // Only the reader's own output is captured, so the expected line must come from this call.
        testing::internal::CaptureStderr();
        bool wentOn = false;
        EXPECT_NO_THROW(wentOn = c.read(files_, path));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(wentOn);
        // For the resource case, the line searched for is
        // root_/resources/images/tarvek_popup_bkg.png followed by " cannot be read (it is a
        // folder)" and a newline.
        EXPECT_NE(said.find(path.string() + c.said + "\n"), std::string::npos) << said;

        // An ASSERT failure returns from the whole test, skipping the remaining cases, because the
        // later checks read inside the folder.
        ASSERT_TRUE(fs::is_directory(path)) << "the folder is gone";
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path)) ++entries;
        // Exactly one entry means only "kept" is there.
        EXPECT_EQ(entries, 1u) << "the folder's content changed";
        std::ifstream kept(path / "kept");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the player's");
        // The exit case is left out of the time check because it moved the folder's time an hour
        // ahead itself.
        if (std::string(c.name).find("exit") == std::string::npos) {
            EXPECT_TRUE(fs::last_write_time(path) == mtime) << "the folder was written";
        }
        // Scans the parent folder for names containing ".tdtmp-", which would be temporary files
        // left beside the target.
        for (const auto& entry : fs::directory_iterator(path.parent_path())) {
            EXPECT_EQ(entry.path().string().find(".tdtmp-"), std::string::npos)
                << "a temporary file was left: " << entry.path();
        }
    }
}

}  // namespace
}  // namespace app::test
