// The party room's state and decisions without the engine: the lobby it
// holds, the snapshot of its members read on the emulator thread, the flag
// word that hands the emulator thread's news to the main thread, and what the
// start, back and failure paths post. The view (TarvekDoravev_MultiplayerParty)
// shows what the per-frame pass returns.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cocos2dx/common/menus/online/OnlineLink.h"

namespace menus {

// The settings the host's lobby data and name come from.
struct PartyLobbySettings {
    int game = 0;               // "tarvektrilogy_gameTag"
    bool arcade = true;         // "isArcadeMode"
    bool privateLobby = false;  // "isPrivateLobby"
    int stage = 0;              // "stage"
    int difficulty = 1;         // "difficulty" (the lobby holds it minus 1)
    std::string lobbyName;      // "LobbyName"
    bool inviteFriend = false;  // "hasInviteFriend"
};

class PartyRoomPresenter : public OnlineScreenDelegate {
public:
    enum Flag : uint32_t {
        kLobbyCreated = 0x01,
        kJoinFailed = 0x02,
        kSnapshotChanged = 0x04,
        kNameChanged = 0x08,
        kStartSeen = 0x10,
        kCreateFailed = 0x20,
        kLobbyNotFound = 0x40,
        kLobbyFull = 0x80,
        // The lobby's owner changed to this user: the main thread writes the
        // lobby name as the new host.
        kOwnerBecameSelf = 0x100,
        // The sign-in was refused or lost (signInFailure_ says how).
        kSignInEnded = 0x200,
        // The lobby shown is gone (its server was lost).
        kLobbyLost = 0x400,
    };

    // What the per-frame pass asks the view to do, in the pass's order.
    struct FramePass {
        bool nameWritten = false;          // show the start button grey; dim the names
        const char* messageKey = nullptr;  // open the message box with this text
        const char* reasonKey = nullptr;   // ...followed by these words
        std::string detail;                // ...and the library's own text
        bool playersChanged = false;       // refreshPlayers
        bool lobbyNameChanged = false;     // show lobbyName() in the status label
        bool startGame = false;            // startOnlineGame
    };

    // The columns and the start button as refreshPlayers shows them.
    struct Players {
        int memberCount = 0;
        std::string names[kLobbyMembers];  // empty: "waiting_player"
        bool startVisible = false;
        bool startEnabled = false;
        bool launchingVisible = false;
    };

    // The start of the online game: what the view hands the peer link and
    // the netplay host.
    struct Start {
        uint64_t ownId = 0;
        uint64_t remoteId = 0;
        int localPlayer = 2;       // 1 on the side that owns the lobby
        bool startPosted = false;  // EmulatorStartMultiPlayerCmd posted now
    };

    PartyRoomPresenter(OnlineLink link, PartyLobbySettings settings);

    // Main thread. The guest side (the client already holds a lobby) asks
    // for the snapshot; the host side asks for a lobby. True on the host side.
    bool begin();
    bool hostRole() const { return hostRole_; }
    uint64_t lobbyId() const;

    FramePass pass();
    Players players() const;
    std::string lobbyName() const;
    // `prepare` runs before any command is posted, so that the peer id and
    // the local player number are in place when the emulator thread starts
    // the session.
    Start startOnlineGame(const std::function<void(const Start&)>& prepare = nullptr);
    // The back path: leaves any lobby held; true when a leave was posted.
    bool leave();
    // The emulator reported that the session could not start.
    void onLobbyError() { startRequested_ = false; }
    bool startRequested() const { return startRequested_; }
    // The lobby name the host writes (upper-cased).
    std::string hostLobbyName() const;

    // ZentraDelegate (emulator thread).
    void onLobbyCreated(zentra::api::ZentraID lobby,
                        zentra::api::LobbyCreateResult result) override;
    void onLobbyEntered(zentra::api::ZentraID lobby, zentra::api::LobbyEnterResult result) override;
    void onLobbyDataUpdated(zentra::api::ZentraID lobby, zentra::api::ZentraID member) override;
    void onLobbyMemberStateChanged(zentra::api::ZentraID lobby, zentra::api::ZentraID member,
                                   zentra::api::LobbyMemberStateChange change) override;
    void onLobbyOwnerChanged(zentra::api::ZentraID lobby, zentra::api::ZentraID newOwner) override;
    void onLobbyLeft(zentra::api::ZentraID lobby) override;
    void updateLobbyData() override;

protected:
    void signInEnded(const OnlineFailure& failure) override;

private:
    void setFlag(uint32_t bit);
    bool takeFlag(uint32_t bit);
    void writeLobbyName();
    void post(std::unique_ptr<emu::EmuCommand> command) { link_.post(std::move(command)); }

    OnlineLink link_;
    PartyLobbySettings settings_;
    mutable std::mutex mutex_;
    int memberCount_ = 0;
    std::string playerNames_[kLobbyMembers];
    std::string lobbyName_;
    uint64_t lobbyId_ = 0;
    uint64_t ownId_ = 0;
    uint64_t remoteId_ = 0;
    // The lobby's owner as the last snapshot read it on the emulator thread.
    uint64_t ownerId_ = 0;
    uint32_t flags_ = 0;
    OnlineFailure signInFailure_;
    bool hostRole_ = false;
    bool startRequested_ = false;
};

}  // namespace menus
