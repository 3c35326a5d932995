// A Steam stand-in store of a test's own for the leaderboard tests: the user
// "Me" (kSelf) and 100 other players "P0".."P99" (kOther + i), boards filled
// on demand. The store lives in a temporary folder named after the test and
// is shut down and removed with the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/steam/SteamStandin.h"

namespace menus::test {

class StandInBoards {
public:
    static constexpr uint64_t kSelf = 76561190000000000ull;
    static constexpr uint64_t kOther = 76561190000001000ull;

    // Starts the store; player i is a friend where isFriend(i). Check
    // started() afterwards (gtest assertions cannot return a value).
    void start(const std::string& tag, const std::function<bool(int)>& isFriend) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("td_" + tag + "_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        steamstub::setStoreFolder(folder_.string());
        steamstub::resetFaults();
        steamstub::setCreateBoardsOnFind(true);
        ASSERT_TRUE(SteamAPI_Init());
        running_ = true;
        ASSERT_TRUE(steamstub::setUser(kSelf, "Me"));
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(steamstub::addUser(kOther + i, "P" + std::to_string(i), isFriend(i)));
        started_ = true;
    }
    bool started() const { return started_; }

    // Board "Board<d>" with `entries` ranked players, scores 100000 - rank;
    // the user at `selfRank` (0: no score). Returns its handle (0 when the
    // store did not find it).
    SteamLeaderboard_t fill(int d, int entries, int selfRank) {
        const std::string name = "Board" + std::to_string(d);
        for (int rank = 1, other = 0; rank <= entries; ++rank) {
            const uint64_t user = rank == selfRank ? kSelf : kOther + other++;
            if (!steamstub::addLeaderboardEntry(name, user, 100000 - rank)) return 0;
        }
        Finder finder;
        finder.call.Set(SteamUserStats()->FindLeaderboard(name.c_str()), &finder, &Finder::onFound);
        for (int i = 0; i < 10 && finder.handle == 0; ++i) SteamAPI_RunCallbacks();
        return finder.handle;
    }

    void stop() {
        if (running_) SteamAPI_Shutdown();
        running_ = false;
        steamstub::resetFaults();
        steamstub::setStoreFolder("");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
        folder_.clear();
    }
    ~StandInBoards() { stop(); }

private:
    struct Finder {
        SteamLeaderboard_t handle = 0;
        CCallResult<Finder, LeaderboardFindResult_t> call;
        void onFound(LeaderboardFindResult_t* result, bool) {
            handle = result->m_hSteamLeaderboard;
        }
    };

    std::filesystem::path folder_;
    bool running_ = false;
    bool started_ = false;
};

}  // namespace menus::test
