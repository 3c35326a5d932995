// How the online screens' presenters reach the game's peer-library client:
// its flags and current lobby, the library's matchmaking interface (emulator
// thread only), the signed-in user's name, the delegate slot and the
// emulator command queue. Tests give fakes for each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/OnlineServices.h"
#include "Zentra/IZentra.h"
#include "online/zentra/ZentraDelegate.h"

namespace menus {

// Lobby data keys and values shared by the host and the screens that read
// them.
inline constexpr int kLobbyGameCount = 3;
inline constexpr int kLobbyModeCount = 2;
inline constexpr int kLobbyDifficultyCount = 3;
inline constexpr int kLobbyStageCount = 5;
// A lobby holds two players; a member count from the library is trusted up
// to this many rows of its member list.
inline constexpr uint32_t kLobbyMembers = 2;
inline constexpr uint32_t kMaxMembersRead = 16;
// The most lobbies one list answer is read for.
inline constexpr uint32_t kMaxListedLobbies = 256;

struct OnlineLink {
    // The client's flags and lobby (atomics, any thread).
    emu::ZentraManager* manager = nullptr;
    // The library's matchmaking interface; emulator thread only; null when
    // the library is not initialised.
    std::function<zentra::api::IMatchmaking*()> matchmaking;
    // The signed-in user's persona name.
    std::function<std::string()> userName;
    // The current delegate of the client: set it, read it.
    std::function<void(online::ZentraDelegate*)> setDelegate;
    std::function<online::ZentraDelegate*()> delegate;
    // Posts a command to the emulator thread (takes ownership).
    std::function<void(std::unique_ptr<emu::EmuCommand>)> post;

    uint64_t ownId() const { return manager ? manager->ownId.load().ToUint64() : 0; }
    uint64_t currentLobby() const { return manager ? manager->currentLobby.load().ToUint64() : 0; }
    void setCurrentLobby(uint64_t lobby) const {
        if (manager) manager->currentLobby.store(zentra::api::ZentraID(lobby));
    }
};

// A failure an online screen shows in its message box: the string key of the
// message, the key of the reason's words (null: none) and the library's own
// text (empty: none).
struct OnlineFailure {
    const char* key = nullptr;
    const char* reasonKey = nullptr;
    std::string detail;
};

// The failure of a menu command that the client recorded (its last one), as
// the screens show it; false when none is pending or it is nothing to show
// (a failed leave is only logged).
bool takeCommandFailure(const OnlineLink& link, OnlineFailure& out);
// Forgets a failure recorded before a screen began its own commands.
void dropCommandFailure(const OnlineLink& link);
// A refused sign-in (with the words of its reason) or a lost one, as the
// screens show it.
OnlineFailure signInFailure(zentra::api::IAuthListener::FailureReason reason);
OnlineFailure signInLost();
// The message of a lobby entering result that is not success.
const char* enterFailureKey(zentra::api::LobbyEnterResult result);

// The online screens' part of the client's delegate for the sign-in: a
// refused or lost sign-in is handed to the screen's signInEnded (emulator
// thread), which keeps it for the main thread's pass; the library is then
// shut down, as it is without a screen.
class OnlineScreenDelegate : public online::ZentraDelegate {
public:
    bool onAuthFailure(zentra::api::IAuthListener::FailureReason reason) final {
        signInEnded(signInFailure(reason));
        return true;
    }
    bool onAuthLost() final {
        signInEnded(signInLost());
        return true;
    }

protected:
    virtual void signInEnded(const OnlineFailure& failure) = 0;
};

// One lobby as the browser and the private search read it; false from
// readLobbyRecord when the lobby has no name or a value is out of range.
struct LobbyRecord {
    uint64_t lobbyId = 0;
    std::string name;
    int game = 0;
    int mode = 0;
    int stage = 0;
    int difficulty = 0;
    bool isPrivate = false;
};
bool readLobbyRecord(zentra::api::IMatchmaking& matchmaking, uint64_t lobby, LobbyRecord& out);

}  // namespace menus
