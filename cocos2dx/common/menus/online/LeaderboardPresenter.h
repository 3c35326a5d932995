// The leaderboard screen's downloads and tables without the engine: the three
// boards of the current game downloaded around the user and then among
// friends, the seven entries kept per board, paging through the global board
// by rank range, and the rows, arrows and page text the view
// (TarvekDoravev_Leaderboard) shows. Main thread only: the store's call
// results arrive through SteamAPI_RunCallbacks.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/steam/steam_api.h"

namespace menus {

class LeaderboardPresenter {
public:
    static constexpr int kRows = 7;
    static constexpr int kDifficulties = 3;

    struct BoardTable {
        int totalCount = 0;
        int shownCount = -1;  // -1: not downloaded yet
        int firstRank = 0;
        std::array<LeaderboardEntry_t, kRows> entries{};
    };

    struct Row {
        std::string rank = "_";
        std::string player = "_";
        std::string score = "_";
        bool own = false;
    };

    struct View {
        bool loading = true;
        bool failed = false;
        // The friends view of a board on which no friend has a score.
        bool noFriends = false;
        std::array<Row, kRows> rows;
        std::string pageText = "0/0";
        bool previousArrow = false;
        bool nextArrow = false;
    };

    // `handleOf(index)`: the handle of board game x 3 + difficulty (0 when
    // the board was not found).
    LeaderboardPresenter(int game, int difficultySetting,
                         std::function<SteamLeaderboard_t(int index)> handleOf);
    ~LeaderboardPresenter();
    LeaderboardPresenter(const LeaderboardPresenter&) = delete;
    LeaderboardPresenter& operator=(const LeaderboardPresenter&) = delete;

    // Starts the three global downloads.
    void start();
    void cancelDownloads();
    // Paging of the global view; true when a download was started.
    bool previousPage();
    bool nextPage();
    // Tabs and the friends toggle; ignored while loading.
    bool selectDifficulty(int difficulty);
    bool toggleFriends();

    int difficulty() const { return difficulty_; }
    bool friendsOnly() const { return friendsOnly_; }
    bool loading() const { return loading_; }
    bool failed() const { return loadFailed_; }
    bool downloadsBound() const;
    const BoardTable& table(int group, int difficulty) const {
        return tables_[group * 3 + difficulty];
    }
    View view() const;

    void onScoresDownloaded(LeaderboardScoresDownloaded_t* result, bool ioFailure);

private:
    void requestBoard(int group, int difficulty);
    void fail();
    void finish();
    bool ranged(int rangeStart);
    SteamLeaderboard_t handle(int difficulty) const;

    int game_;
    int difficulty_;
    std::function<SteamLeaderboard_t(int)> handleOf_;
    bool loading_ = true;
    bool loadFailed_ = false;
    bool rangedMode_ = false;
    int rangeStart_ = 0;
    bool friendsOnly_ = false;
    int downloadGroup_ = 0;
    std::array<BoardTable, 2 * kDifficulties> tables_{};
    std::array<CCallResult<LeaderboardPresenter, LeaderboardScoresDownloaded_t>, kDifficulties>
        downloads_;
};

}  // namespace menus
