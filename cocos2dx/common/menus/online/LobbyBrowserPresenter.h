// The lobby browser's state and decisions without the engine: the rows read
// from the list answers (emulator thread), the page shown, the row selected
// and the join. The view (TarvekDoravev_MultiplayerLobby) draws page().
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cocos2dx/common/menus/online/OnlineLink.h"

namespace menus {

class LobbyBrowserPresenter : public OnlineScreenDelegate {
public:
    static constexpr int kRowsPerPage = 7;
    enum Flag : uint32_t {
        kLobbyJoined = 0x01,
        kLobbyJoinFailed = 0x02,
        kRowsChanged = 0x04,
        // The list answer was a failure.
        kListFailed = 0x08,
        // The sign-in was refused or lost.
        kSignInEnded = 0x10,
    };

    struct Page {
        std::vector<LobbyRecord> rows;  // at most seven
        std::string pageText;           // "%d/%d"
        bool previousArrow = false;
        bool nextArrow = false;
    };

    explicit LobbyBrowserPresenter(OnlineLink link);

    // Main thread.
    // The screen is shown: a failure recorded before is not its own.
    void enter();
    // The four list commands.
    void requestList();
    // Takes and clears the flag bits set since the last call.
    uint32_t takeFlags();
    // The failure to show for the flags taken (a failed join, a failed list,
    // a refused or lost sign-in) or else a menu command the library refused;
    // false when there is none.
    bool takeFailure(uint32_t flags, OnlineFailure& out);
    Page page() const;
    unsigned pageOffset() const;
    bool previousPage();  // true when the page changed
    bool nextPage();
    int selectedRow() const { return selectedRow_; }
    void selectRow(int row) { selectedRow_ = row; }
    bool joining() const { return joining_; }
    void joinFailed() { joining_ = false; }
    // Posts the join of the selected row; when the lobby's game differs from
    // `currentGame`, `selectGame` switches the emulator to it first. Nothing
    // when no row is selected or a join runs.
    struct Join {
        bool posted = false;
        std::optional<int> switchedToGame;
    };
    Join join(int currentGame, const std::function<void(int)>& selectGame);

    // ZentraDelegate (emulator thread).
    void onLobbyList(uint32_t lobbyCount, bool ioFailure) override;
    void onLobbyEntered(zentra::api::ZentraID lobby, zentra::api::LobbyEnterResult result) override;
    void onLobbyDataUpdated(zentra::api::ZentraID lobby, zentra::api::ZentraID member) override;

protected:
    void signInEnded(const OnlineFailure& failure) override;

private:
    OnlineLink link_;
    mutable std::mutex mutex_;
    std::vector<LobbyRecord> rows_;
    unsigned pageOffset_ = 0;
    uint32_t flags_ = 0;
    zentra::api::LobbyEnterResult joinResult_ = zentra::api::LOBBY_ENTER_RESULT_SUCCESS;
    OnlineFailure signInFailure_;
    int selectedRow_ = -1;
    bool joining_ = false;
};

}  // namespace menus
