// The private lobby screen's search without the engine: the name sought, the
// lobbies whose data it asked for, the conclusion (match, free, not found)
// handed to the main thread as flag bits, and the join rule of the join
// button. The view (TarvekDoravev_MultiplayerPrivate) acts on pass().
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "cocos2dx/common/menus/online/OnlineLink.h"

namespace menus {

class PrivateLobbyPresenter : public OnlineScreenDelegate {
public:
    enum Flag : uint32_t {
        kJoinTargetFound = 0x01,
        kNameNotFound = 0x02,
        kPrivateLobbyEntered = 0x04,
        kPrivateJoinFailed = 0x08,
        kNameTaken = 0x10,
        kNameFree = 0x20,
        // The list answer was a failure: the search ends without a result.
        kSearchFailed = 0x40,
        // The sign-in was refused or lost.
        kSignInEnded = 0x80,
    };

    // What the per-frame pass asks the view to do.
    struct FramePass {
        bool joinPosted = false;
        int switchedToGame = -1;           // the game selected before the join
        const char* messageKey = nullptr;  // setBusy(false) and the message box
        const char* reasonKey = nullptr;   // the words after the message's
        std::string detail;                // the library's own text
        bool entered = false;              // open the party room as guest
        bool nameFree = false;             // continue the host's road
    };

    explicit PrivateLobbyPresenter(OnlineLink link);

    // The own default lobby name, upper-cased.
    const std::string& defaultName() const { return defaultName_; }
    // The join button's rule: the text differs from the default name in
    // more than letter case.
    bool joinAllowed(const std::string& text) const;

    // Main thread: posts the search for `text` (upper-cased with the same
    // function the host's name goes through). False while a search runs.
    bool startSearch(bool create, const std::string& text);
    bool searching() const;
    // The screen is shown again: no search runs and no flag is left over
    // (a search that ended on the host's road or the join keeps none).
    void reset();
    std::string soughtName() const;
    // `selectGame` switches the emulator to another game; it runs before the
    // join is posted.
    FramePass pass(int currentGame, const std::function<void(int)>& selectGame);

    // ZentraDelegate (emulator thread).
    void onLobbyList(uint32_t lobbyCount, bool ioFailure) override;
    void onLobbyEntered(zentra::api::ZentraID lobby, zentra::api::LobbyEnterResult result) override;
    void onLobbyDataUpdated(zentra::api::ZentraID lobby, zentra::api::ZentraID member) override;

protected:
    // A refused or lost sign-in also ends the search.
    void signInEnded(const OnlineFailure& failure) override;

private:
    // Emulator thread, mutex held: a free, not started lobby of the sought name.
    bool matches(zentra::api::IMatchmaking& matchmaking, zentra::api::ZentraID lobby) const;
    void conclude(zentra::api::IMatchmaking* matchmaking, uint64_t match);

    OnlineLink link_;
    std::string defaultName_;
    mutable std::mutex mutex_;
    uint32_t flags_ = 0;
    bool searching_ = false;
    bool createMode_ = false;
    bool searchDone_ = true;
    std::string soughtName_;
    // The lobbies of the current search whose data was asked for and not
    // answered yet: only their answers count.
    std::set<uint64_t> pending_;
    int foundGame_ = 0;
    uint64_t foundLobbyId_ = 0;
    OnlineFailure signInFailure_;
};

}  // namespace menus
