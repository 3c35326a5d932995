// The store steps of the game's start and exit: the settings file's cloud copy
// taken at start when it is newer and put back at exit, the nine leaderboards
// looked up, Steam shut down and the achievement records freed at exit, the
// store kept in the writable folder from one session to the next, an
// unreadable settings file said once with what took its place, and a file that
// does not hold the session's values (damaged, or never written for want of a
// copy's name or of room) never sent over the cloud copy, nor an older file
// over a newer cloud copy that the start could not write.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/TarvekDoravev/StoreSession.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "platform/files/AtomicFile.h"
#include "platform/steam/SteamStandin.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HeadlessEngine.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using testsupport::FullDisk;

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

    // Everything of an earlier case but the engine's folder.
    void clearFolder() {
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename() != "engine") fs::remove_all(entry.path());
    }
    void putInCloud(const std::string& text) {
        steamstub::setStoreFolder((folder_ / "steam").string());
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(SteamRemoteStorage()->FileWrite(kSettingsCloudName, text.data(),
                                                    static_cast<int32>(text.size())));
        SteamAPI_Shutdown();
    }
    std::string cloud() {
        EXPECT_TRUE(SteamAPI_Init());
        std::string text(
            static_cast<std::size_t>(SteamRemoteStorage()->GetFileSize(kSettingsCloudName)), '\0');
        EXPECT_EQ(SteamRemoteStorage()->FileRead(kSettingsCloudName, text.data(),
                                                 static_cast<int32>(text.size())),
                  static_cast<int32>(text.size()));
        SteamAPI_Shutdown();
        return text;
    }
    // The settings file, newer than the cloud copy so that the start does
    // not fetch the copy over it.
    void putNewerFile(const std::string& text) {
        std::ofstream(settings(), std::ios::binary) << text;
        fs::last_write_time(settings(), fs::file_time_type::clock::now() + std::chrono::hours(1));
    }
    // Takes every name a copy of the damaged file could be kept under.
    void takeEveryCopyName() {
        for (int number = 1; number <= atomicfile::kMaxNumberedName; ++number)
            fs::create_symlink("nowhere", settings().string() + ".bad" +
                                              (number == 1 ? "" : "." + std::to_string(number)));
    }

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
        shell::UserDefaultFile file(settings().string());
        session.finish(file);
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
        shell::UserDefaultFile file(settings().string());
        session.finish(file);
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
        shell::UserDefaultFile file(settings().string());
        session.finish(file);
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
        session.finish(file);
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
    session.finish(file);

    ASSERT_TRUE(SteamAPI_Init());
    std::string cloud(
        static_cast<std::size_t>(SteamRemoteStorage()->GetFileSize(kSettingsCloudName)), '\0');
    ASSERT_EQ(SteamRemoteStorage()->FileRead(kSettingsCloudName, cloud.data(),
                                             static_cast<int32>(cloud.size())),
              static_cast<int32>(sound.size()));
    EXPECT_EQ(cloud, sound);
    SteamAPI_Shutdown();
}

// A player's settings as the cloud holds them, and a damaged file far larger
// than the room a full disk leaves.
const std::string& soundSettings() {
    static const std::string text = [] {
        std::string t =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>\n"
            "<language>7</language>\n<volume>2</volume>\n";
        for (int i = 0; i < 60; ++i) {
            const std::string key = "p1_key" + std::to_string(i) + "_keyboard";
            t += "<" + key + ">" + std::to_string(100 + i) + "</" + key + ">\n";
        }
        return t + "</userDefaultRoot>\n";
    }();
    return text;
}

constexpr rlim_t kRoomOnFullDisk = 16 << 10;

const std::string& damagedSettings() {
    static const std::string text = [] {
        std::string t = "<userDefaultRoot>\n";
        while (t.size() < 3 * kRoomOnFullDisk) t += "<p1_pad_up_keyboard>38</p1_pad_up_keyboard>\n";
        return t + "<volume>4</vol";
    }();
    return text;
}

struct BlockedCase {
    const char* label;
    // The copy of the damaged file fails for want of room (the store's folder
    // on another disk), else because every name it could take is taken.
    bool fullDisk;
};

// A damaged settings file that cannot be kept aside, and a sound cloud copy:
// the cloud values serve the session, the start says that the file could not
// take them, and neither the damaged file nor the cloud copy changes by a
// byte. Once the folder takes files again during a session, the copy is kept,
// the values are written and the file goes up at exit.
TEST_F(StoreSessionTest, ADamagedFileThatCannotTakeTheCloudValuesIsNeverSentOverThem) {
    const BlockedCase cases[] = {{"every copy name taken", false}, {"full disk", true}};
    for (const BlockedCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A sound cloud copy and a newer damaged file; every copy name taken
        // unless the disk is to fill once the session has started.
        const auto damagedFileAndSoundCloud = [&] {
            clearFolder();
            putInCloud(soundSettings());
            putNewerFile(damagedSettings());
            if (!c.fullDisk) takeEveryCopyName();
        };
        // Blocked for the whole session.
        damagedFileAndSoundCloud();
        {
            StoreSession session(settings().string());
            session.start("TarvekDoravev");
            ASSERT_TRUE(menus::SteamManager::instance().ready());
            std::optional<FullDisk> full;
            if (c.fullDisk) full.emplace(kRoomOnFullDisk);
            shell::UserDefaultFile file(settings().string());
            testing::internal::CaptureStderr();
            EXPECT_TRUE(session.takeCloudSettings(file));
            const std::string atStart = testing::internal::GetCapturedStderr();
            file.setIntegerForKey("volume", 5);
            file.flush();
            EXPECT_EQ(file.getIntegerForKey("language", -1), 7) << "the cloud values are used";
            EXPECT_EQ(file.getIntegerForKey("volume", -1), 5);
            EXPECT_NE(atStart.find("; the cloud copy is used for this session but could not be "
                                   "written to the file, so the cloud copy is left as it is"),
                      std::string::npos)
                << atStart;
            EXPECT_EQ(atStart.find("the cloud copy is used in its place"), std::string::npos)
                << atStart;
            full.reset();
            testing::internal::CaptureStderr();
            session.finish(file);
            const std::string atExit = testing::internal::GetCapturedStderr();
            std::string why;
            EXPECT_FALSE(shell::UserDefaultFile::readable(damagedSettings(), why));
            EXPECT_EQ(atExit, "Settings: " + settings().string() + " cannot be read (" + why +
                                  "), so it is not sent to the cloud and the cloud copy is left "
                                  "as it is\n");
            EXPECT_TRUE(readFile(settings()) == damagedSettings()) << "the damaged file changed";
            EXPECT_TRUE(cloud() == soundSettings()) << "the cloud copy changed";
        }

        // The folder takes files again during the session.
        damagedFileAndSoundCloud();
        StoreSession session(settings().string());
        session.start("TarvekDoravev");
        std::optional<FullDisk> full;
        if (c.fullDisk) full.emplace(kRoomOnFullDisk);
        shell::UserDefaultFile file(settings().string());
        testing::internal::CaptureStderr();
        session.takeCloudSettings(file);
        file.setIntegerForKey("volume", 5);
        file.flush();
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(readFile(settings()) == damagedSettings());
        const std::string keptAs = settings().string() + (c.fullDisk ? ".bad" : ".bad.7");
        if (c.fullDisk)
            full.reset();
        else
            fs::remove(keptAs);
        file.flush();
        EXPECT_TRUE(readFile(keptAs) == damagedSettings());
        const std::string written = readFile(settings());
        shell::UserDefaultFile reread(settings().string());
        EXPECT_FALSE(reread.unreadable()) << written;
        EXPECT_EQ(reread.getIntegerForKey("language", -1), 7);
        EXPECT_EQ(reread.getIntegerForKey("p1_key59_keyboard", -1), 159);
        EXPECT_EQ(reread.getIntegerForKey("volume", -1), 5);
        session.finish(file);
        EXPECT_EQ(cloud(), written);
    }
}

struct ReplacedCase {
    const char* label;
    // The file at the start: damaged (every copy name taken, so it stays in
    // place and the cloud values are taken), else the cloud's own values.
    bool damagedAtStart;
    // What another hand puts in the file's place during the session.
    std::string meanwhile;
    // The line said at exit, after "Settings: <file>".
    std::string said;
};

// The file at exit is what goes up, so it must be the session's: a file
// damaged during the session, or a sound one that another hand put in place
// of a damaged file that never took the cloud values, stays out of the cloud.
TEST_F(StoreSessionTest, AFileThatDoesNotHoldTheSessionsValuesIsNotSentOverTheCloudCopy) {
    const std::string damaged = "<userDefaultRoot><volume>4</vol";
    std::string why;
    ASSERT_FALSE(shell::UserDefaultFile::readable(damaged, why));
    const ReplacedCase cases[] = {
        {"damaged during the session", false, damaged, " cannot be read (" + why + ")"},
        {"put in place of a damaged file", true,
         "<userDefaultRoot><volume>1</volume></userDefaultRoot>",
         " never took the cloud copy's values"},
    };
    for (const ReplacedCase& c : cases) {
        SCOPED_TRACE(c.label);
        clearFolder();
        putInCloud(soundSettings());
        if (c.damagedAtStart) {
            putNewerFile(damagedSettings());
            takeEveryCopyName();
        } else {
            putNewerFile(soundSettings());
        }
        StoreSession session(settings().string());
        session.start("TarvekDoravev");
        shell::UserDefaultFile file(settings().string());
        testing::internal::CaptureStderr();
        EXPECT_EQ(session.takeCloudSettings(file), c.damagedAtStart);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(file.getIntegerForKey("language", -1), 7);
        std::ofstream(settings(), std::ios::binary | std::ios::trunc) << c.meanwhile;
        testing::internal::CaptureStderr();
        file.flush();
        session.finish(file);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("Settings: " + settings().string() + c.said +
                            ", so it is not sent to the cloud and the cloud copy is left as it "
                            "is\n"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(cloud() == soundSettings()) << "the cloud copy changed";
    }
}

struct UntakenCase {
    const char* label;
    // The disk has room again once the start is over.
    bool roomAfterTheStart;
    // The session changes a setting (written when there is room).
    bool change;
};

// A player's settings with the language given, larger than the room a full
// disk leaves.
std::string largeSettings(int language) {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>\n<language>" +
                    std::to_string(language) + "</language>\n";
    for (int i = 0; t.size() < 2 * kRoomOnFullDisk; ++i) {
        const std::string key = "p1_key" + std::to_string(i) + "_keyboard";
        t += "<" + key + ">" + std::to_string(100 + i) + "</" + key + ">\n";
    }
    return t + "</userDefaultRoot>\n";
}

// A cloud copy newer than a sound settings file, that the start cannot write
// to the file (the disk is full): the session runs on the older file, which
// never goes over the copy, whether the disk has room at the exit or not; the
// start says so once, and the next start with room takes the copy into the
// file, even when the session wrote the file.
TEST_F(StoreSessionTest, ANewerCloudCopyTheStartCouldNotWriteStaysUntilAStartTakesIt) {
    const std::string older = largeSettings(3);
    const std::string newer = largeSettings(7);
    const UntakenCase cases[] = {{"room after the start, nothing changed", true, false},
                                 {"full to the end, a change not saved", false, true},
                                 {"room after the start, a change saved", true, true}};
    for (const UntakenCase& c : cases) {
        SCOPED_TRACE(c.label);
        const bool written = c.roomAfterTheStart && c.change;
        clearFolder();
        putInCloud(newer);
        std::ofstream(settings(), std::ios::binary) << older;
        fs::last_write_time(settings(), fs::file_time_type::clock::now() - std::chrono::hours(1));
        {
            // No room for the cloud copy, nor for the session's writes (to
            // its end, the store's last write included, unless room comes).
            std::optional<FullDisk> full;
            full.emplace(kRoomOnFullDisk);
            StoreSession session(settings().string());
            testing::internal::CaptureStderr();
            session.start("TarvekDoravev");
            shell::UserDefaultFile file(settings().string());
            session.takeCloudSettings(file);
            const std::string atStart = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(menus::SteamManager::instance().ready());
            EXPECT_EQ(readFile(settings()), older);
            EXPECT_EQ(file.getIntegerForKey("language", -1), 3);
            EXPECT_EQ(std::count(atStart.begin(), atStart.end(), '\n'), 1) << atStart;
            EXPECT_EQ(atStart.rfind("Settings: the newer cloud copy of " + settings().string() +
                                        " could not be written to it (",
                                    0),
                      0u)
                << atStart;
            EXPECT_NE(atStart.find("File too large), so this session uses the file as it is; the "
                                   "file is not sent to the cloud, and the cloud copy stays there "
                                   "until a start can take it\n"),
                      std::string::npos)
                << atStart;
            if (c.roomAfterTheStart) full.reset();
            if (c.change) file.setIntegerForKey("volume", 5);
            file.flush();
            EXPECT_EQ(shell::UserDefaultFile(settings().string()).getIntegerForKey("volume", -1),
                      written ? 5 : -1);
            testing::internal::CaptureStderr();
            session.finish(file);
            EXPECT_TRUE(cloud() == newer) << "the cloud copy changed";
        }  // the session ends after the store's last write
        const std::string atExit = testing::internal::GetCapturedStderr();
        EXPECT_EQ(atExit, written
                              ? "Settings: " + settings().string() +
                                    " was written during the session on the older settings; it "
                                    "is not sent to the cloud, and the next start takes the newer "
                                    "cloud copy in its place\n"
                              : "")
            << "said once, at the start";
        StoreSession next(settings().string());
        next.start("TarvekDoravev");
        EXPECT_TRUE(readFile(settings()) == newer) << "the next start took the copy";
        shell::UserDefaultFile file(settings().string());
        EXPECT_EQ(file.getIntegerForKey("language", -1), 7);
        next.finish(file);
        EXPECT_TRUE(cloud() == newer);
    }
}

}  // namespace
}  // namespace app::test
