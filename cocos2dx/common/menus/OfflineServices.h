// The online-play services the menus call: save files in the writable folder
// (score tables and the achievements bitmask) with their Steam cloud copies,
// the achievement records and their Steam achievements, the leaderboard
// uploads, and sign-in to the peer library, which runs on the emulator thread
// and reports why online play is off: no client identifier and secret, no
// library, a library that refused to start, or a refused or lost sign-in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Emulator/runtime/EmuCommand.h"
#include "Zentra/IZentra.h"
#include "cocos2dx/common/menus/ScreenHooks.h"

namespace online {
class ZentraDelegate;
}

namespace menus {

// --- Save files -------------------------------------------------------------------

// The writable folder's path of a save file; empty for a name that is not a
// plain file name (no folders, no "..").
std::string saveFilePath(const std::string& name);

std::array<int32_t, 8>& scoreTable();
std::array<uint8_t, 16>& bitmaskBuffer();

void readScoreTable(const std::string& name);
// Stores the score at the difficulty index (0 to 2) of the file's table, with
// its cloud copy, and uploads it to the leaderboard of the current game.
void storeHighScore(int score, int difficultyIndex, const std::string& name);
// Fills the 16-byte buffer from the file; all zero when the file is missing
// or shorter.
void readBitmaskFile(const std::string& name);
// Writes the buffer (through a temporary file) and its cloud copy.
bool writeBitmaskFile(const std::string& name);
// Takes the cloud copy when it is newer; otherwise creates the save file
// empty when it is missing.
void ensureSaveFile(const std::string& name);

// Uploads `score` to the leaderboard of (game, difficulty) with the keep-best
// method; nothing when Steam is not ready or that board has no handle.
void uploadLeaderboardScore(int game, int difficultyIndex, int score);
// Whether the Steam services are started (the menus' callback pump runs then).
bool steamStarted();

// --- Achievements -----------------------------------------------------------------------

class Achievement {
public:
    static constexpr int kCount = 15;
    static constexpr const char* kFileName = "achievements";

    // Looks the name key's text up in the current string table and reads the
    // locked flag from "achievements".
    Achievement(int index, std::string apiName, std::string displayKey, int value,
                std::string secondKey);

    void unlock();
    bool isLocked() const { return locked_; }
    // Unlocked in this process (shown as new by the screens).
    bool isNewlyUnlocked() const { return newlyUnlocked_; }
    int index() const { return index_; }
    const std::string& apiName() const { return apiName_; }
    const std::string& displayKey() const { return displayKey_; }
    // The name key's text in the language current at creation.
    const std::string& displayName() const { return displayName_; }
    const std::string& secondKey() const { return secondKey_; }
    int value() const { return value_; }

    // The process-wide table (at most kCount records).
    static std::vector<std::unique_ptr<Achievement>>& table();
    // Builds the 15 records from the "achievements" file.
    static void buildTable();
    static void clearTable();

private:
    int index_;
    std::string apiName_;
    std::string displayKey_;
    std::string displayName_;
    int value_;
    std::string secondKey_;
    bool locked_ = true;
    bool newlyUnlocked_ = false;
};

// --- Peer-library results ------------------------------------------------------------------

// Why a sign-in ended without success (the message of a sign-in result),
// besides kNoClientCredentials. The result's detail says more: the
// library's own error text for kPeerLibraryRefused, the string key of the
// reason's words for kSignInRefused.
inline constexpr const char* kPeerLibraryNotAvailable = "not available";
inline constexpr const char* kPeerLibraryRefused = "refused";
inline constexpr const char* kSignInRefused = "sign-in refused";
inline constexpr const char* kSignInLost = "sign-in lost";

// The string key of the words for a refused sign-in's reason; null for a
// reason the library does not name.
inline const char* signInFailureReasonKey(zentra::api::IAuthListener::FailureReason reason) {
    using Listener = zentra::api::IAuthListener;
    switch (reason) {
        case Listener::FAILURE_REASON_ZENTRA_SERVICE_NOT_AVAILABLE:
            return "login_failed_service";
        case Listener::FAILURE_REASON_ZENTRA_SERVICE_NOT_SIGNED_IN:
            return "login_failed_desktop";
        case Listener::FAILURE_REASON_CONNECTION_FAILURE:
            return "login_failed_connection";
        case Listener::FAILURE_REASON_INVALID_CREDENTIALS:
            return "login_failed_credentials";
        default:
            return nullptr;
    }
}

// Results that the emulator thread reports for the menus. Written on the
// emulator thread, read on the main thread by the screens' update.
class ZentraResults {
public:
    static ZentraResults& instance();
    void clear();
    void reportSignIn(bool success, const std::string& message, const std::string& detail = {});
    // True once, with the result, after a sign-in finished.
    bool takeSignInResult(bool& success, std::string& message);
    bool takeSignInResult(bool& success, std::string& message, std::string& detail);
    void reportLobbyDataChanged() { lobbyDataChanged_.store(true); }
    bool takeLobbyDataChanged() { return lobbyDataChanged_.exchange(false); }

private:
    std::mutex mutex_;
    bool signInFinished_ = false;
    bool signInSuccess_ = false;
    std::string signInMessage_;
    std::string signInDetail_;
    std::atomic<bool> lobbyDataChanged_{false};
};

// The peer-library client's delegate slot as the menus reach it: the online
// screens' registration points it at the client (ZentraManager); while it is
// not set, no screen hears the client.
struct ZentraDelegateSlot {
    std::function<online::ZentraDelegate*()> get;
    std::function<void(online::ZentraDelegate*)> set;

    static ZentraDelegateSlot& instance();
    void install(online::ZentraDelegate* delegate) const {
        if (set) set(delegate);
    }
    // Clears the slot when it still holds `delegate`.
    void release(online::ZentraDelegate* delegate) const {
        if (get && set && get() == delegate) set(nullptr);
    }
};

// Runs on the emulator thread (the peer library's caller thread): starts the
// sign-in with the client identifier and secret read from the settings when
// the command was posted. What it knows at once (no identifier and secret,
// no library, a library that refused to start, a user already signed in)
// goes to ZentraResults; the sign-in's own answer reaches the main menu as
// the client's delegate. A sign-in that failed or was lost on a library
// still initialised is asked for again.
class ZentraSignInCmd final : public emu::EmuCommand {
public:
    explicit ZentraSignInCmd(ClientCredentials credentials = {})
        : credentials(std::move(credentials)) {}
    void execute(emu::EmulatorHost& host) override;
    ClientCredentials credentials;
};

// Reads the credentials (ScreenHooks::clientCredentials) and posts the sign-in.
void postZentraSignIn();

}  // namespace menus
