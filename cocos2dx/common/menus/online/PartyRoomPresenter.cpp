/*
 * Runs the party room across two threads. On the main thread, begin either adopts the lobby the
 * link already holds (guest) or posts a create command (host). The matchmaking callbacks record
 * news as bits in flags_ and refresh the member snapshot, all under mutex_. Each frame on the main
 * thread, pass takes those bits, posts follow-up commands and returns what the view must do.
 * startOnlineGame and leave post the start and leave commands; lobbyId_ going to 0 marks a lobby
 * this screen has already let go.
 */
#include "cocos2dx/common/menus/online/PartyRoomPresenter.h"

#include <algorithm>
#include <utility>

#include "cocos2dx/common/menus/online/OnlineText.h"
#include "cocos2dx/common/shell/TextUtils.h"

namespace menus {

using zentra::api::ZentraID;

PartyRoomPresenter::PartyRoomPresenter(OnlineLink link, PartyLobbySettings settings)
    : link_(std::move(link)), settings_(std::move(settings)) {}

// startRequested_ is reset so that a later startOnlineGame posts the session start again.
bool PartyRoomPresenter::begin() {
    ownId_ = link_.ownId();
    startRequested_ = false;
    // What failed before this screen is not its failure.
    dropCommandFailure(link_);
    // Guest path: requests a data update so that updateLobbyData fills the snapshot. It returns
    // false, and hostRole_ is left as it was.
    if (uint64_t current = link_.currentLobby(); current != 0) {
        {
            std::lock_guard lock(mutex_);
            lobbyId_ = current;
        }
        post(std::make_unique<emu::EmulatorZentraUpdateLobbyDataCmd>());
        return false;
    }
    // No second create is posted while the manager reports one pending, but the screen still takes
    // the host role. The first argument is 1 with inviteFriend and 2 otherwise.
    if (link_.manager == nullptr || !link_.manager->createPending.load())
        post(std::make_unique<emu::EmulatorZentraCreateLobbyCmd>(settings_.inviteFriend ? 1 : 2,
                                                                 static_cast<int>(kLobbyMembers)));
    hostRole_ = true;
    return true;
}

uint64_t PartyRoomPresenter::lobbyId() const {
    std::lock_guard lock(mutex_);
    return lobbyId_;
}

void PartyRoomPresenter::setFlag(uint32_t bit) {
    std::lock_guard lock(mutex_);
    flags_ |= bit;
}

// Reads and clears the bit under one lock, so a bit the callbacks set in between is never lost.
bool PartyRoomPresenter::takeFlag(uint32_t bit) {
    std::lock_guard lock(mutex_);
    bool set = (flags_ & bit) != 0;
    flags_ &= ~bit;
    return set;
}

void PartyRoomPresenter::signInEnded(const OnlineFailure& failure) {
    std::lock_guard lock(mutex_);
    signInFailure_ = failure;
    flags_ |= kSignInEnded;
}

// The name is not written here. pass writes it on the main thread after it sees kLobbyCreated.
// mode is "0" for arcade. difficulty is stored minus one, so difficulty 1 becomes "0".
void PartyRoomPresenter::onLobbyCreated(ZentraID lobby, zentra::api::LobbyCreateResult result) {
    if (result != zentra::api::LOBBY_CREATE_RESULT_SUCCESS) {
        setFlag(kCreateFailed);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        lobbyId_ = lobby.ToUint64();
    }
    link_.setCurrentLobby(lobby.ToUint64());
    zentra::api::IMatchmaking* matchmaking = link_.matchmaking ? link_.matchmaking() : nullptr;
    if (matchmaking != nullptr) {
        const std::pair<const char*, std::string> data[] = {
            {"start", "0"},
            {"game", std::to_string(settings_.game)},
            {"mode", settings_.arcade ? "0" : "1"},
            {"private", settings_.privateLobby ? "1" : "0"},
            {"stage", std::to_string(settings_.stage)},
            {"difficulty", std::to_string(settings_.difficulty - 1)},
        };
        for (const auto& [key, value] : data) matchmaking->SetLobbyData(lobby, key, value.c_str());
    }
    setFlag(kLobbyCreated);
}

void PartyRoomPresenter::onLobbyEntered(ZentraID lobby, zentra::api::LobbyEnterResult result) {
    switch (result) {
        // Success raises no flag. The snapshot arrives through later data, member and
        // updateLobbyData calls.
        case zentra::api::LOBBY_ENTER_RESULT_SUCCESS: {
            {
                std::lock_guard lock(mutex_);
                lobbyId_ = lobby.ToUint64();
            }
            if (zentra::api::IMatchmaking* m = link_.matchmaking ? link_.matchmaking() : nullptr)
                m->SetLobbyMemberData(lobby, "playerName", link_.userName().c_str());
            link_.setCurrentLobby(lobby.ToUint64());
            return;
        }
        case zentra::api::LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST:
            setFlag(kLobbyNotFound);
            return;
        case zentra::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL:
            setFlag(kLobbyFull);
            return;
        default:
            setFlag(kJoinFailed);
            return;
    }
}

void PartyRoomPresenter::onLobbyDataUpdated(ZentraID lobby, ZentraID) {
    // Ignores updates when no lobby is held (lobbyId() is 0) and updates for other lobbies. A
    // "start" value beginning with '1' raises kStartSeen for the guest.
    if (lobby.ToUint64() == 0 || lobby.ToUint64() != lobbyId()) return;
    updateLobbyData();
    zentra::api::IMatchmaking* matchmaking = link_.matchmaking ? link_.matchmaking() : nullptr;
    if (matchmaking != nullptr && lobbyStarted(matchmaking->GetLobbyData(lobby, "start")))
        setFlag(kStartSeen);
}

void PartyRoomPresenter::onLobbyMemberStateChanged(ZentraID, ZentraID,
                                                   zentra::api::LobbyMemberStateChange) {
    updateLobbyData();
}

void PartyRoomPresenter::onLobbyOwnerChanged(ZentraID lobby, ZentraID newOwner) {
    // Only the member that became the owner takes the host's part.
    if (lobby.ToUint64() == lobbyId() && newOwner.ToUint64() == ownId_ && ownId_ != 0)
        setFlag(kOwnerBecameSelf);
    updateLobbyData();
}

void PartyRoomPresenter::onLobbyLeft(ZentraID lobby) {
    // A leave this screen asked for has cleared the lobby shown already.
    std::lock_guard lock(mutex_);
    if (lobbyId_ != 0 && lobby.ToUint64() == lobbyId_) flags_ |= kLobbyLost;
}

// Nothing happens without matchmaking or a held lobby. The name is replaced only when non-empty.
// kSnapshotChanged is set on every call, even when nothing differs.
void PartyRoomPresenter::updateLobbyData() {
    zentra::api::IMatchmaking* matchmaking = link_.matchmaking ? link_.matchmaking() : nullptr;
    if (matchmaking == nullptr) return;
    std::lock_guard lock(mutex_);
    if (lobbyId_ == 0) return;
    const ZentraID lobby(lobbyId_);
    const char* name = matchmaking->GetLobbyData(lobby, "name");
    if (name != nullptr && name[0] != '\0') {
        lobbyName_ = cutUtf8(name, kMaxLobbyNameBytes);
        flags_ |= kNameChanged;
    }
    const uint32_t count = matchmaking->GetNumLobbyMembers(lobby);
    ownerId_ = matchmaking->GetLobbyOwner(lobby).ToUint64();
    // At most kMaxMembersRead members are read.
    for (uint32_t i = 0; i < std::min(count, kMaxMembersRead); ++i) {
        const ZentraID member = matchmaking->GetLobbyMemberByIndex(lobby, i);
        const char* text = matchmaking->GetLobbyMemberData(lobby, member, "playerName");
        std::string playerName = cutUtf8(text != nullptr ? text : "", kMaxLobbyNameBytes);
        if (member.ToUint64() != ownId_) remoteId_ = member.ToUint64();
        // Slot 0 always holds the owner's name and slot 1 any other member's. Example: owner A and
        // self B give A in slot 0, B in slot 1, and remoteId_ = A.
        playerNames_[member.ToUint64() == ownerId_ ? 0 : 1] = std::move(playerName);
    }
    flags_ |= kSnapshotChanged;
    memberCount_ = static_cast<int>(std::min(count, kMaxMembersRead));
}

std::string PartyRoomPresenter::hostLobbyName() const {
    std::string text = settings_.lobbyName;
    if (text.empty()) text = defaultLobbyName(link_.userName());
    // The name is cut to 255 bytes and then upper-cased.
    return shell::toUpperForLanguage(cutUtf8(text, kMaxLobbyNameBytes));
}

void PartyRoomPresenter::writeLobbyName() {
    post(std::make_unique<emu::EmulatorZentraSetLobbyDataCmd>(lobbyId(), "name", hostLobbyName()));
    // Also set when a guest becomes owner, so that players() then shows it the start button.
    hostRole_ = true;
}

// Name writes come first, then failures in table order. A later failure overwrites the message
// fields, so a sign-in end or a refused command wins over a lobby flag raised in the same frame.
PartyRoomPresenter::FramePass PartyRoomPresenter::pass() {
    FramePass out;
    if (takeFlag(kLobbyCreated)) {
        writeLobbyName();
        out.nameWritten = true;
    }
    if (takeFlag(kOwnerBecameSelf)) {
        writeLobbyName();
        out.nameWritten = true;
    }
    static constexpr std::pair<uint32_t, const char*> kFailures[] = {
        {kJoinFailed, "lobby_error_join"},     {kCreateFailed, "lobby_error_create"},
        {kLobbyFull, "lobby_full_party"},      {kLobbyNotFound, "lobby_not_found"},
        {kLobbyLost, "lobby_connection_lost"},
    };
    // Any failure leaves the lobby held and says what failed: the lobby's
    // own answers, a refused or lost sign-in, a command the library refused.
    const auto fail = [&](const OnlineFailure& failure) {
        bool leaveLobby = false;
        {
            std::lock_guard lock(mutex_);
            // lobbyId_ is cleared before the leave is posted. The resulting onLobbyLeft then
            // raises no kLobbyLost, and a second failure in the same pass posts no second leave.
            leaveLobby = lobbyId_ != 0;
            lobbyId_ = 0;
        }
        if (leaveLobby) post(std::make_unique<emu::EmulatorZentraLeaveCurrentLobbyCmd>());
        out.messageKey = failure.key;
        out.reasonKey = failure.reasonKey;
        out.detail = failure.detail;
    };
    for (const auto& [bit, key] : kFailures) {
        // Lobby-flag failures carry no reason key and no detail.
        if (takeFlag(bit)) fail(OnlineFailure{key, nullptr, {}});
    }
    OnlineFailure ended;
    {
        std::lock_guard lock(mutex_);
        // The bit and the failure are read and cleared under one lock, so they always match.
        if (flags_ & kSignInEnded) ended = signInFailure_;
        flags_ &= ~kSignInEnded;
    }
    if (ended.key != nullptr) fail(ended);
    OnlineFailure refused;
    if (takeCommandFailure(link_, refused)) fail(refused);
    out.playersChanged = takeFlag(kSnapshotChanged);
    out.lobbyNameChanged = takeFlag(kNameChanged);
    // A failed lobby is not started.
    out.startGame = takeFlag(kStartSeen) && out.messageKey == nullptr;
    return out;
}

// Start is visible to the host but enabled only with kLobbyMembers members. Names past
// memberCount_ stay empty.
PartyRoomPresenter::Players PartyRoomPresenter::players() const {
    std::lock_guard lock(mutex_);
    Players out;
    out.memberCount = memberCount_;
    const bool full = memberCount_ == static_cast<int>(kLobbyMembers);
    out.startVisible = hostRole_;
    out.startEnabled = hostRole_ && full;
    out.launchingVisible = full;
    for (int i = 0; i < std::min(memberCount_, static_cast<int>(kLobbyMembers)); ++i)
        out.names[i] = playerNames_[i];
    return out;
}

std::string PartyRoomPresenter::lobbyName() const {
    std::lock_guard lock(mutex_);
    return lobbyName_;
}

PartyRoomPresenter::Start PartyRoomPresenter::startOnlineGame(
    const std::function<void(const Start&)>& prepare) {
    Start out;
    uint64_t lobby = 0;
    {
        // The owner was read by the emulator thread with the snapshot; the
        // main thread never asks the library itself.
        std::lock_guard lock(mutex_);
        out.ownId = ownId_;
        out.remoteId = remoteId_;
        // The local player is 1 only when the snapshot's owner is this user's own non-zero id.
        out.localPlayer = ownerId_ == ownId_ && ownId_ != 0 ? 1 : 2;
        lobby = lobbyId_;
    }
    if (prepare) prepare(out);
    // The owner writes "start"="1" on every call. The guest sees it through onLobbyDataUpdated as
    // kStartSeen.
    if (out.localPlayer == 1)
        post(std::make_unique<emu::EmulatorZentraSetLobbyDataCmd>(lobby, "start", "1"));
    // The session start is posted once, until leave or onLobbyError clears startRequested_.
    if (!startRequested_) {
        post(std::make_unique<emu::EmulatorStartMultiPlayerCmd>());
        startRequested_ = true;
        out.startPosted = true;
    }
    return out;
}

bool PartyRoomPresenter::leave() {
    bool posted = false;
    {
        std::lock_guard lock(mutex_);
        posted = lobbyId_ != 0;
        lobbyId_ = 0;
    }
    if (posted) post(std::make_unique<emu::EmulatorZentraLeaveCurrentLobbyCmd>());
    startRequested_ = false;
    return posted;
}

}  // namespace menus
