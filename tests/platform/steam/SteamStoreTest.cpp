// The store file as outside input: what store.json may hold, and a damaged or
// hostile one giving a logged error and a clean store, never a crash; what
// the reader accepts, the writer writes back so that it loads again; a store
// with a bad record keeps every other record.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/steam/SteamStandin.h"
#include "platform/steam/SteamStore.h"
#include "platform/steam/steam_api.h"
#include "tests/support/CaseNames.h"

namespace {

namespace fs = std::filesystem;

steamstub::Store sampleStore() {
    steamstub::Store store;
    store.userId = 76561198000000001ull;
    store.personaName = "Tarvek";
    store.users[76561198000000002ull] = {"Friend", true};
    store.quota = 1000;
    store.nextFileId = 3;
    store.cloud["UserDefault.xml"] = {1234, 10, 2};
    store.achievements["TARVEKDORAVEV_001"] = true;
    store.stats["wins"] = {false, 4, 0};
    store.stats["ratio"] = {true, 0, 0.25f};
    store.nextBoardHandle = 2;
    store.nextOrder = 3;
    steamstub::Board board{"Tarvek1_Easy", 1, {}};
    steamstub::insertRanked(board, {76561198000000001ull, 50, {1, 2}, 1});
    steamstub::insertRanked(board, {76561198000000002ull, 90, {}, 2});
    store.boards["Tarvek1_Easy"] = board;
    return store;
}

TEST(SteamStore, ReadsBackWhatItWrites) {
    const steamstub::Store store = sampleStore();
    steamstub::Store read;
    std::string error;
    ASSERT_TRUE(steamstub::storeFromJson(steamstub::storeToJson(store), read, error)) << error;
    EXPECT_EQ(read.userId, store.userId);
    EXPECT_EQ(read.personaName, "Tarvek");
    EXPECT_EQ(read.users.at(76561198000000002ull).name, "Friend");
    EXPECT_EQ(read.quota, 1000u);
    EXPECT_EQ(read.cloud.at("UserDefault.xml").timestamp, 1234);
    EXPECT_TRUE(read.achievements.at("TARVEKDORAVEV_001"));
    EXPECT_EQ(read.stats.at("wins").intValue, 4);
    EXPECT_FLOAT_EQ(read.stats.at("ratio").floatValue, 0.25f);
    const auto& entries = read.boards.at("Tarvek1_Easy").entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].score, 90) << "entries are ranked by score";
    EXPECT_EQ(entries[1].details, (std::vector<int32_t>{1, 2}));
}

struct DamageCase {
    const char* name;
    std::string text;
};
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

// `sampleStore`'s text with the first `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to) {
    std::string text = steamstub::storeToJson(sampleStore());
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string tooManyDetails() {
    steamstub::Store store = sampleStore();
    store.boards.at("Tarvek1_Easy").entries[0].details.assign(65, 1);
    return steamstub::storeToJson(store);
}

std::vector<DamageCase> damageCases() {
    return {
        {"not JSON", "{\"version\": 1,"},
        {"empty", ""},
        {"an array at the top", "[1, 2]"},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']')},
        {"unknown version", edited("\"version\" : 1", "\"version\" : 2")},
        {"user id zero", edited("\"id\" : \"76561198000000001\"", "\"id\" : \"0\"")},
        {"entry user zero", edited("\"user\" : \"76561198000000002\"", "\"user\" : \"0\"")},
        {"user id not a number", edited("\"76561198000000001\"", "\"12abc\"")},
        {"user id above 64 bits", edited("\"76561198000000001\"", "\"99999999999999999999\"")},
        {"persona name a number", edited("\"Tarvek\"", "7")},
        {"cloud file larger than the quota", edited("\"size\" : \"10\"", "\"size\" : \"5000\"")},
        {"cloud file number out of range", edited("\"fileId\" : \"2\"", "\"fileId\" : \"9\"")},
        {"board handle out of range", edited("\"handle\" : \"1\"", "\"handle\" : \"7\"")},
        {"score not a 32-bit integer", edited("\"score\" : 90", "\"score\" : 9999999999")},
        {"stat of another type", edited("\"wins\" : 4", "\"wins\" : \"four\"")},
        {"achievement not a bool",
         edited("\"TARVEKDORAVEV_001\" : true", "\"TARVEKDORAVEV_001\" : 1")},
        {"too many details", tooManyDetails()},
        {"a user twice on a board",
         edited("\"user\" : \"76561198000000002\"", "\"user\" : \"76561198000000001\"")},
        {"a missing section", edited("\"stats\"", "\"statz\"")},
    };
}

class SteamStoreDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(SteamStoreDamage, IsRefusedWithAReason) {
    steamstub::Store store;
    std::string error;
    EXPECT_FALSE(steamstub::storeFromJson(GetParam().text, store, error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Steam, SteamStoreDamage, testing::ValuesIn(damageCases()),
                         td::test::NameFromField());

std::vector<std::string> storeWarnings;
void collectStoreWarning(int, const char* text) {
    storeWarnings.emplace_back(text);
}

// The stand-in over a damaged store: a warning, the file kept aside, a clean
// store that works.
class SteamStoreStartUp : public testing::TestWithParam<DamageCase> {};

TEST_P(SteamStoreStartUp, StartsCleanAndKeepsTheDamagedFileAside) {
    char pattern[] = "/tmp/td-steam-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    steamstub::setStoreFolder(folder);
    // A hook installed in an earlier session stays for the next start-up.
    ASSERT_TRUE(SteamAPI_Init());
    SteamClient()->SetWarningMessageHook(&collectStoreWarning);
    SteamAPI_Shutdown();
    {
        std::ofstream out(folder + "/store.json", std::ios::binary | std::ios::trunc);
        out << GetParam().text;
    }
    storeWarnings.clear();

    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_NE(SteamUser()->GetSteamID().ConvertToUint64(), 0u);
    EXPECT_FALSE(SteamRemoteStorage()->FileExists("UserDefault.xml"));
    EXPECT_EQ(SteamUserStats()->GetLeaderboardEntryCount(1), 0);
    EXPECT_TRUE(SteamRemoteStorage()->FileWrite("achievements", "abcd", 4));
    SteamAPI_Shutdown();

    std::ifstream kept(folder + "/store.json.damaged", std::ios::binary);
    const std::string keptText((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(keptText, GetParam().text) << "the damaged file is kept as it was";
    ASSERT_FALSE(storeWarnings.empty());
    EXPECT_NE(storeWarnings[0].find("store.json"), std::string::npos) << storeWarnings[0];

    steamstub::setStoreFolder("");
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Steam, SteamStoreStartUp,
    testing::Values(DamageCase{"not JSON", "{\"version\": 1,"},
                    DamageCase{"wrong types", "{\"version\": 1, \"user\": []}"},
                    DamageCase{"binary", std::string("\x00\xff\x10garbage", 10)},
                    DamageCase{"larger than the limit",
                               "\"" + std::string(steamstub::kMaxStoreBytes, 'x') + "\""}),
    td::test::NameFromField());

// A store folder of its own, removed with the fixture.
class StoreFolder : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/td-steam-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        steamstub::setStoreFolder(folder_);
        // The hook stays for the later starts.
        ASSERT_TRUE(SteamAPI_Init());
        SteamClient()->SetWarningMessageHook(&collectWarning);
        SteamAPI_Shutdown();
    }
    void TearDown() override {
        SteamAPI_Shutdown();
        steamstub::setStoreFolder("");
        fs::remove_all(folder_);
    }
    void writeStore(const std::string& text) {
        fs::create_directories(folder_ + "/cloud");
        std::ofstream(folder_ + "/store.json", std::ios::binary | std::ios::trunc) << text;
        // The sample's cloud file, so that the start keeps it.
        std::ofstream(folder_ + "/cloud/2.bin", std::ios::binary | std::ios::trunc) << "0123456789";
    }
    // Starts the stand-in with the warnings of that start collected.
    void start() {
        warnings.clear();
        ASSERT_TRUE(SteamAPI_Init());
    }
    // Whether the sample's records are all there.
    void expectSampleKept() {
        EXPECT_EQ(SteamUser()->GetSteamID().ConvertToUint64(), 76561198000000001ull);
        bool achieved = false;
        EXPECT_TRUE(SteamUserStats()->GetAchievement("TARVEKDORAVEV_001", &achieved));
        EXPECT_TRUE(achieved);
        int32 wins = 0;
        EXPECT_TRUE(SteamUserStats()->GetStat("wins", &wins));
        EXPECT_EQ(wins, 4);
        EXPECT_EQ(SteamUserStats()->GetLeaderboardEntryCount(1), 2);
        EXPECT_TRUE(SteamRemoteStorage()->FileExists("UserDefault.xml"));
    }

    std::string folder_;
};

struct RoundTripCase {
    const char* name;
    const char* from;  // in the sample store's text
    std::string to;
    // What the game does next; the store is written once it changed.
    std::function<void()> use;
};
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class SteamStoreRoundTrip : public StoreFolder,
                            public testing::WithParamInterface<RoundTripCase> {};

// A store the stand-in accepted, used and wrote back loads again at the next
// start with every record it had, and nothing is called damaged.
TEST_P(SteamStoreRoundTrip, WhatWasAcceptedLoadsAgainAfterUse) {
    writeStore(edited(GetParam().from, GetParam().to));
    start();
    GetParam().use();
    SteamAPI_Shutdown();

    std::ifstream in(folder_ + "/store.json", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    steamstub::Store read;
    std::string error;
    EXPECT_TRUE(steamstub::storeFromJson(written, read, error)) << error << "\n" << written;

    start();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    expectSampleKept();
}

const char* kMaxU64 = "\"18446744073709551615\"";

void writeCloudFile() {
    EXPECT_TRUE(SteamRemoteStorage()->FileWrite("tarvek1_highscores_arcade", "abcd", 4));
}

INSTANTIATE_TEST_SUITE_P(
    Steam, SteamStoreRoundTrip,
    testing::Values(
        RoundTripCase{"float_stat_beyond_float_range", "\"wins\" : 4",
                      "\"big\" : { \"float\" : 1e39 }, \"wins\" : 4", writeCloudFile},
        RoundTripCase{"names_differing_only_in_invalid_utf8", "\"TARVEKDORAVEV_001\" : true",
                      "\"A\xff\" : true, \"A\xfe\" : true, \"TARVEKDORAVEV_001\" : true",
                      writeCloudFile},
        RoundTripCase{"order_counter_at_its_end", "\"nextOrder\" : \"3\"",
                      std::string("\"nextOrder\" : ") + kMaxU64,
                      [] {
                          SteamUserStats()->UploadLeaderboardScore(
                              1, k_ELeaderboardUploadScoreMethodForceUpdate, 500, nullptr, 0);
                      }},
        RoundTripCase{"file_counter_at_its_end", "\"nextFileId\" : \"3\"",
                      std::string("\"nextFileId\" : ") + kMaxU64,
                      [] {
                          EXPECT_FALSE(SteamRemoteStorage()->FileWrite("new", "abcd", 4))
                              << "no number is left for a new cloud file";
                      }},
        RoundTripCase{"board_counter_at_its_end", "\"nextBoardHandle\" : \"2\"",
                      std::string("\"nextBoardHandle\" : ") + kMaxU64,
                      [] { SteamUserStats()->FindLeaderboard("Tarvek2_Easy"); }}),
    td::test::NameFromField());

// A record the reader cannot take is left out and named; every other record
// stays, and the file as it was is kept aside.
TEST_F(StoreFolder, ABadRecordIsLeftOutAndEveryOtherKept) {
    const std::string text = edited("\"score\" : 50", "\"score\" : \"fifty\"");
    writeStore(text);
    start();
    EXPECT_EQ(SteamUser()->GetSteamID().ConvertToUint64(), 76561198000000001ull);
    bool achieved = false;
    EXPECT_TRUE(SteamUserStats()->GetAchievement("TARVEKDORAVEV_001", &achieved));
    EXPECT_TRUE(achieved);
    EXPECT_EQ(SteamUserStats()->GetLeaderboardEntryCount(1), 1) << "only the bad entry is gone";
    EXPECT_TRUE(SteamRemoteStorage()->FileExists("UserDefault.xml"));
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    EXPECT_NE(all.find("Tarvek1_Easy"), std::string::npos) << all;
    EXPECT_NE(all.find("score"), std::string::npos) << all;
    std::ifstream kept(folder_ + "/store.json.damaged", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), text);

    // The next start finds nothing wrong.
    SteamAPI_Shutdown();
    start();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(SteamUserStats()->GetLeaderboardEntryCount(1), 1);
}

// A secret file too large to be one is damaged like one of bad text: kept
// aside and replaced, so that tickets can be signed again.
TEST_F(StoreFolder, AnOversizedTicketSecretIsKeptAsideAndReplaced) {
    const std::string junk(300, 'a');
    std::ofstream(folder_ + "/ticket_secret", std::ios::binary | std::ios::trunc) << junk;
    const std::vector<uint8_t> secret = steamstub::ticketSecret(folder_);
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_EQ(steamstub::ticketSecret(folder_), secret) << "the new secret is kept";
    std::ifstream kept(folder_ + "/ticket_secret.damaged", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), junk);
}

}  // namespace
