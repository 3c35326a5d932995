// The leaderboard screen's downloads over the store stand-in: the user's
// rank in the middle of a 100-entry board, the first ranks for a user
// without a score, paging by rank range, the friends view, failures, and
// leaving while downloads run.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cocos2dx/common/menus/online/LeaderboardPresenter.h"
#include "platform/steam/SteamStandin.h"
#include "tests/cocos2dx/menus/online/StandInBoards.h"

namespace menus {
namespace {

constexpr uint64_t kSelf = test::StandInBoards::kSelf;
constexpr uint64_t kOther = test::StandInBoards::kOther;

class LeaderboardTest : public ::testing::Test {
protected:
    // The predicate marks players 10 to 29 as friends, which the friends test depends on.
    void SetUp() override {
        boards_.start("leaderboard", [](int i) { return i >= 10 && i < 30; });
        ASSERT_TRUE(boards_.started());
    }
    void TearDown() override {
        screen_.reset();
        boards_.stop();
    }

    // Board `d` of game 0 with `entries` ranked players; the user at `selfRank`
    // (0: no score).
    void fillBoard(int d, int entries, int selfRank) {
        handles_[d] = boards_.fill(d, entries, selfRank);
        ASSERT_NE(handles_[d], 0u);
    }
    void open(int difficultySetting = 2) {
        screen_ = std::make_unique<LeaderboardPresenter>(0, difficultySetting, [this](int index) {
            // Indices outside 0 to 2 get the zero handle, the same value the failure test stores
            // in handles_[2] to make a board unusable.
            return index >= 0 && index < 3 ? handles_[index] : SteamLeaderboard_t{0};
        });
        screen_->start();
        pump();
    }
    void pump() {
        // Runs callbacks only while the presenter reports loading, and at most 20 rounds, so a
        // download that never completes fails the test's checks instead of hanging it.
        for (int i = 0; i < 20 && screen_->loading(); ++i) SteamAPI_RunCallbacks();
    }
    std::vector<std::string> ranks() const {
        std::vector<std::string> out;
        for (const auto& row : screen_->view().rows) out.push_back(row.rank);
        return out;
    }
    // Seven consecutive ranks, each with the trailing space the rows use, e.g. rankRange(47) gives
    // "47 " to "53 ".
    static std::vector<std::string> rankRange(int first) {
        std::vector<std::string> out;
        for (int r = first; r < first + 7; ++r) out.push_back(std::to_string(r) + " ");
        return out;
    }

    test::StandInBoards boards_;
    // Zero until fillBoard sets them, so an unfilled board reads as having no handle.
    SteamLeaderboard_t handles_[3] = {};
    std::unique_ptr<LeaderboardPresenter> screen_;
};

TEST_F(LeaderboardTest, RankFiftyShowsItsNeighboursAndPagesBySeven) {
    fillBoard(0, 10, 0);
    fillBoard(1, 100, 50);
    fillBoard(2, 100, 0);
    open(2);
    ASSERT_FALSE(screen_->loading());
    ASSERT_FALSE(screen_->failed());
    // With setting 2 the screen shows difficulty 1, the board where the user holds rank 50.
    EXPECT_EQ(screen_->difficulty(), 1);
    LeaderboardPresenter::View view = screen_->view();
    // Rank 50 sits in the fourth row, with three neighbours on each side: 47 to 53.
    EXPECT_EQ(ranks(), rankRange(47));
    // 15 is 100 entries in pages of seven, rounded up; 8 is the page 50 to 56 that holds the user,
    // though the rows are centred on rank 50.
    EXPECT_EQ(view.pageText, "8/15");
    EXPECT_TRUE(view.rows[3].own);
    EXPECT_EQ(view.rows[3].player, "Me ");
    EXPECT_FALSE(view.rows[2].own);
    EXPECT_TRUE(view.previousArrow);
    EXPECT_TRUE(view.nextArrow);

    // Each step moves the range by seven: 47 to 54, back to 47, then 40.
    ASSERT_TRUE(screen_->nextPage());
    pump();
    EXPECT_EQ(ranks(), rankRange(54));
    ASSERT_TRUE(screen_->previousPage());
    pump();
    EXPECT_EQ(ranks(), rankRange(47));
    ASSERT_TRUE(screen_->previousPage());
    pump();
    EXPECT_EQ(ranks(), rankRange(40));

    // A user without a score sees the first ranks.
    ASSERT_TRUE(screen_->selectDifficulty(2));
    // Board 2 has no score for the user, so the view starts at rank 1.
    EXPECT_EQ(ranks(), rankRange(1));
    EXPECT_EQ(screen_->view().pageText, "1/15");
    EXPECT_FALSE(screen_->view().previousArrow);
}

TEST_F(LeaderboardTest, NearTheEndTheRangeMovesBackToSevenRanks) {
    fillBoard(0, 10, 0);
    fillBoard(1, 100, 95);
    fillBoard(2, 10, 0);
    open(2);
    // Rank 95 centred gives 92 to 98.
    EXPECT_EQ(ranks(), rankRange(92));
    ASSERT_TRUE(screen_->nextPage());
    pump();
    EXPECT_EQ(ranks(), rankRange(94)) << "99 to 105 moved back to end at 100";
    // Once the range ends at the board's last rank, there is no next page.
    EXPECT_FALSE(screen_->view().nextArrow);
    EXPECT_FALSE(screen_->nextPage());
}

TEST_F(LeaderboardTest, FriendsViewShowsOnlyFriendsAndDoesNotPage) {
    fillBoard(0, 100, 50);
    fillBoard(1, 5, 0);
    fillBoard(2, 100, 0);
    open(1);
    ASSERT_TRUE(screen_->toggleFriends());
    // Friends are the players 10 to 29 (ranks 11 to 30 on board 0) and the
    // user at 50: seven kept, ending with the user.
    std::vector<std::string> expected;
    for (int rank = 25; rank <= 30; ++rank) expected.push_back(std::to_string(rank) + " ");
    expected.push_back("50 ");
    EXPECT_EQ(ranks(), expected);
    EXPECT_FALSE(screen_->nextPage());
    EXPECT_FALSE(screen_->previousPage());

    // No friend on board 1: the view says so and shows no global ranks.
    ASSERT_TRUE(screen_->selectDifficulty(1));
    const LeaderboardPresenter::View empty = screen_->view();
    EXPECT_TRUE(empty.noFriends);
    // Rows without an entry show "_".
    for (const auto& row : empty.rows) EXPECT_EQ(row.rank, "_");
    // Toggling back must not leave the no-friends state in place.
    EXPECT_FALSE(screen_->toggleFriends() && screen_->view().noFriends);
    // Board 1 has only five entries, so the last two rows stay empty.
    EXPECT_EQ(ranks(), (std::vector<std::string>{"1 ", "2 ", "3 ", "4 ", "5 ", "_", "_"}))
        << "the global view still falls back to the board's first ranks";
}

TEST_F(LeaderboardTest, EmptyBoardIsOnePageWithoutRows) {
    fillBoard(0, 10, 0);
    fillBoard(1, 0, 0);
    fillBoard(2, 10, 0);
    open(2);
    ASSERT_FALSE(screen_->loading());
    const LeaderboardPresenter::View view = screen_->view();
    EXPECT_EQ(view.pageText, "1/1") << "never page 1 of 0";
    for (const auto& row : view.rows) EXPECT_EQ(row.rank, "_");
    EXPECT_FALSE(view.previousArrow);
    EXPECT_FALSE(view.nextArrow);
    EXPECT_FALSE(screen_->nextPage());
}

TEST_F(LeaderboardTest, FailuresShowTheFailureBox) {
    fillBoard(0, 10, 0);
    fillBoard(1, 10, 0);
    fillBoard(2, 10, 0);
    {
        // Call results report an I/O failure until resetFaults, which runs inside this scope so
        // the later open is not affected.
        steamstub::Faults faults;
        faults.callResultIoFailure = true;
        steamstub::setFaults(faults);
        open();
        const LeaderboardPresenter::View view = screen_->view();
        EXPECT_TRUE(view.failed);
        EXPECT_FALSE(view.loading);
        EXPECT_FALSE(screen_->downloadsBound());
        // After a failure, picking another board must not produce real ranks.
        EXPECT_FALSE(screen_->selectDifficulty(0) && screen_->view().rows[0].rank != "_");
        steamstub::resetFaults();
    }
    // A board without a handle fails before anything is asked.
    handles_[2] = 0;
    open();
    EXPECT_TRUE(screen_->failed());
    EXPECT_FALSE(screen_->downloadsBound());
}

TEST_F(LeaderboardTest, LeavingDuringDownloadsRunsNoHandler) {
    fillBoard(0, 10, 0);
    fillBoard(1, 10, 0);
    fillBoard(2, 10, 0);
    screen_ =
        std::make_unique<LeaderboardPresenter>(0, 2, [this](int index) { return handles_[index]; });
    screen_->start();
    ASSERT_TRUE(screen_->downloadsBound());
    // Cancelling unbinds the pending results, so callbacks run afterwards leave every table
    // unshown (shownCount -1).
    screen_->cancelDownloads();
    for (int i = 0; i < 5; ++i) SteamAPI_RunCallbacks();
    for (int d = 0; d < 3; ++d) EXPECT_EQ(screen_->table(0, d).shownCount, -1) << d;
    // The screen destroyed with downloads bound: their results find nothing.
    screen_->start();
    screen_.reset();
    for (int i = 0; i < 5; ++i) SteamAPI_RunCallbacks();
}

}  // namespace
}  // namespace menus
