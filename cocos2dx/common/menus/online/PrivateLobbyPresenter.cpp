/*
 * Looks up a private lobby by exact upper-cased name, either to confirm a name is free before
 * creating it or to find the lobby to join. startSearch posts a name filter and a list request.
 * onLobbyList and onLobbyDataUpdated then check each listed lobby, request data for lobbies whose
 * name is not known yet and track them in pending_. conclude turns the outcome into flags. Each
 * frame, pass swaps the flags out, posts the join when a target was found and reports what to
 * show. mutex_ guards all state shared with the callbacks.
 */
#include "cocos2dx/common/menus/online/PrivateLobbyPresenter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cocos2dx/common/menus/online/OnlineText.h"
#include "cocos2dx/common/shell/TextUtils.h"

namespace menus {

using zentra::api::ZentraID;

PrivateLobbyPresenter::PrivateLobbyPresenter(OnlineLink link) : link_(std::move(link)) {
    // Computed once and upper-cased the same way as sought names, so that joinAllowed compares
    // like with like.
    defaultName_ = shell::toUpperForLanguage(defaultLobbyName(link_.userName()));
}

bool PrivateLobbyPresenter::joinAllowed(const std::string& text) const {
    return shell::toUpperForLanguage(text) != defaultName_;
}

// Returns false while a search runs. Clearing pending_, flags_ and searchDone_ keeps answers from
// an earlier search out of this one.
bool PrivateLobbyPresenter::startSearch(bool create, const std::string& text) {
    std::string sought = shell::toUpperForLanguage(cutUtf8(text, kMaxLobbyNameBytes));
    {
        std::lock_guard lock(mutex_);
        if (searching_) return false;
        searching_ = true;
        createMode_ = create;
        soughtName_ = sought;
        pending_.clear();
        flags_ = 0;
        searchDone_ = false;
    }
    link_.post(
        std::make_unique<emu::EmulatorZentraAddRequestLobbyListStringFilterCmd>("name", sought, 0));
    link_.post(std::make_unique<emu::EmulatorZentraRequestLobbyListCmd>());
    return true;
}

bool PrivateLobbyPresenter::searching() const {
    std::lock_guard lock(mutex_);
    return searching_;
}

void PrivateLobbyPresenter::reset() {
    dropCommandFailure(link_);
    std::lock_guard lock(mutex_);
    searching_ = false;
    searchDone_ = true;
    createMode_ = false;
    pending_.clear();
    flags_ = 0;
}

std::string PrivateLobbyPresenter::soughtName() const {
    std::lock_guard lock(mutex_);
    return soughtName_;
}

// Reads soughtName_, so callers hold mutex_. Full and started lobbies never match, and names are
// compared byte for byte.
bool PrivateLobbyPresenter::matches(zentra::api::IMatchmaking& matchmaking, ZentraID lobby) const {
    if (matchmaking.GetNumLobbyMembers(lobby) >= kLobbyMembers) return false;
    const char* name = matchmaking.GetLobbyData(lobby, "name");
    if (name == nullptr || soughtName_ != name) return false;
    return !lobbyStarted(matchmaking.GetLobbyData(lobby, "start"));
}

// Called with mutex_ held. A match of 0 means none was found. In create mode any match means the
// name is taken.
void PrivateLobbyPresenter::conclude(zentra::api::IMatchmaking* matchmaking, uint64_t match) {
    searchDone_ = true;
    pending_.clear();
    if (match == 0) {
        flags_ |= createMode_ ? kNameFree : kNameNotFound;
        return;
    }
    if (createMode_) {
        flags_ |= kNameTaken;
        return;
    }
    int game = 0;
    // The game picks the board to boot: a value out of range fails the join.
    if (matchmaking == nullptr ||
        !readLobbyNumber(matchmaking->GetLobbyData(ZentraID(match), "game"), 0, kLobbyGameCount - 1,
                         game)) {
        // Assignment replaces any bits still waiting, rather than adding to them.
        flags_ = kPrivateJoinFailed;
        return;
    }
    foundGame_ = game;
    foundLobbyId_ = match;
    flags_ |= kJoinTargetFound;
}

void PrivateLobbyPresenter::signInEnded(const OnlineFailure& failure) {
    std::lock_guard lock(mutex_);
    signInFailure_ = failure;
    searchDone_ = true;
    pending_.clear();
    flags_ = kSignInEnded;
}

// searchDone_ drops lists that arrive after a conclusion or a reset. Lobbies with a known name are
// decided at once. Unnamed ones get a data request and join pending_, and the first match
// concludes the search.
void PrivateLobbyPresenter::onLobbyList(uint32_t lobbyCount, bool ioFailure) {
    zentra::api::IMatchmaking* matchmaking = link_.matchmaking ? link_.matchmaking() : nullptr;
    std::lock_guard lock(mutex_);
    if (searchDone_) return;
    pending_.clear();
    // A list that failed says nothing about the name: not "not found".
    if (ioFailure) {
        searchDone_ = true;
        flags_ |= kSearchFailed;
        return;
    }
    if (matchmaking != nullptr) {
        for (uint32_t i = 0; i < std::min(lobbyCount, kMaxListedLobbies); ++i) {
            const ZentraID lobby = matchmaking->GetLobbyByIndex(i);
            if (matchmaking->GetNumLobbyMembers(lobby) >= kLobbyMembers) continue;
            const char* name = matchmaking->GetLobbyData(lobby, "name");
            if (name != nullptr && name[0] != '\0') {
                if (matches(*matchmaking, lobby)) {
                    conclude(matchmaking, lobby.ToUint64());
                    return;
                }
                continue;
            }
            pending_.insert(lobby.ToUint64());
            matchmaking->RequestLobbyData(lobby);
        }
    }
    // Nothing is left pending and nothing matched, so the name is free or not found.
    if (pending_.empty()) conclude(matchmaking, 0);
}

void PrivateLobbyPresenter::onLobbyDataUpdated(ZentraID lobby, ZentraID) {
    zentra::api::IMatchmaking* matchmaking = link_.matchmaking ? link_.matchmaking() : nullptr;
    std::lock_guard lock(mutex_);
    // Answers for lobbies this search did not ask about do not count.
    if (searchDone_ || pending_.erase(lobby.ToUint64()) == 0) return;
    if (matchmaking != nullptr && matches(*matchmaking, lobby)) {
        conclude(matchmaking, lobby.ToUint64());
        return;
    }
    // The last pending answer, with no match, concludes the search.
    if (pending_.empty()) conclude(matchmaking, 0);
}

void PrivateLobbyPresenter::onLobbyEntered(ZentraID lobby, zentra::api::LobbyEnterResult result) {
    if (result != zentra::api::LOBBY_ENTER_RESULT_SUCCESS) {
        std::lock_guard lock(mutex_);
        flags_ = kPrivateJoinFailed;
        return;
    }
    if (zentra::api::IMatchmaking* m = link_.matchmaking ? link_.matchmaking() : nullptr)
        m->SetLobbyMemberData(lobby, "playerName", link_.userName().c_str());
    // The delegate is cleared on the link after the player name is written.
    if (link_.setDelegate) link_.setDelegate(nullptr);
    std::lock_guard lock(mutex_);
    flags_ |= kPrivateLobbyEntered;
}

// All flags are taken under one lock, so bits set during the pass wait for the next frame.
// selectGame runs before the join is posted, and only when the found game differs from
// currentGame.
PrivateLobbyPresenter::FramePass PrivateLobbyPresenter::pass(
    int currentGame, const std::function<void(int)>& selectGame) {
    FramePass out;
    uint32_t flags = 0;
    uint64_t lobby = 0;
    OnlineFailure ended;
    {
        std::lock_guard lock(mutex_);
        flags = std::exchange(flags_, 0);
        lobby = foundLobbyId_;
        if ((flags & kJoinTargetFound) && foundGame_ != currentGame)
            out.switchedToGame = foundGame_;
        // Only end states stop searching_. kNameFree and kJoinTargetFound leave it set while the
        // create or join carries on.
        if (flags &
            (kNameTaken | kNameNotFound | kPrivateJoinFailed | kSearchFailed | kSignInEnded))
            searching_ = false;
        if (flags & kSignInEnded) ended = signInFailure_;
    }
    if (flags & kJoinTargetFound) {
        if (out.switchedToGame >= 0 && selectGame) selectGame(out.switchedToGame);
        link_.post(std::make_unique<emu::EmulatorZentraJoinLobbyCmd>(lobby));
        out.joinPosted = true;
    }
    // Later lines overwrite messageKey, so a join failure outranks "not found". Any failure below
    // outranks both.
    if (flags & kNameTaken) out.messageKey = "lobby_already_exists";
    if (flags & kNameNotFound) out.messageKey = "lobby_not_found";
    if (flags & kPrivateLobbyEntered) out.entered = true;
    if (flags & kPrivateJoinFailed) out.messageKey = "lobby_error_join";
    if (flags & kNameFree) out.nameFree = true;
    // What failed: the list, the sign-in, or a command the library refused
    // (a search or join that was posted never answers then).
    OnlineFailure failure;
    if (flags & kSearchFailed) failure.key = "lobby_list_failed";
    if (flags & kSignInEnded) failure = ended;
    OnlineFailure refused;
    // A refused command gets no answer, so the search is ended here.
    if (takeCommandFailure(link_, refused)) {
        if (failure.key == nullptr) failure = refused;
        if (failure.detail.empty()) failure.detail = refused.detail;
        std::lock_guard lock(mutex_);
        searching_ = false;
        searchDone_ = true;
        pending_.clear();
    }
    if (failure.key != nullptr) {
        out.messageKey = failure.key;
        out.reasonKey = failure.reasonKey;
        out.detail = failure.detail;
    }
    return out;
}

}  // namespace menus
