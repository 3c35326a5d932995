/*
 * Keeps the lobby list between two threads. The emulator thread's list answers, data updates and
 * join results fill rows_ and set flag bits under mutex_. The main thread collects those bits with
 * takeFlags, turns them into a failure with takeFailure and draws page(). Each list answer
 * rebuilds rows_ from scratch and returns to the first page, while data updates replace or append
 * single rows. join copies the selected row, switches the game if needed and posts the join;
 * joining_ then blocks another join until a failure is taken or joinFailed is called.
 */
#include "cocos2dx/common/menus/online/LobbyBrowserPresenter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cocos2dx/common/menus/online/OnlineText.h"

namespace menus {

using zentra::api::ZentraID;

LobbyBrowserPresenter::LobbyBrowserPresenter(OnlineLink link) : link_(std::move(link)) {}

void LobbyBrowserPresenter::enter() {
    dropCommandFailure(link_);
}

void LobbyBrowserPresenter::requestList() {
    // The filters are posted ahead of the request they narrow: free slots, plus the start and
    // private data.
    link_.post(std::make_unique<emu::ZentraAddRequestLobbyListFilterSlotsAvailableCmd>(1));
    link_.post(
        std::make_unique<emu::EmulatorZentraAddRequestLobbyListStringFilterCmd>("start", "0", 0));
    link_.post(
        std::make_unique<emu::EmulatorZentraAddRequestLobbyListStringFilterCmd>("private", "0", 0));
    link_.post(std::make_unique<emu::EmulatorZentraRequestLobbyListCmd>());
}

uint32_t LobbyBrowserPresenter::takeFlags() {
    std::lock_guard lock(mutex_);
    return std::exchange(flags_, 0);
}

bool LobbyBrowserPresenter::takeFailure(uint32_t flags, OnlineFailure& out) {
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        // This order decides which failure wins when several are pending: a failed join, then an
        // ended sign-in, then a failed list, then any refused command.
        if (flags & kLobbyJoinFailed) {
            out = OnlineFailure{enterFailureKey(joinResult_), nullptr, {}};
            failed = true;
        } else if (flags & kSignInEnded) {
            out = signInFailure_;
            failed = true;
        }
    }
    if (!failed && (flags & kListFailed)) {
        out = OnlineFailure{"lobby_list_failed", nullptr, {}};
        // The command's own error, when the list failed at the call.
        OnlineFailure refused;
        // Taking the pending refusal here also keeps it from being shown again on the next call.
        if (takeCommandFailure(link_, refused)) out.detail = refused.detail;
        failed = true;
    }
    if (!failed) failed = takeCommandFailure(link_, out);
    // Whatever failed, a join that was posted is over: the list is usable
    // again once the message is read.
    if (failed) joining_ = false;
    return failed;
}

void LobbyBrowserPresenter::signInEnded(const OnlineFailure& failure) {
    std::lock_guard lock(mutex_);
    signInFailure_ = failure;
    flags_ |= kSignInEnded;
}

void LobbyBrowserPresenter::onLobbyList(uint32_t lobbyCount, bool ioFailure) {
    // The interface is fetched before the lock is taken. When it is missing, the list is still
    // emptied and flagged.
    zentra::api::IMatchmaking* matchmaking = link_.matchmaking ? link_.matchmaking() : nullptr;
    std::lock_guard lock(mutex_);
    rows_.clear();
    if (matchmaking != nullptr) {
        for (uint32_t i = 0; i < std::min(lobbyCount, kMaxListedLobbies); ++i) {
            const ZentraID lobby = matchmaking->GetLobbyByIndex(i);
            // Full lobbies, and lobbies whose start data reads as started, are left out.
            if (matchmaking->GetNumLobbyMembers(lobby) >= kLobbyMembers) continue;
            LobbyRecord record;
            if (readLobbyRecord(*matchmaking, lobby.ToUint64(), record)) {
                if (!lobbyStarted(matchmaking->GetLobbyData(lobby, "start")))
                    rows_.push_back(std::move(record));
            } else {
                const char* name = matchmaking->GetLobbyData(lobby, "name");
                // Only a lobby whose data is not known yet is asked for; one
                // with bad data stays hidden.
                if (name == nullptr || name[0] == '\0') matchmaking->RequestLobbyData(lobby);
            }
        }
    }
    // kRowsChanged is set even for an empty or failed answer, so the view always redraws.
    flags_ |= kRowsChanged;
    // A failed list shows no rows and says so.
    if (ioFailure) flags_ |= kListFailed;
    pageOffset_ = 0;
}

void LobbyBrowserPresenter::onLobbyDataUpdated(ZentraID lobby, ZentraID) {
    zentra::api::IMatchmaking* matchmaking = link_.matchmaking ? link_.matchmaking() : nullptr;
    if (matchmaking == nullptr) return;
    std::lock_guard lock(mutex_);
    // An update redraws only when its row is on the page shown: with pageOffset_ 7, that means
    // rows 7 to 13.
    const auto onPage = [this](std::size_t index) {
        return index >= pageOffset_ && index < pageOffset_ + kRowsPerPage;
    };
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&](const LobbyRecord& row) { return row.lobbyId == lobby.ToUint64(); });
    LobbyRecord record;
    const bool read = readLobbyRecord(*matchmaking, lobby.ToUint64(), record);
    if (it != rows_.end()) {
        // An update that does not read keeps the row's earlier data.
        if (!read) return;
        *it = std::move(record);
        if (onPage(static_cast<std::size_t>(it - rows_.begin()))) flags_ |= kRowsChanged;
        return;
    }
    // A lobby first seen here, such as one whose data onLobbyList requested, is appended only
    // while the list is below its cap.
    if (!read || rows_.size() >= kMaxListedLobbies) return;
    rows_.push_back(std::move(record));
    if (onPage(rows_.size() - 1)) flags_ |= kRowsChanged;
}

void LobbyBrowserPresenter::onLobbyEntered(ZentraID lobby, zentra::api::LobbyEnterResult result) {
    if (result == zentra::api::LOBBY_ENTER_RESULT_SUCCESS) {
        // On success, the user's name is set as member data before the result is published under
        // the lock.
        if (zentra::api::IMatchmaking* m = link_.matchmaking ? link_.matchmaking() : nullptr)
            m->SetLobbyMemberData(lobby, "playerName", link_.userName().c_str());
    }
    std::lock_guard lock(mutex_);
    joinResult_ = result;
    flags_ |= result == zentra::api::LOBBY_ENTER_RESULT_SUCCESS ? kLobbyJoined : kLobbyJoinFailed;
}

LobbyBrowserPresenter::Page LobbyBrowserPresenter::page() const {
    std::lock_guard lock(mutex_);
    Page out;
    for (std::size_t i = pageOffset_; i < rows_.size() && out.rows.size() < kRowsPerPage; ++i)
        out.rows.push_back(rows_[i]);
    // Pages round up, and an empty list counts as one page: 15 rows at offset 14 give 3/3, with
    // only the previous arrow shown.
    const std::size_t pages = rows_.empty() ? 1 : (rows_.size() + kRowsPerPage - 1) / kRowsPerPage;
    char text[32];
    std::snprintf(text, sizeof text, "%u/%zu", pageOffset_ / kRowsPerPage + 1, pages);
    out.pageText = text;
    out.nextArrow = pageOffset_ + kRowsPerPage < rows_.size();
    out.previousArrow = pageOffset_ > 0;
    return out;
}

unsigned LobbyBrowserPresenter::pageOffset() const {
    std::lock_guard lock(mutex_);
    return pageOffset_;
}

bool LobbyBrowserPresenter::previousPage() {
    std::lock_guard lock(mutex_);
    const unsigned before = pageOffset_;
    pageOffset_ = pageOffset_ >= kRowsPerPage ? pageOffset_ - kRowsPerPage : 0;
    return pageOffset_ != before;
}

bool LobbyBrowserPresenter::nextPage() {
    std::lock_guard lock(mutex_);
    // Moves on only when rows lie past this page: 14 rows at offset 7 stay on page 2.
    if (pageOffset_ + kRowsPerPage >= rows_.size()) return false;
    pageOffset_ += kRowsPerPage;
    return true;
}

LobbyBrowserPresenter::Join LobbyBrowserPresenter::join(
    int currentGame, const std::function<void(int)>& selectGame) {
    Join out;
    // selectedRow_ counts within the page shown, so the offset is added to it. An index past the
    // list, as after a shorter answer, does nothing.
    if (selectedRow_ < 0 || joining_) return out;
    LobbyRecord record;
    {
        std::lock_guard lock(mutex_);
        const std::size_t index = pageOffset_ + static_cast<std::size_t>(selectedRow_);
        if (index >= rows_.size()) return out;
        record = rows_[index];
    }
    // The game switch waits for the emulator thread: never under the mutex,
    // which that thread takes for the list answers.
    if (record.game != currentGame) {
        out.switchedToGame = record.game;
        if (selectGame) selectGame(record.game);
    }
    link_.post(std::make_unique<emu::EmulatorZentraJoinLobbyCmd>(record.lobbyId));
    out.posted = true;
    selectedRow_ = -1;
    joining_ = true;
    return out;
}

}  // namespace menus
