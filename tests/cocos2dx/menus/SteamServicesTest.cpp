// The game's Steam services over the Steamworks stand-in: cloud copies by
// timestamp and quota, the connect texts, the chain of leaderboard lookups,
// the save files with their cloud copies, high scores on the leaderboards,
// achievements in the mask file and in Steam, and the menus' callback pump.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include "cocos2dx/common/menus/BriskoCCLayer.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "platform/steam/SteamStandin.h"
#include "tests/cocos2dx/menus/MenuFixture.h"

namespace menus {
namespace {

namespace fs = std::filesystem;

// Reference modification time for the local copy in the download cases; each cloud timestamp is
// set relative to it, and the fixed clock sits 500 seconds after it.
constexpr int64_t kLocalTime = 1'700'000'000;
// Nine board names, three difficulties for each of three parts; slot i takes kNames[i], so slots 0
// to 2 are the Tarvek1 boards that the high-score test indexes by difficulty.
constexpr const char* kNames[9] = {"Tarvek1_Easy", "Tarvek1_Medium", "Tarvek1_Hard",
                                   "Tarvek2_Easy", "Tarvek2_Medium", "Tarvek2_Hard",
                                   "Tarvek3_Easy", "Tarvek3_Medium", "Tarvek3_Hard"};

// Installed as the steamstub clock in SetUp and removed in TearDown; it returns the same value on
// every call, so results never depend on the real time.
int64_t steamClock() {
    return kLocalTime + 500;
}

// A missing file makes the stream fail and yields an empty string, which the download cases expect
// when no local copy exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode with truncation, so masks full of NUL bytes are written exactly and an earlier
// longer file leaves no tail.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Returns "(none)" when storage is unavailable or the file is absent, so a test can tell a missing
// cloud copy from an empty one.
std::string cloudFile(const char* name) {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr || !storage->FileExists(name)) return "(none)";
    // The buffer is sized from GetFileSize before FileRead fills it, so the result is exactly the
    // stored bytes.
    std::string bytes(static_cast<std::size_t>(storage->GetFileSize(name)), '\0');
    storage->FileRead(name, bytes.data(), static_cast<int32>(bytes.size()));
    return bytes;
}

class SteamServicesTest : public menutest::MenuFixture {
protected:
    // Every test starts with its own steamstub store folder, no faults, the fixed clock and boards
    // created on lookup, so lookups succeed unless a test says otherwise.
    void SetUp() override {
        MenuFixture::SetUp();
        steamstub::setStoreFolder(path("steam"));
        steamstub::resetFaults();
        steamstub::setClock(&steamClock);
        steamstub::setCreateBoardsOnFind(true);
        // A handle of 0 marks a board not yet found; the tests compare against 0 to see which
        // lookups were answered.
        for (int i = 0; i < 9; ++i) slots_[i] = {kNames[i], 0};
    }

    // The achievement table is cleared and Steam shut down before the steamstub globals are reset,
    // so no state reaches the next test.
    void TearDown() override {
        Achievement::clearTable();
        steam().shutdown();
        steamstub::resetFaults();
        steamstub::setClock(nullptr);
        steamstub::setStoreFolder("");
        MenuFixture::TearDown();
    }

    // All tests share this one instance, which is why cases that call init again shut it down
    // first.
    static SteamManager& steam() { return SteamManager::instance(); }

    // ASSERT_TRUE here only leaves this helper on failure; gtest still records the failure for the
    // calling test.
    void start(const std::string& commandLine = "TarvekDoravev") {
        ASSERT_TRUE(steam().init(commandLine));
    }

    // Looks the boards up, one answer per pump.
    void findBoards() {
        // Twelve pumps are enough for the nine lookups, since each pump answers one, with three to
        // spare.
        steam().setLeaderboards(slots_.data(), 9);
        steam().findNextLeaderboard();
        for (int i = 0; i < 12; ++i) SteamAPI_RunCallbacks();
    }

    // Sets both access and modification time, because writing the file just before stamps it with
    // the current time.
    void setLocalTime(const std::string& file, int64_t seconds) {
        utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
        ASSERT_EQ(utime(file.c_str(), &times), 0);
    }

    // Shared by every case of a test, so cases that look boards up reset each handle to 0 first.
    std::array<LeaderboardSlot, 9> slots_{};
};

TEST_F(SteamServicesTest, CloudDownloadTakesOnlyAStrictlyNewerCopy) {
    struct Case {
        const char* label;
        bool localExists;
        int64_t cloudTime;
        bool downloaded;
    };
    // Only a strictly newer cloud copy or a missing local file downloads; with no local file even
    // cloud time 1 wins.
    const Case cases[] = {
        {"equal timestamps", true, kLocalTime, false},
        {"cloud older", true, kLocalTime - 1, false},
        {"cloud newer", true, kLocalTime + 1, true},
        {"no local file", false, 1, true},
    };
    start();
    // The cloud copy is written once; each case changes only its timestamp.
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("UserDefault.xml", "cloud", 5));
    const std::string local = path("UserDefault.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing first lets the "no local file" case start without one, whatever the earlier
        // case left.
        fs::remove(local);
        if (c.localExists) {
            writeFile(local, "local!");
            setLocalTime(local, kLocalTime);
        }
        ASSERT_TRUE(steamstub::setCloudFileTimestamp("UserDefault.xml", c.cloudTime));
        EXPECT_EQ(steam().downloadCloudFile("UserDefault.xml", local), c.downloaded);
        // Without a download the local bytes stay, or the file stays absent and reads as "".
        const std::string expected = c.downloaded ? "cloud" : (c.localExists ? "local!" : "");
        EXPECT_EQ(readFile(local), expected);
    }
    // A cloud file that does not exist reports failure and creates no local file.
    EXPECT_FALSE(steam().downloadCloudFile("missing.bin", path("missing.bin")));
    EXPECT_FALSE(fs::exists(path("missing.bin")));
    // Each pair turns the cloud off for one of account or application; either one alone blocks the
    // download.
    for (const auto& [account, app] : {std::pair{false, true}, std::pair{true, false}}) {
        ASSERT_TRUE(steamstub::setCloudEnabled(account, app));
        fs::remove(local);
        EXPECT_FALSE(steam().downloadCloudFile("UserDefault.xml", local));
        EXPECT_FALSE(fs::exists(local)) << "cloud off for the account or the application";
    }
}

TEST_F(SteamServicesTest, CloudUploadNeedsTheQuotaAndALocalFile) {
    struct Case {
        const char* label;
        uint64_t quota;
        bool quotaFull;
        bool uploaded;
    };
    // The file is 10 bytes: a quota of 5 refuses it, a quota of exactly 10 accepts it, and the
    // quotaFull fault refuses it even with 1 MiB.
    const Case cases[] = {
        {"quota smaller than the file", 5, false, false},
        {"quota exactly the file", 10, false, true},
        {"quota reported full", 1 << 20, true, false},
        {"plenty", 1 << 20, false, true},
    };
    // The local file is written before start so that it exists for every case.
    writeFile(path("scores"), "0123456789");
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with no cloud copy: either the delete succeeded or there was nothing to
        // delete.
        ASSERT_TRUE(SteamRemoteStorage()->FileDelete("scores") || cloudFile("scores") == "(none)");
        ASSERT_TRUE(steamstub::setCloudQuota(c.quota));
        // Each case sets its own Faults value, with quotaFull as the only field it changes.
        steamstub::Faults faults;
        faults.quotaFull = c.quotaFull;
        steamstub::setFaults(faults);
        EXPECT_EQ(steam().uploadCloudFile("scores", path("scores")), c.uploaded);
        EXPECT_EQ(cloudFile("scores"), c.uploaded ? "0123456789" : "(none)");
    }
    // Faults are cleared so the last case's settings do not decide the two checks below.
    steamstub::resetFaults();
    EXPECT_FALSE(steam().uploadCloudFile("gone", path("gone"))) << "no local file";
    // After shutdown, even a file that uploaded earlier is refused.
    steam().shutdown();
    EXPECT_FALSE(steam().uploadCloudFile("scores", path("scores"))) << "Steam not ready";
}

TEST_F(SteamServicesTest, ConnectLobbyTextComesFromTheCommandLineAndInvitations) {
    struct Case {
        const char* label;
        std::string commandLine;
        std::string lobby;
    };
    // 1,000 characters is longer than the buffer; the expected text keeps kConnectLobbySize - 1 of
    // them.
    const std::string longLobby(1000, '7');
    const Case cases[] = {
        {"lobby 123", "TarvekDoravev +connect_lobby 123", "123"},
        {"at the very end", "TarvekDoravev +connect_lobby", ""},
        {"one blank at the end", "TarvekDoravev +connect_lobby ", ""},
        {"1,000 characters are cut", "TarvekDoravev +connect_lobby " + longLobby,
         longLobby.substr(0, SteamManager::kConnectLobbySize - 1)},
        {"none", "TarvekDoravev --frames 5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case inits with its own command line and shuts down after, so the next init parses
        // afresh.
        start(c.commandLine);
        EXPECT_EQ(std::string(steam().connectLobby()), c.lobby);
        steam().shutdown();
    }
    // With +connect the address goes to connectText and the lobby text stays empty.
    start("TarvekDoravev +connect 10.0.0.1:4000");
    EXPECT_EQ(steam().connectText(), "10.0.0.1:4000");
    // A posted join request changes the lobby text only when SteamAPI_RunCallbacks runs.
    steamstub::postLobbyJoinRequest(109775241047390275ull, 5);
    EXPECT_STREQ(steam().connectLobby(), "") << "only inside the pump";
    SteamAPI_RunCallbacks();
    EXPECT_STREQ(steam().connectLobby(), "109775241047390275");
}

TEST_F(SteamServicesTest, LeaderboardsAreFoundOneAfterAnother) {
    start();
    steam().setLeaderboards(slots_.data(), 9);
    // pendingLeaderboard holds the index of the slot whose lookup is in flight; it is 0 right
    // after the chain starts.
    steam().findNextLeaderboard();
    EXPECT_EQ(steam().pendingLeaderboard(), 0);
    EXPECT_EQ(slots_[0].handle, 0u) << "answers come only from the pump";
    SteamAPI_RunCallbacks();
    EXPECT_NE(slots_[0].handle, 0u);
    EXPECT_EQ(slots_[1].handle, 0u) << "the next lookup answers in the next pump";
    EXPECT_EQ(steam().pendingLeaderboard(), 1);
    // Ten more pumps cover the eight remaining lookups; -1 means no lookup is pending.
    for (int i = 0; i < 10; ++i) SteamAPI_RunCallbacks();
    EXPECT_EQ(steam().pendingLeaderboard(), -1);
    // Every handle is nonzero and differs from each earlier one, so no board was answered twice.
    for (int i = 0; i < 9; ++i) {
        EXPECT_NE(slots_[i].handle, 0u) << kNames[i];
        for (int j = 0; j < i; ++j) EXPECT_NE(slots_[i].handle, slots_[j].handle);
    }
}

TEST_F(SteamServicesTest, AMissingBoardOrAFailedAnswerStopsTheLookups) {
    struct Case {
        const char* label;
        bool ioFailure;
    };
    for (const Case& c : {Case{"third board not found", false}, Case{"I/O failure", true}}) {
        SCOPED_TRACE(c.label);
        // Every board exists and nothing is created on lookup: a board looked
        // up would have a handle.
        steamstub::setCreateBoardsOnFind(false);
        start();
        // Each board is given an entry up front, so with creation on lookup turned off, only the
        // not-found fault can make a board missing.
        for (const char* name : kNames) ASSERT_TRUE(steamstub::addLeaderboardEntry(name, 9, 10));
        // Clears the handles the previous case filled, since slots_ is shared across cases.
        for (LeaderboardSlot& slot : slots_) slot.handle = 0;
        steamstub::Faults faults;
        faults.boardsNotFound = {"Tarvek1_Hard"};
        steamstub::setFaults(faults);
        steam().setLeaderboards(slots_.data(), 9);
        steam().findNextLeaderboard();
        // Two pumps answer boards 0 and 1; the lookup of the third is then in flight.
        SteamAPI_RunCallbacks();
        SteamAPI_RunCallbacks();
        // For the I/O case the not-found fault is lifted, so the restarted chain stops on the
        // failed answer instead.
        if (c.ioFailure) {
            faults.boardsNotFound.clear();
            faults.callResultIoFailure = true;
            steamstub::setFaults(faults);
            // The third lookup is already on its way: drop it, start it again.
            steam().clearLeaderboards();
            steam().setLeaderboards(slots_.data(), 9);
            steam().findNextLeaderboard();
        }
        // Twelve pumps would let the chain reach the last board had it gone on; the checks show it
        // stopped.
        for (int i = 0; i < 12; ++i) SteamAPI_RunCallbacks();
        EXPECT_NE(slots_[0].handle, 0u);
        EXPECT_NE(slots_[1].handle, 0u);
        // Slots 0 and 1 keep the handles from the first two pumps, and slots 2 to 8 stay at 0.
        for (int i = 2; i < 9; ++i) EXPECT_EQ(slots_[i].handle, 0u) << kNames[i];
        EXPECT_EQ(steam().pendingLeaderboard(), -1);
        // Shutdown and fault reset let the next case's start and faults begin clean.
        steam().shutdown();
        steamstub::resetFaults();
    }
}

TEST_F(SteamServicesTest, HighScoresGoToTheFileTheCloudAndTheBoardWithAHandle) {
    struct Case {
        const char* label;
        int score;
        int difficulty;
        bool written;
        bool uploaded;
    };
    // 125 is refused while 0 and 130 are kept; difficulty 2 targets slot 2, whose board is never
    // found, so it is written and copied to the cloud but not uploaded.
    const Case cases[] = {
        {"125 is refused", 125, 0, false, false},
        {"0 is kept", 0, 0, true, true},
        {"130 is kept", 130, 0, true, true},
        {"the board without a handle", 130, 2, true, false},
    };
    // The scores go to the tarvek1 file, and the board checked is slots_[difficulty], one of the
    // first three.
    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    const char* file = "tarvek1_highscores_arcade";
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A store of its own, the third board not found.
        steam().shutdown();
        // Each case gets a new folder (steam1, steam2, ...), so board entries from an earlier case
        // are not counted.
        steamstub::setStoreFolder(path("steam" + std::to_string(++folder)));
        // Removing the file lets a refused score be seen as no file at all.
        fs::remove(path(file));
        start();
        steamstub::Faults faults;
        faults.boardsNotFound = {"Tarvek1_Hard"};
        steamstub::setFaults(faults);
        for (LeaderboardSlot& slot : slots_) slot.handle = 0;
        findBoards();
        ASSERT_NE(slots_[0].handle, 0u);
        ASSERT_EQ(slots_[2].handle, 0u);

        storeHighScore(c.score, c.difficulty, file);
        // Three pumps let the upload results arrive before the counts are read.
        for (int i = 0; i < 3; ++i) SteamAPI_RunCallbacks();
        EXPECT_EQ(fs::exists(path(file)), c.written);
        if (c.written) {
            readScoreTable(file);
            EXPECT_EQ(scoreTable()[c.difficulty], c.score);
            EXPECT_EQ(cloudFile(file), readFile(path(file))) << "the cloud copy";
        } else {
            EXPECT_EQ(cloudFile(file), "(none)");
        }
        int entries = 0;
        // Only slots 0 and 1 have handles, so the sum is 1 when exactly one upload reached a found
        // board.
        for (int i = 0; i < 2; ++i)
            entries += SteamUserStats()->GetLeaderboardEntryCount(slots_[i].handle);
        EXPECT_EQ(entries, c.uploaded ? 1 : 0);
        if (c.uploaded) {
            EXPECT_EQ(SteamUserStats()->GetLeaderboardEntryCount(slots_[c.difficulty].handle), 1);
        }
    }
}

TEST_F(SteamServicesTest, UnlockingTheLastMissingAchievementUnlocksTheCompletionOne) {
    start();
    Achievement::buildTable();
    auto& all = Achievement::table();
    ASSERT_EQ(all.size(), 15u);
    // Unlocking the first fourteen leaves only record 14, which unlocks itself and counts as newly
    // unlocked.
    for (int i = 0; i < 14; ++i) all[i]->unlock();
    EXPECT_FALSE(all[14]->isLocked());
    EXPECT_TRUE(all[14]->isNewlyUnlocked());
    // 0xFF sets bits 0 to 7 and 0x7F sets bits 8 to 14, one bit for each of the 15 records, padded
    // to 16 bytes.
    const std::string expected("\xFF\x7F\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    EXPECT_EQ(readFile(path("achievements")), expected);
    EXPECT_EQ(cloudFile("achievements"), expected);
    for (int i = 0; i < 15; ++i) {
        bool achieved = false;
        ASSERT_TRUE(SteamUserStats()->GetAchievement(all[i]->apiName().c_str(), &achieved));
        EXPECT_TRUE(achieved) << all[i]->apiName();
    }

    // Unlocking one that is already unlocked calls no Steam function.
    ASSERT_TRUE(SteamUserStats()->ClearAchievement("TARVEKDORAVEV_004"));
    // Record 3 carries the Steam name TARVEKDORAVEV_004; it is already unlocked in the table.
    all[3]->unlock();
    bool achieved = true;
    // The achievement stays cleared and the mask file unchanged, so unlock made no call and wrote
    // nothing.
    ASSERT_TRUE(SteamUserStats()->GetAchievement("TARVEKDORAVEV_004", &achieved));
    EXPECT_FALSE(achieved);
    EXPECT_EQ(readFile(path("achievements")), expected);
}

// Each record carries its Steam name, its name key's text in the current
// language (the key itself where the table has none), its points and its
// second key.
TEST_F(SteamServicesTest, AchievementRecordsCarryTheirNamesPointsAndKeys) {
    // The folder name carries the process id, so runs at the same time do not share it.
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("td-achievement-names-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "translations");
    // Only tarvektrilogy_001 is translated; record 14 therefore shows its key as its name.
    std::ofstream(root / "translations" / "tarvek_strings_en.xml")
        << "<strings><string name=\"tarvektrilogy_001\">First Blood</string></strings>";
    shell::BriskoFileUtilsWin32::sharedFileUtils()->setRootPath(root.string() + "/");
    shell::StringsLoader::instance().loadLanguage(1);
    Achievement::buildTable();
    // The table is built while the folder exists; the file utilities are re-initialised and the
    // folder removed afterwards.
    shell::BriskoFileUtilsWin32::sharedFileUtils()->init();
    std::filesystem::remove_all(root);

    const auto& all = Achievement::table();
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all[0]->apiName(), "TARVEKDORAVEV_001");
    EXPECT_EQ(all[0]->displayName(), "First Blood");
    EXPECT_EQ(all[0]->secondKey(), "tarvektrilogy_001");
    EXPECT_EQ(all[14]->apiName(), "TARVEKDORAVEV_015");
    EXPECT_EQ(all[14]->displayName(), "tarvektrilogy_015");
    EXPECT_EQ(all[14]->secondKey(), "tarvektrilogy_015");
    // Expected points for records 0 to 14, in table order.
    const int points[] = {20, 20, 20, 30, 30, 20, 20, 30, 30, 50, 50, 50, 100, 100, 100};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(all[i]->value(), points[i]) << "record " << i;
}

TEST_F(SteamServicesTest, AShortMaskFileReadsAsLockedAndUnlockingKeepsKnownBits) {
    struct Case {
        const char* label;
        std::string fileBefore;  // replaces the file once the records exist
        std::string expected;    // after unlocking record 5
    };
    const std::string zeros16(16, '\0');
    // 0x23 sets bits 0, 1 and 5 (records unlocked in this process); 0x2B adds bit 3 from the short
    // file, padded to 16 bytes.
    const Case cases[] = {
        {"short file of zeros", std::string(10, '\0'),
         std::string("\x23", 1) + std::string(15, '\0')},
        {"short file holding bit 3", std::string("\x08", 1) + std::string(9, '\0'),
         std::string("\x2B", 1) + std::string(15, '\0')},
        {"unreadable (missing) file", "", std::string("\x23", 1) + std::string(15, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A 10-byte file whose first byte has every bit set still makes all records locked at
        // creation.
        writeFile(path("achievements"), std::string("\xFF", 1) + std::string(9, '\0'));
        Achievement::buildTable();
        for (const auto& record : Achievement::table())
            EXPECT_TRUE(record->isLocked()) << "a 10-byte file: all locked at creation";
        // Records 0 and 1 unlocked in this process, then the file is damaged.
        Achievement::table()[0]->unlock();
        Achievement::table()[1]->unlock();
        if (c.fileBefore.empty())
            fs::remove(path("achievements"));
        else
            writeFile(path("achievements"), c.fileBefore);
        // This unlock rewrites the mask from the damaged or missing file and the records already
        // unlocked.
        Achievement::table()[5]->unlock();
        EXPECT_EQ(readFile(path("achievements")), c.expected);
        // Clearing the table lets the next case build it from its own file.
        Achievement::clearTable();
    }
}

TEST_F(SteamServicesTest, SaveFilesComeFromTheCloudWhenItIsNewer) {
    start();
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("tarvek2_missionunlock", "\x01\x02", 2));
    // With a cloud copy and no local file, the local file becomes the cloud bytes.
    ensureSaveFile("tarvek2_missionunlock");
    EXPECT_EQ(readFile(path("tarvek2_missionunlock")), "\x01\x02");
    // With neither copy, an empty local file is created.
    ensureSaveFile("tarvek3_missionunlock");
    EXPECT_TRUE(fs::exists(path("tarvek3_missionunlock")));
    EXPECT_EQ(fs::file_size(path("tarvek3_missionunlock")), 0u) << "created empty";
}

// Garbage in a save file is kept aside whole as "<name>.bad" and said; the
// game goes on with what of it the game could have written. Sound files, and
// the empty file of a first start, are left as they are.
TEST_F(SteamServicesTest, AGarbageSaveFileIsKeptAsideAndSaid) {
    // Packs each int32 as its four in-memory bytes, matching what scoreTable exposes.
    auto le = [](std::initializer_list<int32_t> scores) {
        std::string bytes;
        for (int32_t v : scores) bytes.append(reinterpret_cast<const char*>(&v), 4);
        return bytes;
    };
    struct Case {
        const char* label;
        const char* name;
        std::string bytes;
        bool damaged;
        std::string read;  // what the reader gets (before zero padding)
    };
    // A sound mask: bits 0, 1 and 5.
    const std::string mask16 = std::string("\x23", 1) + std::string(15, '\0');
    // A mask is damaged when it sets bit 15 or beyond for achievements, bit 8 or beyond for
    // missions, or is longer than 16 bytes; scores are damaged when one is negative or not a
    // multiple of 10, and text is damaged too. Each bad value reads as 0.
    const Case cases[] = {
        {"sound mask", "achievements", mask16, false, mask16},
        {"empty file of a first start", "achievements", "", false, ""},
        {"achievement bit beyond the last", "achievements",
         std::string("\x01\x80", 2) + std::string(14, '\0'), true,
         std::string("\x01", 1) + std::string(15, '\0')},
        {"mask of 17 bytes", "tarvek1_missionunlock", std::string(17, '\x04'), true,
         std::string("\x04", 1) + std::string(15, '\0')},
        {"mission bit 8", "tarvek3_missionunlock",
         std::string("\x3c\x01", 2) + std::string(14, '\0'), true,
         std::string("\x3c", 1) + std::string(15, '\0')},
        {"sound scores", "tarvek2_highscores_arcade", le({100, 2500, 0, 0, 0, 0, 0, 0}), false,
         le({100, 2500, 0, 0, 0, 0, 0, 0})},
        {"score not a multiple of 10", "tarvek2_highscores_story",
         le({100, 2501, 30, 0, 0, 0, 0, 0}), true, le({100, 0, 30, 0, 0, 0, 0, 0})},
        {"negative score", "tarvek1_highscores_arcade", le({-10, 20, 30, 40, 0, 0, 0, 0}), true,
         le({0, 20, 30, 40, 0, 0, 0, 0})},
        {"text instead of scores", "tarvek3_highscores_story", "garbage", true,
         std::string(7, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes an earlier .bad so the existence check reflects only this case.
        fs::remove(path(std::string(c.name) + ".bad"));
        writeFile(path(c.name), c.bytes);
        // stderr is captured so the tests can check that the message names the damaged file.
        testing::internal::CaptureStderr();
        std::string got;
        if (std::string(c.name).find("highscores") != std::string::npos) {
            readScoreTable(c.name);
            // 32 bytes is the eight int32 scores; a mask is 16 bytes.
            got.assign(reinterpret_cast<const char*>(scoreTable().data()), 32);
        } else {
            readBitmaskFile(c.name);
            got.assign(reinterpret_cast<const char*>(bitmaskBuffer().data()), 16);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::exists(path(std::string(c.name) + ".bad")), c.damaged);
        // The message names the file's path exactly when it was damaged.
        EXPECT_EQ(said.find(path(c.name)) != std::string::npos, c.damaged) << said;
        if (c.damaged) {
            EXPECT_EQ(readFile(path(std::string(c.name) + ".bad")), c.bytes) << "kept whole";
            EXPECT_NE(said.find(".bad"), std::string::npos) << said;
        } else {
            EXPECT_EQ(readFile(path(c.name)), c.bytes) << "a sound file is left alone";
        }
        // The readers zero what a short file lacks; a short mask reads as zeros.
        std::string expected = c.read + std::string(got.size() - c.read.size(), '\0');
        // A mask shorter than 16 bytes, such as the empty file, reads as all zeros.
        if (got.size() == 16 && c.read.size() < 16) expected = std::string(16, '\0');
        EXPECT_EQ(got, expected);
    }
}

// A damaged save file whose cloud copy is sound takes the cloud copy; a copy
// kept aside from an earlier damaged file stays as it was.
TEST_F(SteamServicesTest, AGarbageSaveFileTakesItsSoundCloudCopy) {
    start();
    // Bits 0 and 2 only, a sound mask.
    const std::string good = std::string("\x05", 1) + std::string(15, '\0');
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("achievements", good.data(), 16));
    // An earlier .bad already exists, so the new damaged copy must take the name .bad.2.
    writeFile(path("achievements.bad"), "an earlier damaged file");
    // 16 bytes of 0xFF set bits past the 15 records, so the file is damaged.
    writeFile(path("achievements"), std::string(16, '\xff'));
    testing::internal::CaptureStderr();
    readBitmaskFile("achievements");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cloud copy"), std::string::npos) << said;
    EXPECT_NE(said.find("kept as " + path("achievements.bad.2")), std::string::npos) << said;
    // The reader gets the cloud copy, and the local file is rewritten with it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmaskBuffer().data()), 16), good);
    EXPECT_EQ(readFile(path("achievements")), good);
    EXPECT_EQ(readFile(path("achievements.bad")), "an earlier damaged file");
    EXPECT_EQ(readFile(path("achievements.bad.2")), std::string(16, '\xff'));
}

TEST_F(SteamServicesTest, TheMenusPumpDeliversResultsOnlyWhileSteamIsReady) {
    // The layer runs first so that each frame visits it and pumps the callbacks.
    runLayer(createScreen<BriskoCCLayer>());
    start();
    steam().setLeaderboards(slots_.data(), 9);
    steam().findNextLeaderboard();
    EXPECT_EQ(slots_[0].handle, 0u);
    // One frame answers the first lookup with no explicit SteamAPI_RunCallbacks.
    frame();
    EXPECT_NE(slots_[0].handle, 0u) << "the layer's visit ran the callbacks";
    // The lookups are dropped before shutdown so that none is still pending.
    steam().clearLeaderboards();
    steam().shutdown();
    EXPECT_FALSE(steamStarted());
    // After shutdown a frame must neither pump nor fail.
    frame();  // not ready: nothing is pumped, nothing breaks
}

}  // namespace
}  // namespace menus
