// The store steps of the game's start and exit: the settings file's cloud copy
// taken at start when it is newer and put back at exit, the nine leaderboards
// looked up, Steam shut down and the achievement records freed at exit, and
// the store kept in the writable folder from one session to the next.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/TarvekDoravev/StoreSession.h"
#include "cocos2dx/common/menus/OfflineServices.h"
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

}  // namespace
}  // namespace app::test
