/*
 * Downloads and tables of the leaderboard screen. start() asks for the game's three boards around
 * the user, and each answer files up to seven entries into the table of its group and difficulty.
 * Once the three global tables are filled, the same boards are asked for among friends, and
 * loading ends when that group is filled. Paging reloads only the current global board by rank
 * range. A missing handle or interface, or a failed answer, sets the failed state and cancels
 * every pending download; nothing here ever clears it, and view() only reads the table chosen by
 * the tab and the friends toggle.
 */
#include "cocos2dx/common/menus/online/LeaderboardPresenter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace menus {

// Both inputs are clamped. The game goes to 0..2, and the difficulty setting, which counts from 1,
// goes to an index 0..2: a setting of 0 gives 0 and a setting of 3 gives 2.
LeaderboardPresenter::LeaderboardPresenter(int game, int difficultySetting,
                                           std::function<SteamLeaderboard_t(int)> handleOf)
    : game_(std::clamp(game, 0, 2)),
      difficulty_(std::clamp(difficultySetting - 1, 0, kDifficulties - 1)),
      handleOf_(std::move(handleOf)) {}

LeaderboardPresenter::~LeaderboardPresenter() {
    cancelDownloads();
}

// Boards are indexed game x 3 + difficulty, so game 1 at difficulty 2 asks handleOf for index 5.
// Without a handleOf, every board reads as not found.
SteamLeaderboard_t LeaderboardPresenter::handle(int difficulty) const {
    return handleOf_ ? handleOf_(game_ * 3 + difficulty) : 0;
}

void LeaderboardPresenter::start() {
    loading_ = true;
    downloadGroup_ = 0;
    // The loop stops once a request fails, since fail() has already cancelled the others.
    for (int d = 0; d < kDifficulties && !loadFailed_; ++d) requestBoard(0, d);
}

bool LeaderboardPresenter::downloadsBound() const {
    return std::any_of(downloads_.begin(), downloads_.end(),
                       [](const auto& download) { return download.IsActive(); });
}

void LeaderboardPresenter::requestBoard(int group, int difficulty) {
    const SteamLeaderboard_t board = handle(difficulty);
    ISteamUserStats* stats = SteamUserStats();
    // A board that was never found has no handle: asking for it could only
    // fail, so the screen fails at once.
    if (board == 0 || stats == nullptr) {
        fail();
        return;
    }
    SteamAPICall_t call = k_uAPICallInvalid;
    // A page request asks for seven ranks from rangeStart_, pulled back so the range ends on the
    // board's last entry. With 20 entries and a start of 15, the end of 21 passes the count, so
    // ranks 14 to 20 are asked for. rangeStart_ is then cleared so the board's next request is an
    // ordinary one.
    if (rangedMode_ && rangeStart_ > 0) {
        const int count = stats->GetLeaderboardEntryCount(board);
        int end = rangeStart_ + kRows - 1;
        if (count < end) {
            rangeStart_ = std::max(1, count - (kRows - 1));
            end = count;
        }
        call = stats->DownloadLeaderboardEntries(board, k_ELeaderboardDataRequestGlobal,
                                                 rangeStart_, end);
        rangeStart_ = 0;
    } else {
        // Otherwise eight entries are asked for, from three above the user to four below, globally
        // or among friends; seven of them are kept.
        call = stats->DownloadLeaderboardEntries(board,
                                                 group == 1
                                                     ? k_ELeaderboardDataRequestFriends
                                                     : k_ELeaderboardDataRequestGlobalAroundUser,
                                                 -3, 4);
    }
    downloads_[difficulty].Set(call, this, &LeaderboardPresenter::onScoresDownloaded);
}

void LeaderboardPresenter::cancelDownloads() {
    for (auto& download : downloads_) download.Cancel();
    loading_ = false;
}

void LeaderboardPresenter::fail() {
    loadFailed_ = true;
    cancelDownloads();
}

void LeaderboardPresenter::finish() {
    loading_ = false;
    rangedMode_ = false;
}

void LeaderboardPresenter::onScoresDownloaded(LeaderboardScoresDownloaded_t* result,
                                              bool ioFailure) {
    loadFailed_ = loadFailed_ || ioFailure;
    if (result == nullptr || result->m_hSteamLeaderboard == 0 || loadFailed_) {
        fail();
        return;
    }
    // The answer names its board only by handle, so its difficulty is found by comparing that
    // handle with the game's three handles.
    int d = -1;
    for (int i = 0; i < kDifficulties; ++i)
        if (handle(i) == result->m_hSteamLeaderboard) d = i;
    ISteamUserStats* stats = SteamUserStats();
    if (d < 0 || stats == nullptr) {
        fail();
        return;
    }
    const int total = stats->GetLeaderboardEntryCount(result->m_hSteamLeaderboard);
    const int count = std::max(0, result->m_cEntryCount);
    // No entries around the user: the board's first ranks. Never in the
    // friends group, whose view shows friends only.
    if (count == 0 && total >= 1 && downloadGroup_ == 0) {
        // rangedMode_ is raised for this one request only, so the range answer is filed as an
        // ordinary group-0 answer and the friends group still follows.
        rangedMode_ = true;
        rangeStart_ = 1;
        requestBoard(downloadGroup_, d);
        rangedMode_ = false;
        return;
    }
    BoardTable& table = tables_[downloadGroup_ * 3 + d];
    table.totalCount = total;
    int first = 0;
    int kept = std::min(count, kRows);
    // When more than seven come back, seven are kept around the user's own entry, with up to three
    // above it. With eight entries and the user at index 7, own - 3 = 4 is clamped to 1, keeping
    // indexes 1 to 7. Without the user, the last seven are kept.
    if (count > kRows) {
        const CSteamID self = SteamUser() != nullptr ? SteamUser()->GetSteamID() : CSteamID();
        int own = -1;
        for (int i = 0; i < count && own < 0; ++i) {
            LeaderboardEntry_t entry{};
            if (stats->GetDownloadedLeaderboardEntry(result->m_hSteamLeaderboardEntries, i, &entry,
                                                     nullptr, 0) &&
                entry.m_steamIDUser == self)
                own = i;
        }
        first = own < 0 ? count - kRows : std::clamp(own - 3, 0, count - kRows);
        kept = kRows;
    }
    // An entry the library fails to hand out is skipped, so shownCount can be lower than kept.
    int stored = 0;
    for (int i = 0; i < kept; ++i) {
        LeaderboardEntry_t entry{};
        if (stats->GetDownloadedLeaderboardEntry(result->m_hSteamLeaderboardEntries, first + i,
                                                 &entry, nullptr, 0))
            table.entries[stored++] = entry;
    }
    table.shownCount = stored;
    table.firstRank = stored > 0 ? table.entries[0].m_nGlobalRank : 0;

    const bool groupDone =
        std::all_of(tables_.begin() + downloadGroup_ * 3, tables_.begin() + downloadGroup_ * 3 + 3,
                    [](const BoardTable& t) { return t.shownCount >= 0; });
    if (!groupDone) return;
    // The friends group is asked for once, after the global group. A page answer (rangedMode_), or
    // an answer arriving when friends are already filled, ends loading instead.
    if (downloadGroup_ == 0 && !rangedMode_ && tables_[3].shownCount < 0) {
        downloadGroup_ = 1;
        for (int i = 0; i < kDifficulties && !loadFailed_; ++i) requestBoard(1, i);
        return;
    }
    finish();
}

bool LeaderboardPresenter::ranged(int rangeStart) {
    loading_ = true;
    rangedMode_ = true;
    rangeStart_ = rangeStart;
    downloadGroup_ = 0;
    requestBoard(0, difficulty_);
    return !loadFailed_;
}

bool LeaderboardPresenter::previousPage() {
    if (loading_ || loadFailed_ || friendsOnly_) return false;
    const BoardTable& table = tables_[difficulty_];
    if (table.shownCount < 1 || table.firstRank < 2) return false;
    // Steps back seven ranks, stopping at rank 1: a first rank of 10 asks for ranks 3 to 9, and a
    // first rank of 5 asks for ranks 1 to 7.
    return ranged(table.firstRank > kRows ? table.firstRank - kRows : 1);
}

bool LeaderboardPresenter::nextPage() {
    if (loading_ || loadFailed_ || friendsOnly_) return false;
    const BoardTable& table = tables_[difficulty_];
    if (table.shownCount < kRows) return false;
    // Only a full page can have a next one. It starts after the page's last rank, and requestBoard
    // may pull it back so that the page stays full.
    const int lastRank = table.entries[kRows - 1].m_nGlobalRank;
    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr || lastRank >= stats->GetLeaderboardEntryCount(handle(difficulty_)))
        return false;
    return ranged(lastRank + 1);
}

bool LeaderboardPresenter::selectDifficulty(int difficulty) {
    if (loading_ || difficulty < 0 || difficulty >= kDifficulties) return false;
    difficulty_ = difficulty;
    return true;
}

bool LeaderboardPresenter::toggleFriends() {
    if (loading_) return false;
    friendsOnly_ = !friendsOnly_;
    return true;
}

LeaderboardPresenter::View LeaderboardPresenter::view() const {
    View out;
    out.loading = loading_;
    out.failed = loadFailed_;
    if (loading_ || loadFailed_) return out;
    const BoardTable& table = tables_[(friendsOnly_ ? 3 : 0) + difficulty_];
    ISteamFriends* friends = SteamFriends();
    const std::string self = friends != nullptr ? friends->GetPersonaName() : "";
    for (int i = 0; i < std::min(table.shownCount, kRows); ++i) {
        const LeaderboardEntry_t& entry = table.entries[i];
        Row& row = out.rows[i];
        row.rank = std::to_string(entry.m_nGlobalRank) + " ";
        const char* name =
            friends != nullptr ? friends->GetFriendPersonaName(entry.m_steamIDUser) : "";
        row.player = std::string(name != nullptr ? name : "") + " ";
        row.score = std::to_string(entry.m_nScore) + " ";
        // The user's row is found by persona name, compared with the same trailing space.
        row.own = !self.empty() && row.player == self + " ";
    }
    out.noFriends = friendsOnly_ && table.shownCount == 0;
    if (table.shownCount >= 1) {
        out.previousArrow = table.firstRank > 1;
        // nextArrow shows when a rank exists past the seven shown: a first rank of 8 with 15
        // entries shows it.
        out.nextArrow = table.totalCount >= table.firstRank + kRows;
    }
    int page = 1;
    if (table.shownCount >= 1)
        page = (table.firstRank - 1) / kRows + 1 + ((table.firstRank - 1) % kRows != 0 ? 1 : 0);
    // An empty board is one page with no rows ("1/1"), never page 1 of 0.
    const int pages = std::max(1, (table.totalCount + kRows - 1) / kRows);
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", page, pages);
    out.pageText = text;
    return out;
}

}  // namespace menus
