// The store steps of the game's start and exit: the settings file's cloud copy
// taken at start when it is newer and put back at exit, the nine leaderboards
// looked up, Steam shut down and the achievement records freed at exit, the
// store kept in the writable folder from one session to the next, and an
// unreadable settings file said once with what took its place.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/TarvekDoravev/StoreSession.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "platform/steam/SteamStandin.h"
#include "tests/support/HeadlessEngine.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class StoreSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("store_session_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "engine");
        emu::setWritableDirectoryOverride(folder_.string());
        cocos2d::CCFileUtils::setSharedFileUtils(
            new cocos2d::test::TempFileUtils((folder_ / "engine").string() + "/"));
        if (const char* named = std::getenv("TD_STEAM_STORE")) savedStore_ = named;
        ::unsetenv("TD_STEAM_STORE");
        steamstub::resetFaults();
        steamstub::setCreateBoardsOnFind(true);
    }
    void TearDown() override {
        menus::SteamManager::instance().shutdown();
        steamstub::setStoreFolder("");
        if (!savedStore_.empty()) ::setenv("TD_STEAM_STORE", savedStore_.c_str(), 1);
        cocos2d::CCFileUtils::purgeFileUtils();
        emu::setWritableDirectoryOverride("");
        fs::remove_all(folder_);
    }

    fs::path settings() const { return folder_ / "UserDefault.xml"; }

    fs::path folder_;
    std::string savedStore_;
};

TEST_F(StoreSessionTest, SettingsGoToTheCloudAtExitAndComeBackAtTheNextStart) {
    menus::SteamManager& steam = menus::SteamManager::instance();
    {
        StoreSession session(settings().string());
        session.start("TarvekDoravev");
        ASSERT_TRUE(steam.ready());
        EXPECT_FALSE(fs::exists(settings())) << "nothing in the cloud yet";
        EXPECT_TRUE(fs::exists(folder_ / "steam/store.json"))
            << "the store is in the writable folder";
        std::ofstream(settings()) << "<userDefaultRoot><volume>40</volume></userDefaultRoot>";
        menus::Achievement::buildTable();
        session.finish();
        EXPECT_FALSE(steam.ready());
        EXPECT_FALSE(steam.hasLeaderboards()) << "the table is detached before Steam goes";
        EXPECT_TRUE(menus::Achievement::table().empty());
    }
    fs::remove(settings());
    {
        StoreSession session(settings().string());
        session.start("TarvekDoravev");
        EXPECT_EQ(readFile(settings()), "<userDefaultRoot><volume>40</volume></userDefaultRoot>");
        // The lookups: one answer per pump, in table order.
        ASSERT_TRUE(steam.hasLeaderboards());
        EXPECT_EQ(steam.pendingLeaderboard(), 0);
        for (int i = 0; i < 12; ++i) SteamAPI_RunCallbacks();
        for (int i = 0; i < StoreSession::kLeaderboardCount; ++i)
            EXPECT_NE(session.leaderboards()[i].handle, 0u) << session.leaderboards()[i].name;
        EXPECT_STREQ(session.leaderboards()[4].name, "Tarvek2_Medium");
        session.finish();
    }
}

TEST_F(StoreSessionTest, WithoutSteamTheGameGoesOnAndAnEarlyEndUploadsNothing) {
    steamstub::Faults faults;
    faults.initFails = true;
    steamstub::setFaults(faults);
    {
        StoreSession session(settings().string());
        session.start("TarvekDoravev");
        EXPECT_FALSE(menus::SteamManager::instance().ready());
        EXPECT_FALSE(menus::SteamManager::instance().hasLeaderboards());
        session.finish();
    }
    steamstub::resetFaults();
    std::ofstream(settings()) << "local";
    {
        StoreSession session(settings().string());
        session.start("TarvekDoravev");
        ASSERT_TRUE(menus::SteamManager::instance().ready());
    }  // no finish: an error path
    EXPECT_FALSE(menus::SteamManager::instance().ready());
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_FALSE(SteamRemoteStorage()->FileExists(kSettingsCloudName));
    SteamAPI_Shutdown();
}

// A settings file that cannot be read is said once, in one line that is true
// for what took its place: the cloud copy, or the defaults when there is no
// cloud copy or it cannot be used either. The line names the copy kept of the
// damaged file.
TEST_F(StoreSessionTest, AnUnreadableSettingsFileIsSaidOnceWithWhatTookItsPlace) {
    const std::string good = "<userDefaultRoot><volume>40</volume></userDefaultRoot>";
    const std::string damaged = "<userDefaultRoot><volume>40</vol";
    const std::string noCloud = "there is no cloud copy, so the defaults are used";
    const std::string taken = "the cloud copy is used in its place";
    const std::string cloudDamaged = "the cloud copy cannot be used either (line 1: ";
    const struct {
        const char* label;
        const std::string* cloud;  // null: none
        const std::string* said;
        int volume;
    } cases[] = {
        {"no cloud copy", nullptr, &noCloud, -1},
        {"sound cloud copy", &good, &taken, 40},
        {"damaged cloud copy", &damaged, &cloudDamaged, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder_ / "steam");
        fs::remove(settings());
        if (c.cloud != nullptr) {
            steamstub::setStoreFolder((folder_ / "steam").string());
            ASSERT_TRUE(SteamAPI_Init());
            ASSERT_TRUE(SteamRemoteStorage()->FileWrite(kSettingsCloudName, c.cloud->data(),
                                                        static_cast<int32>(c.cloud->size())));
            SteamAPI_Shutdown();
        }
        // Newer than the cloud copy, so the start does not fetch it over the file.
        std::ofstream(settings()) << damaged;
        fs::last_write_time(settings(), fs::file_time_type::clock::now() + std::chrono::hours(1));

        StoreSession session(settings().string());
        session.start("TarvekDoravev");
        shell::UserDefaultFile file(settings().string());
        testing::internal::CaptureStderr();
        session.takeCloudSettings(file);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(
            said.rfind("Settings: " + settings().string() + " could not be read (line 1: ", 0), 0u)
            << said;
        EXPECT_NE(said.find("; it is kept as " + settings().string() + ".bad"), std::string::npos)
            << said;
        for (const std::string* outcome : {&noCloud, &taken, &cloudDamaged})
            EXPECT_EQ(said.find(*outcome) != std::string::npos, outcome == c.said) << said;
        EXPECT_EQ(file.getIntegerForKey("volume", -1), c.volume);
        session.finish();
        fs::remove(settings().string() + ".bad");
    }
}

// A cloud copy newer than the settings file but damaged is not fetched over
// it: the sound file stays, the start says why, and the file goes back to the
// cloud at exit in the damaged copy's place.
TEST_F(StoreSessionTest, ADamagedNewerCloudCopyNeverReplacesASoundFile) {
    const std::string sound = "<userDefaultRoot><volume>40</volume></userDefaultRoot>";
    const std::string damaged = "<userDefaultRoot><volume>70</vol";
    std::ofstream(settings()) << sound;
    fs::last_write_time(settings(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    steamstub::setStoreFolder((folder_ / "steam").string());
    ASSERT_TRUE(SteamAPI_Init());
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite(kSettingsCloudName, damaged.data(),
                                                static_cast<int32>(damaged.size())));
    SteamAPI_Shutdown();

    StoreSession session(settings().string());
    testing::internal::CaptureStderr();
    session.start("TarvekDoravev");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(menus::SteamManager::instance().ready());
    EXPECT_EQ(readFile(settings()), sound);
    EXPECT_EQ(said.rfind("Settings: the cloud copy of " + settings().string() +
                             " is newer but cannot be read (line 1: ",
                         0),
              0u)
        << said;
    shell::UserDefaultFile file(settings().string());
    EXPECT_FALSE(file.unreadable());
    EXPECT_FALSE(session.takeCloudSettings(file));
    EXPECT_EQ(file.getIntegerForKey("volume", -1), 40);
    session.finish();

    ASSERT_TRUE(SteamAPI_Init());
    std::string cloud(
        static_cast<std::size_t>(SteamRemoteStorage()->GetFileSize(kSettingsCloudName)), '\0');
    ASSERT_EQ(SteamRemoteStorage()->FileRead(kSettingsCloudName, cloud.data(),
                                             static_cast<int32>(cloud.size())),
              static_cast<int32>(sound.size()));
    EXPECT_EQ(cloud, sound);
    SteamAPI_Shutdown();
}

}  // namespace
}  // namespace app::test
